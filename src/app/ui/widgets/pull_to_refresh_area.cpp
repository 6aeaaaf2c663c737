/*
 * Watches the viewport's mouse and wheel events and emits refreshRequested when the area is pulled
 * past its top. Every event is then passed on to QScrollArea, so scrolling is unchanged. A
 * left-button drag that moves kPullDistance pixels down from the press while the area is at its
 * top fires once per press. Upward wheel turns at the top add up until they reach 240 units of
 * angle delta.
 */
#include "ui/widgets/pull_to_refresh_area.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace talvora {

PullToRefreshArea::PullToRefreshArea(QWidget* parent)
    : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: Tab goes through the buttons of its content, and the
    // area scrolls to the one focused.
    setFocusPolicy(Qt::NoFocus);
}

bool PullToRefreshArea::viewportEvent(QEvent* event) {
    // The position is read before the base class handles this event, so a wheel turn that scrolls
    // up to the top only starts counting on the next turn.
    const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressY = int(mouse->position().y());
        // Clearing the flag on each press limits a drag to one request.
        m_fired = false;
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressed && atTop && !m_fired && mouse->position().y() - m_pressY >= kPullDistance) {
            m_fired = true;
            emit refreshRequested();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (atTop && wheel->angleDelta().y() > 0) {
            m_wheelPull += wheel->angleDelta().y();
            // Two notches past the top.
            if (m_wheelPull >= 240) {
                m_wheelPull = 0;
                emit refreshRequested();
            }
        } else {
            // A downward turn, or any turn away from the top, starts the count again from zero.
            m_wheelPull = 0;
        }
        break;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

} // namespace talvora
