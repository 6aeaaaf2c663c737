#include "ui/widgets/bidi_text.h"

namespace talvora {

QString isolate(const QString& fragment) {
    if (fragment.isEmpty())
        return fragment;
    return QChar(0x2068) + fragment + QChar(0x2069);
}

} // namespace talvora
