// loadCatalog against the demo server's 100,000-product catalog, whole and by phase:
// the JSON parse of the answer, the Product records, and the category fill-in.
// The demo server runs on a thread of its own, so its work is not counted here.

#include "await_task.h"

#include "data/api/api_client.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "data/sync/sync_service.h"
#include "demo_server.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace talvora;
using talvora::demo::DemoServer;
using talvora::demo::DemoServerOptions;
using talvora::test::awaitTask;

namespace {

constexpr int kProducts = 100000;

QCoro::Task<bool> alwaysSignedIn() {
    co_return true;
}

// The demo server on its own thread.
class ServerThread {
public:
    explicit ServerThread(const QString& dataDir) {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context,
            [this, dataDir] {
                DemoServerOptions options;
                options.port = 0;
                options.controlPort = 0;
                options.dataDir = dataDir;
                options.products = kProducts;
                m_server = std::make_unique<DemoServer>(options);
                if (!m_server->start())
                    qFatal("demo server: %s", qPrintable(m_server->errorString()));
                m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_server.reset();
                delete m_context;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    std::unique_ptr<DemoServer> m_server;
    quint16 m_port = 0;
};

// A signed-in till with an open session of the demo server.
struct Till {
    QTemporaryDir dir;
    std::unique_ptr<ServerThread> server;
    QString url;
    TokenStorage tokens;
    std::unique_ptr<SqliteOfflineStore> store;
    ApiClient client;
    PosRepository repository;
    SyncService sync;
    AppState state;

    Till()
        : server(std::make_unique<ServerThread>(dir.filePath(QStringLiteral("server"))))
        , url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()))
        , tokens(std::make_shared<MemorySecretStore>(), url)
        , store(awaitTask(SqliteOfflineStore::open(dir.filePath(QStringLiteral("offline_pos.db")))))
        , client(tokens, ApiTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)})
        , repository(client, *store)
        , sync(*store, repository, alwaysSignedIn)
        , state(repository, *store, sync, tokens) {
        if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000) ||
            !awaitTask(state.openSession(1, QStringLiteral("100")), 120000))
            qFatal("cannot open a session: %s", qPrintable(state.error().value_or(QString())));
    }

    // The catalog answer as the server sent it (the cache keeps the text as received).
    QByteArray catalogText() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(store->path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql =
            "SELECT value FROM cache WHERE key = 'catalog:" + QByteArray::number(state.session()->id) + "'";
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        QByteArray text;
        if (sqlite3_step(statement) == SQLITE_ROW)
            text = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                              sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return text;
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
        const QList<Product> result = QCoro::waitFor(t.state._withCategories(products));
        filled = std::count_if(result.cbegin(), result.cend(),
                               [](const Product& p) { return !p.category.isEmpty(); });
    }
    state.counters["categories"] = double(t.state.categories().size());
    state.counters["filled"] = double(filled);
}
BENCHMARK(BM_CatalogCategories)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_till.reset();
    return 0;
}
