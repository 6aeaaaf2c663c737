// The product grid's search over the demo server's 100,000-product catalog: one keystroke
// at a time (p50, p95 and worst per keystroke), the index build, and the category chips
// with their counts from the index against the plain recomputation over the catalog.

#include "await_task.h"
#include "bench_main.h"
#include "plain_catalog.h"

#include "data/storage/secret_store.h"
#include "demo_server.h"
#include "demo_server_thread.h"
#include "state/app_state.h"
#include "state/catalog_index.h"
#include "state/till_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace talvora;
using talvora::bench::ServerThread;
using talvora::test::awaitTask;
using talvora::test::PlainCatalog;

namespace {

constexpr int kProducts = 100000;

// A signed-in till with an open session of the demo server and its catalog loaded.
struct Till {
    QTemporaryDir dir;
    std::unique_ptr<ServerThread> server;
    QString url;
    std::unique_ptr<TillServices> services;
    AppState& state;
    double firstLoadMs = 0;

    Till()
        : server(std::make_unique<ServerThread>(dir.filePath(QStringLiteral("server")), kProducts))
        , url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()))
        , services(awaitTask(TillServices::open(
              {.databasePath = dir.filePath(QStringLiteral("offline_pos.db")),
               .defaultServerUrl = url,
               .secrets = std::make_shared<MemorySecretStore>(),
               .timeouts = ApiTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)}})))
        , state(services->state()) {
        if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000))
            qFatal("cannot sign in: %s", qPrintable(state.error().value_or(QString())));
        QElapsedTimer opened;
        opened.start();
        // Opening the session loads the catalog: the server's first catalog answer.
        if (!awaitTask(state.openSession(1, QStringLiteral("100")), 120000))
            qFatal("cannot open a session: %s", qPrintable(state.error().value_or(QString())));
        firstLoadMs = double(opened.nsecsElapsed()) / 1e6;
        if (state.products().size() < kProducts)
            qFatal("the catalog has %lld products", qlonglong(state.products().size()));
    }
};

std::unique_ptr<Till> g_till;

Till& till() {
    if (!g_till)
        g_till = std::make_unique<Till>();
    return *g_till;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void BM_ServerStart(benchmark::State& state) {
    Till& t = till();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.server->port());
    state.counters["server_start_ms"] = t.server->startMs();
    state.counters["open_session_with_catalog_ms"] = t.firstLoadMs;
}
BENCHMARK(BM_ServerStart)->Iterations(1);

void BM_IndexBuild(benchmark::State& state) {
    Till& t = till();
    for (auto _ : state)
        benchmark::DoNotOptimize(CatalogIndex(t.state.products(), t.state.categories()));
    state.counters["products"] = double(t.state.products().size());
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each keystroke of the word is one search, timed on its own; the field starts empty.
void keystrokes(benchmark::State& state, const QString& word, const QString& category) {
    Till& t = till();
    const CatalogIndex index(t.state.products(), t.state.categories());
    std::vector<double> times;
    qsizetype shown = 0;
    for (auto _ : state) {
        index.filter(QString(), QString());
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const QString typed = word.first(n);
            QElapsedTimer timer;
            timer.start();
            const QList<qsizetype> result = index.filter(typed, category);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            shown = result.size();
        }
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["worst_ms"] = *std::max_element(times.cbegin(), times.cend());
    state.counters["last_shown"] = double(shown);
}
BENCHMARK_CAPTURE(keystrokes, latin, QStringLiteral("chocolate"), QString())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(keystrokes, arabic, QStringLiteral("شوكولاتة"), QString())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(keystrokes, barcode, QStringLiteral("6280000123"), QString())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(keystrokes, in_category, QStringLiteral("tea"), QStringLiteral("مشروبات - Beverages"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same keystrokes as a plain scan that lowers every product's texts each time.
void plainKeystrokes(benchmark::State& state, const QString& word) {
    Till& t = till();
    const PlainCatalog plain{t.state.products(), t.state.categories()};
    std::vector<double> times;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const QString q = word.first(n).toLower();
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(plain.filter(q, QString()));
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["worst_ms"] = *std::max_element(times.cbegin(), times.cend());
}
BENCHMARK_CAPTURE(plainKeystrokes, latin, QStringLiteral("chocolate"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Chips and counts as the grid draws them once per catalog: from the index (build included).
void BM_NamesAndCountsIndexed(benchmark::State& state) {
    Till& t = till();
    qsizetype chips = 0;
    for (auto _ : state) {
        const CatalogIndex index(t.state.products(), t.state.categories());
        const QHash<QString, qsizetype> counts = index.categoryCounts(index.categoryNames());
        chips = counts.size();
    }
    state.counters["chips"] = double(chips);
}
BENCHMARK(BM_NamesAndCountsIndexed)->Unit(benchmark::kMillisecond)->Iterations(10);

// Chips and counts from an index already built with the catalog.
void BM_NamesAndCountsFromIndex(benchmark::State& state) {
    Till& t = till();
    const CatalogIndex index(t.state.products(), t.state.categories());
    for (auto _ : state)
        benchmark::DoNotOptimize(index.categoryCounts(index.categoryNames()));
}
BENCHMARK(BM_NamesAndCountsFromIndex)->Unit(benchmark::kMicrosecond);

// The same, recomputed plainly: a walk per product, a family and a catalog pass per chip.
void BM_NamesAndCountsPlain(benchmark::State& state) {
    Till& t = till();
    const PlainCatalog plain{t.state.products(), t.state.categories()};
    qsizetype chips = 0;
    for (auto _ : state)
        chips = plain.counts(plain.names()).size();
    state.counters["chips"] = double(chips);
}
BENCHMARK(BM_NamesAndCountsPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return talvora::bench::runBenchmarks(argc, argv, [] { g_till.reset(); });
}
