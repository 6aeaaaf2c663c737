// The kill campaign's cashier at the real program: started as the program's own main starts
// it (one instance per data folder, the host window, start-up), its window shown, then driven
// only as a cashier drives it: keys to the focused widget, barcodes typed at scanner speed
// with Enter, F8 and Enter to pay, Tab and Enter to the receipt's New sale. What the till
// reported is read from the widgets: the page shown, the receipt's number and its offline
// notice, the notices over the window, the lines of the cart.
//
// The program finds its database, settings and sign-in through the environment (XDG folders
// and the session's Secret Service), which the campaign gives it. The two products come from
// the campaign: catalog.txt, "<id> <barcode> <name>" per line.
//
//   campaign_window_cashier --folder DIR --server URL --control PORT --seed S --life K [--drain]
//
// Files and protocol are campaign_cashier's (campaign_files.h).

#include "campaign_faults.h"
#include "campaign_files.h"

#include "data/storage/sqlite_offline_store.h"
#include "host_window.h"
#include "main.h"
#include "single_instance.h"
#include "ui/screens/pos/cart_lines_model.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace talvora;
using namespace talvora::campaign;

namespace {

enum Exit : int {
    kDrained = 0,
    kNoSignIn = 3,
    kNeverRecorded = 5,
    kQueueNotEmpty = 6,
    kWrongCart = 7,
    kNoProducts = 8,
    kNoFiles = 9,
    kAnotherInstance = 10,
    kStuck = 11,
};

// The program's own transfer time-out (no setting changes it), and a delay beyond it. Each
// such sale waits the whole time-out, so it comes seldom.
constexpr int kTransferTimeoutMs = 25000;
constexpr int kDelayPastTimeOutMs = kTransferTimeoutMs + 1500;
constexpr int kDelayPercent = 3;

struct CatalogProduct {
    qint64 id = 0;
    QString barcode;
    QString name;
};

class WindowCashier {
public:
    WindowCashier(Options options, HostWindow& window)
        : m_options(std::move(options))
        , m_random(m_options.seed ^ (0x9E3779B9u * quint32(m_options.life)))
        , m_window(window) {}

    void setRoot(QWidget* root) { m_root = qobject_cast<TalvoraPosApp*>(root); }

    int run() {
        event(u"phase start-up"_qs);
        if (!readCatalog())
            return kNoProducts;
        if (!m_root)
            return kStuck;
        activate();
        if (const int code = reachSalesPage(); code != kDrained)
            return code;
        const std::optional<qint64> resumed = inspectRestoredSales();
        std::puts("ready");
        std::fflush(stdout);
        if (m_options.drain)
            return drain();
        return sell(resumed);
    }

private:
    QString path(const QString& name) const { return QDir(m_options.folder).filePath(name); }

    void event(const QString& text) {
        appendLine(path(kEvents), QString::number(m_options.life) + u' ' + text, false);
    }

    [[noreturn]] void failFiles() {
        std::fprintf(stderr, "campaign_window_cashier: cannot write in %s\n", qPrintable(m_options.folder));
        std::_Exit(kNoFiles);
    }

    void complain(const QString& text) const {
        std::fprintf(stderr, "campaign_window_cashier: life %d: %s\n", m_options.life, qPrintable(text));
    }

    bool readCatalog() {
        const QList<QStringList> lines = readWords(path(u"catalog.txt"_qs));
        if (lines.size() != 2 || lines[0].size() < 3 || lines[1].size() < 3)
            return false;
        for (int i = 0; i < 2; ++i) {
            CatalogProduct& p = i == 0 ? m_a : m_b;
            p.id = lines[i][0].toLongLong();
            p.barcode = lines[i][1];
            p.name = lines[i].mid(2).join(u' ');
        }
        return true;
    }

    // What the window shows -------------------------------------------------------------

    AppPage page() const { return m_root->shell()->shownPage(); }

    QString focusName() const {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    // The visible widget of that name, in the window or an open dialog.
    template <typename W> W* visible(const QString& name) const {
        QList<QWidget*> tops{&m_window};
        if (QWidget* modal = QApplication::activeModalWidget())
            tops.prepend(modal);
        for (QWidget* top : tops)
            for (W* widget : top->findChildren<W*>(name))
                if (widget->isVisible())
                    return widget;
        return nullptr;
    }

    // The current sale as the cart lists it: units of each product, or none when it holds
    // anything else.
    std::optional<Fingerprint> cartFingerprint() const {
        const CartLinesModel* model = nullptr;
        for (CartLinesModel* candidate : m_window.findChildren<CartLinesModel*>())
            if (auto* owner = qobject_cast<QWidget*>(candidate->parent()); owner && owner->isVisible())
                model = candidate;
        if (!model)
            return Fingerprint{};
        Fingerprint fp;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            const QString name = model->data(index, Qt::DisplayRole).toString();
            const qint64 quantity = model->data(index, CartLinesModel::QuantityRole).toLongLong();
            if (name == m_a.name)
                fp.a += quantity;
            else if (name == m_b.name)
                fp.b += quantity;
            else
                return std::nullopt;
        }
        return fp;
    }

    int saleTabCount() const {
        int count = 0;
        for (QWidget* chip : m_window.findChildren<QWidget*>(u"saleTabChip"_qs))
            if (chip->isVisible())
                ++count;
        return count;
    }

    QString notice() const {
        const SnackBar* bar = SnackBar::current(&m_window);
        return bar ? bar->text() : QString();
    }

    // What the cashier does ---------------------------------------------------------------

    // The window (or its open dialog) has the keyboard, as a window manager would see to.
    void activate() {
        QWidget* target = QApplication::activeModalWidget();
        if (!target)
            target = &m_window;
        if (QApplication::activeWindow() != target) {
            target->activateWindow();
            if (!QTest::qWaitForWindowActive(target, 2000))
                complain(u"the window could not be activated"_qs);
        }
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        activate();
        QWidget* target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow() ? QApplication::activeWindow() : &m_window;
        QTest::keyClick(target, k, modifiers);
    }

    // Characters at scanner speed: no pause between them.
    void type(const QString& text) {
        activate();
        QWidget* target = QApplication::focusWidget();
        if (!target)
            return;
        QTest::keyClicks(target, text);
    }

    void replaceText(const QString& text) {
        key(Qt::Key_A, Qt::ControlModifier);
        type(text);
    }

    bool tabTo(const QString& name, int limit = 120) {
        for (int i = 0; i < limit && focusName() != name; ++i) {
            key(Qt::Key_Tab);
            QTest::qWait(1);
        }
        return focusName() == name;
    }

    // Runs the program's events until the condition holds; false after `ms`. Unlike
    // QTest::qWaitFor it does not sleep between passes: a scan takes several of them.
    template <typename F> bool waitFor(F condition, int ms) {
        const QDeadlineTimer deadline(ms);
        QTimer wake;
        wake.start(5);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    void think(int maxMs) { QTest::qWait(int(m_random.bounded(maxMs))); }

    // Start: sign-in page or sessions page, as start-up left it -------------------------

    int reachSalesPage() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 180000) {
            switch (page()) {
            case AppPage::login:
                signIn();
                break;
            case AppPage::sessions:
                chooseSession();
                break;
            case AppPage::pos:
                return kDrained;
            case AppPage::payment:
                key(Qt::Key_Escape);
                break;
            case AppPage::receipt:
                if (tabTo(u"receiptNewSaleButton"_qs))
                    key(Qt::Key_Return);
                break;
            default:
                key(Qt::Key_Escape);
                break;
            }
            QTest::qWait(100);
        }
        complain(u"the sales page was never reached: %1 shown"_qs.arg(pageName(page())));
        return kNoSignIn;
    }

    void signIn() {
        if (!waitFor([this] { return focusName() == u"loginUserEdit"_qs; }, 5000) &&
            !tabTo(u"loginUserEdit"_qs))
            return;
        replaceText(u"cashier"_qs);
        key(Qt::Key_Tab);
        replaceText(u"cashier"_qs);
        if (!visible<QLineEdit>(u"loginServerEdit"_qs)) {
            if (!tabTo(u"loginServerToggle"_qs))
                return;
            key(Qt::Key_Space);
        }
        if (!tabTo(u"loginServerEdit"_qs))
            return;
        replaceText(m_options.server);
        key(Qt::Key_Return);
        // Signed in, or a notice says why not and the page stays.
        waitFor([this] { return page() != AppPage::login || !notice().isEmpty(); }, 30000);
        if (page() == AppPage::login)
            complain(u"sign-in refused: %1"_qs.arg(notice()));
    }

    // The open session is resumed; the first life opens one with 100 in the drawer.
    void chooseSession() {
        waitFor(
            [this] {
                return visible<QAbstractButton>(u"sessionResumeButton"_qs) ||
                       visible<QLabel>(u"sessionsEmpty"_qs);
            },
            10000);
        if (visible<QAbstractButton>(u"sessionResumeButton"_qs)) {
            if (tabTo(u"sessionResumeButton"_qs))
                key(Qt::Key_Space);
        } else if (tabTo(u"newSessionButton"_qs)) {
            key(Qt::Key_Space);
            if (!waitFor([this] { return focusName() == u"newSessionBalance"_qs; }, 10000))
                return;
            replaceText(u"100"_qs);
            key(Qt::Key_Return);
        }
        waitFor([this] { return page() != AppPage::sessions || !notice().isEmpty(); }, 30000);
    }

    // The open sales the start brought back --------------------------------------------

    // Each tab in turn (Ctrl+Tab): a sale already recorded is back (reported, and cleared);
    // the unfinished sale of the last life is paid again, unchanged; anything else is cleared.
    std::optional<qint64> inspectRestoredSales() {
        std::map<Fingerprint, qint64> intended;
        qint64 lastIntent = -1;
        for (const QStringList& words : readWords(path(kIntent)))
            if (const auto sale = saleOf(words)) {
                intended[sale->second] = sale->first;
                lastIntent = std::max(lastIntent, sale->first);
                m_nextSale = std::max(m_nextSale, sale->first + 1);
            }
        QSet<qint64> recorded;
        for (const QStringList& words : readWords(path(kJournal)))
            if (const auto sale = saleOf(words))
                recorded.insert(sale->first);

        std::optional<qint64> resumed;
        const int tabs = saleTabCount();
        for (int i = 0; i < tabs; ++i) {
            if (i > 0) {
                key(Qt::Key_Tab, Qt::ControlModifier);
                QTest::qWait(20);
            }
            const std::optional<Fingerprint> fp = cartFingerprint();
            if (fp && *fp == Fingerprint{})
                continue;
            const auto found = fp ? intended.find(*fp) : intended.end();
            QString kind = u"stray"_qs;
            if (found != intended.end() && recorded.contains(found->second)) {
                kind = u"resurrected"_qs;
            } else if (found != intended.end() && found->second == lastIntent && !resumed) {
                resumed = found->second;
                event(u"resumed %1"_qs.arg(found->second));
                continue;
            }
            const qint64 n = found == intended.end() ? -1 : found->second;
            event(u"%1 %2 %3 tab %4"_qs.arg(kind).arg(n).arg(fp ? fp->text() : u"?"_qs).arg(i));
            if (!m_options.drain)
                clearCart();
        }
        if (!resumed && lastIntent >= 0 && !recorded.contains(lastIntent))
            event(u"abandoned %1"_qs.arg(lastIntent));
        if (!m_options.drain) {
            // The resumed sale, or else an empty one, is the current sale.
            const Fingerprint wanted = resumed ? fingerprintOf(*resumed) : Fingerprint{};
            for (int i = 0; i < tabs && cartFingerprint() != wanted; ++i) {
                key(Qt::Key_Tab, Qt::ControlModifier);
                QTest::qWait(20);
            }
        }
        return resumed;
    }

    void clearCart() {
        if (!tabTo(u"clearCartButton"_qs))
            return;
        key(Qt::Key_Space);
        if (waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000))
            key(Qt::Key_Return);
        waitFor([this] { return cartFingerprint() == Fingerprint{}; }, 5000);
    }

    // Selling --------------------------------------------------------------------------

    int sell(std::optional<qint64> resumed) {
        for (;;) {
            qint64 n = 0;
            if (resumed) {
                n = *resumed;
                resumed.reset();
            } else {
                n = m_nextSale++;
                const Fingerprint fp = fingerprintOf(n);
                event(u"phase ringing-up %1"_qs.arg(n));
                if (!appendLine(path(kIntent), intentLine(n), true))
                    failFiles();
                if (!ringUp(fp)) {
                    complain(u"sale %1 does not hold %2 but %3"_qs.arg(n).arg(
                        fp.text(), cartFingerprint().value_or(Fingerprint{-1, -1}).text()));
                    return kWrongCart;
                }
                think(800);
            }
            event(u"phase paying %1"_qs.arg(n));
            if (const int code = pay(n); code != kDrained)
                return code;
            event(u"phase receipt %1"_qs.arg(n));
            think(1000);
            if (!tabTo(u"receiptNewSaleButton"_qs)) {
                complain(u"no New sale button on the receipt of sale %1"_qs.arg(n));
                return kStuck;
            }
            key(Qt::Key_Return);
            if (!waitFor([this] { return page() == AppPage::pos; }, 10000)) {
                complain(u"New sale did not lead back to the sales page"_qs);
                return kStuck;
            }
            event(u"phase between"_qs);
            pressSyncNowAndThen();
            think(500);
        }
    }

    // Each product scanned once (F4, the digits at scanner speed, Enter), then its line's
    // plus pressed with Enter up to the quantity, the first product's units first; each step
    // seen on the screen before the next.
    bool ringUp(const Fingerprint& fp) {
        if (!scan(m_a.barcode, {1, 0}) || !increase(0, {1, 0}, fp.a - 1))
            return false;
        if (!scan(m_b.barcode, {fp.a, 1}) || !increase(1, {fp.a, 1}, fp.b - 1))
            return false;
        return cartFingerprint() == fp;
    }

    bool scan(const QString& barcode, const Fingerprint& expected) {
        const std::optional<Fingerprint> before = cartFingerprint();
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (focusName() != u"barcodeField"_qs)
                key(Qt::Key_F4);
            type(barcode);
            key(Qt::Key_Return);
            if (waitFor([&] { return cartFingerprint() == expected; }, 5000))
                return true;
            // Not taken (a notice says why): scanned again.
            if (cartFingerprint() != before)
                return false;
            QTest::qWait(100);
        }
        return false;
    }

    // The plus of the cart's line `row`, reached with Tab (the first line's) and Down.
    bool increase(int row, Fingerprint inCart, qint64 times) {
        if (times <= 0)
            return true;
        if (!tabTo(u"cartLineIncrease"_qs))
            return false;
        for (int i = 0; i < row; ++i)
            key(Qt::Key_Down);
        for (qint64 i = 0; i < times; ++i) {
            (row == 0 ? inCart.a : inCart.b) += 1;
            key(Qt::Key_Return);
            if (!waitFor([&] { return cartFingerprint() == inCart; }, 5000))
                return false;
        }
        return true;
    }

    int pay(qint64 n) {
        switchFault(pickFault(m_random, kDelayPercent), n);
        for (int attempt = 0;; ++attempt) {
            if (page() == AppPage::pos) {
                key(Qt::Key_F8);
                if (!waitFor([this] { return page() == AppPage::payment; }, 10000)) {
                    complain(u"F8 did not open the payment page for sale %1"_qs.arg(n));
                    return kStuck;
                }
            }
            if (!waitFor([this] { return focusName() == u"paymentAmountFieldEdit"_qs; }, 5000))
                tabTo(u"paymentAmountFieldEdit"_qs);
            QPointer<SnackBar> before = SnackBar::current(&m_window);
            // The amount left empty is the amount due; Enter confirms.
            key(Qt::Key_Return);
            const auto settled = [&] {
                if (page() == AppPage::receipt)
                    return true;
                const QAbstractButton* confirm = visible<QAbstractButton>(u"paymentConfirmButton"_qs);
                SnackBar* now = SnackBar::current(&m_window);
                return page() == AppPage::payment && confirm && confirm->isEnabled() && now && now != before;
            };
            // Longer than the program's time-out: a delayed answer ends with it.
            waitFor(settled, kTransferTimeoutMs + 60000);
            if (page() == AppPage::receipt)
                break;
            if (page() == AppPage::login || page() == AppPage::sessions) {
                complain(u"signed out while paying sale %1"_qs.arg(n));
                if (const int code = reachSalesPage(); code != kDrained)
                    return code;
            }
            if (attempt >= 300) {
                complain(u"sale %1 was never recorded: %2"_qs.arg(n).arg(notice()));
                return kNeverRecorded;
            }
            event(u"retry %1 %2"_qs.arg(n).arg(notice().left(60)));
            // The cashier reads the message and presses pay again.
            QTest::qWait(int(50 + m_random.bounded(200)));
        }
        const QLabel* number = visible<QLabel>(u"receiptNumber"_qs);
        if (!waitFor([&] { return number && !number->text().isEmpty(); }, 5000)) {
            complain(u"the receipt of sale %1 shows no number"_qs.arg(n));
            return kStuck;
        }
        // "Receipt <number>" in either language: the number is the last word.
        const QString receiptNumber = number->text().split(u' ', Qt::SkipEmptyParts).last();
        const bool offline = visible<QWidget>(u"receiptOfflineNotice"_qs) != nullptr;
        if (!appendLine(path(kJournal), journalLine(n, offline, receiptNumber), true))
            failFiles();
        return kDrained;
    }

    void switchFault(Fault fault, qint64 n) {
        event(u"fault %1 %2"_qs.arg(QLatin1String(faultName(fault))).arg(n));
        if (fault == Fault::Refused) {
            control("/faults/accepting", Json{{"accepting", false}});
            const int wait = int(200 + m_random.bounded(1300));
            QTimer::singleShot(wait, [this] { control("/faults/accepting", Json{{"accepting", true}}); });
            return;
        }
        if (const std::optional<FaultSwitch> rule = faultSwitch(fault, kDelayPastTimeOutMs))
            control(rule->path, rule->body);
    }

    void control(const char* controlPath, const Json& body) {
        if (!controlPost(m_options.control, controlPath, dumpJson(body)))
            complain(u"control %1 failed"_qs.arg(QLatin1String(controlPath)));
    }

    // Sales saved on the till wait for the sync service's next pass (every 30 seconds);
    // now and then the cashier presses the banner's retry instead.
    void pressSyncNowAndThen() {
        if (m_random.bounded(100) >= 30 || !visible<QAbstractButton>(u"syncRetryButton"_qs))
            return;
        if (tabTo(u"syncRetryButton"_qs))
            key(Qt::Key_Space);
    }

    // The whole queue delivered: the banner no longer counts waiting sales.
    int drain() {
        for (int round = 0; round < 600; ++round) {
            const QWidget* detail = visible<QWidget>(u"syncBannerDetail"_qs);
            if (!detail) {
                // Let a write of the open sales that is still due reach the disk.
                QTest::qWait(1500);
                if (!visible<QWidget>(u"syncBannerDetail"_qs)) {
                    std::printf("drained\n");
                    return kDrained;
                }
            }
            if (visible<QAbstractButton>(u"syncRetryButton"_qs) && tabTo(u"syncRetryButton"_qs))
                key(Qt::Key_Space);
            QTest::qWait(300);
        }
        const QLabel* title = visible<QLabel>(u"syncBannerTitle"_qs);
        complain(u"the queue was not delivered: %1"_qs.arg(title ? title->text() : QString()));
        return kQueueNotEmpty;
    }

    Options m_options;
    QRandomGenerator m_random;
    HostWindow& m_window;
    TalvoraPosApp* m_root = nullptr;
    CatalogProduct m_a;
    CatalogProduct m_b;
    qint64 m_nextSale = 0;
};

} // namespace

int main(int argc, char** argv) {
    // As the program's own main: its names decide where its data and settings live.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TalvoraPOS"));
    QApplication::setOrganizationName(QStringLiteral("Talvora"));
    QApplication::setQuitOnLastWindowClosed(true);

    const std::optional<Options> parsed = parseOptions(application, "campaign_window_cashier");
    if (!parsed)
        return 2;
    const Options& options = *parsed;

    // A killed instance leaves its lock behind: the next start must still claim it.
    SingleInstance instance(QFileInfo(defaultDatabasePath()).absolutePath());
    if (!instance.claim()) {
        std::fprintf(stderr, "campaign_window_cashier: another instance holds the data folder\n");
        return kAnotherInstance;
    }
    HostWindow window;
    WindowCashier cashier(options, window);
    startApp([&window, &cashier](QWidget* root) {
        window.showRoot(root);
        cashier.setRoot(root);
        // From the event loop: the cashier waits for the window in nested loops of its own.
        QTimer::singleShot(0, &window, [&cashier] {
            const int code = cashier.run();
            std::fflush(stdout);
            // Everything that must survive is on disk already; no teardown is owed.
            std::_Exit(code);
        });
    });
    return QApplication::exec();
}
