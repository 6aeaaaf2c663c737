#include "ui/widgets/sideways_scroll.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace talvora {

void scrollSideways(QScrollArea& area, const QWheelEvent& wheel) {
    const QPoint delta = wheel.angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    // A larger value shows more of the row's end in either direction (a right-to-left
    // area mirrors the position, not the value).
    QScrollBar* bar = area.horizontalScrollBar();
    bar->setValue(bar->value() - step);
}

} // namespace talvora
