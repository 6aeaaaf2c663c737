/*
 * Renders glyphs of the bundled icon font and a turning arc into QIcons. Each one is painted at
 * device pixel ratios 1 and 2, so one icon serves both kinds of screen at the same logical size.
 * icon() adds a faded copy as its disabled state; spinner() registers the same pixmap for both
 * states.
 */
#include "ui/theme/app_icons.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace talvora::AppIcons {

QString fontFamily() {
    return QStringLiteral("Material Icons");
}

QIcon icon(Glyph glyph, const QColor& color, int pixelSize) {
    QIcon result;
    // Two resolutions cover ordinary and high-DPI screens.
    for (qreal ratio : {qreal(1), qreal(2)}) {
        // With the default 20 pixels, ratio 2 gives a 40×40 pixmap; the device pixel ratio lets
        // the painter keep working in the 20×20 logical square.
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(fontFamily());
        font.setPixelSize(pixelSize);
        painter.setFont(font);
        painter.setPen(color);
        // Each enum value is the codepoint itself, so one UTF-16 unit is the whole glyph.
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(char16_t(glyph))));
        painter.end();
        result.addPixmap(pixmap, QIcon::Normal);
        // The disabled look keeps the glyph at 54 % opacity, as the title-bar styles ask.
        QPixmap faded(pixmap.size());
        faded.setDevicePixelRatio(ratio);
        faded.fill(Qt::transparent);
        QPainter fade(&faded);
        fade.setOpacity(0.54);
        fade.drawPixmap(0, 0, pixmap);
        fade.end();
        result.addPixmap(faded, QIcon::Disabled);
    }
    return result;
}

QIcon spinner(int angle, const QColor& color, int pixelSize, int stroke) {
    QIcon icon;
    for (qreal ratio : {qreal(1), qreal(2)}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, stroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const qreal inset = stroke / 2.0 + 0.5;
        const QRectF arc(inset, inset, pixelSize - 2 * inset, pixelSize - 2 * inset);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Negating
        // angle moves the start clockwise as angle grows, so angle 90 starts at -1440 (six
        // o'clock). The span stays 270°.
        painter.drawArc(arc, -angle * 16, 270 * 16);
        painter.end();
        // The button is disabled while it spins: the spinner keeps its full colour.
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

QColor destructive(const AppThemeController& theme) {
    return theme.theme().colors().error;
}

} // namespace talvora::AppIcons
