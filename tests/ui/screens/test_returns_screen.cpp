// The returns page against the demo server, driven like a cashier: a real sale is looked up
// by its receipt number, quantities are typed into the lines, and the return is submitted
// with the server's faults switched on. What reaches the server is read back from its
// request log and its books.

#include "app_fixture.h"
#include "test_step.h"

#include "demo_server.h"
#include "ui/screens/returns/returns_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/clamped_label.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_text_button.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <memory>

using namespace talvora;

namespace {

const char* const kReturnsPath = "/api/sales/pos/returns/";

// A demo server with one sale of three products, three of each, and the till on its returns
// page, in English.
struct ReturnsTill {
    test::EnglishMessages english;
    std::unique_ptr<demo::DemoServer> server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;
    QNetworkAccessManager control;
    QString receiptNumber;
    QStringList soldNames;

    ReturnsTill() {
        demo::DemoServerOptions options;
        options.port = 0;
        options.controlPort = 0;
        server = std::make_unique<demo::DemoServer>(options);
        if (!server->start())
            qFatal("%s", qPrintable(server->errorString()));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        app = std::make_unique<test::AppFixture>(url);
        AppState& s = app->state;
        if (!test::awaitTask(s.login(u"cashier"_qs, u"cashier"_qs, url)) ||
            !test::awaitTask(s.openSession(1, u"100"_qs)))
            qFatal("no session on the demo server");
        for (const Product& p : s.products()) {
            if (p.hasVariants || p.price <= Decimal() || p.stock < Decimal(3))
                continue;
            for (int i = 0; i < 3; ++i)
                s.addProduct(p);
            soldNames.append(p.name);
            if (soldNames.size() == 3)
                break;
        }
        s.showPayment();
        if (!test::awaitTask(s.checkout(s.paymentMethods().first(), s.total(), Decimal(), Decimal())))
            qFatal("the sale was not booked");
        receiptNumber = s.lastReceipt()->number();
        s.newSale();
        s.showReturns();
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 800);
        root->show();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qFatal("the window is not shown");
    }

    ReturnsScreen* screen() const { return root->findChild<ReturnsScreen*>(); }

    // Types the receipt number and presses Enter; waits for the invoice.
    void lookUp() {
        QLineEdit* query = root->findChild<QLineEdit*>(u"returnsQueryField"_qs);
        QVERIFY(query);
        query->setFocus();
        QTest::keyClick(query, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(query, receiptNumber);
        QTest::keyClick(query, Qt::Key_Return);
        QTRY_VERIFY(screen()->invoice().has_value() && !screen()->inProgress());
        QCOMPARE(quantityFields().size(), 3);
    }

    QList<QLineEdit*> quantityFields() const {
        return root->findChildren<QLineEdit*>(u"returnQuantityField"_qs);
    }

    // Replaces the text of line `index`'s quantity field as typed.
    void typeQuantity(int index, const QString& text) {
        QLineEdit* field = quantityFields().value(index);
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    void submit() {
        auto* button = root->findChild<IconTextButton*>(u"returnsSubmitButton"_qs);
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!screen()->inProgress());
    }

    Json controlCall(const QByteArray& method, const QString& path, const Json& body = Json::object()) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->controlPort()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(control.sendCustomRequest(request, method, dumpJson(body)));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            qFatal("the control endpoint did not answer");
        return parseJson(reply->readAll()).value_or(Json());
    }

    // The return requests the server received, oldest first.
    QList<Json> sentReturns() {
        QList<Json> sent;
        for (const Json& entry : controlCall("GET", u"/requests"_qs))
            if (entry["method"] == "POST" && entry["path"] == kReturnsPath)
                sent.append(entry);
        return sent;
    }

    qint64 bookedReturns() { return controlCall("GET", u"/stats"_qs)["returns"].get<qint64>(); }
};

} // namespace

class TestReturnsScreen : public QObject {
    Q_OBJECT
private slots:
    // Quantities go out as typed, in the decimal's plain text; a zero line is left out; the
    // line totals and the expected amount follow the typing; a full return of a line leaves
    // its field disabled on the next look-up.
    void quantitiesAreSentAsPlainDecimals() {
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        ReturnsScreen* screen = till.screen();
        const QList<ReturnLine> lines = screen->invoice()->items();
        QCOMPARE(lines.size(), 3);
        // Side by side at 1280 pixels: the form at its fixed width beside the lines, not over them.
        auto* panes = till.root->findChild<QWidget*>(u"returnsPanes"_qs);
        auto* linesCard = till.root->findChild<QWidget*>(u"returnsLinesCard"_qs);
        auto* formCard = till.root->findChild<QWidget*>(u"returnsFormCard"_qs);
        QTRY_COMPARE(formCard->width(), ReturnsScreen::kFormWidth);
        QTRY_COMPARE(linesCard->width() + 12 + formCard->width(), panes->width());
        QVERIFY(!linesCard->geometry().intersects(formCard->geometry()));
        QVERIFY(panes->rect().contains(formCard->geometry()));

        TEST_STEP(till.typeQuantity(0, u"1.50"_qs));
        TEST_STEP(till.typeQuantity(1, u"0.0"_qs));
        TEST_STEP(till.typeQuantity(2, u"3"_qs)); // all that can be returned: accepted
        const auto totals = till.root->findChildren<ClampedLabel*>(u"returnLineTotal"_qs);
        QCOMPARE(totals.size(), 3);
        const Decimal first = lines[0].unitPrice() * *Decimal::parse(std::string_view("1.5"));
        const Decimal third = lines[2].unitPrice() * Decimal(3);
        QCOMPARE(totals[0]->fullText(), first.plain());
        QCOMPARE(totals[1]->fullText(), u"-"_qs);
        auto* expected = till.root->findChild<QLabel*>(u"returnsExpected"_qs);
        QCOMPARE(expected->text(), translate(u"المبلغ المتوقع: {0}"_qs, {isolate((first + third).plain())}));

        TEST_STEP(till.submit());
        QVERIFY2(screen->result().has_value(), qPrintable(screen->errorText().value_or(QString())));
        const QList<Json> sent = till.sentReturns();
        QCOMPARE(sent.size(), 1);
        const Json& body = sent[0]["body"];
        QCOMPARE(body["invoice_id"].get<qint64>(), screen->result()->json.at("invoice_id").get<qint64>());
        QCOMPARE(QString::fromStdString(body["return_date"]), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(!body.contains("payment_method") && !body.contains("notes"));
        const Json items =
            Json::array({Json{{"invoice_item_id", lines[0].invoiceItemId()}, {"quantity", "1.5"}},
                         Json{{"invoice_item_id", lines[2].invoiceItemId()}, {"quantity", "3"}}});
        QCOMPARE(dumpJson(body["items"]), dumpJson(items));
        QCOMPARE(QString::fromStdString(sent[0]["headers"]["idempotency-key"]).size(), 36);
        // The outcome, with the server's own refund.
        QCOMPARE(till.root->findChild<QLabel*>(u"returnsResultTitle"_qs)->text(),
                 translate(u"تم تنفيذ المرتجع {0}"_qs, {isolate(screen->result()->number())}));
        QVERIFY(screen->idempotencyKey() == std::nullopt);

        // Looked up again: the emptied line can take no quantity.
        TEST_STEP(till.lookUp());
        const QList<QLineEdit*> fields = till.quantityFields();
        QVERIFY(fields[0]->isEnabled());
        QVERIFY(fields[1]->isEnabled());
        QVERIFY(!fields[2]->isEnabled());
        QCOMPARE(screen->invoice()->items()[0].returnable(), *Decimal::parse(std::string_view("1.5")));
    }

    void invalidQuantitiesAreNamedAndNothingIsSent_data() {
        QTest::addColumn<QStringList>("typed");
        // The line named in the message; -1 for "Enter a return quantity".
        QTest::addColumn<int>("named");
        QTest::newRow("above the returnable") << QStringList{u"4"_qs, u""_qs, u""_qs} << 0;
        QTest::newRow("two invalid lines name the first") << QStringList{u""_qs, u"1..5"_qs, u"7"_qs} << 1;
        QTest::newRow("a valid line before an invalid one") << QStringList{u"1"_qs, u""_qs, u"3.5"_qs} << 2;
        QTest::newRow("only zeros and blanks") << QStringList{u"0"_qs, u"0.0"_qs, u""_qs} << -1;
    }
    void invalidQuantitiesAreNamedAndNothingIsSent() {
        QFETCH(QStringList, typed);
        QFETCH(int, named);
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        for (int i = 0; i < typed.size(); ++i)
            TEST_STEP(till.typeQuantity(i, typed[i]));
        TEST_STEP(till.submit());
        ReturnsScreen* screen = till.screen();
        const QString expected =
            named < 0 ? translate(u"أدخل كمية إرجاع لبند واحد على الأقل"_qs)
                      : translate(u"كمية غير صحيحة للصنف {0}"_qs, {isolate(till.soldNames[named])});
        QCOMPARE(screen->errorText(), std::optional<QString>(expected));
        auto* error = till.root->findChild<QLabel*>(u"returnsError"_qs);
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), expected);
        QVERIFY(screen->invoice().has_value());
        QVERIFY(till.sentReturns().isEmpty());
        QCOMPARE(screen->idempotencyKey(), std::nullopt);
    }

    void retryKeepsTheKeyUntilRefused_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("rule");
        // Whether the first attempt was booked by the server.
        QTest::addColumn<bool>("bookedFirst");
        QTest::addColumn<bool>("sameKey");
        const QByteArray path = QByteArray("\"path\": \"") + kReturnsPath + "\"";
        QTest::newRow("booked, then no answer")
            << u"/faults/drop"_qs << QByteArray("{" + path + ", \"times\": 5}") << true << true;
        QTest::newRow("booked, then a 502")
            << u"/faults/status-after"_qs << QByteArray("{" + path + ", \"times\": 1}") << true << true;
        QTest::newRow("booked, then an unreadable answer")
            << u"/faults/unreadable"_qs << QByteArray("{" + path + ", \"times\": 1}") << true << true;
        QTest::newRow("no connection")
            << u"/faults/accepting"_qs << QByteArray("{\"accepting\": false}") << false << true;
        QTest::newRow("a 400 refusal")
            << u"/faults/status"_qs
            << QByteArray("{" + path +
                          ", \"status\": 400, \"body\": {\"detail\": \"Refused.\"}, \"times\": 1}")
            << false << false;
        QTest::newRow("success false")
            << u"/faults/status"_qs
            << QByteArray(
                   "{" + path +
                   ", \"status\": 200, \"body\": {\"success\": false, \"error\": \"Nope\"}, \"times\": 1}")
            << false << false;
    }
    // After a failure whose outcome is unknown the next attempt carries the same key, and the
    // server books the return once; after a refusal the next attempt is a new return.
    void retryKeepsTheKeyUntilRefused() {
        QFETCH(QString, fault);
        QFETCH(QByteArray, rule);
        QFETCH(bool, bookedFirst);
        QFETCH(bool, sameKey);
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        ReturnsScreen* screen = till.screen();
        TEST_STEP(till.typeQuantity(0, u"1"_qs));

        till.controlCall("POST", fault, *parseJson(rule));
        TEST_STEP(till.submit());
        QVERIFY(!screen->result().has_value());
        QVERIFY(screen->errorText().has_value());
        QVERIFY(screen->invoice().has_value());
        QCOMPARE(till.bookedReturns(), bookedFirst ? 1 : 0);
        const std::optional<QString> kept = screen->idempotencyKey();
        QCOMPARE(kept.has_value(), sameKey);

        till.controlCall("POST", u"/faults/reset"_qs);
        TEST_STEP(till.submit());
        QVERIFY2(screen->result().has_value(), qPrintable(screen->errorText().value_or(QString())));
        QCOMPARE(till.bookedReturns(), 1);
        const QList<Json> sent = till.sentReturns();
        // Without a connection the first attempt never reached the log.
        QVERIFY(sent.size() >= (fault == u"/faults/accepting"_qs ? 1 : 2));
        auto keyOf = [](const Json& entry) {
            return QString::fromStdString(entry["headers"]["idempotency-key"]);
        };
        if (sameKey) {
            for (const Json& entry : sent)
                QCOMPARE(keyOf(entry), *kept);
        } else {
            QVERIFY(keyOf(sent.first()) != keyOf(sent.last()));
        }
        for (const Json& entry : sent)
            QCOMPARE(dumpJson(entry["body"]), dumpJson(sent.first()["body"]));
    }

    // A changed return is another return: it does not take the kept key.
    void changedReturnTakesANewKey() {
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        ReturnsScreen* screen = till.screen();
        TEST_STEP(till.typeQuantity(0, u"1"_qs));
        till.controlCall("POST", u"/faults/status-after"_qs, Json{{"path", kReturnsPath}, {"times", 1}});
        TEST_STEP(till.submit());
        const std::optional<QString> kept = screen->idempotencyKey();
        QVERIFY(kept.has_value());
        TEST_STEP(till.typeQuantity(1, u"2"_qs));
        till.controlCall("POST", u"/faults/status-after"_qs, Json{{"path", kReturnsPath}, {"times", 1}});
        TEST_STEP(till.submit());
        QVERIFY(screen->idempotencyKey().has_value());
        QVERIFY(screen->idempotencyKey() != kept);
    }

    // A number the server does not know: its message under the search row, the prompt in
    // place of the lines, and no invoice to submit.
    void failedLookUpShowsTheServersMessage() {
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        QLineEdit* query = till.root->findChild<QLineEdit*>(u"returnsQueryField"_qs);
        query->setFocus();
        QTest::keyClick(query, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(query, u"  NOPE-1 "_qs);
        QTest::keyClick(query, Qt::Key_Return);
        ReturnsScreen* screen = till.screen();
        QTRY_VERIFY(!screen->inProgress());
        QCOMPARE(screen->errorText(),
                 std::optional<QString>(u"No invoice or receipt numbered \"NOPE-1\"."_qs));
        QVERIFY(!screen->invoice().has_value());
        QVERIFY(till.root->findChild<QLabel*>(u"returnsPrompt"_qs)->isVisible());
        QVERIFY(!till.root->findChild<QWidget*>(u"returnsPanes"_qs)->isVisible());
        test::awaitTask(screen->_submit());
        QVERIFY(till.sentReturns().isEmpty());
    }

    // The calendar offers 1 January 2020 to today; a chosen day becomes the return date,
    // a cancelled calendar changes nothing.
    void datePickerKeepsToItsRange() {
        ReturnsTill till;
        TEST_STEP(till.lookUp());
        ReturnsScreen* screen = till.screen();
        QCOMPARE(screen->returnDate(), QDate::currentDate());
        auto* dateButton = till.root->findChild<IconTextButton*>(u"returnsDateButton"_qs);
        for (const bool accept : {false, true}) {
            QTest::mouseClick(dateButton, Qt::LeftButton);
            DatePickerDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = till.root->findChild<DatePickerDialog*>()) && dialog->isVisible());
            QCalendarWidget* calendar = dialog->calendar();
            QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
            QCOMPARE(calendar->maximumDate(), QDate::currentDate());
            calendar->setSelectedDate(QDate::currentDate().addDays(1));
            QCOMPARE(calendar->selectedDate(), QDate::currentDate());
            calendar->setSelectedDate(QDate(2019, 12, 31));
            QCOMPARE(calendar->selectedDate(), QDate(2020, 1, 1));
            calendar->setSelectedDate(QDate(2021, 3, 4));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
            QTRY_VERIFY(!till.root->findChild<DatePickerDialog*>());
            QCOMPARE(screen->returnDate(), accept ? QDate(2021, 3, 4) : QDate::currentDate());
        }
        QCOMPARE(dateButton->text(), translate(u"تاريخ الإرجاع: {0}"_qs, {isolate(u"2021-03-04"_qs)}));
        // The first refund option names the invoice's own method.
        auto* method = till.root->findChild<QComboBox*>(u"returnsMethod"_qs);
        QCOMPARE(method->count(), 6);
        // Escape in the open list closes the list, not the page.
        method->setFocus();
        method->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(till.app->state.page(), AppPage::returns);
        QVERIFY(method->itemText(0).startsWith(u"As invoice ("_qs));
        QCOMPARE(method->itemData(5).toString(), u"credit"_qs);
    }
};

QTEST_MAIN(TestReturnsScreen)
#include "test_returns_screen.moc"
