#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace talvora {

namespace detail {

// The threads of work done off the UI thread. They run below the UI thread's priority: on a
// machine with few cores, the UI thread must not wait for a core behind a parse.
QThreadPool* backgroundPool();
// Lowers the calling pool thread's priority (once per thread).
void runInBackground();

template <typename T> struct OffThreadSlot {
    std::optional<T> value;
    std::exception_ptr error;
};

// A plain function: g++ 12 mishandles lambdas inside coroutines.
template <typename F, typename T>
QFuture<void> startOffThread(F work, std::shared_ptr<OffThreadSlot<T>> slot) {
    return QtConcurrent::run(backgroundPool(), [work = std::move(work), slot = std::move(slot)]() mutable {
        runInBackground();
        try {
            slot->value.emplace(work());
        } catch (...) {
            slot->error = std::current_exception();
        }
        // What work holds (a large text) is freed here, not on the awaiting thread.
        F dropped(std::move(work));
    });
}

} // namespace detail

// Runs work on the background pool while the awaiting coroutine's thread goes on with its
// events. The result is moved to the awaiting thread, never left shared with the pool (a
// shared large list would be copied whole at its first change); an exception of work
// reaches the awaiting coroutine as itself.
template <typename F> QCoro::Task<std::invoke_result_t<F&>> offThread(F work) {
    using T = std::invoke_result_t<F&>;
    auto slot = std::make_shared<detail::OffThreadSlot<T>>();
    QFuture<void> done = detail::startOffThread(std::move(work), slot);
    co_await done;
    if (slot->error)
        std::rethrow_exception(slot->error);
    co_return std::move(*slot->value);
}

// Texts up to this size are read where they are: a trip to the pool, whose threads give
// way to every other, would cost more than the reading.
inline constexpr qsizetype kOffThreadBytes = 256 * 1024;

// offThread for large work only; small work runs at once, here.
template <typename F> QCoro::Task<std::invoke_result_t<F&>> offThreadIf(bool large, F work) {
    if (!large)
        co_return work();
    co_return co_await offThread(std::move(work));
}

// Drops values on the thread pool: freeing a large catalog takes longer than a frame.
template <typename... Values> void releaseOffThread(Values... values) {
    // Nobody waits for it: the pool runs it to its end, at exit too.
    (void)QtConcurrent::run(detail::backgroundPool(), [... values = std::move(values)]() mutable {
        detail::runInBackground();
        const auto drop = [](auto& value) { std::decay_t<decltype(value)> dropped(std::move(value)); };
        (drop(values), ...);
    });
}

} // namespace talvora
