#pragma once

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace talvora::test {

namespace detail {

template <typename T> struct TaskOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<> runToEnd(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

// Runs the event loop until the task ends, then gives its result or rethrows its exception
// (QCoro::waitFor would hang on a task that throws). Throws when the task does not end
// within timeoutMs.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    [[maybe_unused]] auto runner = detail::runToEnd<T>(std::move(task), outcome);
    if (!QTest::qWaitFor([&] { return outcome->done; }, timeoutMs))
        throw std::runtime_error("the task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace talvora::test
