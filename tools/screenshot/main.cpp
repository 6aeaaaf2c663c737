// Renders a page or a dialog of the interface offscreen into a PNG, for the README and
// for looking at a screen without a display:
//   talvora-screenshot --page login --lang en --theme dark --out login-en-dark.png
//   talvora-screenshot --page clear-cart --lang ar --theme light --out clear-cart-ar-light.png
// Pages past the sign-in are filled from an in-process demo server: the tool signs in
// as the demo cashier and opens sessions there, as a cashier would. A dialog is opened
// with the cashier's own click on its page, and drawn centred over the page, dimmed.

#include "data/api/product_images.h"
#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/secret_store.h"
#include "data/sync/sync_service.h"
#include "data/update/update_rules.h"
#include "data/update/update_service.h"
#include "demo_server.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "state/till_services.h"
#include "ui/screens/pos/products_section.h"
#include "ui/screens/receipts/recent_receipts_screen.h"
#include "ui/screens/returns/returns_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/theme/app_theme_controller.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QTemporaryDir>

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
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

// Runs the event loop for a while.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool isEnglish = false;

// A text typed by the cashier in the page's language.
QString typed(const char* arabic, const char* english) {
    return QString::fromUtf8(isEnglish ? english : arabic);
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

// Sells `count` products of the catalog from position `from` on, paid with `method` when the
// store has it, else cash.
void sell(AppState& state, int from, int count, const QString& method) {
    const QList<Product> products = state.products();
    for (qsizetype i = from; i < products.size() && count > 0; ++i) {
        if (state.addProduct(products.at(i)))
            --count;
    }
    state.showPayment();
    PaymentMethod paid = state.paymentMethods().first();
    for (const PaymentMethod& m : state.paymentMethods())
        if (m.code == method)
            paid = m;
    run(state.checkout(paid, state.total(), Decimal(), Decimal()));
    state.newSale();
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
        // Sales of the day to list, the latest one to look at or to return goods from.
        sell(state, 6, 2, QStringLiteral("card"));
        sell(state, 9, 1, QStringLiteral("mobile"));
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

// Clicks the first button of that name, as the cashier does.
bool click(QWidget& root, const char* name) {
    auto* button = root.findChild<QAbstractButton*>(QLatin1String(name));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// The shown dialog of that name, waiting for it a few seconds at most.
QDialog* shownDialog(QWidget& root, const char* name) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        for (QDialog* dialog : root.findChildren<QDialog*>(QLatin1String(name))) {
            if (dialog->isVisible())
                return dialog;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return nullptr;
}

void typeInto(QWidget& within, const char* field, const QString& text) {
    if (auto* edit = within.findChild<QLineEdit*>(QLatin1String(field)))
        edit->setText(text);
}

// The installer never starts: the download's dialog stays up for the picture.
QCoro::Task<> holdInstaller(QString, QString) {
    QTimer never;
    never.setSingleShot(true);
    never.start(std::chrono::hours(1));
    co_await qCoro(&never, &QTimer::timeout);
}

// The running version with its middle number one up: a release the feed can offer.
QString nextVersion() {
    QStringList parts = kRunningVersion.split(u'.');
    while (parts.size() < 3)
        parts.append(QStringLiteral("0"));
    parts[1] = QString::number(parts.at(1).toInt() + 1);
    parts[2] = QStringLiteral("0");
    return parts.join(u'.');
}

// Opens a dialog over its page with the cashier's steps; the dialog, or none.
using DialogOpener = QDialog* (*)(TalvoraPosApp& root, AppState& state);

// The day's sales done: a session closes with every sale tab empty.
void emptyCarts(AppState& state) {
    while (state.tabs().size() > 1)
        state.closeTab(int(state.tabs().size()) - 1);
    state.clearCart();
    settle(100);
}

QDialog* closingBalance(TalvoraPosApp& root, AppState& state) {
    emptyCarts(state);
    return click(root, "closeSessionButton") ? shownDialog(root, "closingBalanceDialog") : nullptr;
}

QDialog* confirmAfterClosingBalance(TalvoraPosApp& root, AppState& state) {
    emptyCarts(state);
    if (!click(root, "closeSessionButton"))
        return nullptr;
    QDialog* balance = shownDialog(root, "closingBalanceDialog");
    if (!balance)
        return nullptr;
    typeInto(*balance, "closingBalanceField", QStringLiteral("642.75"));
    if (!click(*balance, "closingBalanceContinue"))
        return nullptr;
    return shownDialog(root, "confirmCloseSessionDialog");
}

QDialog* customerPicker(TalvoraPosApp& root, AppState&) {
    return click(root, "selectCustomerButton") ? shownDialog(root, "customerPickerDialog") : nullptr;
}

QDialog* customerForm(TalvoraPosApp& root, AppState& state) {
    QDialog* dialog = customerPicker(root, state);
    if (!dialog || !click(*dialog, "customerPickerNew"))
        return nullptr;
    typeInto(*dialog, "customerNameField", typed("سارة القحطاني", "Sara Al-Qahtani"));
    typeInto(*dialog, "customerPhoneField", QStringLiteral("0551234567"));
    return dialog;
}

QDialog* lineDiscount(TalvoraPosApp& root, AppState&) {
    if (!click(root, "cartLineDiscount"))
        return nullptr;
    QDialog* dialog = shownDialog(root, "lineDiscountDialog");
    if (dialog)
        typeInto(*dialog, "discountValueField", QStringLiteral("10"));
    return dialog;
}

QDialog* variantChooser(TalvoraPosApp& root, AppState& state) {
    auto* section = root.findChild<ProductsSection*>();
    if (!section)
        return nullptr;
    for (const Product& product : state.products()) {
        if (product.hasVariants && !product.outOfStock) {
            runDetached(section->add(product));
            return shownDialog(root, "variantChooser");
        }
    }
    return nullptr;
}

QDialog* updateConfirm(TalvoraPosApp& root, AppState&) {
    return click(root, "updateButton") ? shownDialog(root, "updateConfirmDialog") : nullptr;
}

QDialog* updateProgress(TalvoraPosApp& root, AppState& state) {
    QDialog* confirm = updateConfirm(root, state);
    if (!confirm || !click(*confirm, "confirmYes"))
        return nullptr;
    // Downloaded and checked: the installer is about to start.
    return shownDialog(root, "updateProgressDialog");
}

// A dialog opened by one click on its page.
template <const char* button, const char* dialog> QDialog* clicked(TalvoraPosApp& root, AppState&) {
    return click(root, button) ? shownDialog(root, dialog) : nullptr;
}

constexpr char kNewSessionButton[] = "newSessionButton";
constexpr char kNewSessionDialog[] = "newSessionDialog";
constexpr char kClearCartButton[] = "clearCartButton";
constexpr char kClearCartDialog[] = "clearCartDialog";
constexpr char kSaleTabCloseButton[] = "saleTabCloseButton";
constexpr char kCloseSaleDialog[] = "closeSaleDialog";
constexpr char kReturnsDateButton[] = "returnsDateButton";
constexpr char kDatePickerDialog[] = "datePickerDialog";

struct Scene {
    const char* name;
    AppPage page;
    DialogOpener dialog; // none: the page alone
};

const Scene kScenes[] = {
    {"login", AppPage::login, nullptr},
    {"sessions", AppPage::sessions, nullptr},
    {"pos", AppPage::pos, nullptr},
    {"payment", AppPage::payment, nullptr},
    {"receipt", AppPage::receipt, nullptr},
    {"receipts", AppPage::receipts, nullptr},
    {"returns", AppPage::returns, nullptr},
    {"new-session", AppPage::sessions, clicked<kNewSessionButton, kNewSessionDialog>},
    {"update-confirm", AppPage::sessions, updateConfirm},
    {"update-progress", AppPage::sessions, updateProgress},
    {"variant-chooser", AppPage::pos, variantChooser},
    {"line-discount", AppPage::pos, lineDiscount},
    {"customer-picker", AppPage::pos, customerPicker},
    {"customer-form", AppPage::pos, customerForm},
    {"clear-cart", AppPage::pos, clicked<kClearCartButton, kClearCartDialog>},
    {"close-sale", AppPage::pos, clicked<kSaleTabCloseButton, kCloseSaleDialog>},
    {"closing-balance", AppPage::pos, closingBalance},
    {"close-session", AppPage::pos, confirmAfterClosingBalance},
    {"date-picker", AppPage::returns, clicked<kReturnsDateButton, kDatePickerDialog>},
};

const Scene* sceneNamed(const QString& name) {
    for (const Scene& scene : kScenes) {
        if (name == QLatin1String(scene.name))
            return &scene;
    }
    return nullptr;
}

// The window with a dialog open: the dialog (a window of its own) centred over the page, with a
// soft shadow, and the page dimmed to set the dialog apart.
QImage overPage(QWidget& window, QDialog& dialog) {
    QImage page = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPixmap box = dialog.grab();
    const QSize boxSize = box.deviceIndependentSize().toSize();
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(QPoint(), window.size()), QColor(0, 0, 0, 110));
    QRect frame(QPoint(), boxSize);
    frame.moveCenter(QRect(QPoint(), window.size()).center());
    painter.setPen(Qt::NoPen);
    for (int spread = 12; spread > 0; spread -= 2) {
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(QRectF(frame.adjusted(-spread, -spread + 4, spread, spread + 4)), spread,
                                spread);
    }
    painter.drawPixmap(frame.topLeft(), box);
    // The window frame's edge: on a dark page a dark dialog would melt into it.
    const bool dark = dialog.palette().color(QPalette::Window).lightness() < 128;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 50), 1));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    return page;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a page or a dialog of Talvora POS into a PNG."));
    parser.addHelpOption();
    QStringList names;
    for (const Scene& scene : kScenes)
        names.append(QLatin1String(scene.name));
    parser.addOption({QStringLiteral("page"), names.join(QStringLiteral(", ")), QStringLiteral("name"),
                      QStringLiteral("login")});
    parser.addOption(
        {QStringLiteral("lang"), QStringLiteral("ar or en"), QStringLiteral("lang"), QStringLiteral("ar")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("mode"),
                      QStringLiteral("light")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("window width"), QStringLiteral("px"),
                      QStringLiteral("1280")});
    parser.addOption({QStringLiteral("height"), QStringLiteral("window height"), QStringLiteral("px"),
                      QStringLiteral("720")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("list"), QStringLiteral("Prints the page and dialog names, one a line.")});
    parser.process(application);
    if (parser.isSet(QStringLiteral("list"))) {
        for (const QString& name : names)
            std::printf("%s\n", qPrintable(name));
        return 0;
    }

    const Scene* scene = sceneNamed(parser.value(QStringLiteral("page")));
    if (!scene || parser.value(QStringLiteral("out")).isEmpty()) {
        std::fprintf(stderr,
                     "usage: talvora-screenshot --page NAME [--lang ar|en] [--theme light|dark] --out FILE\n"
                     "  NAME: %s\n",
                     qPrintable(names.join(QStringLiteral(", "))));
        return 2;
    }
    const AppPage page = scene->page;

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
    isEnglish = parser.value(QStringLiteral("lang")) == QLatin1String("en");
    if (isEnglish)
        lang.toggle();
    AppContext context{state, sync, theme, lang};

    std::unique_ptr<demo::DemoServer> server;
    UpdateSettings updates;
    if (page != AppPage::login) {
        demo::DemoServerOptions options;
        options.port = 0;
        // A newer release on the demo feed, for the update dialogs.
        options.updateVersion = nextVersion();
        server = std::make_unique<demo::DemoServer>(options);
        if (!server->start() || !reach(page, state, repository, server->port())) {
            std::fprintf(stderr, "could not reach the page on the demo server\n");
            return 1;
        }
        updates.feedBase = QUrl(QStringLiteral("http://127.0.0.1:%1/updates/").arg(server->port()));
        updates.tempFolder = dir.path();
        updates.launch = [](QString installer, QString log) { return holdInstaller(installer, log); };
        updates.exit = [] {};
        context.updates = &updates;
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
    // The latest receipt selected, or looked up for a return with some quantities typed, as
    // a cashier would.
    if (auto* receipts = root.findChild<RecentReceiptsScreen*>();
        receipts && !state.recentReceipts().isEmpty()) {
        run(receipts->_select(state.recentReceipts().first()));
    } else if (auto* returns = root.findChild<ReturnsScreen*>(); returns && !soldReceipt.isEmpty()) {
        root.findChild<QLineEdit*>(QStringLiteral("returnsQueryField"))->setText(soldReceipt);
        run(returns->_lookup());
        const QList<QLineEdit*> quantities =
            root.findChildren<QLineEdit*>(QStringLiteral("returnQuantityField"));
        if (quantities.size() >= 2) {
            quantities.at(1)->setText(QStringLiteral("1"));
            quantities.at(quantities.size() - 1)->setText(QStringLiteral("1"));
        }
        if (auto* notes = root.findChild<QPlainTextEdit*>(QStringLiteral("returnsNotes")))
            notes->setPlainText(typed("العبوة مفتوحة", "Opened pack"));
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
    QImage image;
    if (scene->dialog) {
        QDialog* dialog = scene->dialog(root, state);
        if (!dialog) {
            std::fprintf(stderr, "could not open the dialog %s\n", scene->name);
            return 1;
        }
        // Its own loads (the customer list) and layout.
        settle(300);
        image = overPage(root, *dialog);
    } else {
        image = root.grab().toImage();
    }
    const QString out = parser.value(QStringLiteral("out"));
    // Best compression: the pictures are kept in the repository.
    if (!image.save(out, "PNG", 0)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
