// The sessions page against a scripted server: what it lists, how it shows money, and a
// new-session dialog that sends nothing unless confirmed.

#include "app_fixture.h"
#include "domain/json/json.h"
#include "test_http_server.h"
#include "ui/screens/session_selection_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/snack_bar.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// Five sessions in mixed shapes: only the two whose status reads open in either case (S-1 and S-4)
// become cards, in list order. The warehouse name comes from an object, or from warehouse_name
// beside a bare id, and the balance arrives as a string or a number, so 150.5 shows as 150.50 and
// 1234.5 as 1,234.50.
const QByteArray kSessions = R"([
  {"id": 1, "session_number": "S-1", "status": "open", "warehouse": {"id": 3, "name": "Main"},
   "opened_at": "2026-12-15 08:00", "opening_balance": "150.5"},
  {"id": 2, "session_number": "S-2", "status": "closed", "warehouse": 3, "opening_balance": 0},
  {"id": 3, "session_number": "S-3", "status": "CLOSED", "warehouse": 3, "opening_balance": 0},
  {"id": 4, "session_number": "S-4", "status": "Open", "warehouse": 3, "warehouse_name": "Jeddah",
   "opened_at": "2026-12-15 09:00", "opening_balance": 1234.5},
  {"id": 5, "session_number": "S-5", "status": "closing", "warehouse": 3, "opening_balance": 0}
])";

// The tenant name heads the app bar title, and the symbol and two decimal places format every
// balance, so 150.5 becomes "150.50 SAR".
const QByteArray kConfig =
    R"({"tenant_name": "Shop", "currency_symbol": "SAR", "currency_decimal_places": 2})";

// A scripted server with the sessions, config and warehouses routes, and a till window over it
// that opens on the sessions page because tokens are stored before the state is restored.
struct Page {
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    // Without config the server answers "{}", so the title carries no tenant name;
    // titleWithoutTenantStartsWithTheDash relies on this.
    explicit Page(bool withConfig = true)
        : Page(kSessions, withConfig ? kConfig : "{}") {}

    // The routes are registered before the fixture is built, so the first loads that restore
    // triggers already find their answers.
    Page(const QByteArray& sessions, const QByteArray& config, const QString& userName = {}) {
        server.listen();
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, sessions));
        server.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, config));
        server.route(
            "GET", "/api/inventory/warehouses/",
            ScriptedResponse::json(200, R"([{"id": 3, "name": "Main"}, {"id": 4, "name": "Jeddah"}])"));
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        // Saving tokens before restore lets the till skip the login page; the first test expects
        // AppPage::sessions right after construction.
        test::awaitTask(app->tokens.saveTokens("token", "refresh"));
        // The display name is stored only when given, so the sessionsUserName label shows it;
        // serverDataIsPlainText uses this to pass markup.
        if (!userName.isEmpty())
            test::awaitTask(app->tokens.saveUserDisplayName(userName));
        // Restore is awaited before the window exists, so the screen is built over the loaded
        // sessions.
        test::awaitTask(app->state.restore());
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 720);
        root->show();
    }

    // Searches through cards and find stay under the current screen, not the whole window.
    Screen* screen() const { return root->shell()->currentScreen(); }
    QList<QFrame*> cards() const { return screen()->findChildren<QFrame*>("sessionCard"); }
    // The card whose title names the session `number`.
    QFrame* cardOf(const QString& number) const {
        // Titles wrap the number in isolates ("Session " + isolate("S-12")), so the match looks
        // for the isolated form as a substring; no match gives nullptr.
        for (QFrame* card : cards()) {
            if (card->findChild<QLabel*>("sessionTitle")->text().contains(isolate(number)))
                return card;
        }
        return nullptr;
    }
    // Looks a widget up by object name; with several of that name it takes the first Qt finds,
    // which is why callers use it where only one card exists.
    template <typename T> T* find(const char* name) const {
        return screen()->findChild<T*>(QLatin1String(name));
    }
};

// The marks that give a line of isolated data the interface's direction.
const QString rtl = QString(QChar(0x200F));
const QString ltr = QString(QChar(0x200E));

// A session of the list as the server sends it (only what the card shows).
QByteArray sessionJson(int id, const QString& number, const QString& status, const QString& warehouse,
                       const QString& openedAt, const QString& balance) {
    // The warehouse always has id 3 and goes out as an object with its name, and the balance as a
    // string, matching the first row of kSessions.
    Json session = Json::object();
    session["id"] = id;
    session["session_number"] = number;
    session["status"] = status;
    session["warehouse"] = Json{{"id", 3}, {"name", warehouse}};
    session["opened_at"] = openedAt;
    session["opening_balance"] = balance;
    return QByteArray::fromStdString(session.dump());
}

// Joins already dumped sessions with commas; an empty list gives "[]".
QByteArray listJson(const QList<QByteArray>& sessions) {
    return "[" + sessions.join(",") + "]";
}

// Decimal places are fixed at 2, so "150.5" always shows as 150.50.
QByteArray configJson(const QString& tenant, const QString& symbol) {
    Json config = Json::object();
    config["tenant_name"] = tenant;
    config["currency_symbol"] = symbol;
    config["currency_decimal_places"] = 2;
    return QByteArray::fromStdString(config.dump());
}

} // namespace

class TestSessionSelectionScreen : public QObject {
    Q_OBJECT
private slots:
    // The details line starts with the right-to-left mark because the interface opens in Arabic,
    // and each fragment is isolated and separated by a spaced dot.
    void listsOnlyOpenSessionsWithTheirMoney() {
        Page page;
        QCOMPARE(page.app->state.page(), AppPage::sessions);
        QTRY_COMPARE(page.cards().size(), 2);
        const auto details = page.screen()->findChildren<QLabel*>("sessionDetails");
        const QString dot = QStringLiteral("  •  ");
        QCOMPARE(details.at(0)->text(),
                 rtl + isolate("Main") + dot + isolate("150.50 SAR") + dot + isolate("2026-12-15 08:00"));
        QCOMPARE(details.at(1)->text(),
                 rtl + isolate("Jeddah") + dot + isolate("1,234.50 SAR") + dot + isolate("2026-12-15 09:00"));
        QCOMPARE(page.screen()->findChild<AppBar*>()->title(),
                 isolate("Shop") + QString(" — جلسات نقطة البيع"));
    }

    // A reload updates the cards in place: the same card for a session still listed,
    // a new card for a new session, none for one gone, in the list's order. The focus
    // stays on the Resume button where the cashier put it.
    void reloadUpdatesTheCardsInPlace() {
        Page page;
        QTRY_COMPARE(page.cards().size(), 2);
        QPointer<QFrame> main = page.cardOf("S-1");
        QPointer<QFrame> jeddah = page.cardOf("S-4");
        QVERIFY(main && jeddah);
        auto* resume = main->findChild<QToolButton*>("sessionResumeButton");
        page.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.root.get()));
        resume->setFocus();
        QVERIFY(resume->hasFocus());

        // Nothing changed: nothing is rebuilt.
        page.app->state.notifyListeners();
        QCOMPARE(page.cardOf("S-1"), main.data());

        // One reply: S-6 is new and first, S-1 gets a new warehouse name, and S-4 is now closed,
        // so its card must go and the QPointer to it turns null.
        page.server.enqueue(
            "GET", "/api/sales/pos/sessions/",
            ScriptedResponse::json(
                200, listJson({sessionJson(6, "S-6", "open", "North", "2026-12-16 07:00", "5"),
                               sessionJson(1, "S-1", "open", "Main Store", "2026-12-15 08:00", "150.5"),
                               sessionJson(4, "S-4", "closed", "Jeddah", "2026-12-15 09:00", "0")})));
        test::awaitTask(page.app->state.loadSessions());
        QTRY_VERIFY(jeddah.isNull());
        // The same S-1 card is reused, with its details updated to the new warehouse name.
        QCOMPARE(page.cardOf("S-1"), main.data());
        QCOMPARE(main->findChild<QLabel*>("sessionDetails")->text(), rtl + isolate("Main Store") + "  •  " +
                                                                         isolate("150.50 SAR") + "  •  " +
                                                                         isolate("2026-12-15 08:00"));
        QFrame* north = page.cardOf("S-6");
        QVERIFY(north);
        QCOMPARE(page.cards().size(), 2);
        // S-6 came first in the reply, so its card must sit above S-1's.
        QTRY_VERIFY(north->geometry().bottom() < main->geometry().top());
        // Reordering around the focused button must not take the focus from it.
        QVERIFY(resume->hasFocus());
        QVERIFY(!page.find<QLabel>("sessionsEmpty")->isVisible());

        // The card of a session that is no longer listed gives the focus back to the page.
        north->findChild<QToolButton*>("sessionResumeButton")->setFocus();
        // An empty list removes every card; the focus, last on a removed card, must land on the
        // new-session button and the empty notice must show.
        page.server.enqueue("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, "[]"));
        test::awaitTask(page.app->state.loadSessions());
        QTRY_VERIFY(main.isNull());
        QVERIFY(page.find<QLabel>("sessionsEmpty")->isVisible());
        QVERIFY(page.find<QToolButton>("newSessionButton")->hasFocus());
    }

    // Names, numbers and messages from the server or the cashier are shown as they are:
    // a tag is text, never markup (an <img> would read a local file).
    void serverDataIsPlainText() {
        // A 300 by 300 picture: a label that rendered the tag as markup would load it and grow far
        // past the 100 pixel height checked below.
        QTemporaryDir dir;
        const QString picture = dir.filePath("big.png");
        QImage big(300, 300, QImage::Format_RGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(picture));
        const QString image = QStringLiteral("<img src='file://%1'>").arg(picture);
        const QString tenant = "<h1>Shop</h1>";
        const QString user = "<b>cashier</b>";
        const QString number = "<i>S-9</i>";
        const QString openedAt = "<u>08:00</u>";
        Page page(listJson({sessionJson(9, number, "open", image, openedAt, "1")}), configJson(tenant, "SAR"),
                  user);
        QTRY_COMPARE(page.cards().size(), 1);
        // The refusal's detail carries the same tag, so the snack bar shown by showStateError is
        // checked for plain text too.
        page.server.enqueue(
            "POST", "/api/sales/pos/sessions/",
            ScriptedResponse::json(400, QByteArray("{\"detail\": \"") + image.toUtf8() + "\"}"));
        QVERIFY(!test::awaitTask(page.app->state.openSession(3, "0")));
        showStateError(page.screen());
        QVERIFY(SnackBar::current(page.screen()));

        struct Shown {
            const char* label;
            QString raw;
        };
        // sessionDetails appears twice because the warehouse and the opening time are two
        // fragments of the same label.
        const Shown shown[] = {
            {"appBarTitle", tenant},   {"sessionsUserName", user},   {"sessionTitle", number},
            {"sessionDetails", image}, {"sessionDetails", openedAt},
        };
        for (const Shown& row : shown) {
            auto* label = page.find<QLabel>(row.label);
            QVERIFY2(label, row.label);
            QVERIFY2(label->text().contains(row.raw), qPrintable(label->text()));
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Drawn as the characters themselves, and one line high: no picture.
            QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(row.raw), row.label);
            QVERIFY2(label->sizeHint().height() < 100, row.label);
        }
        QCOMPARE(page.find<QLabel>("sessionsUserName")->text(), user);
        QLabel* notice = SnackBar::current(page.screen())->findChild<QLabel*>("snackBarText");
        QCOMPARE(notice->text(), image);
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY(notice->sizeHint().height() < 100);
    }

    // Arabic and Latin fragments joined in one line keep their own order: every data
    // fragment is wrapped in first-strong isolates, and a line of data alone starts with
    // the mark of the interface's direction.
    void joinedDataIsIsolated_data() {
        // Each row reads one label after optionally switching to English; the data fragments stay
        // isolated either way, and only the leading mark of the details line follows the interface
        // language.
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        const QString dot = QStringLiteral("  •  ");
        const QString details =
            isolate("فرع جدة") + dot + isolate("150.50 ر.س") + dot + isolate("15-12-2026 12:15");
        QTest::newRow("title, Arabic")
            << false << "appBarTitle" << isolate("متجر تالفورا التجريبي") + " — جلسات نقطة البيع";
        QTest::newRow("title, English")
            << true << "appBarTitle" << isolate("متجر تالفورا التجريبي") + " — POS sessions";
        QTest::newRow("session, Arabic") << false << "sessionTitle"
                                         << "الجلسة " + isolate("S-12");
        QTest::newRow("session, English") << true << "sessionTitle"
                                          << "Session " + isolate("S-12");
        QTest::newRow("details, Arabic") << false << "sessionDetails" << rtl + details;
        QTest::newRow("details, English") << true << "sessionDetails" << ltr + details;
    }
    void joinedDataIsIsolated() {
        QFETCH(bool, english);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        Page page(listJson({sessionJson(12, "S-12", "open", "فرع جدة", "15-12-2026 12:15", "150.5")}),
                  configJson("متجر تالفورا التجريبي", "ر.س"));
        QTRY_COMPARE(page.cards().size(), 1);
        // The language is toggled after the cards exist, so the check also covers labels updating
        // in place.
        if (english)
            page.app->lang.toggle();
        QCOMPARE(page.find<QLabel>(qPrintable(label))->text(), expected);
    }

    void titleWithoutTenantStartsWithTheDash() {
        // The title starts with the spaced dash, with no tenant before it.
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
        // The confirming button is drawn filled in the primary colour.
        auto* open = dialog->findChild<QPushButton*>("newSessionOpen");
        // One pixel at mid width, four pixels down, is read from a grab of the button to check its
        // fill.
        QCOMPARE(open->grab().toImage().pixelColor(open->width() / 2, 4), QColor(0xFF1B63FF));
        if (how == "cancel")
            QTest::mouseClick(dialog->findChild<QPushButton*>("newSessionCancel"), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // A short wait gives any late request time to reach the server before asserting that no
        // POST was sent.
        QTest::qWait(50);
        QVERIFY(page.server.requestsTo("POST", "/api/sales/pos/sessions/").isEmpty());
        QCOMPARE(page.app->state.page(), AppPage::sessions);
    }

    void refusedOpenShowsTheServersMessageAndReloads() {
        Page page;
        // The refusal is queued before the dialog opens; clearing the log drops the page's startup
        // requests so only this attempt is counted.
        page.server.enqueue("POST", "/api/sales/pos/sessions/",
                            ScriptedResponse::json(400, R"({"detail": "Opening balance is invalid."})"));
        page.server.clearRequests();
        QTest::mouseClick(page.screen()->findChild<QToolButton*>("newSessionButton"), Qt::LeftButton);
        NewSessionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = page.screen()->findChild<NewSessionDialog*>()) && dialog->isVisible());
        auto* balance = dialog->findChild<QLineEdit*>("newSessionBalance");
        // Typed with spaces and a comma; the body shows the spaces trimmed but the comma kept,
        // sent as "12,5" with warehouse 3, the first warehouse listed.
        balance->setText(" 12,5 ");
        QTest::keyClick(balance, Qt::Key_Return);
        QTRY_VERIFY(SnackBar::current(page.screen()));
        QCOMPARE(SnackBar::current(page.screen())->text(), QString("Opening balance is invalid."));
        const auto posts = page.server.requestsTo("POST", "/api/sales/pos/sessions/");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().body, QByteArray(R"({"warehouse":3,"opening_balance":"12,5"})"));
        // A refused open is followed by at least one reload of the sessions list, and the page
        // stays on sessions.
        QVERIFY(page.server.requestsTo("GET", "/api/sales/pos/sessions/").size() >= 1);
        QCOMPARE(page.app->state.page(), AppPage::sessions);
    }

    void refreshButtonReloadsAndIsOffWhileBusy() {
        Page page;
        page.server.clearRequests();
        auto* refresh = page.screen()->findChild<QToolButton*>("sessionsRefreshButton");
        // The refresh button has no text, so its accessible name carries the Arabic label; one
        // click must cause exactly one reload.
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
