// The customer picker driven by the keyboard against a scripted server: the delayed search,
// the two modes, picking, creating (refused, locked while it runs) and closing with answers
// still on their way.

#include "app_fixture.h"
#include "test_http_server.h"

#include "ui/screens/pos/customer_picker_dialog.h"
#include "ui/widgets/busy_indicator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// The single open session the fixture selects at start-up. Its id 17 is the number inside
// kCatalogPath, so the catalog route answers only for this session.
const QByteArray kSessions = R"([{"id": 17, "session_number": "S-17", "status": "open",
    "warehouse": {"id": 3, "name": "Main"}, "opening_balance": "100.00"}])";
// Catalog answer with no products and two customers. Mona has a phone and an e-mail and Omar has
// neither. The tests expect this order, so list row 0 is id 1 and row 1 is id 2.
const QByteArray kCatalog = R"({"products": [], "customers": [
    {"id": 1, "name": "Mona", "phone": "0551", "email": "mona@example.com"},
    {"id": 2, "name": "Omar", "phone": "", "email": ""}]})";
const QByteArray kCatalogPath = "/api/sales/pos/sessions/17/catalog/";
const QByteArray kSearchPath = "/api/customers/customers/search/";
const QByteArray kQuickAddPath = "/api/sales/pos/customers/quick/";
// Default answer to every customer search, routed in the constructor. A test that needs a
// different answer for one search enqueues it, and that answer is used first.
const QByteArray kFound = R"([{"id": 7, "name": "Monira", "phone": "0777", "email": ""}])";
// Successful quick-add answer. savingLocksTheForm expects id 9 and the name Hala to come back as
// the picker's answer.
const QByteArray kCreated = R"({"success": true, "customer": {"id": 9, "name": "Hala", "phone": "0999"}})";

// Local validation message. It is compared with the form error text exactly, so it must match the
// dialog's string character for character.
const QString kNameRequired = QStringLiteral("اسم العميل مطلوب.");

// Turns customers into their names in list order, so a QCOMPARE against a QStringList checks both
// which customers are listed and their order.
QStringList namesOf(const QList<Customer>& customers) {
    QStringList names;
    for (const Customer& customer : customers)
        names.append(customer.name);
    return names;
}

// What the picker answered, once it closed.
struct Outcome {
    // Set only once the awaited picker has returned, so a finished picker that answered nothing
    // can be told apart from one still open.
    bool closed = false;
    std::optional<Customer> customer;
};

// Awaits the picker and records its answer. open() looks the dialog up with findChild straight
// after calling this, which relies on the coroutine running up to its first suspension when
// called.
QCoro::Task<> runPicker(AppContext* context, QWidget* over, Outcome* outcome) {
    outcome->customer = co_await showCustomerPicker(*context, over);
    // Set after the customer is stored, so a waiter that sees closed as true also sees the final
    // customer.
    outcome->closed = true;
}

// A session in use over a scripted server, and a window for the picker to open over.
struct Picker {
    // Members are destroyed in reverse order: the task and window go first, then the fixture, and
    // the server outlives the app that talks to it.
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    QWidget window;
    Outcome outcome;
    // The running picker coroutine. open() emplaces a new one, which replaces and destroys any
    // earlier task.
    std::optional<QCoro::Task<>> task;

    // Routes every start-up request before the fixture exists. It then saves tokens, restores
    // state and selects the first listed session, which with kSessions is session 17.
    Picker() {
        server.listen();
        server.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, "{}"));
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        server.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        server.route("GET", kCatalogPath, ScriptedResponse::json(200, kCatalog));
        server.route("GET", kSearchPath, ScriptedResponse::json(200, kFound));
        // The fixture is built only after listen(), because its base URL comes from the listening
        // server.
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        test::awaitTask(app->tokens.saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        test::awaitTask(app->state.restore());
        // value(0) yields a default session when the list is empty. A failed selection aborts the
        // whole run with qFatal, because no test can work without a session.
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        // Uses the current language's direction, so the button x-order checks see the
        // right-to-left placement.
        QApplication::setLayoutDirection(app->lang.direction());
        window.resize(800, 600);
        window.show();
        // Key clicks and focusWidget checks need an active window. Without one, focus would not
        // reach the dialog.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the window is not active");
        // Drops the start-up requests, so each test counts only what the picker itself sends.
        server.clearRequests();
    }

    // Opens the picker. With `waitForList`, answers once its first look-up is in and
    // forgets the requests made so far.
    CustomerPickerDialog* open(bool waitForList = true) {
        // Resets the outcome so closed() waits for this picker and not an earlier one.
        outcome = Outcome();
        task.emplace(runPicker(&app->context, &window, &outcome));
        // Null if no picker dialog was created as a descendant of the window. Callers QVERIFY the
        // result.
        CustomerPickerDialog* dialog = window.findChild<CustomerPickerDialog*>();
        if (dialog && waitForList) {
            // Waits up to 5 s for the first catalog load. A timeout only warns, leaving the test's
            // own checks to report the failure.
            if (!QTest::qWaitFor([dialog] { return !dialog->loading(); }, 5000))
                qWarning("the first look-up did not finish");
            // Forgets the catalog GET, so later counts start from zero.
            server.clearRequests();
        }
        return dialog;
    }
    bool closed() {
        // Polls for up to 5 s while processing events, so queued replies and timers can run.
        return QTest::qWaitFor([this] { return outcome.closed; }, 5000);
    }
    // Empty both when the picker answered nothing and when it did not close in time.
    std::optional<Customer> result() { return closed() ? outcome.customer : std::nullopt; }
    qsizetype sent(const QByteArray& method, const QByteArray& path) const {
        return server.requestsTo(method, path).size();
    }
    static void type(QWidget* target, const QString& text) { QTest::keyClicks(target, text); }
};

} // namespace

class TestCustomerPicker : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function, so a language change cannot leak into the next test.
    void cleanup() { resetLanguageForTests(); }

    // It opens in list mode with the search field focused, loading the session catalog's
    // customers at once; "New customer" turns it into the form with the name focused.
    void modesHaveTheirTitleSizeAndButtons() {
        Picker picker;
        // Skips waiting for the list, so the loading state and progress indicator can be seen
        // before the catalog arrives.
        CustomerPickerDialog* dialog = picker.open(false);
        QVERIFY(dialog);
        QVERIFY(dialog->loading());
        QVERIFY(dialog->progress()->isVisible());
        QTRY_VERIFY(!dialog->loading());
        // Exactly one catalog GET: the constructor cleared the start-up requests, and open(false)
        // cleared nothing.
        QCOMPARE(picker.sent("GET", kCatalogPath), 1);
        QCOMPARE(QApplication::focusWidget(), dialog->searchField());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("اختيار عميل"));
        // List mode is 460 by 420. The form below shrinks to 460 by 300, and Back restores 420.
        QCOMPARE(dialog->content()->size(), QSize(460, 420));
        QCOMPARE(namesOf(dialog->customers()), (QStringList{"Mona", "Omar"}));
        QVERIFY(dialog->list()->isVisible());
        QVERIFY(!dialog->progress()->isVisible());
        QVERIFY(dialog->newButton()->isVisible() && dialog->cancelButton()->isVisible());
        QVERIFY(!dialog->backButton()->isVisible() && !dialog->saveButton()->isVisible());
        // In reading order: right to left in Arabic.
        QVERIFY(dialog->newButton()->x() > dialog->cancelButton()->x());
        QCOMPARE(dialog->newButton()->accessibleName(), QStringLiteral("عميل جديد"));

        // Enter in the search field does nothing special.
        QTest::keyClick(dialog->searchField(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->creating());

        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        QVERIFY(dialog->creating());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("عميل جديد"));
        QCOMPARE(dialog->content()->size(), QSize(460, 300));
        QCOMPARE(QApplication::focusWidget(), dialog->nameField());
        QVERIFY(!dialog->newButton()->isVisible());
        // Back, Cancel, Save in reading order: right to left in Arabic.
        QVERIFY(dialog->backButton()->x() > dialog->cancelButton()->x());
        QVERIFY(dialog->cancelButton()->x() > dialog->saveButton()->x());
        // Enter in the name or phone field saves nothing.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Hala"));
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        QTest::keyClick(dialog->phoneField(), Qt::Key_Return);
        // 50 ms gives any request triggered by those Enter presses time to reach the server before
        // counting.
        QTest::qWait(50);
        QCOMPARE(picker.sent("POST", kQuickAddPath), 0);
        QVERIFY(dialog->isVisible());

        // The form keeps its text across the modes.
        QTest::mouseClick(dialog->backButton(), Qt::LeftButton);
        QVERIFY(!dialog->creating());
        QCOMPARE(dialog->content()->size(), QSize(460, 420));
        QCOMPARE(QApplication::focusWidget(), dialog->searchField());
        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Hala"));
    }

    // Three characters typed within 350 ms start one look-up, 350 ms after the third.
    void searchWaitsForTheLastKeystroke() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        QElapsedTimer sinceLastKey;
        // Each key is followed by 100 ms, which is less than the delay, so no search may go out
        // between keys. The timer restarts after each key, so it measures from the last one.
        for (const QString& key : {QStringLiteral("M"), QStringLiteral("o"), QStringLiteral("n")}) {
            QTest::keyClicks(dialog->searchField(), key);
            sinceLastKey.start();
            QTest::qWait(100);
            QCOMPARE(picker.sent("GET", kSearchPath), 0);
        }
        // The constructor and open() cleared earlier requests, so the first request seen here is
        // the search.
        QVERIFY(picker.server.waitForRequests(1, 3000));
        const qint64 waited = sinceLastKey.elapsed();
        // For example, with a delay of kSearchDelayMs the search for "Mon" must leave no sooner
        // than that many milliseconds after "n" was typed.
        QVERIFY2(waited >= CustomerPickerDialog::kSearchDelayMs, qPrintable(QString::number(waited)));
        QTRY_COMPARE(namesOf(dialog->customers()), QStringList{"Monira"});
        // Waits one more delay plus 100 ms to catch any second, late search the keys might have
        // scheduled.
        QTest::qWait(CustomerPickerDialog::kSearchDelayMs + 100);
        const QList<test::RecordedRequest> searches = picker.server.requestsTo("GET", kSearchPath);
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.first().queryValue("q"), QStringLiteral("Mon"));
        // One request in total, so the search did not also reload the catalog.
        QCOMPARE(picker.server.requests().size(), 1);
    }

    // Clearing the search lists the session catalog's customers again; a search with no
    // match says so.
    void clearingTheSearchShowsTheCatalogCustomers() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        // Takes precedence over the routed kFound for one search, giving an empty result.
        picker.server.enqueue("GET", kSearchPath, ScriptedResponse::json(200, "[]"));
        Picker::type(dialog->searchField(), QStringLiteral("zz"));
        QTRY_COMPARE(picker.sent("GET", kSearchPath), 1);
        QTRY_VERIFY(!dialog->loading());
        QVERIFY(dialog->customers().isEmpty());
        QVERIFY(dialog->emptyNotice()->isVisible());
        QCOMPARE(dialog->emptyNotice()->text(), QStringLiteral("لا يوجد عملاء مطابقون."));

        // Ctrl+A then Backspace empties the field in one edit. The empty text must reload the
        // catalog rather than search.
        QTest::keyClick(dialog->searchField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog->searchField(), Qt::Key_Backspace);
        QTRY_COMPARE(picker.sent("GET", kCatalogPath), 1);
        QTRY_COMPARE(namesOf(dialog->customers()), (QStringList{"Mona", "Omar"}));
        QTRY_VERIFY(dialog->list()->isVisible());
        // Still one search, so an empty query never reaches the search endpoint.
        QCOMPARE(picker.sent("GET", kSearchPath), 1);
    }

    // The line under a customer's name: phone and e-mail, leaving out the empty ones.
    void contactLine_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("line");
        // Unicode bidirectional marks: a right-to-left mark starts the line, and each value sits
        // between a first strong isolate and a pop directional isolate.
        const QString rlm(QChar(0x200F));
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        const QString phone = QStringLiteral("0551");
        const QString email = QStringLiteral("m@x.io");
        QTest::newRow("both") << phone << email << rlm + fsi + "0551" + pdi + " • " + fsi + "m@x.io" + pdi;
        QTest::newRow("email only") << QString() << email << rlm + fsi + email + pdi;
        QTest::newRow("phone only") << phone << QString() << rlm + fsi + phone + pdi;
        QTest::newRow("neither") << QString() << QString() << QString();
    }
    void contactLine() {
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QString, line);
        // detailLine is static, so it is checked without opening a dialog.
        QCOMPARE(CustomerListModel::detailLine(Customer{1, QStringLiteral("Mona"), phone, email}), line);
    }

    // Down from the search field enters the list; Enter, Space or a click picks an entry.
    void pickingFromTheList_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("id");
        // Down moves focus into the list. Enter then picks row 0 (Mona, id 1), while a second Down
        // followed by Space picks row 1 (Omar, id 2).
        QTest::newRow("Down, Enter") << QStringLiteral("enter") << qint64(1);
        QTest::newRow("Down, Down, Space") << QStringLiteral("space") << qint64(2);
        QTest::newRow("click") << QStringLiteral("click") << qint64(2);
    }
    void pickingFromTheList() {
        QFETCH(QString, how);
        QFETCH(qint64, id);
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        QListView* list = dialog->list();
        if (how == "click") {
            // Clicks the centre of row 1's rectangle, which holds Omar.
            const QRect row = list->visualRect(list->model()->index(1, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        } else {
            QTest::keyClick(dialog->searchField(), Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), list);
            if (how == "space") {
                QTest::keyClick(list, Qt::Key_Down);
                QTest::keyClick(list, Qt::Key_Space);
            } else {
                QTest::keyClick(list, Qt::Key_Return);
            }
        }
        const std::optional<Customer> chosen = picker.result();
        QVERIFY(chosen);
        QCOMPARE(chosen->id, id);
    }

    // A name of blanks is refused locally; nothing is sent.
    void blankNameIsRefusedLocally() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        // Three spaces trim to nothing, so the name counts as blank.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("   "));
        QTest::keyClicks(dialog->phoneField(), QStringLiteral("0551"));
        // Enter in the e-mail field submits the form, unlike Enter in the name or phone field.
        QTest::keyClick(dialog->emailField(), Qt::Key_Return);
        QCOMPARE(dialog->formError()->text(), kNameRequired);
        QVERIFY(dialog->formError()->isVisible());
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTest::qWait(50);
        // No request of any kind, because open() had already cleared the catalog load.
        QCOMPARE(picker.server.requests().size(), 0);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->saving());
    }

    // The server's refusal shows under the form with the fields as typed; Back shows the
    // list with the same message above it, until the next look-up starts.
    void refusedCreationShowsTheServersMessage() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        // A 200 reply whose success is false counts as a refusal, and its error text is shown as
        // it came.
        picker.server.enqueue("POST", kQuickAddPath,
                              ScriptedResponse::json(200, R"({"success": false, "error": "Phone in use"})"));
        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        // The field keeps the surrounding spaces, while the request body carries the trimmed
        // "Hala".
        QTest::keyClicks(dialog->nameField(), QStringLiteral(" Hala "));
        QTest::keyClicks(dialog->phoneField(), QStringLiteral("0551"));
        QTest::keyClick(dialog->emailField(), Qt::Key_Return);
        QTRY_COMPARE(dialog->formError()->text(), QStringLiteral("Phone in use"));
        QVERIFY(dialog->formError()->isVisible());
        QVERIFY(dialog->creating());
        QVERIFY(!dialog->saving());
        QVERIFY(dialog->saveButton()->isEnabled() && dialog->backButton()->isEnabled());
        QCOMPARE(dialog->nameField()->text(), QStringLiteral(" Hala "));
        QCOMPARE(dialog->phoneField()->text(), QStringLiteral("0551"));
        const QList<test::RecordedRequest> posts = picker.server.requestsTo("POST", kQuickAddPath);
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts.first().body.contains(R"("name":"Hala")"));
        // An empty e-mail is left out of the body entirely.
        QVERIFY(!posts.first().body.contains("email"));

        QTest::mouseClick(dialog->backButton(), Qt::LeftButton);
        QVERIFY(!dialog->creating());
        QVERIFY(dialog->listError()->isVisible());
        QCOMPARE(dialog->listError()->text(), QStringLiteral("Phone in use"));

        // Typing starts a new look-up, which hides the message carried over from the form.
        Picker::type(dialog->searchField(), QStringLiteral("M"));
        QTRY_VERIFY(!dialog->listError()->isVisible());
        QVERIFY(dialog->isVisible());
    }

    // A failed look-up shows its message and keeps the list shown before.
    void failedLookUpKeepsTheList() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        // The test checks only that some message is set, not its wording.
        picker.server.enqueue("GET", kSearchPath,
                              ScriptedResponse::json(500, R"({"detail": "Search is down"})"));
        Picker::type(dialog->searchField(), QStringLiteral("M"));
        QTRY_COMPARE(picker.sent("GET", kSearchPath), 1);
        QTRY_VERIFY(!dialog->loading());
        QVERIFY(dialog->listError()->isVisible());
        QVERIFY(!dialog->error().isEmpty());
        // The catalog customers stay listed after the failed search.
        QCOMPARE(namesOf(dialog->customers()), (QStringList{"Mona", "Omar"}));
        QVERIFY(dialog->list()->isVisible());
    }

    // While a creation runs, Back and Save are disabled and a second Enter sends nothing;
    // its customer is the picker's answer.
    void savingLocksTheForm() {
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        picker.server.enqueue("POST", kQuickAddPath,
                              ScriptedResponse::json(200, kCreated).delayed(std::chrono::milliseconds(400)));
        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Hala"));
        QTest::keyClick(dialog->emailField(), Qt::Key_Return);
        QVERIFY(dialog->saving());
        QVERIFY(!dialog->saveButton()->isEnabled());
        QVERIFY(!dialog->backButton()->isEnabled());
        // Cancel stays enabled, so the dialog can still be closed during a save.
        QVERIFY(dialog->cancelButton()->isEnabled());
        QTRY_COMPARE(picker.sent("POST", kQuickAddPath), 1);
        // Both Return and keypad Enter are pressed while saving, and neither sends a second POST.
        QTest::keyClick(dialog->emailField(), Qt::Key_Return);
        QTest::keyClick(dialog->emailField(), Qt::Key_Enter);
        const std::optional<Customer> created = picker.result();
        QVERIFY(created);
        QCOMPARE(created->id, qint64(9));
        QCOMPARE(created->name, QStringLiteral("Hala"));
        QCOMPARE(picker.sent("POST", kQuickAddPath), 1);
    }

    // Escape and Cancel close with no customer, and a pending search is not sent.
    void escapeAndCancelAnswerNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel") << false;
    }
    void escapeAndCancelAnswerNothing() {
        QFETCH(bool, escape);
        Picker picker;
        CustomerPickerDialog* dialog = picker.open();
        QVERIFY(dialog);
        Picker::type(dialog->searchField(), QStringLiteral("Mo"));
        if (escape)
            QTest::keyClick(dialog->searchField(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(picker.closed());
        QVERIFY(!picker.outcome.customer);
        // Waits past the search delay. "Mo" was typed but must never be searched once the dialog
        // has closed.
        QTest::qWait(CustomerPickerDialog::kSearchDelayMs + 100);
        QCOMPARE(picker.sent("GET", kSearchPath), 0);
    }

    // Answers that arrive after the dialog closed are dropped: a customer created after
    // Escape is not chosen, and a late look-up touches nothing.
    void lateAnswersAreDropped() {
        Picker picker;
        // QPointer becomes null when the dialog is deleted, which lets the test see its
        // destruction.
        QPointer<CustomerPickerDialog> dialog = picker.open();
        QVERIFY(dialog);
        picker.server.enqueue("POST", kQuickAddPath,
                              ScriptedResponse::json(200, kCreated).delayed(std::chrono::milliseconds(300)));
        QTest::mouseClick(dialog->newButton(), Qt::LeftButton);
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Hala"));
        QTest::keyClick(dialog->emailField(), Qt::Key_Return);
        QTRY_COMPARE(picker.sent("POST", kQuickAddPath), 1);
        QTest::keyClick(dialog->emailField(), Qt::Key_Escape);
        QVERIFY(picker.closed());
        QVERIFY(!picker.outcome.customer);
        QTRY_VERIFY(!dialog);
        QTest::qWait(500); // the creation's answer arrives meanwhile
        // Even after the created customer arrives, the current tab has no customer.
        QVERIFY(!picker.app->state.currentTab().customer);

        // Replaces the catalog answer with a delayed one, so reject() lands during the first
        // look-up.
        picker.server.route("GET", kCatalogPath,
                            ScriptedResponse::json(200, kCatalog).delayed(std::chrono::milliseconds(300)));
        dialog = picker.open(false);
        QVERIFY(dialog);
        QTRY_COMPARE(picker.sent("GET", kCatalogPath), 1);
        dialog->reject();
        QVERIFY(picker.closed());
        QVERIFY(!picker.outcome.customer);
        QTest::qWait(500);
        // The dialog is gone even though the look-up answer came after it closed.
        QVERIFY(!dialog);

        // The page it was opened over goes away (the shell replaced it) during a look-up.
        auto* page = new QWidget(&picker.window);
        page->show();
        Outcome outcome;
        // Uses its own task and outcome, kept alive to the end of the test, separate from the
        // picker's.
        QCoro::Task<> task = runPicker(&picker.app->context, page, &outcome);
        dialog = page->findChild<CustomerPickerDialog*>();
        QVERIFY(dialog);
        // The count reaches 2: open(false) cleared nothing, so the earlier GET still counts.
        QTRY_COMPARE(picker.sent("GET", kCatalogPath), 2);
        // Deleting the page destroys the dialog while this catalog look-up is still in flight.
        delete page;
        QVERIFY(!dialog);
        QTest::qWait(500);
        // Neither the outcome nor the current tab gets a customer from the late answer.
        QVERIFY(!outcome.customer);
        QVERIFY(!picker.app->state.currentTab().customer);
    }
};

QTEST_MAIN(TestCustomerPicker)
#include "test_customer_picker.moc"
