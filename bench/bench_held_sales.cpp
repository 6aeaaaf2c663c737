// The stored open sales at their largest: 8 tabs of 50 lines each. _persistTabs runs
// 300 ms after every burst of changes (and at once after a discount); the restore runs
// when a session is resumed.

#include "app_state_access.h"
#include "await_task.h"
#include "bench_main.h"

#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "state/app_state.h"
#include "state/till_services.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace talvora;
using talvora::test::AppStateAccess;
using talvora::test::awaitTask;

namespace {

// A till with session 17 in use and 8 full tabs; no server (the catalog load is refused).
struct Till {
    QTemporaryDir dir;
    std::unique_ptr<TillServices> services =
        awaitTask(TillServices::open({.databasePath = dir.filePath(QStringLiteral("offline_pos.db")),
                                      .defaultServerUrl = QStringLiteral("http://127.0.0.1:9"),
                                      .secrets = std::make_shared<MemorySecretStore>()}));
    AppState& state = services->state();

    Till() {
        PosSession session;
        session.id = 17;
        session.status = QStringLiteral("open");
        awaitTask(state.selectSession(session));
        for (int tab = 0; tab < AppState::kMaxTabs; ++tab) {
            if (tab > 0)
                state.newTab();
            for (int line = 0; line < 50; ++line) {
                Product p;
                p.id = tab * 1000 + line + 1;
                p.name = QStringLiteral("منتج تجريبي رقم %1 - Demo product").arg(p.id);
                p.price = *Decimal::parse(
                    QStringLiteral("%1.%2").arg(line + 1).arg(line % 100, 2, 10, QChar(u'0')));
                p.stock = Decimal(40);
                p.hasDiscount = line % 4 == 0;
                p.originalPrice = p.price + Decimal(2);
                state.addProduct(p);
            }
            awaitTask(state.setCustomer(Customer{tab + 1, QStringLiteral("Customer %1").arg(tab),
                                                 QStringLiteral("0550000000"), QString()}));
        }
        awaitTask(AppStateAccess::persistTabs(state));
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

// A changed quantity each time, so every run builds, compares and writes.
void BM_PersistTabs(benchmark::State& s) {
    Till& t = till();
    const CartItemPtr line = t.state.currentTab().items.first();
    for (auto _ : s) {
        line->quantity = line->quantity == 1 ? 2 : 1;
        QCoro::waitFor(AppStateAccess::persistTabs(t.state));
    }
    s.SetBytesProcessed(qint64(s.iterations()) * t.state.lastPersistedTabs().size());
    s.counters["document_KB"] = double(t.state.lastPersistedTabs().size()) / 1024;
}
BENCHMARK(BM_PersistTabs)->Unit(benchmark::kMillisecond);

// Nothing changed: the text is built and compared, nothing is written.
void BM_PersistTabsUnchanged(benchmark::State& s) {
    Till& t = till();
    awaitTask(AppStateAccess::persistTabs(t.state));
    for (auto _ : s)
        QCoro::waitFor(AppStateAccess::persistTabs(t.state));
}
BENCHMARK(BM_PersistTabsUnchanged)->Unit(benchmark::kMillisecond);

// The document alone: building and writing the JSON text.
void BM_TabsDocument(benchmark::State& s) {
    Till& t = till();
    for (auto _ : s)
        benchmark::DoNotOptimize(dumpJson(AppStateAccess::tabsDocument(t.state.tabs())));
}
BENCHMARK(BM_TabsDocument)->Unit(benchmark::kMillisecond);

void BM_RestoreTabs(benchmark::State& s) {
    Till& t = till();
    for (auto _ : s)
        QCoro::waitFor(AppStateAccess::restoreTabs(t.state));
    s.counters["lines"] = double(t.state.tabs().size() * t.state.tabs().first().items.size());
}
BENCHMARK(BM_RestoreTabs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return talvora::bench::runBenchmarks(argc, argv, [] { g_till.reset(); });
}
