// The payment page driven like a cashier through the real shell against a scripted
// server: reading typed amounts, the change, the methods offered, the split fields, the
// refusals and their messages, and the keys. A checkout that gets no answer is queued on
// the device, and its temporary receipt shows what the page paid.

#include "app_fixture.h"
#include "keyboard.h"

#include "ui/screens/payment/payment_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;

namespace {

const QByteArray kMethods = R"([{"code": "cash", "label": "Cash"}, {"code": "card", "label": "Visa"},
    {"code": "cash", "label": "Cash again"}, {"code": "", "label": "Nothing"}])";
const QByteArray kConfig = R"({"tenant_name": "Shop", "currency_code": "SAR", "currency_symbol": "SAR",
    "currency_decimal_places": 2, "supports_split_payment": true, "payment_methods": )" +
                           kMethods + "}";
const QByteArray kCatalog = R"([
    {"id": 1, "name": "Lamp", "barcode": "1", "price": "100", "stock": "50"},
    {"id": 2, "name": "Sample", "barcode": "2", "price": "0", "stock": "50"},
    {"id": 3, "name": "Pen", "barcode": "3", "price": "10.01", "stock": "50"}])";
const QByteArray kCheckout = "/api/sales/pos/sessions/17/checkout/";

const QString kShort = QStringLiteral("المبلغ المدفوع أقل من الإجمالي المستحق.");
const QString kSplitSum = QStringLiteral("يجب أن يساوي مجموع الدفع المقسّم الإجمالي المستحق.");

// A signed-in till with one product in the sale, on the payment page. Checkouts get no
// answer unless the test routes one, so a sale that passes the page's checks is queued.
struct Till {
    test::TillServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    explicit Till(qint64 productId = 1, const QByteArray& config = kConfig)
        : server(config) {
        server.catalog(17, kCatalog);
        server.http.route("POST", kCheckout, ScriptedResponse::noAnswer());
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        app->signIn();
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        for (const Product& product : app->state.products())
            if (product.id == productId)
                app->state.addProduct(product);
        app->state.showPayment();
        if (app->state.page() != AppPage::payment)
            qFatal("not on the payment page");
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1000, 800);
        root->show();
        root->activateWindow();
        if (!QTest::qWaitForWindowActive(root.get()))
            qFatal("the window is not active");
    }
    ~Till() {
        if (!QTest::qWaitFor([this] { return !app->state.checkingOut(); }, 10000))
            qWarning("the checkout did not end");
    }

    AppState& state() const { return app->state; }
    PaymentScreen* screen() const { return qobject_cast<PaymentScreen*>(root->shell()->currentScreen()); }
    QString change() const {
        return screen()->findChild<QLabel*>(QStringLiteral("paymentChangeValue"))->text();
    }
    QString notice() const {
        SnackBar* bar = SnackBar::current(root.get());
        return bar ? bar->text() : QString();
    }
    QStringList methodLabels() const {
        QStringList labels;
        for (IconTextButton* button : screen()->methodButtons())
            labels << button->text();
        return labels;
    }
    IconTextButton* methodButton(const QString& code) const {
        for (IconTextButton* button : screen()->methodButtons())
            if (button->property("methodCode").toString() == code)
                return button;
        return nullptr;
    }
    // Replaces the field's text as a cashier would: select all, then type.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            test::press(Qt::Key_Backspace);
        test::type(text);
    }
    // Confirms with Enter and waits for the checkout to end.
    void confirm() {
        test::press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!state().checkingOut(), 10000);
    }
    // The paid and change amounts of the temporary receipt; none while no sale was queued.
    std::optional<std::pair<QString, QString>> queued() const {
        const std::optional<Receipt>& receipt = state().lastReceipt();
        if (!receipt)
            return std::nullopt;
        return std::pair{json_read::textOf(receipt->json["paid_amount"]),
                         json_read::textOf(receipt->json["change_amount"])};
    }
};

} // namespace

class TestPaymentScreen : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { resetLanguageForTests(); }

    void parse_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("amount");
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٥٠") << "150";
        QTest::newRow("comma as point") << "12,5"
                                        << "12.5";
        QTest::newRow("comma is no grouping") << "1,000"
                                              << "1";
        QTest::newRow("Arabic separator") << QStringLiteral("١٢٫٥") << "12.5";
        QTest::newRow("blanks") << "  7 "
                                << "7";
        QTest::newRow("sign") << "-3"
                              << "-3";
        QTest::newRow("exponent") << "1e2"
                                  << "100";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("words") << "abc"
                               << "0";
        QTest::newRow("two points") << "1.2.3"
                                    << "0";
    }
    void parse() {
        QFETCH(QString, typed);
        QFETCH(QString, amount);
        QCOMPARE(PaymentScreen::parse(typed).plain(), amount);
    }

    // What the cashier types is what the sale is paid with: the change shown before
    // confirming, and the paid amount and change of the sale that was recorded.
    void amountPaid_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("paid"); // empty: refused
        QTest::newRow("empty pays the due") << ""
                                            << "0.00 SAR"
                                            << "100";
        QTest::newRow("150 on 100") << "150"
                                    << "50.00 SAR"
                                    << "150";
        QTest::newRow("Arabic-Indic 150") << QStringLiteral("١٥٠") << "50.00 SAR"
                                          << "150";
        QTest::newRow("exact") << "100.00"
                               << "0.00 SAR"
                               << "100";
        QTest::newRow("90 is short") << "90"
                                     << "0.00 SAR"
                                     << "";
        QTest::newRow("unreadable is zero") << "abc"
                                            << "0.00 SAR"
                                            << "";
    }
    void amountPaid() {
        QFETCH(QString, typed);
        QFETCH(QString, change);
        QFETCH(QString, paid);
        Till till;
        PaymentScreen* page = till.screen();
        QTRY_COMPARE(QApplication::focusWidget(), page->amountField()->edit());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("paymentDue"))->text(),
                 QStringLiteral("100.00 SAR"));
        Till::type(page->amountField()->edit(), typed);
        QCOMPARE(till.change(), change);
        till.confirm();
        if (paid.isEmpty()) {
            QCOMPARE(till.notice(), kShort);
            QCOMPARE(till.state().page(), AppPage::payment);
            QCOMPARE(page->amountField()->edit()->text(), typed);
            QVERIFY(till.server.http.requestsTo("POST", kCheckout).isEmpty());
            return;
        }
        QCOMPARE(till.state().page(), AppPage::receipt);
        const auto expectedChange = QString::number(paid.toInt() - 100);
        QCOMPARE(till.queued(), (std::optional<std::pair<QString, QString>>({paid, expectedChange})));
    }

    // Each code once with its first label, split added last; the server's own split is
    // not doubled; a list without codes leaves nothing to confirm with.
    void methods() {
        {
            Till till;
            QCOMPARE(till.methodLabels(),
                     (QStringList{QStringLiteral("نقدي"), "Visa", QStringLiteral("دفع مقسّم")}));
            QCOMPARE(till.screen()->selectedMethod()->code, QStringLiteral("cash"));
            QVERIFY(till.methodButton("cash")->isChecked());
            QVERIFY(till.screen()->confirmButton()->isEnabled());
            till.app->lang.toggle();
            QCOMPARE(till.methodLabels(), (QStringList{"Cash", "Visa", "Split payment"}));
        }
        {
            Till till(1, R"({"supports_split_payment": true, "payment_methods": [{"code": "pos_manual",
                "label": "POS"}, {"code": "split", "label": "Half and half"}]})");
            QCOMPARE(till.methodLabels(),
                     (QStringList{QStringLiteral("بطاقة / جهاز يدوي"), "Half and half"}));
        }
        {
            Till till(1, R"({"payment_methods": [{"code": "", "label": "A"}, {"label": "B"}]})");
            QVERIFY(till.methodLabels().isEmpty());
            QVERIFY(!till.screen()->selectedMethod());
            QVERIFY(!till.screen()->confirmButton()->isEnabled());
            test::press(Qt::Key_Return);
            QCOMPARE(till.state().page(), AppPage::payment);
            QVERIFY(till.server.http.requestsTo("POST", kCheckout).isEmpty());
        }
    }

    // The card part follows the cash part; the parts must add up to the due, none below zero.
    void split() {
        Till till;
        PaymentScreen* page = till.screen();
        QTest::mouseClick(till.methodButton("split"), Qt::LeftButton);
        QCOMPARE(page->selectedMethod()->code, QStringLiteral("split"));
        QVERIFY(page->cashField()->isVisible() && page->cardField()->isVisible());
        QVERIFY(!page->amountField()->isVisible());
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("paymentChange"))->isVisible());
        QCOMPARE(QApplication::focusWidget(), page->cashField()->edit());

        // Both empty: 0 + 0 is not 100.
        till.confirm();
        QCOMPARE(till.notice(), kSplitSum);
        QCOMPARE(till.state().page(), AppPage::payment);

        QLineEdit* cash = page->cashField()->edit();
        QLineEdit* card = page->cardField()->edit();
        Till::type(cash, QStringLiteral("30"));
        QCOMPARE(card->text(), QStringLiteral("70"));
        Till::type(cash, QStringLiteral("130"));
        QCOMPARE(card->text(), QStringLiteral("0"));
        SnackBar::current(till.root.get())->close();
        till.confirm();
        QCOMPARE(till.notice(), kSplitSum);

        // A negative part is refused even when the sum is right.
        Till::type(cash, QStringLiteral("110"));
        Till::type(card, QStringLiteral("-10"));
        QCOMPARE(cash->text(), QStringLiteral("110"));
        SnackBar::current(till.root.get())->close();
        till.confirm();
        QCOMPARE(till.notice(), kSplitSum);
        QVERIFY(till.server.http.requestsTo("POST", kCheckout).isEmpty());

        // 30 + 70 goes through, with the parts in the request.
        Till::type(cash, QStringLiteral("30"));
        till.confirm();
        QCOMPARE(till.state().page(), AppPage::receipt);
        const QList<test::RecordedRequest> sent = till.server.http.requestsTo("POST", kCheckout);
        QVERIFY(!sent.isEmpty());
        const Json line = (*parseJson(sent.first().body))["transactions"][0];
        QCOMPARE(dumpJson(line["payment_method"]), QByteArray(R"("split")"));
        QCOMPARE(dumpJson(line["split_cash_amount"]), QByteArray("30.0"));
        QCOMPARE(dumpJson(line["split_card_amount"]), QByteArray("70.0"));
    }

    void splitOfNothing() {
        Till till(2);
        QTest::mouseClick(till.methodButton("split"), Qt::LeftButton);
        till.confirm();
        QCOMPARE(till.state().page(), AppPage::receipt);
    }

    // The hint is the exact total, not the money text; the tax row has the server's name.
    void hintAndTax() {
        Till till(3, R"({"currency_decimal_places": 2, "tax_enabled": true, "tax_rate": "15",
            "tax_name": "VAT"})");
        PaymentScreen* page = till.screen();
        QCOMPARE(page->amountField()->edit()->placeholderText(), QStringLiteral("11.5115"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("paymentDue"))->text(), QStringLiteral("11.51"));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("paymentTax"))->isVisible());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("paymentTaxLabel"))->text(), QStringLiteral("VAT"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("paymentTaxValue"))->text(), QStringLiteral("1.50"));
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("paymentCurrencyChip"))->isHidden());
    }

    // The page keeps one text size at every window width, while the rest scales: shown on a
    // wide window, then the window narrowed.
    void textDoesNotScale() {
        Till till;
        auto* outside = new QLabel(QStringLiteral("x"), till.root.get());
        setTextRole(outside, "caption");
        outside->show();
        till.state().cancelPayment();
        for (int width : {1900, 900}) {
            till.root->resize(width, 800);
            const double scaled = 12 * 0.75 * TalvoraPosApp::textScaleFor(width);
            QTRY_VERIFY(qFuzzyCompare(outside->font().pointSizeF(), scaled));
            if (till.state().page() != AppPage::payment)
                till.state().showPayment();
            auto* caption = till.screen()->findChild<QLabel*>(QStringLiteral("paymentDueCaption"));
            QCOMPARE(caption->font().pointSizeF(), 12 * 0.75);
        }
    }

    // While the checkout runs the page is locked: Escape, the back arrow and the buttons do
    // nothing. Before and after, Escape goes back.
    void lockedWhileCheckingOut() {
        Till till;
        till.server.http.enqueue(
            "POST", kCheckout,
            ScriptedResponse::json(500, R"({"detail": "busy"})").delayed(std::chrono::milliseconds(800)));
        PaymentScreen* page = till.screen();
        test::press(Qt::Key_Return);
        QTRY_VERIFY(till.state().checkingOut());
        QVERIFY(!page->confirmButton()->isEnabled());
        QVERIFY(!page->backButton()->isEnabled());
        QVERIFY(!till.methodButton("card")->isEnabled());
        QCOMPARE(page->confirmButton()->accessibleName(), QStringLiteral("جارٍ إتمام البيع…"));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("paymentConfirmBusy"))->isVisible());
        test::press(Qt::Key_Escape);
        test::press(Qt::Key_Return);
        QCOMPARE(till.state().page(), AppPage::payment);
        QTRY_VERIFY_WITH_TIMEOUT(!till.state().checkingOut(), 10000);
        QCOMPARE(till.state().page(), AppPage::payment);
        QCOMPARE(till.notice(), QStringLiteral("busy"));
        QCOMPARE(till.server.http.requestsTo("POST", kCheckout).size(), 1);
        QVERIFY(page->confirmButton()->isEnabled());
        QCOMPARE(page->confirmButton()->accessibleName(), QStringLiteral("تأكيد الدفع"));

        test::press(Qt::Key_Escape);
        QCOMPARE(till.state().page(), AppPage::pos);
        QCOMPARE(till.state().currentTab().items.size(), qsizetype(1));
    }

    // Shift+Tab from the amount reaches the methods, as they are seen above it, in both
    // languages (a switch makes the buttons anew); Enter on split moves to its cash part.
    void tabOrderFollowsThePage() {
        Till till;
        for (int round = 0; round < 2; ++round) {
            till.screen()->amountField()->edit()->setFocus();
            for (const char* code : {"split", "card", "cash"}) {
                test::press(Qt::Key_Backtab);
                QCOMPARE(QApplication::focusWidget(), till.methodButton(code));
            }
            till.screen()->amountField()->edit()->setFocus();
            test::press(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), till.screen()->confirmButton());
            till.app->lang.toggle();
        }
        till.methodButton("split")->setFocus();
        test::press(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), till.screen()->cashField()->edit());
        test::press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), till.screen()->cardField()->edit());
    }

    // Enter on a method button chooses it rather than paying with the old one.
    void enterOnMethodChooses() {
        Till till;
        till.methodButton("card")->setFocus();
        test::press(Qt::Key_Return);
        QCOMPARE(till.screen()->selectedMethod()->code, QStringLiteral("card"));
        QCOMPARE(till.state().page(), AppPage::payment);
        QVERIFY(till.server.http.requestsTo("POST", kCheckout).isEmpty());
    }
};

QTEST_MAIN(TestPaymentScreen)
#include "test_payment_screen.moc"
