#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace talvora::bench {

// Runs the registered benchmarks inside an application object (the till needs its event
// loop); `release` drops what they built before that object goes. App may be a
// QCoreApplication that watches its events.
template <typename App = QCoreApplication>
int runBenchmarks(int argc, char** argv, const std::function<void()>& release) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release();
    return 0;
}

} // namespace talvora::bench
