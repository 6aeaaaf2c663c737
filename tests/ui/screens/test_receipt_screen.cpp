// The receipt page and its body: what shows for which receipt and configuration, the
// temporary-receipt notice, the language switch, printing that fails, and New sale.

#include "app_fixture.h"
#include "app_state_access.h"

#include "ui/screens/receipt/receipt_body.h"
#include "ui/screens/receipt/receipt_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace talvora;

namespace {

Receipt receiptOf(const char* text) {
    return Receipt::fromJson(*parseJson(QByteArray(text)));
}

std::optional<PosConfig> configOf(const char* text) {
    if (!text)
        return std::nullopt;
    return PosConfig::fromJson(*parseJson(QByteArray(text)));
}

// The value of a row of the body; null when the row is not there.
QLabel* rowValue(const QWidget* body, const char* row) {
    // Rows are looked up by object name anywhere under the body; the value label is then found by
    // its fixed name inside that row.
    const auto* line = body->findChild<QWidget*>(QLatin1String(row));
    return line ? line->findChild<QLabel*>(QStringLiteral("rowValue")) : nullptr;
}

QString rowLabel(const QWidget* body, const char* row) {
    const auto* line = body->findChild<QWidget*>(QLatin1String(row));
    const auto* label = line ? line->findChild<QLabel*>(QStringLiteral("rowLabel")) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// The real shell over a till; the configuration comes from a scripted server when given.
struct Page {
    // Members are destroyed in reverse order, so root goes before app and app before server; root
    // is built on app->context and app talks to server.
    std::unique_ptr<test::TillServer> server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    // With a configuration, the fixture signs in against a scripted server and stops the run if no
    // configuration reached the state; without one, the fixture runs with no server and no
    // configuration.
    explicit Page(const char* config = nullptr) {
        if (config) {
            server = std::make_unique<test::TillServer>(QByteArray(config));
            app = std::make_unique<test::AppFixture>(server->baseUrl());
            app->signIn();
            if (!app->state.config())
                qFatal("no configuration");
        } else {
            app = std::make_unique<test::AppFixture>();
        }
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1000, 800);
        root->show();
        // The window must be active, since later tests press Enter on a focused button and the key
        // needs to reach it.
        root->activateWindow();
        if (!QTest::qWaitForWindowActive(root.get()))
            qFatal("the window is not active");
    }

    // Only the state is changed; the tests then expect the shell to have put the receipt screen in
    // front.
    void show(const char* receipt) { test::AppStateAccess::setLastReceipt(app->state, receiptOf(receipt)); }
    // Null when the current screen is not a ReceiptScreen.
    ReceiptScreen* screen() const { return qobject_cast<ReceiptScreen*>(root->shell()->currentScreen()); }
    // On the page shown (the one it replaced may not be deleted yet).
    template <typename T = QLabel> T* find(const char* name) const {
        // Null when no child has that name or the child is not a T.
        return root->shell()->currentScreen()->findChild<T*>(QLatin1String(name));
    }
    bool shown(const char* name) const {
        QWidget* widget = find<QWidget>(name);
        // isVisibleTo the window rather than isVisible, so a widget hidden by a hidden ancestor
        // counts as not shown.
        return widget && widget->isVisibleTo(root.get());
    }
    QString notice() const {
        SnackBar* bar = SnackBar::current(root.get());
        // Empty when no snack bar is up, so QTRY_COMPARE keeps polling until one appears.
        return bar ? bar->text() : QString();
    }
};

} // namespace

class TestReceiptScreen : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs cleanup after every test function, so the language toggled in languageSwitch
    // does not carry into later tests.
    void cleanup() { resetLanguageForTests(); }

    // Only a JSON true is an offline sale of this device.
    void temporaryNotice_data() {
        QTest::addColumn<QByteArray>("receipt");
        QTest::addColumn<bool>("notice");
        // Only the boolean true counts; the string "true" and the number 1 are both rejected
        // below.
        QTest::newRow("true") << QByteArray(R"({"receipt_number": "OFF-1", "offline": true})") << true;
        QTest::newRow("text true") << QByteArray(R"({"receipt_number": "R-1", "offline": "true"})") << false;
        QTest::newRow("number 1") << QByteArray(R"({"receipt_number": "R-1", "offline": 1})") << false;
        QTest::newRow("false") << QByteArray(R"({"receipt_number": "R-1", "offline": false})") << false;
        QTest::newRow("missing") << QByteArray(R"({"receipt_number": "R-1"})") << false;
    }
    void temporaryNotice() {
        QFETCH(QByteArray, receipt);
        QFETCH(bool, notice);
        Page page;
        page.show(receipt.constData());
        QVERIFY(page.screen());
        QCOMPARE(page.shown("receiptOfflineNotice"), notice);
        // The text is checked in every row, so the notice label exists even when it is hidden;
        // only its visibility depends on the receipt.
        QCOMPARE(page.find("receiptOfflineText")->text(),
                 QStringLiteral("إيصال مؤقت: البيع محفوظ على الجهاز وسيُرسل إلى الخادم عند عودة الاتصال."));
    }

    void businessName_data() {
        QTest::addColumn<QByteArray>("receipt");
        QTest::addColumn<QString>("name");
        // The receipt's tenant_name wins. A null tenant_name falls back to the receipt's
        // business_name. With neither, the configuration's tenant_name ("Shop") is used.
        QTest::newRow("tenant") << QByteArray(R"({"tenant_name": "Souq", "business_name": "Biz"})") << "Souq";
        QTest::newRow("business") << QByteArray(R"({"tenant_name": null, "business_name": "Biz"})") << "Biz";
        QTest::newRow("configuration") << QByteArray(R"({"receipt_number": "R-9"})") << "Shop";
    }
    void businessName() {
        QFETCH(QByteArray, receipt);
        QFETCH(QString, name);
        // A configuration is needed here so that the last row has a name to fall back to.
        Page page(R"({"tenant_name": "Shop", "currency_decimal_places": 2})");
        page.show(receipt.constData());
        QCOMPARE(page.find("receiptBusinessName")->text(), name);
    }

    void headerLines() {
        Page page;
        page.show(R"({"receipt_number": "R-7", "tax_number": "300123", "serial": "X9",
                      "invoice_number": "INV-4", "date_time": "2026-12-15 10:00:00"})");
        QCOMPARE(page.find("receiptNumber")->text(), QStringLiteral("إيصال R-7"));
        QCOMPARE(page.find("receiptTaxNumber")->text(), QStringLiteral("الرقم الضريبي: 300123"));
        QCOMPARE(page.find("receiptSerial")->text(), QStringLiteral("SN: X9"));
        QCOMPARE(page.find("receiptInvoiceNumber")->text(), QStringLiteral("فاتورة: INV-4"));
        QCOMPARE(page.find("receiptDateTime")->text(), QStringLiteral("2026-12-15 10:00:00"));
        // The app bar title checked here in the starting language is the one languageSwitch later
        // expects in English.
        QCOMPARE(page.find<AppBar>("appBar")->title(), QStringLiteral("تمت عملية البيع بنجاح"));

        // A second receipt replaces the first on the same page; the optional header lines stay in
        // the page but are hidden when their keys are missing.
        page.show(R"({"receipt_number": "R-8"})");
        QVERIFY(!page.shown("receiptTaxNumber"));
        QVERIFY(!page.shown("receiptSerial"));
        QVERIFY(!page.shown("receiptInvoiceNumber"));
    }

    void withoutReceipt() {
        Page page;
        // With no receipt the receipt screen is still current, but it shows only the unavailable
        // text, and the app bar and both buttons are hidden.
        test::AppStateAccess::setLastReceipt(page.app->state, std::nullopt);
        QVERIFY(page.screen());
        QVERIFY(page.shown("receiptUnavailable"));
        QCOMPARE(page.find("receiptUnavailable")->text(), QStringLiteral("بيانات الإيصال غير متوفرة."));
        QVERIFY(!page.shown("appBar"));
        QVERIFY(!page.shown("receiptPrintButton"));
        QVERIFY(!page.shown("receiptNewSaleButton"));
    }

    // The tax row: shown without a configuration or with tax enabled, even at zero.
    void taxRow_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("receipt");
        QTest::addColumn<QString>("label"); // "<none>": no row
        QTest::addColumn<QString>("value");
        // One configuration with tax enabled is shared by the first three rows.
        const QByteArray taxed = R"({"tax_enabled": true, "tax_rate": "15", "tax_name": "VAT"})";
        // An amount of "0" still gives a row; the row's presence depends on the configuration, not
        // on the amount.
        QTest::newRow("enabled, zero") << taxed << QByteArray(R"({"tax_amount": "0"})") << "VAT"
                                       << "0";
        // The receipt's own tax_name overrides the configuration's, and the amount is taken from
        // "tax" when "tax_amount" is absent.
        QTest::newRow("enabled, own name")
            << taxed << QByteArray(R"({"tax_name": "GST", "tax": "1.5"})") << "GST"
            << "1.5";
        // With no amount at all, the row still shows, with an empty value.
        QTest::newRow("enabled, absent") << taxed << QByteArray("{}") << "VAT"
                                         << "";
        // Tax disabled removes the row even though the receipt carries an amount.
        QTest::newRow("disabled") << QByteArray(R"({"tax_enabled": false, "tax_name": "VAT"})")
                                  << QByteArray(R"({"tax_amount": "2"})") << "<none>"
                                  << "";
        QTest::newRow("no configuration")
            << QByteArray() << QByteArray(R"({"tax_amount": "2"})") << QStringLiteral("الضريبة") << "2";
    }
    void taxRow() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, receipt);
        QFETCH(QString, label);
        QFETCH(QString, value);
        // The body is built on its own, without the shell, so no server or window is involved.
        ReceiptBody body(receiptOf(receipt.constData()),
                         configOf(config.isEmpty() ? nullptr : config.constData()));
        QCOMPARE(rowLabel(&body, "receiptTaxRow"), label);
        if (QLabel* amount = rowValue(&body, "receiptTaxRow"))
            QCOMPARE(amount->text(), value);
    }

    // A struck-through price only for a discounted line that says what it cost before.
    void struckPrice() {
        // Tea: its original price 10 differs from 9 and it has a discount, so it gets a struck
        // price. Cake: it has no original price. Jam: its original equals its unit price and its
        // discount is "0.00". Nuts: its original price is null. Cake also shows the fallback keys
        // name, price and total.
        ReceiptBody body(receiptOf(R"({"items": [
            {"product_name": "Tea", "quantity": 2, "unit_price": "9", "original_unit_price": "10",
             "discount_total": "2", "line_total": "18"},
            {"name": "Cake", "quantity": 1, "price": "5", "discount_total": "1", "total": "5"},
            {"name": "Jam", "quantity": 1, "unit_price": "4", "original_unit_price": "4",
             "discount_total": "0.00", "line_total": "4"},
            {"name": "Nuts", "quantity": 1, "unit_price": "3", "original_unit_price": null,
             "discount_total": "1", "line_total": "3"}]})"),
                         std::nullopt);
        // The lists below assume the lines come back in item order.
        const QList<QWidget*> lines = body.findChildren<QWidget*>(QStringLiteral("receiptItem"));
        QCOMPARE(lines.size(), 4);
        QStringList names, quantities, totals, struck;
        for (QWidget* line : lines) {
            names << line->findChild<QLabel*>(QStringLiteral("receiptItemName"))->text();
            quantities << line->findChild<QLabel*>(QStringLiteral("receiptItemQuantity"))->text();
            totals << line->findChild<QLabel*>(QStringLiteral("receiptItemTotal"))->text();
            QLabel* was = line->findChild<QLabel*>(QStringLiteral("receiptItemOriginalPrice"));
            struck << (was ? was->text() : QString());
            if (was) {
                // Style sheet fonts are applied at polish time, so the strike-out would not show
                // in font() before this call.
                was->ensurePolished();
                QVERIFY(was->font().strikeOut());
            }
        }
        QCOMPARE(names, (QStringList{"Tea", "Cake", "Jam", "Nuts"}));
        // Each quantity reads as the quantity, a multiplication sign, and the unit price.
        QCOMPARE(quantities, (QStringList{"2 × 9", "1 × 5", "1 × 4", "1 × 3"}));
        QCOMPARE(totals, (QStringList{"18", "5", "4", "3"}));
        QCOMPARE(struck, (QStringList{"10", "", "", ""}));
    }

    void discountRows() {
        // An items discount of "0.00" counts as none, so neither the before-discount row nor the
        // items-discount row appears.
        ReceiptBody plain(receiptOf(R"({"items_discount_total": "0.00", "subtotal": "20"})"), std::nullopt);
        QVERIFY(!rowValue(&plain, "receiptBeforeDiscountRow"));
        QVERIFY(!rowValue(&plain, "receiptItemsDiscountRow"));
        QCOMPARE(rowValue(&plain, "receiptSubtotalRow")->text(), QStringLiteral("20"));

        // An invoice discount alone adds the before-discount row, taken from
        // subtotal_before_discounts. The discount is shown negated: 5 becomes "-5".
        ReceiptBody invoice(receiptOf(R"({"invoice_discount": 5, "subtotal_before_discounts": "25"})"),
                            std::nullopt);
        QCOMPARE(rowValue(&invoice, "receiptBeforeDiscountRow")->text(), QStringLiteral("25"));
        QVERIFY(!rowValue(&invoice, "receiptItemsDiscountRow"));
        QCOMPARE(rowValue(&invoice, "receiptInvoiceDiscountRow")->text(), QStringLiteral("-5"));

        ReceiptBody both(receiptOf(R"({"items_discount_total": "1.5", "invoice_discount": "2",
            "total_amount": "21.5", "paid_amount": "30", "payment_method": "cash"})"),
                         std::nullopt);
        QCOMPARE(rowValue(&both, "receiptItemsDiscountRow")->text(), QStringLiteral("-1.5"));
        QCOMPARE(rowValue(&both, "receiptInvoiceDiscountRow")->text(), QStringLiteral("-2"));
        QCOMPARE(rowValue(&both, "receiptTotalRow")->text(), QStringLiteral("21.5"));
        QCOMPARE(rowValue(&both, "receiptPaidRow")->text(), QStringLiteral("30"));
        // Change is there even when the receipt has none.
        QVERIFY(rowValue(&both, "receiptChangeRow"));
        QCOMPARE(rowValue(&both, "receiptChangeRow")->text(), QString());
        QVERIFY(rowValue(&both, "receiptPaymentMethodRow"));
        // The payment method row depends on payment_method: "both" has one and "plain" has none.
        QVERIFY(!rowValue(&plain, "receiptPaymentMethodRow"));
    }

    void hasValue_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("zero text") << QByteArray(R"("0.00")") << false;
        QTest::newRow("zero number") << QByteArray("0") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("empty") << QByteArray(R"("")") << false;
        QTest::newRow("words") << QByteArray(R"("abc")") << false;
        // Text is trimmed before it is read as a number, and any nonzero number counts, negatives
        // included. Zero, null, empty text and words do not count.
        QTest::newRow("blanks around") << QByteArray(R"(" 2.5 ")") << true;
        QTest::newRow("negative") << QByteArray("-1") << true;
        QTest::newRow("float") << QByteArray("0.01") << true;
    }
    void hasValue() {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        // parseJson accepts a bare scalar here, not only an object or an array.
        QCOMPARE(ReceiptBody::_hasValue(*parseJson(value)), expected);
    }

    // Every translated label changes at once; the English closing lines and the values stay.
    void languageSwitch() {
        Page page;
        page.show(R"({"receipt_number": "R-3", "serial": "S1", "subtotal": "10", "total_amount": "10",
                      "paid_amount": "10", "change_amount": "0"})");
        // The closing line is English before the switch and is expected unchanged after it.
        QCOMPARE(page.find("receiptThanks")->text(), QStringLiteral("Thank you for your business"));
        // The checks follow the toggle with no waiting, so relabelling has to happen
        // synchronously.
        page.app->lang.toggle();
        QCOMPARE(page.find<AppBar>("appBar")->title(), QStringLiteral("Sale completed successfully"));
        QCOMPARE(page.find("receiptNumber")->text(), QStringLiteral("Receipt R-3"));
        QCOMPARE(page.find("receiptSerial")->text(), QStringLiteral("SN: S1"));
        QCOMPARE(page.screen()->printButton()->text(), QStringLiteral("Print"));
        QCOMPARE(page.screen()->newSaleButton()->text(), QStringLiteral("New sale"));
        const auto* body = page.find<ReceiptBody>("receiptBody");
        QCOMPARE(rowLabel(body, "receiptSubtotalRow"), QStringLiteral("Subtotal"));
        QCOMPARE(rowLabel(body, "receiptTotalRow"), QStringLiteral("Total"));
        QCOMPARE(rowValue(body, "receiptTotalRow")->text(), QStringLiteral("10"));
        // There is no configuration on this page, so the tax row exists here too, as in the "no
        // configuration" case of taxRow.
        QCOMPARE(rowLabel(body, "receiptTaxRow"), QStringLiteral("Tax"));
        QCOMPARE(page.find("receiptThanks")->text(), QStringLiteral("Thank you for your business"));
        QCOMPARE(page.find("receiptKeep")->text(), QStringLiteral("Please keep this receipt"));
    }

    // Switching the theme repaints the body, which has a style sheet of its own.
    void themeSwitch() {
        Page page;
        page.show(R"({"receipt_number": "R-4", "subtotal": "10"})");
        const QColor dark = AppTheme::dark().colors().onSurface;
        // Before the switch the text must not already have the dark colour, or the check after it
        // would prove nothing.
        QVERIFY(rowValue(page.find<ReceiptBody>("receiptBody"), "receiptSubtotalRow")
                    ->palette()
                    .color(QPalette::WindowText) != dark);
        page.app->theme.setDark();
        // QTRY because the new palette may only reach the label after pending events run.
        QTRY_COMPARE(rowValue(page.find<ReceiptBody>("receiptBody"), "receiptSubtotalRow")
                         ->palette()
                         .color(QPalette::WindowText),
                     dark);
        QTRY_COMPARE(page.find("receiptNumber")->palette().color(QPalette::WindowText), dark);
    }

    // A failing print, by click and by Enter on the focused button, shows the notice and
    // changes nothing.
    void printFailure() {
        Page page;
        // Whatever the hand-over is given, it fails as a printer without paper would.
        page.app->state.printerService().setHandOver([](auto... job) -> QCoro::Task<bool> {
            throw std::runtime_error("no printer");
            co_return true;
        });
        page.show(R"({"receipt_number": "R-5"})");
        QTest::mouseClick(page.screen()->printButton(), Qt::LeftButton);
        QTRY_COMPARE(page.notice(), QStringLiteral("تعذرت طباعة الإيصال. تحقق من الطابعة."));
        // A failed print keeps the page on the receipt and keeps the receipt.
        QCOMPARE(page.app->state.page(), AppPage::receipt);
        QVERIFY(page.app->state.lastReceipt());

        // The first notice is closed and its disappearance awaited, so the second check must see a
        // new notice from the Enter press.
        SnackBar::current(page.root.get())->close();
        QTRY_VERIFY(!SnackBar::current(page.root.get()));
        page.screen()->printButton()->setFocus();
        QTest::keyClick(page.screen()->printButton(), Qt::Key_Return);
        QTRY_COMPARE(page.notice(), QStringLiteral("تعذرت طباعة الإيصال. تحقق من الطابعة."));
    }

    void newSaleLeaves() {
        Page page;
        page.show(R"({"receipt_number": "R-6"})");
        page.screen()->newSaleButton()->setFocus();
        QTest::keyClick(page.screen()->newSaleButton(), Qt::Key_Return);
        // Both effects are checked with no waiting, so New sale has to act synchronously.
        QCOMPARE(page.app->state.page(), AppPage::pos);
        QVERIFY(!page.app->state.lastReceipt());
    }
};

// QTEST_MAIN supplies main with an application object. The .moc include is needed because this
// Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(TestReceiptScreen)
#include "test_receipt_screen.moc"
