#include "ui/theme/app_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace talvora {

void installAppFonts() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const QDir fonts(QStringLiteral(":/fonts"));
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    // fontconfig would pick DejaVu Sans for Arabic; name both faces explicitly.
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic")});
    QGuiApplication::setFont(font);
}

} // namespace talvora
