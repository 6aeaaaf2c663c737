#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace talvora {

using DetachedErrorHandler = std::function<void(std::exception_ptr)>;

// The one way to start a task that nobody awaits. The task runs to its end and its
// exception goes to onError; without a handler it is written to the debug output.
// A dropped QCoro task would lose the exception silently.
void runDetached(QCoro::Task<> task, DetachedErrorHandler onError = {});

// For a task with a result that nobody needs.
template <typename T> void runDetached(QCoro::Task<T> task, DetachedErrorHandler onError = {}) {
    runDetached([](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)),
                std::move(onError));
}

} // namespace talvora
