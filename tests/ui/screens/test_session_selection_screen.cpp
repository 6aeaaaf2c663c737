// The sessions page against a scripted server: what it lists, how it shows money, and a
// new-session dialog that sends nothing unless confirmed.

#include "app_fixture.h"
#include "test_http_server.h"
#include "ui/screens/session_selection_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace talvora;
using test::ScriptedResponse;

namespace {

const QByteArray kSessions = R"([
  {"id": 1, "session_number": "S-1", "status": "open", "warehouse": {"id": 3, "name": "Main"},
   "opened_at": "2026-12-15 08:00", "opening_balance": "150.5"},
  {"id": 2, "session_number": "S-2", "status": "closed", "warehouse": 3, "opening_balance": 0},
  {"id": 3, "session_number": "S-3", "status": "CLOSED", "warehouse": 3, "opening_balance": 0},
  {"id": 4, "session_number": "S-4", "status": "Open", "warehouse": 3, "warehouse_name": "Jeddah",
   "opened_at": "2026-12-15 09:00", "opening_balance": 1234.5},
  {"id": 5, "session_number": "S-5", "status": "closing", "warehouse": 3, "opening_balance": 0}
])";

const QByteArray kConfig =
    R"({"tenant_name": "Shop", "currency_symbol": "SAR", "currency_decimal_places": 2})";

struct Page {
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    explicit Page(bool withConfig = true) {
        server.listen();
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        server.route("GET", "/api/sales/pos/config/",
                     ScriptedResponse::json(200, withConfig ? kConfig : "{}"));
        server.route(
            "GET", "/api/inventory/warehouses/",
            ScriptedResponse::json(200, R"([{"id": 3, "name": "Main"}, {"id": 4, "name": "Jeddah"}])"));
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        test::awaitTask(app->tokens.saveTokens("token", "refresh"));
        test::awaitTask(app->state.restore());
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 720);
        root->show();
    }

    Screen* screen() const { return root->shell()->currentScreen(); }
    QList<QFrame*> cards() const { return screen()->findChildren<QFrame*>("sessionCard"); }
};

} // namespace

class TestSessionSelectionScreen : public QObject {
    Q_OBJECT
private slots:
    void listsOnlyOpenSessionsWithTheirMoney() {
        Page page;
        QCOMPARE(page.app->state.page(), AppPage::sessions);
        QTRY_COMPARE(page.cards().size(), 2);
        const auto details = page.screen()->findChildren<QLabel*>("sessionDetails");
        QCOMPARE(details.at(0)->text(), QString("Main  •  150.50 SAR  •  2026-12-15 08:00"));
        QCOMPARE(details.at(1)->text(), QString("Jeddah  •  1,234.50 SAR  •  2026-12-15 09:00"));
        QCOMPARE(page.screen()->findChild<AppBar*>()->title(), QString("Shop — جلسات نقطة البيع"));
    }

    void titleWithoutTenantStartsWithTheDash() {
        Page page(false);
        QCOMPARE(page.screen()->findChild<AppBar*>()->title(), QString(" — جلسات نقطة البيع"));
    }

    void dialogClosedWithoutConfirmingSendsNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
    }
    void dialogClosedWithoutConfirmingSendsNothing() {
        QFETCH(QString, how);
        Page page;
        auto* button = page.screen()->findChild<QToolButton*>("newSessionButton");
        QTest::mouseClick(button, Qt::LeftButton);
        NewSessionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = page.screen()->findChild<NewSessionDialog*>()) && dialog->isVisible());
        if (how == "cancel")
            QTest::mouseClick(dialog->findChild<QPushButton*>("newSessionCancel"), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QTest::qWait(50);
        QVERIFY(page.server.requestsTo("POST", "/api/sales/pos/sessions/").isEmpty());
        QCOMPARE(page.app->state.page(), AppPage::sessions);
    }

    void refusedOpenShowsTheServersMessageAndReloads() {
        Page page;
        page.server.enqueue("POST", "/api/sales/pos/sessions/",
                            ScriptedResponse::json(400, R"({"detail": "Opening balance is invalid."})"));
        page.server.clearRequests();
        QTest::mouseClick(page.screen()->findChild<QToolButton*>("newSessionButton"), Qt::LeftButton);
        NewSessionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = page.screen()->findChild<NewSessionDialog*>()) && dialog->isVisible());
        auto* balance = dialog->findChild<QLineEdit*>("newSessionBalance");
        balance->setText(" 12,5 ");
        QTest::keyClick(balance, Qt::Key_Return);
        QTRY_VERIFY(SnackBar::current(page.screen()));
        QCOMPARE(SnackBar::current(page.screen())->text(), QString("Opening balance is invalid."));
        const auto posts = page.server.requestsTo("POST", "/api/sales/pos/sessions/");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().body, QByteArray(R"({"warehouse":3,"opening_balance":"12,5"})"));
        QVERIFY(page.server.requestsTo("GET", "/api/sales/pos/sessions/").size() >= 1);
        QCOMPARE(page.app->state.page(), AppPage::sessions);
    }

    void refreshButtonReloadsAndIsOffWhileBusy() {
        Page page;
        page.server.clearRequests();
        auto* refresh = page.screen()->findChild<QToolButton*>("sessionsRefreshButton");
        QCOMPARE(refresh->accessibleName(), QString("تحديث"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE(page.server.requestsTo("GET", "/api/sales/pos/sessions/").size(), 1);

        // While warehouses load, the page shows only the progress and refresh is off.
        page.server.enqueue("GET", "/api/inventory/warehouses/",
                            ScriptedResponse::json(200, "[]").delayed(std::chrono::milliseconds(300)));
        QTest::mouseClick(page.screen()->findChild<QToolButton*>("newSessionButton"), Qt::LeftButton);
        QTRY_VERIFY(page.app->state.busy());
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY(!page.app->state.busy());
        QVERIFY(refresh->isEnabled());
        // No warehouses and no error: no dialog, no notice.
        QVERIFY(!page.screen()->findChild<NewSessionDialog*>());
        QVERIFY(!SnackBar::current(page.screen()));
    }
};

QTEST_MAIN(TestSessionSelectionScreen)
#include "test_session_selection_screen.moc"
