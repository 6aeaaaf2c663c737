#pragma once

class QScrollArea;
class QWheelEvent;

namespace talvora {

// Scrolls a one-row area sideways by a mouse wheel: rolling down moves towards the row's
// end in either direction of the interface.
void scrollSideways(QScrollArea& area, const QWheelEvent& wheel);

} // namespace talvora
