// loadCatalog against the demo server's 100,000-product catalog, whole and by phase:
// the JSON parse of the answer, the Product records, and the category fill-in.
// The demo server runs on a thread of its own, so its work is not counted here.

#include "app_state_access.h"
#include "await_task.h"
#include "bench_main.h"
#include "raw_db.h"

#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "demo_server.h"
#include "demo_server_thread.h"
#include "state/app_state.h"
#include "state/till_services.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace talvora;
using talvora::bench::ServerThread;
using talvora::test::AppStateAccess;
using talvora::test::awaitTask;

namespace {

constexpr int kProducts = 100000;

// A signed-in till with an open session of the demo server.
struct Till {
    QTemporaryDir dir;
    std::unique_ptr<ServerThread> server;
    QString url;
    std::unique_ptr<TillServices> services;
    AppState& state;
    SqliteOfflineStore* store;

    Till()
        : server(std::make_unique<ServerThread>(dir.filePath(QStringLiteral("server")), kProducts))
        , url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()))
        , services(awaitTask(TillServices::open(
              {.databasePath = dir.filePath(QStringLiteral("offline_pos.db")),
               .defaultServerUrl = url,
               .secrets = std::make_shared<MemorySecretStore>(),
               .timeouts = ApiTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)}})))
        , state(services->state())
        , store(&services->store()) {
        if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000) ||
            !awaitTask(state.openSession(1, QStringLiteral("100")), 120000))
            qFatal("cannot open a session: %s", qPrintable(state.error().value_or(QString())));
    }

    // The catalog answer as the server sent it (the cache keeps the text as received).
    QByteArray catalogText() {
        const QByteArray sql =
            "SELECT value FROM cache WHERE key = 'catalog:" + QByteArray::number(state.session()->id) + "'";
        return talvora::test::RawDb(store->path()).value(sql.constData()).toUtf8();
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<Till> g_till;

Till& till() {
    if (!g_till)
        g_till = std::make_unique<Till>();
    return *g_till;
}

// Measured loops wait with QCoro::waitFor (an event loop that ends with the task: these
// tasks never throw); awaitTask polls every 10 ms and would round the times up.
void BM_LoadCatalog(benchmark::State& state) {
    Till& t = till();
    for (auto _ : state) {
        if (!QCoro::waitFor(t.state.loadCatalog()))
            state.SkipWithError("loadCatalog failed");
    }
    state.counters["products"] = double(t.state.products().size());
    state.counters["answer_MB"] = double(t.catalogText().size()) / 1e6;
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatalogParse(benchmark::State& state) {
    const QByteArray text = till().catalogText();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(text));
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_CatalogParse)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatalogRecords(benchmark::State& state) {
    const Json answer = *parseJson(till().catalogText());
    const Json& list = json_read::given(answer, {"products", "results"});
    for (auto _ : state)
        benchmark::DoNotOptimize(json_read::readList<Product>(list));
    state.counters["products"] = double(json_read::asList(list).size());
}
BENCHMARK(BM_CatalogRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two reads of the server (categories, product-to-category map) and the fill-in.
void BM_CatalogCategories(benchmark::State& state) {
    Till& t = till();
    QList<Product> products = t.state.products();
    for (Product& p : products)
        p.category.clear(); // every product asks the map
    qsizetype filled = 0;
    for (auto _ : state) {
        const QList<Product> result = QCoro::waitFor(AppStateAccess::withCategories(t.state, products));
        filled = std::count_if(result.cbegin(), result.cend(),
                               [](const Product& p) { return !p.category.isEmpty(); });
    }
    state.counters["categories"] = double(t.state.categories().size());
    state.counters["filled"] = double(filled);
}
BENCHMARK(BM_CatalogCategories)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return talvora::bench::runBenchmarks(argc, argv, [] { g_till.reset(); });
}
