/*
 * Wraps data fragments in Unicode first-strong isolates and joins them into one line behind a
 * direction mark that matches the interface language, so mixed Arabic and Latin data keeps its own
 * order.
 */
#include "ui/widgets/bidi_text.h"

#include "domain/i18n/app_lang.h"

namespace talvora {

QString isolate(const QString& fragment) {
    if (fragment.isEmpty())
        return fragment;
    return QChar(0x2068) + fragment + QChar(0x2069);
}

QString joinIsolated(const QStringList& fragments, const QString& separator) {
    QString line(QChar(isArabic() ? 0x200F : 0x200E));
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        if (i > 0)
            line += separator;
        line += isolate(fragments.at(i));
    }
    return line;
}

} // namespace talvora
