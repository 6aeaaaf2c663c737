/*
 * Starts a coroutine nobody awaits by wrapping it in one that catches every exception and passes
 * it to the handler or, without a handler, logs it.
 */
#include "data/async/detached.h"

#include <QDebug>

namespace talvora {

namespace {

QCoro::Task<> own(QCoro::Task<> task, DetachedErrorHandler onError) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (onError) {
            onError(std::current_exception());
        } else {
            // Rethrowing the current exception is how its message is read when it derives from
            // std::exception.
            try {
                throw;
            } catch (const std::exception& e) {
                qWarning() << "background task failed:" << e.what();
            } catch (...) {
                qWarning() << "background task failed";
            }
        }
    }
}

} // namespace

void runDetached(QCoro::Task<> task, DetachedErrorHandler onError) {
    // own() catches everything, so dropping its task loses nothing.
    [[maybe_unused]] auto running = own(std::move(task), std::move(onError));
}

} // namespace talvora
