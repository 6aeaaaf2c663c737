#include "main.h"

#include "core/async/detached.h"

#include <QCoreApplication>
#include <QLabel>

namespace talvora {

void startApp(std::function<void(QWidget* root)> ready) {
    ready(new QLabel(QStringLiteral("Talvora POS")));
}

} // namespace talvora
