#pragma once

#include <QScrollArea>

namespace talvora {

// A scroll area that asks for a refresh when it is pulled down past its top: dragged
// down with the mouse or a finger, or scrolled up with the wheel while already at the top.
class PullToRefreshArea final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kPullDistance = 64;

    explicit PullToRefreshArea(QWidget* parent = nullptr);

signals:
    void refreshRequested();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    bool m_pressed = false;
    int m_pressY = 0;
    int m_wheelPull = 0;
    bool m_fired = false;
};

} // namespace talvora
