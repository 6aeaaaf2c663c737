// The products section of the sales page over the demo server's 100,000-product catalog:
// (a) a keystroke in the search field until the grid's model holds the result, and until
// the grid has laid out and painted it; (b) the last key of a scanned code (keys 10 ms
// apart) until the cart line exists, the look-up answered by the demo server on loopback;
// (c) a reload of the catalog while the section shows it: the longest UI-thread stretch.
// Widgets run offscreen; the demo server has a thread of its own.

#include "await_task.h"
#include "memory_preferences.h"

#include "data/api/product_images.h"
#include "data/storage/secret_store.h"
#include "demo_server_thread.h"
#include "domain/i18n/app_lang.h"
#include "stall_probe.h"
#include "state/app_state.h"
#include "state/till_services.h"
#include "ui/screens/pos/products_section.h"
#include "ui/shell/screen.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/product_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace talvora;
using talvora::bench::EventTiming;
using talvora::bench::ServerThread;
using talvora::bench::StallProbe;
using talvora::test::awaitTask;

namespace {

constexpr int kProducts = 100000;

class Host final : public Screen {
public:
    explicit Host(AppContext& context)
        : Screen(context) {
        auto* layout = new QVBoxLayout(this);
        section = new ProductsSection(*this, context, this);
        layout->addWidget(section);
    }
    void refresh() override {
        if (section)
            section->refresh();
    }
    ProductsSection* section = nullptr;
};

// The sales page's products section over a signed-in till with an open demo session.
struct Page {
    QTemporaryDir dir;
    std::unique_ptr<ServerThread> server;
    QString url;
    std::unique_ptr<TillServices> services;
    AppState& state;
    test::MemoryPreferences preferences;
    AppThemeController theme{preferences};
    AppLang lang;
    std::unique_ptr<ProductImages> images;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Host> host;

    Page()
        : server(std::make_unique<ServerThread>(dir.filePath(QStringLiteral("server")), kProducts))
        , url(QStringLiteral("http://127.0.0.1:%1").arg(server->port()))
        , services(awaitTask(TillServices::open(
              {.databasePath = dir.filePath(QStringLiteral("offline_pos.db")),
               .defaultServerUrl = url,
               .secrets = std::make_shared<MemorySecretStore>(),
               .timeouts = ApiTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(60000)}})))
        , state(services->state()) {
        if (!awaitTask(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), url), 60000) ||
            !awaitTask(state.openSession(1, QStringLiteral("100")), 120000))
            qFatal("cannot open a session: %s", qPrintable(state.error().value_or(QString())));
        if (state.products().size() < kProducts)
            qFatal("the catalog has %lld products", qlonglong(state.products().size()));
        images = std::make_unique<ProductImages>(services->tokens());
        context =
            std::make_unique<AppContext>(AppContext{state, services->sync(), theme, lang, images.get()});
        host = std::make_unique<Host>(*context);
        host->resize(1280, 800);
        host->show();
        QTest::qWait(200);
    }
    ProductsSection* section() const { return host->section; }
};

std::unique_ptr<Page> g_page;

Page& page() {
    if (!g_page)
        g_page = std::make_unique<Page>();
    return *g_page;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void report(benchmark::State& state, const char* prefix, const std::vector<double>& times) {
    state.counters[std::string(prefix) + "p50_ms"] = percentile(times, 0.50);
    state.counters[std::string(prefix) + "p95_ms"] = percentile(times, 0.95);
    state.counters[std::string(prefix) + "worst_ms"] = *std::max_element(times.cbegin(), times.cend());
}

// Types the word into the search field key by key, then deletes it key by key (the
// result grows back to the whole catalog). Each key is timed until the model holds the
// result (the key event is handled synchronously), then until the grid has laid it out
// and painted the visible tiles.
void searchKeystrokes(benchmark::State& state, const QString& word) {
    Page& p = page();
    QLineEdit* field = p.section()->searchField();
    ProductGridModel* model = p.section()->gridModel();
    std::vector<double> toModel;
    std::vector<double> toPainted;
    auto key = [&](auto&& press) {
        QElapsedTimer timer;
        timer.start();
        press();
        toModel.push_back(double(timer.nsecsElapsed()) / 1e6);
        p.section()->grid()->viewport()->repaint();
        QCoreApplication::processEvents();
        toPainted.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    int shown = 0;
    for (auto _ : state) {
        field->clear();
        QCoreApplication::processEvents();
        for (const QChar c : word)
            key([&] { QTest::keyClick(field, c.toLatin1()); });
        shown = model->rowCount();
        for (qsizetype i = 0; i < word.size(); ++i)
            key([&] { QTest::keyClick(field, Qt::Key_Backspace); });
    }
    report(state, "model_", toModel);
    report(state, "painted_", toPainted);
    state.counters["shown_at_end_of_word"] = shown;
    state.counters["keys"] = double(toModel.size());
}
BENCHMARK_CAPTURE(searchKeystrokes, latin, QStringLiteral("chocolate"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(searchKeystrokes, barcode, QStringLiteral("6280000123"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A scanner types the code 10 ms apart; the look-up starts 120 ms after the last key. Timed
// from the last key until the cart holds the line; the figure reported subtracts the 120 ms.
void BM_ScanToCartLine(benchmark::State& state) {
    Page& p = page();
    QLineEdit* field = p.section()->barcodeField();
    QStringList codes;
    for (const Product& product : p.state.products()) {
        if (!product.outOfStock && !product.hasVariants && product.barcode.size() >= 4)
            codes.append(product.barcode);
        if (codes.size() == 200)
            break;
    }
    std::vector<double> afterDelay;
    qsizetype next = 0;
    for (auto _ : state) {
        p.state.clearCart();
        const QString code = codes.at(next++ % codes.size());
        for (const QChar c : code) {
            QTest::qWait(10);
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        // Stamped where the state announces the line, not by the coarser wait below.
        QElapsedTimer timer;
        timer.start();
        std::optional<double> reached;
        QObject context;
        QObject::connect(&p.state, &AppState::changed, &context, [&] {
            if (!reached && !p.state.currentTab().items.isEmpty())
                reached = double(timer.nsecsElapsed()) / 1e6;
        });
        if (!QTest::qWaitFor([&] { return reached.has_value() && !p.section()->scanning(); }, 5000)) {
            state.SkipWithError("the scanned product never reached the cart");
            return;
        }
        afterDelay.push_back(*reached - ProductsSection::kAutoScanMs);
    }
    report(state, "after_delay_", afterDelay);
}
BENCHMARK(BM_ScanToCartLine)->Unit(benchmark::kMillisecond)->Iterations(40);

// A reload of the catalog (the refresh button) while the section shows it: the longest
// stretch the UI thread is held, the section's redraw for the new catalog included.
void BM_ReloadWithGrid(benchmark::State& state) {
    Page& p = page();
    auto* app = EventTiming<QApplication>::instance();
    StallProbe probe;
    double worst = 0, worstCpu = 0;
    app->longestCpuNs = app->longestWallNs = 0;
    for (auto _ : state) {
        probe.start();
        const bool loaded = QCoro::waitFor(p.state.loadCatalog());
        QCoreApplication::processEvents(); // the redraw for the new catalog
        probe.stop();
        if (!loaded)
            state.SkipWithError("loadCatalog failed");
        worst = std::max(worst, probe.worstMs());
        worstCpu = std::max(worstCpu, probe.worstCpuMs());
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["worst_ui_cpu_ms"] = worstCpu;
    state.counters["longest_event_cpu_ms"] = double(app->longestCpuNs) / 1e6;
    state.counters["longest_event_wall_ms"] = double(app->longestWallNs) / 1e6;
    state.counters["shown"] = p.section()->gridModel()->rowCount();
}
BENCHMARK(BM_ReloadWithGrid)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EventTiming<QApplication> app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_page.reset();
    return 0;
}
