// The road of one sale by keyboard alone against the demo server: sign in, open a session,
// F4 and a scanned code, F3 and a customer picked from the list, F8 to the payment page,
// the amount and Enter, the receipt, and New sale back to an empty tab. Then the same sale
// while the server refuses connections: a temporary receipt, and the queued sale booked
// once, under its own key, when the server is back.
// Every key goes to the widget that has the focus, as on a real keyboard.

#include "app_fixture.h"
#include "demo_data.h"
#include "demo_http.h"
#include "demo_server.h"
#include "domain/models/json_readers.h"
#include "keyboard.h"
#include "ui/screens/pos/customer_picker_dialog.h"
#include "ui/screens/receipt/receipt_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/icon_text_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <memory>

using namespace talvora;
using test::focusName;
using test::press;
using test::type;

namespace {

// The demo server in this process, a till over it and its window.
struct Road {
    demo::DemoServer server;
    QString url;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    static demo::DemoServerOptions options() {
        demo::DemoServerOptions o;
        o.port = 0;
        o.controlPort = 0;
        return o;
    }
    Road()
        : server(options()) {
        if (!server.start())
            qFatal("%s", qPrintable(server.errorString()));
        url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        app = std::make_unique<test::AppFixture>(url);
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 800);
        root->show();
        root->activateWindow();
        if (!QTest::qWaitForWindowActive(root.get()))
            qFatal("the window is not active");
    }
    AppState& state() const { return app->state; }

    // Sign in, Tab through the fields to the server address, then a new session.
    void signInAndOpenSession() {
        QTRY_COMPARE(focusName(), QStringLiteral("loginUserEdit"));
        type(QStringLiteral("cashier"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginPasswordEdit"));
        type(QStringLiteral("cashier"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginServerToggle"));
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("loginServerEdit"));
        press(Qt::Key_A, Qt::ControlModifier);
        type(url);
        press(Qt::Key_Return);
        QTRY_COMPARE(state().page(), AppPage::sessions);

        // A new session: the button has the focus, its dialog the balance field.
        QTRY_COMPARE(focusName(), QStringLiteral("newSessionButton"));
        press(Qt::Key_Space);
        QTRY_COMPARE(focusName(), QStringLiteral("newSessionBalance"));
        press(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("100"));
        press(Qt::Key_Return);
        QTRY_COMPARE(state().page(), AppPage::pos);
        QTRY_VERIFY(!state().busy() && !state().catalogLoading());
        // The session dialog took the activation with it; a window manager gives it back.
        if (!root->isActiveWindow()) {
            root->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(root.get()));
        }
    }

    // F4 and a code at scanner speed, without Enter.
    void scan(qint64 id) {
        press(Qt::Key_F4);
        QCOMPARE(focusName(), QStringLiteral("barcodeField"));
        type(demo::ean13(id));
        QTRY_COMPARE(state().currentTab().items.size(), qsizetype(1));
        QCOMPARE(state().currentTab().items.first()->productId, id);
    }

    // On the payment page: the amount in the field that has the focus, then Enter.
    void pay(const QString& amount) {
        QTRY_COMPARE(focusName(), QStringLiteral("paymentAmountFieldEdit"));
        type(amount);
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(state().page(), AppPage::receipt, 20000);
    }

    // The receipt page opens on Print; Tab reaches New sale, and Space presses it.
    void newSale() {
        QTRY_COMPARE(focusName(), QStringLiteral("receiptPrintButton"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("receiptNewSaleButton"));
        press(Qt::Key_Space);
        QTRY_COMPARE(state().page(), AppPage::pos);
        QVERIFY(!state().lastReceipt());
        QCOMPARE(state().tabs().size(), qsizetype(1));
        QVERIFY(state().currentTab().items.isEmpty());
    }
};

} // namespace

class TestSaleRoad : public QObject {
    Q_OBJECT
private slots:
    void oneSaleByKeyboard() {
        Road road;
        AppState& state = road.state();
        road.signInAndOpenSession();
        road.scan(1);

        // F3: the picker opens on its search field; Down enters the list, Enter picks.
        press(Qt::Key_F3);
        QTRY_COMPARE(focusName(), QStringLiteral("customerSearchField"));
        auto* picker = road.root->findChild<CustomerPickerDialog*>(QStringLiteral("customerPickerDialog"));
        QVERIFY(picker);
        QTRY_VERIFY(!picker->loading());
        QVERIFY(!picker->customers().isEmpty());
        const Customer first = picker->customers().first();
        press(Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("customerList"));
        press(Qt::Key_Return);
        QTRY_VERIFY(state.currentTab().customer.has_value());
        QCOMPARE(state.currentTab().customer->id, first.id);
        QTRY_VERIFY(!state.catalogLoading());

        // F8: the payment page, wherever the focus came back to.
        QTRY_VERIFY(QApplication::focusWidget() &&
                    !qobject_cast<CustomerPickerDialog*>(QApplication::focusWidget()->window()));
        press(Qt::Key_F8);
        QTRY_COMPARE(state.page(), AppPage::payment);
        QCOMPARE(state.currentTab().items.size(), qsizetype(1));

        // The cashier gives more than the total; the server books the sale at its total.
        const Decimal subtotal = state.subtotal();
        road.pay((state.total() + Decimal(50)).plain());
        const Receipt receipt = *state.lastReceipt();
        QVERIFY(!receipt.number().isEmpty());
        QVERIFY(!receipt.number().startsWith(QStringLiteral("OFF-")));
        QVERIFY(!state.error());
        // The server rounds the total once; the subtotal is exact on both sides.
        QCOMPARE(json_read::moneyOf(receipt.json["subtotal"]), subtotal);
        auto* page = qobject_cast<ReceiptScreen*>(road.root->shell()->currentScreen());
        QVERIFY(page);
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("receiptOfflineNotice"))->isVisibleTo(page));
        QVERIFY(!page->findChildren<QWidget*>(QStringLiteral("receiptItem")).isEmpty());

        road.newSale();
        QVERIFY(!state.currentTab().customer || state.currentTab().customer->id == first.id);
        DemoHttp control(road.server.controlPort());
        QCOMPARE(control.get(QStringLiteral("/stats")).json["invoices"].get<int>(), 1);
    }

    void offlineSaleSyncedOnce() {
        Road road;
        AppState& state = road.state();
        road.signInAndOpenSession();
        road.scan(2);
        DemoHttp control(road.server.controlPort());
        QCOMPARE(control.post(QStringLiteral("/faults/accepting"), Json{{"accepting", false}}).status, 200);

        press(Qt::Key_F8);
        QTRY_COMPARE(state.page(), AppPage::payment);
        road.pay(QString());
        const Receipt receipt = *state.lastReceipt();
        QVERIFY2(receipt.number().startsWith(QStringLiteral("OFF-")), qPrintable(receipt.number()));
        auto* page = qobject_cast<ReceiptScreen*>(road.root->shell()->currentScreen());
        QVERIFY(page);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("receiptOfflineNotice"))->isVisibleTo(page));
        const QList<PendingSale> queued = test::awaitTask(road.app->store->pending());
        QCOMPARE(queued.size(), qsizetype(1));
        const QString key = queued.first().clientUuid;
        QCOMPARE(road.app->sync.pendingCount(), 1);
        road.newSale();

        // The server is back: the queued request goes out under its key and is booked once.
        QCOMPARE(control.post(QStringLiteral("/faults/accepting"), Json{{"accepting", true}}).status, 200);
        test::awaitTask(road.app->sync.syncNow());
        QVERIFY(test::awaitTask(road.app->store->pending()).isEmpty());
        QVERIFY(test::awaitTask(road.app->store->failed()).isEmpty());
        test::awaitTask(road.app->sync.syncNow());
        QCOMPARE(control.get(QStringLiteral("/stats")).json["invoices"].get<int>(), 1);
        int checkouts = 0;
        for (const Json& request : control.get(QStringLiteral("/requests")).json) {
            const QString path = json_read::textOf(request["path"]);
            if (!path.endsWith(QStringLiteral("/checkout/")))
                continue;
            ++checkouts;
            QCOMPARE(json_read::textOf(request["headers"]["idempotency-key"]), key);
        }
        QVERIFY(checkouts >= 1);
    }
};

QTEST_MAIN(TestSaleRoad)
#include "test_sale_road.moc"
