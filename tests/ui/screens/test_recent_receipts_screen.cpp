// The recent receipts page through the real shell against a scripted server: a sale queued
// on this device listed first and shown as listed, server receipts fetched in full once per
// visit, and the two panes side by side from 900 pixels of width.

#include "app_fixture.h"
#include "keyboard.h"
#include "test_http_server.h"
#include "test_step.h"

#include "data/storage/sqlite_offline_store.h"
#include "ui/screens/receipts/receipts_table.h"
#include "ui/screens/receipts/recent_receipts_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/adaptive_split.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// One open session with id 17; the till selects the first session, so the routes under
// /sessions/17/ are the ones the page reads.
const QByteArray kSessions = R"([{"id": 17, "session_number": "S-17", "status": "open",
    "warehouse": {"id": 3, "name": "Main"}, "opening_balance": "100.00"}])";
// List entries carry no payment method; the full receipt does.
const QByteArray kInvoices = R"({"results": [
    {"receipt_number": "R-1", "date_time": "2026-12-01 10:00", "total_amount": "12.50"},
    {"receipt_number": "R-2", "transaction_date": null, "created_at": "2026-12-02 09:30", "total": "7"}]})";
// The full receipt carries payment_method_display "Cash", which the table shows in R-1's row once
// the receipt has been fetched.
const QByteArray kFullR1 =
    R"({"receipt_number": "R-1", "invoice_number": "INV-1", "date_time": "2026-12-01 10:00",
    "payment_method_display": "Cash", "total_amount": "12.50",
    "items": [{"name": "Tea", "quantity": 1, "unit_price": "12.50", "line_total": "12.50"}]})";
// Every path under /api/sales/pos/receipts/ is counted by receiptRequests, so this route and the
// R-2 ones all add to that count.
const QByteArray kReceiptR1 = "/api/sales/pos/receipts/R-1/";

struct ReceiptsTill {
    // Members are destroyed in reverse order, so the window goes first, then the fixture, then the
    // server it talks to.
    test::EnglishMessages english;
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;
    QString localNumber;

    ReceiptsTill() {
        // All routes are registered before the fixture is created, so restore and the first visit
        // find every answer ready.
        server.listen();
        server.route("GET", "/api/sales/pos/config/",
                     ScriptedResponse::json(200, R"({"tenant_name": "Shop", "currency_decimal_places": 2})"));
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        server.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/sales/pos/sessions/17/invoices/", ScriptedResponse::json(200, kInvoices));
        server.route("GET", kReceiptR1, ScriptedResponse::json(200, kFullR1));
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        // Tokens are stored directly instead of signing in; restore then loads the configuration
        // and the sessions from the routes above.
        test::awaitTask(app->tokens.saveTokens(u"token-1"_qs, u"refresh-1"_qs));
        test::awaitTask(app->state.restore());
        // value(0) gives a default session if the list is empty, which selectSession is expected
        // to refuse, stopping the run.
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        // A sale of this device that waits for the server.
        const PendingSale queued = test::awaitTask(app->store->enqueue(
            u"6f1c2f44-1d2b-4f5e-9c1a-0e2b3c4d5e6f"_qs, 17, u"9.5"_qs, Json::array({Json{{"product", 1}}})));
        localNumber = queued.localReceipt();
        // The receipts page is opened before the window exists, so the shell starts on it. The
        // width of 1280 is above the 900 threshold, so the panes start side by side.
        test::awaitTask(app->state.showReceipts());
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 800);
        root->show();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qFatal("the window is not shown");
    }

    RecentReceiptsScreen* screen() const { return root->findChild<RecentReceiptsScreen*>(); }
    ReceiptsTableView* table() const { return root->findChild<ReceiptsTableView*>(); }

    // The model's display data, as text.
    QString cell(int row, int column) const { return table()->model()->index(row, column).data().toString(); }

    void click(int row) {
        ReceiptsTableView* view = table();
        QVERIFY(view);
        // Clicks the centre of the row's first cell.
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // QVERIFY inside a helper returns only from the helper. The wait ends once no detail is
        // loading, whether or not a fetch was made.
        QTRY_VERIFY(!screen()->loadingDetail());
    }

    qsizetype receiptRequests() const {
        qsizetype count = 0;
        for (const auto& request : server.requests())
            if (request.path.startsWith(u"/api/sales/pos/receipts/"_qs))
                ++count;
        return count;
    }
};

} // namespace

class TestRecentReceiptsScreen : public QObject {
    Q_OBJECT
private slots:
    // The queued sale comes first and shows "-" as its payment method; selected, it shows
    // as listed and nothing is asked of the server.
    void localReceiptIsShownAsListed() {
        ReceiptsTill till;
        QVERIFY(till.screen());
        // Three rows: the queued sale plus the two server entries.
        QCOMPARE(till.table()->model()->rowCount(), 3);
        QCOMPARE(till.cell(0, ReceiptsTableModel::NumberColumn), till.localNumber);
        QCOMPARE(till.cell(0, ReceiptsTableModel::PaymentColumn), u"-"_qs);
        QCOMPARE(till.cell(0, ReceiptsTableModel::TotalColumn), u"9.5"_qs);
        // The date and the total come from the first key that is given.
        QCOMPARE(till.cell(2, ReceiptsTableModel::DateColumn), u"2026-12-02 09:30"_qs);
        QCOMPARE(till.cell(2, ReceiptsTableModel::TotalColumn), u"7"_qs);

        TEST_STEP(till.click(0));
        QCOMPARE(till.screen()->selectedNumber(), std::optional<QString>(till.localNumber));
        QCOMPARE(till.receiptRequests(), 0);
        auto* title = till.root->findChild<QLabel*>(u"receiptTitle"_qs);
        QVERIFY(title->isVisible());
        // The expected title is built with the same translate and isolate calls rather than as
        // fixed text.
        QCOMPARE(title->text(), translate(u"إيصال {0}"_qs, {isolate(till.localNumber)}));
        QVERIFY(till.root->findChild<QWidget*>(u"receiptBody"_qs));
        QVERIFY(till.root->findChild<QToolButton*>(u"receiptPrintButton"_qs)->isEnabled());
    }

    // A server receipt is fetched once in a visit: selected again, it comes from what the
    // page kept; the next visit fetches it anew.
    void fullReceiptIsFetchedOncePerVisit() {
        ReceiptsTill till;
        // Row 1 is R-1, whose full receipt the route serves.
        TEST_STEP(till.click(1));
        QCOMPARE(till.receiptRequests(), 1);
        QCOMPARE(till.cell(1, ReceiptsTableModel::PaymentColumn), u"Cash"_qs);
        QVERIFY(till.screen()->fullReceipts().contains(u"R-1"_qs));
        QCOMPARE(till.root->findChild<QLabel*>(u"receiptInvoiceLine"_qs)->text(),
                 translate(u"فاتورة: {0}"_qs, {isolate(u"INV-1"_qs)}));

        TEST_STEP(till.click(0));
        // Selecting another row and coming back reuses the kept receipt, so the count stays at 1.
        TEST_STEP(till.click(1));
        QCOMPARE(till.screen()->selectedNumber(), std::optional<QString>(u"R-1"_qs));
        QCOMPARE(till.receiptRequests(), 1);

        // Closing and reopening rebuilds the page with an empty store; the QTRY waits for the new
        // screen and its table.
        till.app->state.closeReceipts();
        test::awaitTask(till.app->state.showReceipts());
        QTRY_VERIFY(till.screen() && till.screen()->fullReceipts().isEmpty() && till.table());
        QTRY_COMPARE(till.table()->model()->rowCount(), 3);
        TEST_STEP(till.click(1));
        QCOMPARE(till.receiptRequests(), 2);
    }

    // A failed fetch leaves the row selected with a notice; Print prints the list entry, and
    // a later click on the same row asks again.
    void failedFetchKeepsTheListEntry() {
        ReceiptsTill till;
        // The only route for R-2, so its fetch fails with status 500.
        till.server.route("GET", "/api/sales/pos/receipts/R-2/", ScriptedResponse::json(500, "{}"));
        QStringList printed;
        till.app->state.printerService().setHandOver([&printed](ReceiptPrintJob job) -> QCoro::Task<bool> {
            printed.append(job.name);
            co_return true;
        });
        TEST_STEP(till.click(2));
        QCOMPARE(till.receiptRequests(), 1);
        QTRY_VERIFY(SnackBar::current(till.root.get()));
        QCOMPARE(SnackBar::current(till.root.get())->text(), u"An unexpected error occurred."_qs);
        QCOMPARE(till.screen()->selectedNumber(), std::optional<QString>(u"R-2"_qs));
        QVERIFY(till.screen()->fullReceipts().isEmpty());
        // After the failure, the row still shows the list entry's "-" for its payment method.
        QCOMPARE(till.cell(2, ReceiptsTableModel::PaymentColumn), u"-"_qs);

        auto* print = till.root->findChild<QToolButton*>(u"receiptPrintButton"_qs);
        QVERIFY(print->isEnabled());
        QTest::mouseClick(print, Qt::LeftButton);
        // The print job is named after the list entry, since no full receipt was kept.
        QTRY_COMPARE(printed, QStringList{u"Receipt R-2"_qs});
        // Enter on the focused button prints as well.
        print->setFocus();
        test::press(Qt::Key_Return);
        QTRY_COMPARE(printed, (QStringList{u"Receipt R-2"_qs, u"Receipt R-2"_qs}));

        // Routing the same path again is expected to replace the failing answer; the failure was
        // not kept, so the next click fetches again.
        till.server.route(
            "GET", "/api/sales/pos/receipts/R-2/",
            ScriptedResponse::json(200, R"({"receipt_number": "R-2", "payment_method": "card"})"));
        TEST_STEP(till.click(2));
        QCOMPARE(till.receiptRequests(), 2);
        QCOMPARE(till.cell(2, ReceiptsTableModel::PaymentColumn), u"card"_qs);
    }

    void panesSideBySideFrom900_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        // 900 is the first width with the panes side by side; one pixel less stacks them.
        QTest::newRow("900") << 900 << false;
        QTest::newRow("899") << 899 << true;
    }
    void panesSideBySideFrom900() {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        ReceiptsTill till;
        auto* split = till.root->findChild<AdaptiveSplit*>(u"receiptsPanes"_qs);
        QVERIFY(split && split->isVisible());
        // The window around the panes is as wide as the panes, whatever the shell adds.
        till.root->resize(width + (till.root->width() - split->width()), 800);
        QTRY_COMPARE(split->width(), width);
        QCOMPARE(split->stacked(), stacked);
        auto* detail = till.root->findChild<QWidget*>(u"receiptDetailPane"_qs);
        if (stacked) {
            // Stacked, the detail takes the full width and sits above the table.
            QTRY_COMPARE(detail->width(), width);
            QVERIFY(detail->geometry().bottom() < till.table()->mapTo(split, QPoint(0, 0)).y());
        } else {
            // Side by side, the detail keeps its fixed width and its top lines up with the table's
            // container.
            QTRY_COMPARE(detail->width(), RecentReceiptsScreen::kDetailWidth);
            QVERIFY(detail->geometry().top() == till.table()->parentWidget()->parentWidget()->y());
        }
    }
};

// QTEST_MAIN supplies main with an application object. The .moc include is needed because this
// Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(TestRecentReceiptsScreen)
#include "test_recent_receipts_screen.moc"
