// What a catalog load of the demo server's 100,000 products costs the till beyond time:
// - the longest stretch the UI thread is held during AppState::loadCatalog, fresh from the
//   server and from the cache with the server away: a 1 ms precise timer on the UI thread
//   records how late it fires (the server runs on a thread of its own), and the longest
//   single event the UI thread handles is timed too;
// - the peak memory of a till process that signs in and opens a session (which loads the
//   catalog), then reloads it: measured inside a child process of its own (VmHWM), so
//   that neither the server nor the benchmark's own data count.

#include "await_task.h"
#include "bench_main.h"

#include "data/api/api_client.h"
#include "data/storage/secret_store.h"
#include "demo_server_thread.h"
#include "stall_probe.h"
#include "state/app_state.h"
#include "state/till_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace talvora;
using talvora::bench::ServerThread;
using namespace talvora::bench;
using talvora::test::awaitTask;

namespace {

constexpr int kProducts = 100000;
constexpr const char* kChildFlag = "--peak-memory-child=";

std::unique_ptr<TillServices> openTill(const QString& databasePath, const QString& url) {
    return awaitTask(TillServices::open(
        {.databasePath = databasePath,
         .defaultServerUrl = url,
         .secrets = std::make_shared<MemorySecretStore>(),
         .timeouts = ApiTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)}}));
}

void signInAndOpen(AppState& state, const QString& url) {
    if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000) ||
        !awaitTask(state.openSession(1, QStringLiteral("100")), 120000))
        qFatal("cannot open a session: %s", qPrintable(state.error().value_or(QString())));
}

struct Till {
    QTemporaryDir dir;
    std::unique_ptr<ServerThread> server;
    QString url;
    std::unique_ptr<TillServices> services;

    Till()
        : server(std::make_unique<ServerThread>(dir.filePath(QStringLiteral("server")), kProducts))
        , url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()))
        , services(openTill(dir.filePath(QStringLiteral("offline_pos.db")), url)) {
        signInAndOpen(services->state(), url);
    }
};

std::unique_ptr<Till> g_till;

Till& till() {
    if (!g_till)
        g_till = std::make_unique<Till>();
    return *g_till;
}

void measureStalls(benchmark::State& state, Till& t) {
    StallProbe probe;
    auto* app = EventTiming<QCoreApplication>::instance();
    double worst = 0, worstCpu = 0;
    qint64 ticks = 0;
    app->longestCpuNs = app->longestWallNs = 0;
    for (auto _ : state) {
        probe.start();
        const bool loaded = QCoro::waitFor(t.services->state().loadCatalog());
        probe.stop();
        if (!loaded)
            state.SkipWithError("loadCatalog failed");
        worst = std::max(worst, probe.worstMs());
        worstCpu = std::max(worstCpu, probe.worstCpuMs());
        ticks += probe.ticks();
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["worst_ui_cpu_ms"] = worstCpu;
    state.counters["longest_event_cpu_ms"] = double(app->longestCpuNs) / 1e6;
    state.counters["longest_event_wall_ms"] = double(app->longestWallNs) / 1e6;
    state.counters["ticks"] = benchmark::Counter(double(ticks), benchmark::Counter::kAvgIterations);
    state.counters["products"] = double(t.services->state().products().size());
}

void BM_UiStallFresh(benchmark::State& state) {
    measureStalls(state, till());
}
BENCHMARK(BM_UiStallFresh)->Unit(benchmark::kMillisecond)->Iterations(5);

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// The peak resident size of this process: VmHWM. Linux hands a process that a large one
// forked the parent's high-water mark in ru_maxrss (it survives exec), so getrusage would
// report the benchmark's own size; VmHWM belongs to the new image.
double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return double(line.mid(6).trimmed().split(' ').value(0).toLongLong()) * 1024 / 1e6; // kB
    return 0;
}

// The child: a till of its own against the parent's server. Prints its figures in MB.
int peakMemoryChild(int argc, char** argv, const QString& url) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::unique_ptr<TillServices> services = openTill(dir.filePath(QStringLiteral("offline_pos.db")), url);
    AppState& state = services->state();
    if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000))
        return 1;
    const double before = residentMb();
    if (!awaitTask(state.openSession(1, QStringLiteral("100")), 120000) ||
        state.products().size() != kProducts)
        return 2;
    const double peakFirst = peakMb();
    const double afterFirst = residentMb();
    if (!awaitTask(state.loadCatalog(), 120000))
        return 3;
    std::printf("%.1f %.1f %.1f %.1f %.1f\n", before, peakFirst, afterFirst, peakMb(), residentMb());
    std::fflush(stdout);
    services.reset();
    return 0;
}

void BM_PeakMemory(benchmark::State& state) {
    Till& t = till();
    if (!t.server) {
        state.SkipWithError("the server is gone (run before BM_UiStallCached)");
        return;
    }
    double figures[5] = {};
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag) + t.url});
        // The child's requests are served by the server thread; this thread only waits.
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError(qPrintable(u"child failed: "_qs + QString::fromLocal8Bit(child.readAll())));
            return;
        }
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        for (int i = 0; i < 5 && i < out.size(); ++i)
            figures[i] = out[i].toDouble();
    }
    state.counters["rss_before_MB"] = figures[0];
    state.counters["peak_first_load_MB"] = figures[1];
    state.counters["rss_after_first_MB"] = figures[2];
    state.counters["peak_after_reload_MB"] = figures[3];
    state.counters["rss_after_reload_MB"] = figures[4];
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Last: the server goes away for good.
void BM_UiStallCached(benchmark::State& state) {
    Till& t = till();
    if (t.server) {
        t.services->client().clearConnectionCache();
        t.server.reset();
    }
    measureStalls(state, t);
}
BENCHMARK(BM_UiStallCached)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kChildFlag, std::strlen(kChildFlag)) == 0)
            return peakMemoryChild(argc, argv, QString::fromLatin1(argv[i] + std::strlen(kChildFlag)));
    return talvora::bench::runBenchmarks<EventTiming<QCoreApplication>>(argc, argv, [] { g_till.reset(); });
}
