#include "data/async/off_thread.h"

#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace talvora::detail {

Q_GLOBAL_STATIC(QThreadPool, g_backgroundPool)

QThreadPool* backgroundPool() {
    return g_backgroundPool();
}

void runInBackground() {
    thread_local const bool lowered = [] {
#ifdef Q_OS_LINUX
        // Qt's priorities do not reach ordinary Linux threads (SCHED_OTHER); a nice value does.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#else
        QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
        return true;
    }();
    Q_UNUSED(lowered);
}

} // namespace talvora::detail
