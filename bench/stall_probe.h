#pragma once

// How long the UI thread is kept from its events while work runs: a 1 ms precise timer's
// worst lateness, and the longest single event the thread handles.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace talvora::bench {

inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest gap between two ticks of a 1 ms precise timer, less the interval: the
// longest time the thread was kept from its events. On a machine whose cores are busy with
// other work the gap also holds time the thread waited for a core; the thread's own CPU
// time between two ticks is the work alone.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_worstNs = 0;
        m_worstCpuNs = 0;
        m_ticks = 0;
        m_clock.start();
        m_lastNs = 0;
        m_lastCpuNs = threadCpuNs();
        m_timer.start();
    }
    void stop() {
        tick(); // a stretch still running when the work ends counts too
        m_timer.stop();
    }
    double worstMs() const { return double(m_worstNs) / 1e6; }
    double worstCpuMs() const { return double(m_worstCpuNs) / 1e6; }
    qint64 ticks() const { return m_ticks; }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_worstNs = std::max(m_worstNs, now - m_lastNs - 1000000);
        m_worstCpuNs = std::max(m_worstCpuNs, cpu - m_lastCpuNs);
        m_lastNs = now;
        m_lastCpuNs = cpu;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_worstNs = 0;
    qint64 m_worstCpuNs = 0;
    qint64 m_ticks = 0;
};

// The longest single event that the UI thread handled, in its own CPU time and in wall
// time: the same stretches, seen one by one.
template <typename Application> class EventTiming final : public Application {
public:
    using Application::Application;

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != this->thread())
            return Application::notify(receiver, event);
        const qint64 cpu = threadCpuNs();
        QElapsedTimer wall;
        wall.start();
        const bool handled = Application::notify(receiver, event);
        longestCpuNs = std::max(longestCpuNs, threadCpuNs() - cpu);
        longestWallNs = std::max(longestWallNs, wall.nsecsElapsed());
        return handled;
    }
    static EventTiming* instance() { return static_cast<EventTiming*>(QCoreApplication::instance()); }

    qint64 longestCpuNs = 0;
    qint64 longestWallNs = 0;
};

} // namespace talvora::bench
