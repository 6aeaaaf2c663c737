#include "ui/widgets/sideways_scroll.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace talvora {

void scrollSideways(QScrollArea& area, const QWheelEvent& wheel) {
    const QPoint delta = wheel.angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = area.horizontalScrollBar();
    bar->setValue(bar->value() - (area.isRightToLeft() ? -step : step));
}

} // namespace talvora
