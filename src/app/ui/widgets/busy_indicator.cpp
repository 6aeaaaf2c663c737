/*
 * Draws a spinning progress arc. A looping animation counts from 0 to 360 degrees; each step
 * stores the angle and repaints. The animation runs only while the widget is shown: showEvent
 * starts it and hideEvent stops it.
 */
#include "ui/widgets/busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

namespace talvora {

BusyIndicator::BusyIndicator(int diameter, int stroke, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(stroke)
    , m_spin(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("…"));
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(900);
    // A loop count of -1 repeats without end, so one turn takes 900 ms for as long as the widget
    // is shown.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toInt();
        update();
    });
}

void BusyIndicator::setColor(const QColor& color) {
    m_color = color;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no colour set through setColor, m_color is invalid and the palette's Highlight colour
    // is used.
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::Highlight), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen width, plus half a pixel, keeps the round-capped stroke inside the widget. With
    // diameter 18 and stroke 2, the arc is drawn in a 16.5-wide box from 0.75 to 17.25.
    const qreal inset = m_stroke / 2.0 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // QPainter takes arc angles in sixteenths of a degree. A negative start turns the 270-degree
    // arc clockwise as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_spin->start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace talvora
