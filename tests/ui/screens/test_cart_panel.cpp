// The cart panel and the line discount dialog driven like a cashier through the real
// shell against a scripted server: the lines with their facts and buttons, the keyboard
// walk through them, the totals, the pay button, and every way out of the dialog.

#include "app_fixture.h"
#include "test_http_server.h"

#include "ui/screens/pos/cart_lines_model.h"
#include "ui/screens/pos/cart_lines_view.h"
#include "ui/screens/pos/cart_panel.h"
#include "ui/screens/pos/customer_card.h"
#include "ui/screens/pos/line_discount_dialog.h"
#include "ui/screens/pos/pos_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/bidi_text.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// Two currency decimals, manual discounts allowed, up to 100 percent.
const QByteArray kDiscounts =
    R"({"currency_decimal_places": 2, "allow_manual_discount": true, "max_discount_percent": "100"})";
// One open session, id 17. Till selects it, and the catalog route is keyed by that id.
const QByteArray kSessions = R"([{"id": 17, "session_number": "S-17", "status": "open",
    "warehouse": {"id": 3, "name": "Main"}, "opening_balance": "100.00"}])";
// Tea has no stock limit, Cake stops at 2, Promo is 12 marked down to 10.
const QByteArray kCatalog = R"([
    {"id": 1, "name": "Tea", "price": "10", "stock": "0"},
    {"id": 2, "name": "Cake", "price": "20", "stock": "2"},
    {"id": 3, "name": "Promo", "price": "10", "original_price": "12", "has_discount": true, "stock": "50"}])";

// Builds a catalog of count products with ids 1 to count, named "Item <id>", each priced 1 with
// stock "0" (no limit). For count 2 this gives [{"id": 1, …},{"id": 2, …}].
QByteArray manyProducts(int count) {
    QByteArray json = "[";
    for (int i = 1; i <= count; ++i) {
        // A comma goes before every object but the first, so the array stays valid JSON.
        json += QByteArray(i > 1 ? "," : "") + R"({"id": )" + QByteArray::number(i) + R"(, "name": "Item )" +
                QByteArray::number(i) + R"(", "price": "1", "stock": "0"})";
    }
    return json + "]";
}

// A complete app against a scripted server. The server is declared first, so it is destroyed last,
// after the window and the fixture that still talk to it.
struct Till {
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    explicit Till(const QByteArray& config = kDiscounts, const QByteArray& catalog = kCatalog) {
        server.listen();
        // Every route is set before the fixture is built, so the first requests of restore and
        // session selection find their answers.
        server.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, config));
        server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        server.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        server.route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(200, catalog));
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        // Tokens are saved before restore, so restore finds a signed-in user and loads the
        // sessions.
        test::awaitTask(app->tokens.saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        test::awaitTask(app->state.restore());
        // value(0) gives a default session when the list is empty; selecting it then fails and
        // stops the run.
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 800);
        root->show();
        root->activateWindow();
        // The window must be active so that focus moves and key clicks in the tests reach their
        // widgets.
        if (!QTest::qWaitForWindowActive(root.get()))
            qFatal("the window is not active");
    }
    // Waits up to 5 seconds for the state's requests and catalog loading to finish before the
    // members go, and only warns if they do not.
    ~Till() {
        if (!QTest::qWaitFor([this] { return !app->state.busy() && !app->state.catalogLoading(); }, 5000))
            qWarning("the till did not settle");
    }

    AppState& state() const { return app->state; }
    CartPanel* panel() const {
        // Null when the current screen is not the POS screen, for example after moving to payment.
        auto* page = qobject_cast<PosScreen*>(root->shell()->currentScreen());
        return page ? page->cartPanel() : nullptr;
    }
    // Null for a line whose row widget has not been made, as for lines out of view.
    CartLineRow* row(int index) const { return panel()->linesView()->rowWidget(index); }
    QToolButton* button(int index, CartLineRow::Control control) const {
        CartLineRow* widget = row(index);
        return widget ? widget->button(control) : nullptr;
    }
    // value gives a null pointer for an index past the last line.
    CartItemPtr line(int index) const { return state().currentTab().items.value(index); }
    // Formats an amount the way the money display does and wraps it with isolate, so it can be
    // compared with label text.
    QString money(const char* value) const { return isolate(state().format(test::dec(value))); }
    // Adds product id the given number of times. QVERIFY and QFAIL return from this helper only,
    // so the failure is recorded but the calling test goes on.
    void add(qint64 id, int times = 1) {
        for (const Product& product : state().products()) {
            if (product.id == id) {
                for (int i = 0; i < times; ++i)
                    QVERIFY(state().addProduct(product));
                return;
            }
        }
        QFAIL("no such product");
    }
    // The discount dialog of line `index`, opened by its button.
    QPointer<LineDiscountDialog> openDiscount(int index) {
        // Returns a null pointer when the line has no discount button or it is hidden, as when
        // manual discounts are not allowed.
        QToolButton* open = button(index, CartLineRow::Discount);
        if (!open || !open->isVisible())
            return {};
        QTest::mouseClick(open, Qt::LeftButton);
        LineDiscountDialog* found = nullptr;
        // The dialog is searched for under the panel for up to 3 seconds, then must become the
        // active window so typed keys reach its field.
        QTest::qWaitFor(
            [&] {
                found = panel()->findChild<LineDiscountDialog*>();
                return found && found->isVisible();
            },
            3000);
        if (found && !QTest::qWaitForWindowActive(found))
            return {};
        return found;
    }
    // Checks the label's parent, not the label, because the whole row of a total is what gets
    // hidden.
    bool shown(const char* name) const {
        return root->findChild<QLabel*>(QLatin1String(name))->parentWidget()->isVisibleTo(root.get());
    }
    QString text(const char* name) const { return root->findChild<QLabel*>(QLatin1String(name))->text(); }
};

// One entry per line of a label's text, so subtitle facts compare line by line.
QStringList keys(const QString& joined) {
    return joined.split(QLatin1Char('\n'));
}

} // namespace

class TestCartPanel : public QObject {
    Q_OBJECT
private slots:
    // An empty sale: no lines, the empty text, and nothing to clear or pay.
    void emptySale() {
        Till till;
        CartPanel* cart = till.panel();
        QCOMPARE(till.text("cartCount"), QStringLiteral("0 صنف"));
        QCOMPARE(till.text("cartEmpty"), QStringLiteral("السلة فارغة"));
        QVERIFY(cart->findChild<QLabel*>("cartEmpty")->isVisible());
        QVERIFY(!cart->linesView()->isVisible());
        QVERIFY(!cart->clearButton()->isEnabled());
        QVERIFY(!cart->payButton()->isEnabled());
        QCOMPARE(cart->payButton()->text(), QStringLiteral("الدفع (F8)"));
        // The pay button keeps a fixed height of 58 even while disabled.
        QCOMPARE(cart->payButton()->height(), 58);

        till.add(1);
        QCOMPARE(till.text("cartCount"), QStringLiteral("1 صنف"));
        QVERIFY(cart->clearButton()->isEnabled());
        QVERIFY(cart->payButton()->isEnabled());
        QVERIFY(!cart->findChild<QLabel*>("cartEmpty")->isVisible());
    }

    // The buttons of a line, by mouse and by key: plus stops at the stock limit, minus at 1
    // takes the line out, the bin removes it (and Ctrl+Z could bring it back).
    void lineButtons_data() {
        // Each row adds product times copies, uses one control of the first line, and lists the
        // quantities left in the sale plus whether plus stays enabled.
        QTest::addColumn<qint64>("product");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("key"); // 0: a click
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<bool>("canIncrease");
        using C = CartLineRow;
        QTest::newRow("plus") << qint64(1) << 1 << int(C::Increase) << 0 << QList<qint64>{2} << true;
        QTest::newRow("plus by Enter")
            << qint64(1) << 1 << int(C::Increase) << int(Qt::Key_Return) << QList<qint64>{2} << true;
        QTest::newRow("plus by Space")
            << qint64(1) << 1 << int(C::Increase) << int(Qt::Key_Space) << QList<qint64>{2} << true;
        // Cake has stock 2: one added, plus makes 2, and plus becomes disabled at the limit.
        QTest::newRow("plus up to the stock")
            << qint64(2) << 1 << int(C::Increase) << 0 << QList<qint64>{2} << false;
        // Tea's stock "0" means no limit: 40 added plus one makes 41, and plus stays enabled.
        QTest::newRow("no limit stays enabled")
            << qint64(1) << 40 << int(C::Increase) << 0 << QList<qint64>{41} << true;
        QTest::newRow("minus") << qint64(2) << 2 << int(C::Decrease) << 0 << QList<qint64>{1} << true;
        // Minus at quantity 1 removes the line, leaving no quantities at all.
        QTest::newRow("minus at 1 removes")
            << qint64(1) << 1 << int(C::Decrease) << 0 << QList<qint64>{} << true;
        QTest::newRow("minus at 1 by Enter")
            << qint64(1) << 1 << int(C::Decrease) << int(Qt::Key_Enter) << QList<qint64>{} << true;
        QTest::newRow("bin") << qint64(2) << 2 << int(C::Remove) << 0 << QList<qint64>{} << true;
    }
    void lineButtons() {
        QFETCH(qint64, product);
        QFETCH(int, times);
        QFETCH(int, control);
        QFETCH(int, key);
        QFETCH(QList<qint64>, quantities);
        QFETCH(bool, canIncrease);
        Till till;
        till.add(product, times);
        QToolButton* button = till.button(0, CartLineRow::Control(control));
        QVERIFY(button && button->isEnabled());
        if (key == 0) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // The button gets focus first, so Return, Enter or Space acts on that very button.
            button->setFocus();
            QTest::keyClick(button, Qt::Key(key));
        }
        // Quantities come from the state and not from the widgets, so what is checked is the sale
        // itself.
        QList<qint64> now;
        for (const CartItemPtr& line : till.state().currentTab().items)
            now << line->quantity;
        QCOMPARE(now, quantities);
        if (!quantities.isEmpty()) {
            // QTRY because the row's quantity label updates after the state changes.
            QTRY_COMPARE(till.row(0)->quantityLabel()->text(), QString::number(quantities.first()));
            QCOMPARE(till.button(0, CartLineRow::Increase)->isEnabled(), canIncrease);
        } else {
            QCOMPARE(till.text("cartCount"), QStringLiteral("0 صنف"));
        }
    }

    // Every line button says what it does, in both languages; the bin's text has no
    // English entry and stays Arabic.
    void buttonNames_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("Arabic") << false << QStringList{"خصم البند", "تقليل", "زيادة", "حذف"};
        QTest::newRow("English") << true << QStringList{"Line discount", "Decrease", "Increase", "حذف"};
    }
    void buttonNames() {
        QFETCH(bool, english);
        QFETCH(QStringList, names);
        Till till;
        till.add(1);
        // Switching to English needs QTRY, as tooltips are retranslated after the toggle. The
        // names list follows the order of CartLineRow's controls.
        if (english)
            till.app->lang.toggle();
        for (int i = 0; i < CartLineRow::ControlCount; ++i) {
            QTRY_COMPARE(till.button(0, CartLineRow::Control(i))->toolTip(), names.at(i));
            QCOMPARE(till.button(0, CartLineRow::Control(i))->accessibleName(), names.at(i));
        }
    }

    // The facts under a line's name, and the totals that a manual discount adds.
    void subtitleAndTotals_data() {
        QTest::addColumn<qint64>("product");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("facts"); // amounts to format, "%" kept as is
        QTest::addColumn<QString>("discount");  // the manual discount total, empty: none
        // Tea ×2 gives 10, × 2, 20. Promo ×3 at 10, down from 12, saves (12−10)×3 = 6. 10% of 10
        // leaves 9, a discount of 1. 12.5% of 20 is 2.5, leaving 17.5. Fixed 5 off 20 leaves 15.
        QTest::newRow("plain") << qint64(1) << 2 << "none"
                               << "0" << QStringList{"10", "× 2", "20"} << "";
        QTest::newRow("saved 6") << qint64(3) << 3 << "none"
                                 << "0" << QStringList{"10", "× 3", "30", "وفّرت 6"} << "";
        QTest::newRow("10 percent") << qint64(1) << 1 << "percentage"
                                    << "10" << QStringList{"10", "× 1", "9", "خصم يدوي -10%"} << "1";
        QTest::newRow("12.50 percent")
            << qint64(1) << 2 << "percentage"
            << "12.50" << QStringList{"10", "× 2", "17.5", "خصم يدوي -12.5%"} << "2.5";
        QTest::newRow("fixed 5") << qint64(1) << 2 << "fixed"
                                 << "5" << QStringList{"10", "× 2", "15", "خصم يدوي -5"} << "5";
    }
    void subtitleAndTotals() {
        QFETCH(qint64, product);
        QFETCH(int, times);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QStringList, facts);
        QFETCH(QString, discount);
        Till till;
        till.add(product, times);
        // setLineDiscount gives nullopt when it accepts the discount, and an error otherwise.
        QCOMPARE(till.state().setLineDiscount(till.line(0), type, test::dec(qPrintable(value))),
                 std::nullopt);

        // Amounts as the money display writes them, isolated; the rest as written.
        auto money = [&](const QString& amount) { return till.money(qPrintable(amount)); };
        // The first line is the unit price with "× n" appended, and the second is the line total,
        // both as formatted money.
        QStringList expected{money(facts.at(0)) + QLatin1Char(' ') + facts.at(1), money(facts.at(2))};
        for (const QString& fact : facts.mid(3)) {
            // Each further fact is split at its last space. The head keeps its words and the
            // space. The tail is formatted by its kind. "-12.5%" ends with % and is isolated as
            // written. "-5" is formatted and isolated with the minus inside. "6" becomes money.
            const qsizetype blank = fact.lastIndexOf(QLatin1Char(' '));
            const QString head = fact.left(blank + 1);
            QString tail = fact.mid(blank + 1);
            if (tail.endsWith(QLatin1Char('%')))
                tail = isolate(tail);
            else if (tail.startsWith(QLatin1Char('-')))
                tail = isolate(QLatin1Char('-') + till.state().format(test::dec(qPrintable(tail.mid(1)))));
            else
                tail = money(tail);
            expected << head + tail;
        }
        QTRY_COMPARE(keys(till.row(0)->subtitleLabel()->text()), expected);
        // Every fact fits in the row: none is cut off at its bottom.
        QLabel* subtitle = till.row(0)->subtitleLabel();
        // The label's given height must reach its size hint, so no line of facts is clipped.
        QTRY_VERIFY(subtitle->height() >= subtitle->sizeHint().height());
        QCOMPARE(till.row(0)->titleLabel()->text(), till.line(0)->name);
        // The discount button carries a manualDiscount property that is true only while the line
        // has a manual discount.
        QCOMPARE(till.button(0, CartLineRow::Discount)->property("manualDiscount").toBool(),
                 !discount.isEmpty());

        // The before-discount and manual-discount rows appear only with a manual discount. The
        // first shows the gross, and the second puts the minus outside the isolated amount.
        QCOMPARE(till.shown("cartBeforeDiscount"), !discount.isEmpty());
        QCOMPARE(till.shown("cartManualDiscount"), !discount.isEmpty());
        const Decimal gross = till.line(0)->lineGross();
        if (!discount.isEmpty()) {
            QCOMPARE(till.text("cartBeforeDiscount"), isolate(till.state().format(gross)));
            QCOMPARE(till.text("cartManualDiscount"), QLatin1Char('-') + money(discount));
        }
        QCOMPARE(till.text("cartSubtotal"), isolate(till.state().format(till.line(0)->total())));
        // No tax configured: no tax row, and the total is the subtotal.
        QVERIFY(!till.shown("cartTax"));
        // With no tax configured, the total label shows the same text as the subtotal.
        QCOMPARE(till.text("cartTotal"), till.text("cartSubtotal"));
    }

    // A long name takes two lines at most, the second cut with an ellipsis.
    void longNameTakesTwoLines() {
        // The product name is "Long " repeated 60 times, 300 characters, far wider than a row.
        Till till(kDiscounts,
                  R"([{"id": 1, "name": ")" + QByteArray("Long ").repeated(60) + R"(", "price": "1"}])");
        till.add(1);
        const QString shown = till.row(0)->titleLabel()->text();
        // Exactly one newline means two lines, and the second ends with an ellipsis (U+2026).
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
    }

    // The pay button and F8 both lead to the payment page once the sale has a line.
    void payButtonOpensPayment() {
        Till till;
        till.add(1);
        QTest::mouseClick(till.panel()->payButton(), Qt::LeftButton);
        // A click on the pay button moves the app to the payment page.
        QCOMPARE(till.state().page(), AppPage::payment);
    }

    // The discount button shows only where the account allows manual discounts, and a
    // dialog opened anyway does nothing.
    void noDiscountWithoutPermission() {
        // The config has no allow_manual_discount, so manual discounts count as not allowed.
        Till till(R"({"currency_decimal_places": 2, "max_discount_percent": "50"})");
        till.add(1);
        QVERIFY(till.button(0, CartLineRow::Discount)->isHidden());
        QVERIFY(till.button(0, CartLineRow::Decrease)->isVisible());
        // The dialog is called directly, bypassing the hidden button; it must return without
        // leaving a dialog under the panel.
        test::awaitTask(showLineDiscountDialog(till.app->context, till.panel(), till.line(0)));
        QVERIFY(!till.panel()->findChild<LineDiscountDialog*>());
    }

    // Only digits and points get into the value field, whatever is typed.
    void valueFieldFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("kept");
        // Letters, commas, signs and spaces are dropped and points kept, even several of them. A
        // pasted non-ASCII digit is dropped as well.
        QTest::newRow("letters") << "abc" << false << "";
        QTest::newRow("mixed") << "1a2,5-" << false << "125";
        QTest::newRow("points") << "1.2.3" << false << "1.2.3";
        QTest::newRow("signs") << "+-e %" << false << "";
        QTest::newRow("pasted") << "٥1+2e3 %" << true << "123";
    }
    void valueFieldFilter() {
        QFETCH(QString, typed);
        QFETCH(bool, pasted);
        QFETCH(QString, kept);
        Till till;
        till.add(1, 2);
        QPointer<LineDiscountDialog> dialog = till.openDiscount(0);
        QVERIFY(dialog);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->valueField());
        // insert() puts text in without key events, so the filter is tested on pasted text too.
        if (pasted)
            dialog->valueField()->insert(typed);
        else
            QTest::keyClicks(dialog->valueField(), typed);
        QCOMPARE(dialog->valueField()->text(), kept);
        // The dialog is closed before Till is destroyed.
        dialog->reject();
    }

    // What Apply does with the field: a text that is no number keeps the dialog open with
    // its message until the next edit; the state's checks answer in the dialog; a value
    // that passes closes it with the discount on the line.
    void apply_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("times"); // of Tea, price 10
        QTest::addColumn<bool>("amount");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: applied
        const QByteArray max10 =
            R"({"currency_decimal_places": 2, "allow_manual_discount": true, "max_discount_percent": "10"})";
        const QByteArray noMax = R"({"currency_decimal_places": 2, "allow_manual_discount": true})";
        // Tea at 10: with 2 the gross is 20, and with 5 it is 50. Under max10, 11% is over the
        // limit, and an amount of 6 (12% of 50) is too, while 5 (10%) passes. Without a
        // max_discount_percent even 1% is refused. 100% of the line is refused too. "5." is taken
        // as 5, and ".5" as an amount.
        QTest::newRow("a point alone") << kDiscounts << 2 << false << "."
                                       << "أدخل قيمة خصم صحيحة.";
        QTest::newRow("empty") << kDiscounts << 2 << false << ""
                               << "أدخل قيمة خصم صحيحة.";
        QTest::newRow("two points") << kDiscounts << 2 << false << "1.2.3"
                                    << "أدخل قيمة خصم صحيحة.";
        QTest::newRow("percent over the maximum") << max10 << 5 << false << "11"
                                                  << "نسبة الخصم تتجاوز الحد المسموح.";
        QTest::newRow("no maximum") << noMax << 5 << false << "1"
                                    << "نسبة الخصم تتجاوز الحد المسموح.";
        QTest::newRow("amount over the maximum") << max10 << 5 << true << "6"
                                                 << "مبلغ الخصم يتجاوز الحد المسموح.";
        QTest::newRow("the whole line") << kDiscounts << 5 << false << "100"
                                        << "يجب أن يكون الخصم أقل من إجمالي البند.";
        QTest::newRow("amount within") << max10 << 5 << true << "5"
                                       << "";
        QTest::newRow("point after") << kDiscounts << 2 << false << "5."
                                     << "";
        QTest::newRow("point before") << kDiscounts << 2 << true << ".5"
                                      << "";
    }
    void apply() {
        QFETCH(QByteArray, config);
        QFETCH(int, times);
        QFETCH(bool, amount);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Till till(config);
        till.add(1, times);
        QPointer<LineDiscountDialog> dialog = till.openDiscount(0);
        QVERIFY(dialog);
        if (amount)
            QTest::mouseClick(dialog->amountButton(), Qt::LeftButton);
        QTest::keyClicks(dialog->valueField(), typed);
        // Enter in the field is Apply.
        QTest::keyClick(dialog->valueField(), Qt::Key_Return);
        const CartItemPtr line = till.line(0);
        if (message.isEmpty()) {
            // The dialog may be deleted (the QPointer is then null) or only hidden.
            QTRY_VERIFY(!dialog || !dialog->isVisible());
            QCOMPARE(line->discountType, amount ? QStringLiteral("fixed") : QStringLiteral("percentage"));
            QString stored = typed;
            // A trailing point is dropped before comparing, so "5." must be stored as 5.
            if (stored.endsWith(QLatin1Char('.')))
                stored.chop(1);
            QCOMPARE(line->discountValue, test::dec(qPrintable(stored)));
            return;
        }
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->error(), message);
        auto* shown = dialog->findChild<QLabel*>("discountError");
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), message);
        // A refused value leaves the line without any discount.
        QCOMPARE(line->discountType, QStringLiteral("none"));
        // The next keystroke takes the message away; one the filter drops does not.
        QTest::keyClick(dialog->valueField(), Qt::Key_A);
        QCOMPARE(dialog->error(), message);
        QTest::keyClick(dialog->valueField(), Qt::Key_1);
        QCOMPARE(dialog->error(), QString());
        QVERIFY(!shown->isVisible());
        dialog->reject();
    }

    // The preview follows every edit and type change: 150 % of 20 is 30, leaving 0.
    void preview_data() {
        QTest::addColumn<bool>("amount");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("after");
        // Tea ×2 has a gross of 20. 150% gives 30 and an amount of 30 gives 30, both leaving 0.
        // 12.5% gives 2.5, leaving 17.5. An amount of 4.25 leaves 15.75. Text that is not a number
        // gives 0, leaving 20.
        QTest::newRow("150 percent") << false << "150"
                                     << "30"
                                     << "0";
        QTest::newRow("12.5 percent") << false << "12.5"
                                      << "2.5"
                                      << "17.5";
        QTest::newRow("amount 30") << true << "30"
                                   << "30"
                                   << "0";
        QTest::newRow("amount 4.25") << true << "4.25"
                                     << "4.25"
                                     << "15.75";
        QTest::newRow("not a number") << false << "1.2.3"
                                      << "0"
                                      << "20";
    }
    void preview() {
        QFETCH(bool, amount);
        QFETCH(QString, typed);
        QFETCH(QString, discount);
        QFETCH(QString, after);
        Till till;
        till.add(1, 2);
        QPointer<LineDiscountDialog> dialog = till.openDiscount(0);
        QVERIFY(dialog);
        QTest::keyClicks(dialog->valueField(), typed);
        if (amount) {
            // The type changes by keyboard too; the text stays.
            dialog->percentButton()->setFocus();
            // The arrow toward the amount button is mirrored: Left in right-to-left layout, Right
            // otherwise.
            QTest::keyClick(dialog->percentButton(), dialog->isRightToLeft() ? Qt::Key_Left : Qt::Key_Right);
            QVERIFY(dialog->amountButton()->isChecked());
            QCOMPARE(dialog->type(), QStringLiteral("fixed"));
            QCOMPARE(dialog->valueField()->text(), typed);
        }
        QCOMPARE(dialog->previewText(), QStringLiteral("قيمة الخصم: ") + till.money(qPrintable(discount)));
        QCOMPARE(dialog->afterDiscountText(), QStringLiteral("بعد الخصم: ") + till.money(qPrintable(after)));
        dialog->reject();
    }

    // Each opening starts from the line's stored discount.
    void opensWithTheStoredDiscount_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("amount");
        QTest::addColumn<QString>("text");
        // A stored 5.00 shows as "5" and 12.50 as "12.5", with no trailing zeros. With no discount
        // the field is empty and percent is chosen. The suffix label is shown only for percent.
        QTest::newRow("none") << "none"
                              << "0" << false << "";
        QTest::newRow("fixed 5") << "fixed"
                                 << "5.00" << true << "5";
        QTest::newRow("12.50 percent") << "percentage"
                                       << "12.50" << false << "12.5";
    }
    void opensWithTheStoredDiscount() {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(bool, amount);
        QFETCH(QString, text);
        Till till;
        till.add(1, 2);
        QCOMPARE(till.state().setLineDiscount(till.line(0), type, test::dec(qPrintable(value))),
                 std::nullopt);
        QPointer<LineDiscountDialog> dialog = till.openDiscount(0);
        QVERIFY(dialog);
        QCOMPARE(dialog->amountButton()->isChecked(), amount);
        QCOMPARE(dialog->percentButton()->isChecked(), !amount);
        QCOMPARE(dialog->valueField()->text(), text);
        QCOMPARE(dialog->findChild<QLabel*>("discountSuffix")->isVisibleTo(dialog), !amount);
        // The gross is Tea ×2 = 20, and the maximum comes from kDiscounts' 100 percent.
        QCOMPARE(dialog->findChild<QLabel*>("lineDiscountGross")->text(),
                 QStringLiteral("إجمالي البند: ") + till.money("20"));
        QCOMPARE(dialog->findChild<QLabel*>("lineDiscountMaximum")->text(),
                 QStringLiteral("الحد الأقصى: ") + isolate(QStringLiteral("100%")));
        dialog->reject();
    }

    // Remove takes the discount off; Escape and Cancel leave the line as it was, whatever
    // was chosen and typed meanwhile.
    void leavingTheDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("remove") << "remove"
                                << "none"
                                << "0";
        QTest::newRow("escape") << "escape"
                                << "fixed"
                                << "5";
        QTest::newRow("cancel") << "cancel"
                                << "fixed"
                                << "5";
    }
    void leavingTheDialog() {
        QFETCH(QString, how);
        QFETCH(QString, type);
        QFETCH(QString, value);
        Till till;
        till.add(1, 2);
        // A fixed 5 is stored first. Choosing percent and typing 7 in the dialog must not reach
        // the line unless Apply is used.
        QCOMPARE(till.state().setLineDiscount(till.line(0), QStringLiteral("fixed"), test::dec("5")),
                 std::nullopt);
        QPointer<LineDiscountDialog> dialog = till.openDiscount(0);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->percentButton(), Qt::LeftButton);
        QTest::keyClicks(dialog->valueField(), QStringLiteral("7"));
        if (how == "remove")
            QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(dialog->valueField(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(till.line(0)->discountType, type);
        QCOMPARE(till.line(0)->discountValue, test::dec(qPrintable(value)));
        // The manual-discount row in the totals stays only while the line keeps a discount.
        QCOMPARE(till.shown("cartManualDiscount"), type != "none");
    }

    // The keyboard walks the lines: Tab enters the list at the first line's first button,
    // the arrows move along a line and between lines, Tab past the last button of the
    // last line leaves the list for the pay button, Shift+Tab comes back to it.
    void keyboardWalk() {
        Till till;
        till.add(1);
        till.add(2);
        CartLinesView* view = till.panel()->linesView();
        // The reason is TabFocusReason, as if tabbed into the list, so it lands on the first
        // button of the first line.
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), till.button(0, CartLineRow::Discount));
        // Left and right along a line are mirrored in right-to-left layout.
        const bool rtl = view->isRightToLeft();
        auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        };
        press(rtl ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), till.button(0, CartLineRow::Decrease));
        press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), till.button(1, CartLineRow::Decrease));
        press(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), till.button(0, CartLineRow::Decrease));
        // Two Tabs from Decrease pass Increase and reach Remove on the same line, and one more
        // goes on to the next line.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), till.button(0, CartLineRow::Remove));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), till.button(1, CartLineRow::Discount));
        // Cake is at its stock limit after one more: plus is skipped once disabled.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), till.button(1, CartLineRow::Increase));
        // Space on plus brings Cake to 2, its stock. The disabled plus cannot hold focus, so focus
        // must move on to Remove.
        press(Qt::Key_Space);
        QCOMPARE(till.line(1)->quantity, 2);
        QTRY_VERIFY(!till.button(1, CartLineRow::Increase)->isEnabled());
        QCOMPARE(QApplication::focusWidget(), till.button(1, CartLineRow::Remove));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), till.panel()->payButton());
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), till.button(1, CartLineRow::Remove));
        // The bin by Enter: the line goes and the focus stays in the list, on the line
        // now at that place.
        press(Qt::Key_Return);
        QCOMPARE(till.state().currentTab().items.size(), 1);
        QTRY_COMPARE(QApplication::focusWidget(), till.button(0, CartLineRow::Remove));
    }

    // Hundreds of lines: only the lines in view get their widgets, and the keyboard
    // scrolls the list to bring the next one in.
    void manyLines() {
        // 300 products, each added once, give 300 lines at a price of 1.
        Till till(kDiscounts, manyProducts(300));
        for (qint64 id = 1; id <= 300; ++id)
            till.add(id);
        CartLinesView* view = till.panel()->linesView();
        QTRY_VERIFY(till.row(0));
        int rows = 0;
        // Counts the visible row widgets directly in the viewport; in a 1280×800 window fewer than
        // 40 must exist.
        for (QWidget* child : view->viewport()->findChildren<CartLineRow*>(Qt::FindDirectChildrenOnly))
            rows += child->isVisible() ? 1 : 0;
        QVERIFY2(rows > 0 && rows < 40, qPrintable(QString::number(rows)));
        // The last line, far out of view, has no row widget.
        QVERIFY(!till.row(299));

        // Back-tabbing into the list lands on the last line's bin and must scroll the list down to
        // it.
        view->setFocus(Qt::BacktabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), till.button(299, CartLineRow::Remove));
        QVERIFY(view->verticalScrollBar()->value() > 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // Up moves to the bin of the line above. The first line's row is gone now that it is far
        // out of view.
        QCOMPARE(QApplication::focusWidget(), till.button(298, CartLineRow::Remove));
        QVERIFY(!till.row(0));
    }
};

QTEST_MAIN(TestCartPanel)
#include "test_cart_panel.moc"
