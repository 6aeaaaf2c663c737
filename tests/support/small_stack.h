#pragma once

#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace talvora::test {

// Runs work on a thread of its own with a stack of stackBytes (1 MiB by default, as on
// Windows) and an event loop for awaitTask; its exception is rethrown here. Work that
// recurses once per level of a deep document dies there instead of passing unnoticed on
// a large stack.
inline void runOnSmallStack(const std::function<void()>& work, uint stackBytes = 1024 * 1024) {
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->setStackSize(stackBytes);
    thread->start();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace talvora::test
