// Renders a page of the interface offscreen into a PNG, for the README and for
// looking at a screen without a display:
//   talvora-screenshot --page login --lang en --theme dark --out login-en-dark.png
// Pages past the sign-in are filled from an in-process demo server: the tool signs in
// as the demo cashier and opens sessions there, as a cashier would.

#include "data/api/product_images.h"
#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/secret_store.h"
#include "data/sync/sync_service.h"
#include "demo_server.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "state/till_services.h"
#include "ui/screens/receipts/recent_receipts_screen.h"
#include "ui/screens/returns/returns_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/theme/app_theme_controller.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

using namespace talvora;

namespace {

class NoPreferences final : public PreferencesStore {
public:
    QString value(const QString&) const override { return {}; }
    bool setValue(const QString&, const QString&) override { return true; }
};

// Runs the event loop until the task ends.
template <typename T> T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// A busy counter: a customer's sale of several lines (one of them twice) in the current tab,
// and a second sale parked in another tab.
void fillCarts(AppState& state) {
    const QList<Customer> customers = run(state.findCustomers(QString()));
    if (!customers.isEmpty())
        run(state.setCustomer(customers.first()));
    int added = 0;
    for (const Product& product : state.products()) {
        if (added == 5)
            break;
        if (state.addProduct(product) && ++added == 2)
            state.addProduct(product);
    }
    if (state.newTab()) {
        for (const Product& product : state.products())
            if (state.addProduct(product))
                break;
        state.switchTab(0);
    }
}

// The receipt number of the sale made for the receipts and returns pages.
QString soldReceipt;

// Signs in to the demo server and makes the page reachable with real data.
bool reach(AppPage page, AppState& state, PosRepository& repository, quint16 port) {
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (!run(state.login(QStringLiteral("cashier"), QStringLiteral("cashier"), address)))
        return false;
    if (page == AppPage::sessions) {
        // Open sessions to show, opened on the server behind the page's back.
        const auto warehouses = run(repository.warehouses());
        for (const auto& warehouse : warehouses)
            run(repository.openSession(warehouse.id, QStringLiteral("150.5")));
        QCoro::waitFor(state.loadSessions());
        return state.page() == AppPage::sessions;
    }
    const auto warehouses = run(repository.warehouses());
    if (warehouses.isEmpty() || !run(state.openSession(warehouses.first().id, QStringLiteral("100"))))
        return false;
    // The other pages are reached as a cashier reaches them.
    if (page == AppPage::pos) {
        fillCarts(state);
    } else if (page == AppPage::receipts || page == AppPage::returns) {
        // A sale of the day to list, or to return goods from.
        fillCarts(state);
        state.showPayment();
        run(state.checkout(state.paymentMethods().first(), state.total(), Decimal(), Decimal()));
        if (state.lastReceipt())
            soldReceipt = state.lastReceipt()->number();
        state.newSale();
        if (page == AppPage::receipts)
            run(state.showReceipts());
        else
            state.showReturns();
    } else if (page == AppPage::payment || page == AppPage::receipt) {
        for (const Product& product : state.products())
            if (state.addProduct(product))
                break;
        state.showPayment();
        if (page == AppPage::receipt) {
            const PaymentMethod cash = state.paymentMethods().first();
            run(state.checkout(cash, state.total(), Decimal(), Decimal()));
        }
    }
    return state.page() == page;
}

std::optional<AppPage> pageNamed(const QString& name) {
    for (AppPage page : {AppPage::login, AppPage::sessions, AppPage::pos, AppPage::payment, AppPage::receipt,
                         AppPage::receipts, AppPage::returns}) {
        if (pageName(page) == QLatin1String("AppPage.") + name)
            return page;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a page of Talvora POS into a PNG."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("page"), QStringLiteral("login, sessions, pos, ..."),
                      QStringLiteral("name"), QStringLiteral("login")});
    parser.addOption(
        {QStringLiteral("lang"), QStringLiteral("ar or en"), QStringLiteral("lang"), QStringLiteral("ar")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("mode"),
                      QStringLiteral("light")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"),
                      QStringLiteral("1280")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"),
                      QStringLiteral("720")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file")});
    parser.process(application);

    const auto page = pageNamed(parser.value(QStringLiteral("page")));
    if (!page || parser.value(QStringLiteral("out")).isEmpty()) {
        std::fprintf(
            stderr, "usage: talvora-screenshot --page NAME [--lang ar|en] [--theme light|dark] --out FILE\n");
        return 2;
    }

    NoPreferences preferences;
    AppThemeController theme(preferences);
    if (parser.value(QStringLiteral("theme")) == QLatin1String("dark"))
        theme.setDark();
    // A private database and secure store: the tool never touches the user's own.
    QTemporaryDir dir;
    TillSettings settings;
    settings.databasePath = dir.filePath(QStringLiteral("offline_pos.db"));
    settings.secrets = std::make_shared<MemorySecretStore>();
    const std::unique_ptr<TillServices> till = QCoro::waitFor(TillServices::open(settings));
    AppState& state = till->state();
    SyncService& sync = till->sync();
    PosRepository& repository = till->repository();
    AppLang lang;
    if (parser.value(QStringLiteral("lang")) == QLatin1String("en"))
        lang.toggle();
    AppContext context{state, sync, theme, lang};

    std::unique_ptr<demo::DemoServer> server;
    if (*page != AppPage::login) {
        demo::DemoServerOptions options;
        options.port = 0;
        server = std::make_unique<demo::DemoServer>(options);
        if (!server->start() || !reach(*page, state, repository, server->port())) {
            std::fprintf(stderr, "could not reach the page on the demo server\n");
            return 1;
        }
    }

    TalvoraPosApp root(context);
    root.resize(parser.value(QStringLiteral("width")).toInt(),
                parser.value(QStringLiteral("height")).toInt());
    root.show();
    // Let layouts, style sheets and deferred deletions settle before the grab.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The latest receipt selected, or looked up for a return, as a cashier would.
    if (auto* receipts = root.findChild<RecentReceiptsScreen*>();
        receipts && !state.recentReceipts().isEmpty()) {
        run(receipts->_select(state.recentReceipts().first()));
    } else if (auto* returns = root.findChild<ReturnsScreen*>(); returns && !soldReceipt.isEmpty()) {
        root.findChild<QLineEdit*>(QStringLiteral("returnsQueryField"))->setText(soldReceipt);
        run(returns->_lookup());
    }
    // Product pictures arrive from the server after the first paint: wait until none has
    // settled for a moment (at most a few seconds), so the grid shows them.
    if (context.images) {
        QElapsedTimer total;
        QElapsedTimer quiet;
        total.start();
        quiet.start();
        QObject::connect(context.images, &ProductImages::settled, &root, [&quiet] { quiet.restart(); });
        while (quiet.elapsed() < 400 && total.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::processEvents();
    }
    const QString out = parser.value(QStringLiteral("out"));
    if (!root.grab().save(out, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
