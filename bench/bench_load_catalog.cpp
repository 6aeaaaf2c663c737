// loadCatalog against the demo server's 100,000-product catalog, whole and by phase: the
// answers' bytes to records and categories (against a bare simdjson parse of the same
// bytes), the records by either parser, the category fill-in, the grid's index, and the
// freeing of a replaced catalog. The demo server runs on a thread of its own, so its work is
// not counted here.

#include "app_state_access.h"
#include "await_task.h"
#include "bench_main.h"
#include "raw_db.h"

#include "data/repositories/answer_readers.h"
#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "demo_server.h"
#include "demo_server_thread.h"
#include "domain/json/json_text.h"
#include "state/app_state.h"
#include "state/catalog_index.h"
#include "state/till_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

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

    // An answer as the server sent it (the cache keeps the text as received), with the
    // spare capacity that the till's reads keep after their texts.
    QByteArray cacheText(const QByteArray& key) {
        const QByteArray sql = "SELECT value FROM cache WHERE key = '" + key + "'";
        const QByteArray text = talvora::test::RawDb(store->path()).value(sql.constData()).toUtf8();
        QByteArray padded;
        padded.reserve(text.size() + kJsonPadding);
        padded.append(text);
        return padded;
    }
    QByteArray catalogText() { return cacheText("catalog:" + QByteArray::number(state.session()->id)); }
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

// The bytes of the three answers of a load: catalog, categories, product-to-category map.
struct Answers {
    QByteArray catalog;
    QByteArray categories;
    QByteArray productCategories;
};

const Answers& answers() {
    static const Answers texts = [] {
        Till& t = till();
        // The category reads are cached (and so in the store) once a load has run.
        return Answers{t.catalogText(), t.cacheText("categories"), t.cacheText("product_categories")};
    }();
    return texts;
}

// The reference: simdjson's own parse of the catalog answer into its DOM, with a parser
// made for it (as the till reads every answer), or with one kept from an earlier parse (its
// memory already in place: the floor).
double bareParseMs(const QByteArray& text, simdjson::dom::parser* kept = nullptr) {
    QElapsedTimer clock;
    clock.start();
    std::optional<simdjson::dom::parser> made;
    simdjson::dom::parser& parser = kept ? *kept : made.emplace();
    simdjson::dom::element root;
    if (parser.parse(text.constData(), std::size_t(text.size()), false).get(root) != simdjson::SUCCESS)
        qFatal("simdjson refuses the catalog");
    benchmark::DoNotOptimize(root);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The answers' bytes to the records and categories that a load installs: what runs on the
// thread pool during a load, less the index. Timed against a bare simdjson parse of the
// same catalog bytes in the same iterations: ratio = load / parse (fresh parser), and
// ratio_to_warm against a parser whose memory is in place.
void BM_CatalogBytesToRecords(benchmark::State& state) {
    const Answers& a = answers();
    simdjson::dom::parser kept;
    bareParseMs(a.catalog, &kept);
    double bare = 0, warm = 0, load = 0;
    qsizetype products = 0;
    for (auto _ : state) {
        bare += bareParseMs(a.catalog);
        warm += bareParseMs(a.catalog, &kept);
        QElapsedTimer clock;
        clock.start();
        auto catalog = readJsonText(a.catalog, answer_read::ReadCatalog());
        const auto categories = readJsonText(a.categories, answer_read::ReadCategories());
        const auto productCategories =
            readJsonText(a.productCategories, answer_read::ReadProductCategories());
        QMap<qint64, ProductCategory> byId;
        for (const ProductCategory& category : *categories.result)
            byId.insert(category.id, category);
        const QList<Product> filled =
            withCategoryNames(std::move(catalog.result->products), *productCategories.result, byId);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        load += ms;
        state.SetIterationTime(ms / 1e3);
        products = filled.size();
    }
    const double n = double(state.iterations());
    state.counters["bare_parse_ms"] = bare / n;
    state.counters["warm_parse_ms"] = warm / n;
    state.counters["load_ms"] = load / n;
    state.counters["ratio"] = load / bare;
    state.counters["ratio_to_warm"] = load / warm;
    state.counters["products"] = double(products);
    state.SetBytesProcessed(qint64(state.iterations()) * a.catalog.size());
}
BENCHMARK(BM_CatalogBytesToRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The catalog's records alone, and how the nlohmann reading of the same bytes compares.
void BM_CatalogRecordsSimdjson(benchmark::State& state) {
    const QByteArray& text = answers().catalog;
    for (auto _ : state)
        benchmark::DoNotOptimize(readJsonText(text, answer_read::ReadCatalog()));
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_CatalogRecordsSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatalogRecordsNlohmann(benchmark::State& state) {
    const QByteArray& text = answers().catalog;
    for (auto _ : state) {
        const std::optional<Json> tree = parseJson(text);
        benchmark::DoNotOptimize(answer_read::ReadCatalog()(TreeValue(*tree)));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_CatalogRecordsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grid's index of a catalog (built on the thread pool during a load).
void BM_CatalogIndex(benchmark::State& state) {
    Till& t = till();
    for (auto _ : state)
        benchmark::DoNotOptimize(CatalogIndex(t.state.products(), t.state.categories()));
}
BENCHMARK(BM_CatalogIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

// Freeing a replaced catalog and its index (done on the thread pool during a load).
void BM_CatalogRelease(benchmark::State& state) {
    const QByteArray& text = answers().catalog;
    for (auto _ : state) {
        state.PauseTiming();
        auto products =
            std::make_unique<QList<Product>>(readJsonText(text, answer_read::ReadCatalog()).result->products);
        auto index = std::make_unique<CatalogIndex>(*products, till().state.categories());
        state.ResumeTiming();
        index.reset();
        products.reset();
    }
}
BENCHMARK(BM_CatalogRelease)->Unit(benchmark::kMillisecond)->Iterations(5);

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
