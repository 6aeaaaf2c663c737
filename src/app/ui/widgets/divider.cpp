/*
 * Paints a 1-pixel line that stretches along one axis. setOrientation fixes the thin side and
 * frees the long side in both sizing directions.
 */
#include "ui/widgets/divider.h"

#include <QPainter>

namespace talvora {

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation) {
    setOrientation(orientation);
}

void Divider::setOrientation(Qt::Orientation orientation) {
    m_orientation = orientation;
    if (orientation == Qt::Horizontal) {
        // The other axis may still be fixed at 1 from a vertical setup, so its limits are reset
        // before the height is fixed. The same holds in the other branch.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    // The theme's palette carries the divider colour as Midlight.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Midlight));
}

} // namespace talvora
