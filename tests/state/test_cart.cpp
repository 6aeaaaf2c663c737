/*
 * Exercises the cart arithmetic and sale-tab handling of the till's AppState through Qt Test
 * slots, most of them driven by data tables. Line maths is checked on CartItem values built by
 * lineOf. State tests either build a bare Till on a temporary database or use tillWith, which
 * starts a TillServer serving a JSON configuration and signs in against it. Each Till gets its own
 * database file inside m_dir, so tests and rows do not share stored state. Expectations compare
 * Decimal::plain() for exact values, and fixed(2) or format() for the rounded text shown to the
 * user.
 */
#include "till_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using namespace talvora::test;

namespace {

// Builds a line with product id 1 whose price and discount value are parsed with dec; the default
// type none with value "0" gives an undiscounted line for tests that only need price and quantity.
CartItem lineOf(const char* price, qint64 quantity, const QString& type = LineDiscountType::none,
                const char* value = "0") {
    CartItem line;
    line.productId = 1;
    line.name = QStringLiteral("Line");
    line.unitPrice = dec(price);
    line.quantity = quantity;
    line.discountType = type;
    line.discountValue = dec(value);
    return line;
}

} // namespace

// Each private slot is one test; a slot with a _data twin runs once per newRow, and QFETCH or
// QTEST pick that row's columns by name.
class TestCart : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;
    // Counts the tills made by tillWith so each one gets a fresh file, till-1.db, till-2.db and so
    // on, even though data-driven rows call it many times in one run.
    int m_tills = 0;

    // A till signed in with this configuration (no session: nothing is stored).
    std::unique_ptr<Till> tillWith(const QByteArray& config, std::unique_ptr<TillServer>& server) {
        // The server is handed back through the caller's pointer rather than owned here, so it
        // stays alive for as long as the till that talks to its baseUrl.
        server = std::make_unique<TillServer>(config);
        auto till = std::make_unique<Till>(m_dir.filePath(QStringLiteral("till-%1.db").arg(++m_tills)),
                                           server->baseUrl());
        till->signIn();
        return till;
    }

private slots:
    // Each row gives price, quantity, discount type and value, then the expected exact gross,
    // discount and total, the two-place shown discount and total, and whether the line counts as
    // manually discounted.
    void lineArithmetic_data() {
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("shownDiscount");
        QTest::addColumn<QString>("shownTotal");
        QTest::addColumn<bool>("hasManual");

        // Worked example: 9.99 × 3 = 29.97; 12.5 % of that is 3.74625, leaving 26.22375; shown to
        // two places these become 3.75 and 26.22.
        QTest::newRow("9.99 x 3 at 12.5 %") << "9.99" << qint64(3) << "percentage"
                                            << "12.5"
                                            << "29.97"
                                            << "3.74625"
                                            << "26.22375"
                                            << "3.75"
                                            << "26.22" << true;
        // 4.20 × 2 is expected as 8.4 because plain drops trailing zeros; fixed(2) puts them back
        // as 2.50 and 5.90.
        QTest::newRow("fixed 2.5") << "4.20" << qint64(2) << "fixed"
                                   << "2.5"
                                   << "8.4"
                                   << "2.5"
                                   << "5.9"
                                   << "2.50"
                                   << "5.90" << true;
        // The discount amount still reports the full 5, while the total stops at 0 instead of
        // going to −2.
        QTest::newRow("fixed above gross floors at 0") << "3" << qint64(1) << "fixed"
                                                       << "5"
                                                       << "3"
                                                       << "5"
                                                       << "0"
                                                       << "5.00"
                                                       << "0.00" << true;
        // A zero percentage subtracts nothing and the line is expected not to count as manually
        // discounted.
        QTest::newRow("percentage 0 is no discount") << "10" << qint64(2) << "percentage"
                                                     << "0"
                                                     << "20"
                                                     << "0"
                                                     << "20"
                                                     << "0.00"
                                                     << "20.00" << false;
        QTest::newRow("none ignores its value") << "10" << qint64(1) << "none"
                                                << "4"
                                                << "10"
                                                << "0"
                                                << "10"
                                                << "0.00"
                                                << "10.00" << false;
        // An unrecognised type subtracts nothing, yet the line still reports a manual discount,
        // unlike type none or a zero percentage.
        QTest::newRow("unknown type counts nothing") << "10" << qint64(1) << "bogus"
                                                     << "4"
                                                     << "10"
                                                     << "0"
                                                     << "10"
                                                     << "0.00"
                                                     << "10.00" << true;
        QTest::newRow("price 0") << "0" << qint64(4) << "percentage"
                                 << "10"
                                 << "0"
                                 << "0"
                                 << "0"
                                 << "0.00"
                                 << "0.00" << true;
        // Worked example: 0.3333 × 7 = 2.3331; 33.3 % of that is 0.7769223 and the total is
        // 1.5561777, all kept to every place, with rounding only in the shown 0.78 and 1.56.
        QTest::newRow("many places stay exact") << "0.3333" << qint64(7) << "percentage"
                                                << "33.3"
                                                << "2.3331"
                                                << "0.7769223"
                                                << "1.5561777"
                                                << "0.78"
                                                << "1.56" << true;
    }
    void lineArithmetic() {
        QFETCH(QString, price);
        QFETCH(qint64, quantity);
        QFETCH(QString, type);
        QFETCH(QString, value);
        // The table holds QString, but lineOf takes const char* for dec, hence the toLatin1
        // conversions.
        const CartItem line = lineOf(price.toLatin1(), quantity, type, value.toLatin1());
        QTEST(line.lineGross().plain(), "gross");
        QTEST(line.manualDiscountAmount().plain(), "discount");
        QTEST(line.total().plain(), "total");
        QTEST(line.manualDiscountAmount().fixed(2), "shownDiscount");
        QTEST(line.total().fixed(2), "shownTotal");
        QTEST(line.hasManualDiscount(), "hasManual");
    }

    void keysAndSavings() {
        CartItem line = lineOf("10", 3);
        line.productId = 42;
        // The key is the product id, a colon and the variant id, with nothing after the colon
        // while no variant is set.
        QCOMPARE(line.key(), u"42:"_qs);
        line.variantId = 7;
        QCOMPARE(line.key(), u"42:7"_qs);
        // Without an original unit price there is no saving; once 12 is set, savings are (12 − 10)
        // × 3 = 6.
        QCOMPARE(line.savings(), Decimal());
        line.originalUnitPrice = dec("12");
        QCOMPARE(line.savings().plain(), u"6"_qs);
        // Type names are expected to match case-sensitively, and an empty string is not a valid
        // type.
        QVERIFY(LineDiscountType::isValid(u"fixed"_qs));
        QVERIFY(!LineDiscountType::isValid(u"Fixed"_qs));
        QVERIFY(!LineDiscountType::isValid(QString()));
    }

    // Every row allows manual discounts up to 20 %, so the 12.5 % discount in totalsWithTax always
    // passes and the rows differ only in their tax settings.
    void totalsWithTax_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("shown");
        const QByteArray base = R"("currency_decimal_places": 2, "allow_manual_discount": true,
                                   "max_discount_percent": "20")";
        // 15 % of the discounted subtotal 26.22375 is 3.9335625, giving a total of 30.1573125,
        // shown with the configured two places as 30.16.
        QTest::newRow("tax 15 %") << "{" + base + R"(, "enable_tax": true, "tax_rate": "15"})"
                                  << "3.9335625"
                                  << "30.1573125"
                                  << "30.16";
        // Enabling tax without sending a rate is expected to charge no tax.
        QTest::newRow("enabled without a rate") << "{" + base + R"(, "enable_tax": true})"
                                                << "0"
                                                << "26.22375"
                                                << "26.22";
        // A rate with tax disabled also charges none; here the rate is a JSON number, not a string
        // as in the first row.
        QTest::newRow("rate but disabled") << "{" + base + R"(, "enable_tax": false, "tax_rate": 15})"
                                           << "0"
                                           << "26.22375"
                                           << "26.22";
    }
    void totalsWithTax() {
        QFETCH(QByteArray, config);
        std::unique_ptr<TillServer> server;
        auto till = tillWith(config, server);
        AppState& state = till->state;
        // One Tea at 9.99 plus two increments makes quantity 3, the same line as the first
        // lineArithmetic row.
        QVERIFY(state.addProduct(product(5, u"Tea"_qs, "9.99")));
        QVERIFY(state.increment(state.currentTab().items.first()));
        QVERIFY(state.increment(state.currentTab().items.first()));
        QCOMPARE(state.setLineDiscount(state.currentTab().items.first(), u"percentage"_qs, dec("12.5")),
                 std::nullopt);
        // The subtotal is already net of the line discount, 29.97 − 3.74625 = 26.22375, with the
        // discount reported separately by manualDiscountTotal.
        QCOMPARE(state.subtotal().plain(), u"26.22375"_qs);
        QCOMPARE(state.manualDiscountTotal().plain(), u"3.74625"_qs);
        QTEST(state.tax().plain(), "tax");
        QTEST(state.total().plain(), "total");
        // The current tab's own total is expected to equal the state total, tax included.
        QTEST(state.tabTotal(state.currentTab()).plain(), "total");
        QTEST(state.format(state.total()), "shown");
    }

    void totalsWithoutConfiguration() {
        // Built without signIn, so no server configuration applies: no tax is charged and format
        // shows the exact 3.305 (1.10 + 2.205) instead of rounding to a set number of places.
        Till till(m_dir.filePath(u"bare.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        QCOMPARE(state.subtotal(), Decimal());
        QVERIFY(state.addProduct(product(1, u"A"_qs, "1.10")));
        QVERIFY(state.addProduct(product(2, u"B"_qs, "2.205")));
        QCOMPARE(state.subtotal().plain(), u"3.305"_qs);
        QCOMPARE(state.tax(), Decimal());
        QCOMPARE(state.total().plain(), u"3.305"_qs);
        QCOMPARE(state.format(state.total()), u"3.305"_qs);
    }

    // A row name starting with a number refers to the order in which the checks are expected to
    // apply; an "x before y" row trips both checks and expects the earlier message. Every rejected
    // row expects the line to stay at type none with value 0.
    void lineDiscountChecks_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<QString>("storedValue");

        // Limits are sent both as JSON numbers and as strings, so both forms are covered.
        const QByteArray allow10 = R"({"allow_manual_discount": true, "max_discount_percent": 10})";
        const QByteArray allow100 = R"({"allow_manual_discount": true, "max_discount_percent": "100"})";
        const QByteArray disallowed = R"({"allow_manual_discount": false, "max_discount_percent": 50})";
        const QByteArray noMaximum = R"({"allow_manual_discount": true})";
        const QString tooMuch = u"Discount must be less than the line total."_qs;

        // percent is not a valid type name; this row fails the type check even though discounts
        // are disabled and the value is negative.
        QTest::newRow("1 invalid type before anything") << disallowed << "50"
                                                        << "percent"
                                                        << "-1"
                                                        << "Invalid discount type."
                                                        << "none"
                                                        << "0";
        QTest::newRow("2 disabled") << disallowed << "50"
                                    << "percentage"
                                    << "5"
                                    << "Manual discount is disabled for this account."
                                    << "none"
                                    << "0";
        // Type none passes even when discounts are disabled, and the stored value becomes 0 rather
        // than the 7 supplied.
        QTest::newRow("2 none always passes") << disallowed << "50"
                                              << "none"
                                              << "7"
                                              << ""
                                              << "none"
                                              << "0";
        QTest::newRow("2 before 3") << disallowed << "50"
                                    << "fixed"
                                    << "-5"
                                    << "Manual discount is disabled for this account."
                                    << "none"
                                    << "0";
        QTest::newRow("3 negative") << allow10 << "50"
                                    << "percentage"
                                    << "-20"
                                    << "Discount value must be zero or greater."
                                    << "none"
                                    << "0";
        QTest::newRow("4 percent limit") << allow10 << "50"
                                         << "percentage"
                                         << "10.01"
                                         << "Discount percent exceeds the allowed limit."
                                         << "none"
                                         << "0";
        // The percent limit is inclusive: 10 against a maximum of 10 is accepted, while 10.01
        // above is rejected.
        QTest::newRow("4 at the percent limit") << allow10 << "50"
                                                << "percentage"
                                                << "10"
                                                << ""
                                                << "percentage"
                                                << "10";
        QTest::newRow("4 before 5") << allow10 << "50"
                                    << "percentage"
                                    << "100"
                                    << "Discount percent exceeds the allowed limit."
                                    << "none"
                                    << "0";
        // A fixed 50 on a gross of 50 would clear the whole line, but the amount limit, 10 % of 50
        // = 5, fails first.
        QTest::newRow("6 before 7") << allow10 << "50"
                                    << "fixed"
                                    << "50"
                                    << "Discount amount exceeds the allowed limit."
                                    << "none"
                                    << "0";
        // The 100 % limit allows the value, but taking the whole line is still rejected with
        // tooMuch.
        QTest::newRow("5 whole line") << allow100 << "50"
                                      << "percentage"
                                      << "100" << tooMuch << "none"
                                      << "0";
        // The amount limit is the percent maximum applied to the gross: 10 % of 50 = 5, so 6 is
        // rejected and 5 accepted.
        QTest::newRow("6 amount limit") << allow10 << "50"
                                        << "fixed"
                                        << "6"
                                        << "Discount amount exceeds the allowed limit."
                                        << "none"
                                        << "0";
        QTest::newRow("6 at the amount limit") << allow10 << "50"
                                               << "fixed"
                                               << "5"
                                               << ""
                                               << "fixed"
                                               << "5";
        QTest::newRow("7 fixed of the whole line") << allow100 << "50"
                                                   << "fixed"
                                                   << "50" << tooMuch << "none"
                                                   << "0";
        // With price 0 the amount limit is 10 % of 0, so even 0.01 is rejected, while the next
        // row's 5 % percentage is accepted.
        QTest::newRow("price 0 fixed") << allow10 << "0"
                                       << "fixed"
                                       << "0.01"
                                       << "Discount amount exceeds the allowed limit."
                                       << "none"
                                       << "0";
        QTest::newRow("price 0 percentage") << allow10 << "0"
                                            << "percentage"
                                            << "5"
                                            << ""
                                            << "percentage"
                                            << "5";
        // With no max_discount_percent sent, the limit behaves as 0: 0.01 % is rejected and a
        // fixed 0 accepted.
        QTest::newRow("no maximum sent: only 0 passes") << noMaximum << "50"
                                                        << "percentage"
                                                        << "0.01"
                                                        << "Discount percent exceeds the allowed limit."
                                                        << "none"
                                                        << "0";
        QTest::newRow("no maximum sent: 0 passes") << noMaximum << "50"
                                                   << "fixed"
                                                   << "0"
                                                   << ""
                                                   << "fixed"
                                                   << "0";
    }
    void lineDiscountChecks() {
        QFETCH(QByteArray, config);
        QFETCH(QString, price);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, message);
        std::unique_ptr<TillServer> server;
        auto till = tillWith(config, server);
        AppState& state = till->state;
        QVERIFY(state.addProduct(product(9, u"Cake"_qs, price.toLatin1())));
        const CartItemPtr line = state.currentTab().items.first();
        int notified = 0;
        // Counts changed signals: an accepted discount is expected to emit exactly one, a rejected
        // one none.
        connect(&state, &AppState::changed, this, [&] { ++notified; });
        const std::optional<QString> answer = state.setLineDiscount(line, type, dec(value.toLatin1()));
        // An empty message column stands for setLineDiscount returning nullopt.
        QCOMPARE(answer.value_or(QString()), message);
        QCOMPARE(notified, message.isEmpty() ? 1 : 0);
        QTEST(line->discountType, "storedType");
        QTEST(line->discountValue.plain(), "storedValue");
    }

    void discountMessagesInArabic() {
        // Same case as the "6 amount limit" row, fixed 6 against 10 % of 50; the language is reset
        // and toggled once before the answer is compared with the Arabic text.
        resetLanguageForTests();
        std::unique_ptr<TillServer> server;
        auto till = tillWith(R"({"allow_manual_discount": true, "max_discount_percent": 10})", server);
        QVERIFY(till->state.addProduct(product(9, u"Cake"_qs, "50")));
        const auto answer =
            till->state.setLineDiscount(till->state.currentTab().items.first(), u"fixed"_qs, dec("6"));
        AppLang().toggle();
        QCOMPARE(answer.value_or(QString()), u"مبلغ الخصم يتجاوز الحد المسموح."_qs);
    }

    void removingADiscount() {
        std::unique_ptr<TillServer> server;
        auto till = tillWith(R"({"allow_manual_discount": true, "max_discount_percent": 10})", server);
        AppState& state = till->state;
        QVERIFY(state.addProduct(product(9, u"Cake"_qs, "50")));
        const CartItemPtr line = state.currentTab().items.first();
        QCOMPARE(state.setLineDiscount(line, u"fixed"_qs, dec("5")), std::nullopt);
        QCOMPARE(state.subtotal().plain(), u"45"_qs);
        // Switching to none with a value of 5 is accepted and stores zero, so the subtotal returns
        // from 45 to the full 50.
        QCOMPARE(state.setLineDiscount(line, u"none"_qs, dec("5")), std::nullopt);
        QCOMPARE(line->discountValue, Decimal());
        QCOMPARE(state.subtotal().plain(), u"50"_qs);
    }

    // A fixed discount was checked against the gross of its time: fewer units must not
    // make the line free.
    void quantityChangeRefitsTheDiscount_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("decrements");
        QTest::addColumn<QString>("fitted");
        QTest::addColumn<QString>("notice");
        const QByteArray limit10 = R"({"allow_manual_discount": true, "max_discount_percent": 10,
                                       "currency_decimal_places": 2})";
        const QByteArray limit100 = R"({"allow_manual_discount": true, "max_discount_percent": 100,
                                        "currency_decimal_places": 2})";
        const QString amount = u"Discount amount exceeds the allowed limit."_qs;
        // Ten units of 10 make a gross of 100, so a fixed 10 fits the 10 % limit; after nine
        // decrements the gross is 10 and the limit 1, so the discount is cut to 1 and the
        // amount-limit message is left in error().
        QTest::newRow("fixed 10 of 100 down to 1 unit") << limit10 << "fixed"
                                                        << "10" << 9 << "1" << amount;
        // A fixed 1 is still within 10 % of 10 after the decrements, so it is kept and no notice
        // is set.
        QTest::newRow("fixed still within the limit") << limit10 << "fixed"
                                                      << "1" << 9 << "1"
                                                      << "";
        // With a 100 % limit, 95 on the one-unit gross of 10 is cut to 9.99, one unit of the two
        // configured places below the gross, so the line is not free.
        QTest::newRow("no limit: below the gross") << limit100 << "fixed"
                                                   << "95" << 9 << "9.99" << amount;
        // A percentage scales with the gross by itself, so 10 stays unchanged and no notice is
        // set.
        QTest::newRow("percentages follow the gross") << limit10 << "percentage"
                                                      << "10" << 9 << "10"
                                                      << "";
    }
    void quantityChangeRefitsTheDiscount() {
        QFETCH(QByteArray, config);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(int, decrements);
        std::unique_ptr<TillServer> server;
        auto till = tillWith(config, server);
        AppState& state = till->state;
        QVERIFY(state.addProduct(product(9, u"Cake"_qs, "10")));
        const CartItemPtr line = state.currentTab().items.first();
        // Nine increments after the first add make quantity 10 and a gross of 100 before the
        // discount is checked.
        for (int i = 1; i < 10; ++i)
            QVERIFY(state.increment(line));
        QCOMPARE(state.setLineDiscount(line, type, dec(value.toLatin1().constData())), std::nullopt);
        for (int i = 0; i < decrements; ++i)
            state.decrement(line);
        QCOMPARE(line->quantity, qint64(10 - decrements));
        QTEST(line->discountValue.plain(), "fitted");
        // Whatever the row, the remaining line must still be worth more than nothing.
        QVERIFY(line->total() > Decimal());
        QTEST(state.error().value_or(QString()), "notice");
    }

    // Stock is given as a decimal string; the expected cap is the whole number of units below it.
    void stockLimit_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<int>("adds");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("lastAnswer");
        QTest::addColumn<bool>("limited");
        // 3.7 caps the line at 3, so the fourth add returns false and the quantity stays 3; after
        // exactly three adds the last answer is still true.
        QTest::newRow("3.7 allows 3") << "3.7" << 4 << qint64(3) << false << true;
        QTest::newRow("3.7 third add") << "3.7" << 3 << qint64(3) << true << true;
        QTest::newRow("exactly 2") << "2" << 3 << qint64(2) << false << true;
        // Zero or negative stock sets no maxQuantity, and all six adds pass.
        QTest::newRow("0 is no limit") << "0" << 6 << qint64(6) << true << false;
        QTest::newRow("-2 is no limit") << "-2" << 6 << qint64(6) << true << false;
        // 1e30 does not fit in qint64 yet still sets a limit, and three adds pass under it.
        QTest::newRow("beyond 64 bits") << "1e30" << 3 << qint64(3) << true << true;
    }
    void stockLimit() {
        QFETCH(QString, stock);
        QFETCH(int, adds);
        Till till(m_dir.filePath(u"stock.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        const Product bread = product(3, u"Bread"_qs, "2.5", stock.toLatin1());
        bool answer = false;
        for (int i = 0; i < adds; ++i)
            answer = state.addProduct(bread);
        // Repeated adds of the same product grow one line instead of adding lines.
        QCOMPARE(state.currentTab().items.size(), 1);
        const CartItemPtr line = state.currentTab().items.first();
        QTEST(line->quantity, "quantity");
        QTEST(answer, "lastAnswer");
        QTEST(line->maxQuantity.has_value(), "limited");
        // Only the 3.7 rows check the exact limit value.
        if (line->maxQuantity && stock == u"3.7")
            QCOMPARE(*line->maxQuantity, qint64(3));
    }

    void addingProductsAndVariants() {
        Till till(m_dir.filePath(u"variants.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        Product tea = product(42, u"Tea"_qs, "10", "50");
        tea.hasDiscount = true;
        tea.originalPrice = dec("12");
        // The variants carry their own price and stock, which the expectations below rely on:
        // Large at 14.5 with 2.9 in stock, Small at 8 with 0.
        ProductVariant large{7, u"Large"_qs, dec("14.5"), dec("2.9"), false};
        ProductVariant small{8, u"Small"_qs, dec("8"), dec("0"), false};

        // Two plain adds share the key 42:, while each variant gets its own line.
        QVERIFY(state.addProduct(tea));
        QVERIFY(state.addProduct(tea));
        QVERIFY(state.addProduct(tea, large));
        QVERIFY(state.addProduct(tea, small));
        QVERIFY(state.addProduct(tea, large));
        QVERIFY(!state.addProduct(tea, large)); // the variant's own stock: 2
        const QList<CartItemPtr>& items = state.currentTab().items;
        // Three lines in order of first add: plain Tea, Large, Small.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->key(), u"42:"_qs);
        QCOMPARE(items[0]->quantity, qint64(2));
        QCOMPARE(items[0]->originalUnitPrice, std::optional(dec("12")));
        // The flagged original price 12 above the price 10 gives savings of (12 − 10) × 2 = 4.
        QCOMPARE(items[0]->savings().plain(), u"4"_qs);
        QCOMPARE(items[1]->name, u"Tea - Large"_qs);
        QCOMPARE(items[1]->unitPrice.plain(), u"14.5"_qs);
        QCOMPARE(items[1]->variantId, std::optional<qint64>(7));
        // The variant line carries no original price even though the product is flagged as
        // discounted.
        QCOMPARE(items[1]->originalUnitPrice, std::nullopt);
        QCOMPARE(items[1]->quantity, qint64(2));
        // Small's stock of 0 means no limit, as with product stock 0 in stockLimit.
        QCOMPARE(items[2]->maxQuantity, std::nullopt);

        // An original price counts only when flagged and above the price.
        Product plain = product(43, u"Plain"_qs, "10");
        plain.originalPrice = dec("12");
        Product odd = product(44, u"Odd"_qs, "10");
        odd.hasDiscount = true;
        odd.originalPrice = dec("9");
        QVERIFY(state.addProduct(plain));
        QVERIFY(state.addProduct(odd));
        // Plain has an original price but no flag; Odd is flagged but 9 is below its price of 10.
        QCOMPARE(items[3]->originalUnitPrice, std::nullopt);
        QCOMPARE(items[4]->originalUnitPrice, std::nullopt);
    }

    void undoRules() {
        Till till(m_dir.filePath(u"undo.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        for (int id = 1; id <= 4; ++id)
            QVERIFY(state.addProduct(product(id, u"P%1"_qs.arg(id), "1")));
        // Both lambdas re-read the current tab on each call, so they see the list after every
        // change.
        auto items = [&] { return state.currentTab().items; };
        auto ids = [&] {
            QList<qint64> result;
            for (const CartItemPtr& line : items())
                result.append(line->productId);
            return result;
        };
        // Nothing has been removed yet, so there is nothing to undo.
        QVERIFY(!state.undoLastCartRemove());

        // Decrement at quantity 1 removes the line without an undo record.
        state.decrement(items()[3]);
        QCOMPARE(ids(), (QList<qint64>{1, 2, 3}));
        QVERIFY(!state.undoLastCartRemove());

        // Only the last removed line comes back, at its old index; adding, incrementing
        // and discounts keep the record.
        state.remove(items()[0]);
        state.remove(items()[1]); // product 3, at index 1
        QVERIFY(state.addProduct(product(5, u"P5"_qs, "1")));
        QVERIFY(state.increment(items()[0]));
        QCOMPARE(state.setLineDiscount(items()[0], u"none"_qs, Decimal()), std::nullopt);
        // The undo record belongs to the first tab, id 1.
        QCOMPARE(state.undoTabId(), std::optional<qint64>(1));
        QVERIFY(state.undoLastCartRemove());
        // Product 3 returns at its old index 1, between products 2 and 5.
        QCOMPARE(ids(), (QList<qint64>{2, 3, 5}));
        QVERIFY(!state.undoLastCartRemove());
        // The record is consumed by the undo, so undoItem also finds nothing.
        QVERIFY(!state.undoItem());

        // A line that is not in the current sale is not removed.
        const CartItemPtr stranger = std::make_shared<CartItem>(*items()[0]);
        state.remove(stranger);
        QCOMPARE(items().size(), 3);
        QVERIFY(!state.undoItem());

        // The index is clamped to the lines left.
        state.remove(items()[2]);
        state.decrement(items()[1]);
        state.decrement(items()[0]); // quantity 2 -> 1
        state.decrement(items()[0]);
        QCOMPARE(items().size(), 0);
        QVERIFY(state.undoLastCartRemove());
        QCOMPARE(ids(), (QList<qint64>{5}));

        // Switching tabs clears the record, even when coming back.
        QVERIFY(state.addProduct(product(6, u"P6"_qs, "1")));
        // Removes product 5, leaving product 6, and makes a fresh undo record.
        state.remove(items()[0]);
        QVERIFY(state.newTab());
        // Coming back to the first tab still finds the record gone, so product 5 stays removed.
        state.switchTab(0);
        QVERIFY(!state.undoLastCartRemove());
        QCOMPARE(ids(), (QList<qint64>{6}));

        // Clearing the cart clears the record and keeps the customer.
        state.remove(items()[0]);
        // The record from removing product 6 is dropped by clearCart.
        state.clearCart();
        QVERIFY(!state.undoLastCartRemove());
        QVERIFY(items().isEmpty());
    }

    void tabLimitAndNumbers() {
        Till till(m_dir.filePath(u"tabs.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        QCOMPARE(state.tabs().size(), 1);
        QCOMPARE(state.tabs()[0].id(), qint64(1));
        // The first tab takes id 1, so the next number handed out is 2.
        QCOMPARE(state.nextTabNumber(), qint64(2));
        for (int i = 2; i <= AppState::kMaxTabs; ++i) {
            QVERIFY(state.newTab());
            // Each newTab appends a tab and makes it current at index i − 1 with id i.
            QCOMPARE(state.activeTab(), i - 1);
            QCOMPARE(state.currentTab().id(), qint64(i));
        }
        // At kMaxTabs tabs newTab refuses to add more.
        QVERIFY(!state.newTab());
        QCOMPARE(state.tabs().size(), AppState::kMaxTabs);
        // After the loop the ids run from 1 to kMaxTabs; the expected id 9 below is the next
        // unused number, which holds when kMaxTabs is 8.
        state.closeTab(3);
        QVERIFY(state.newTab());
        QCOMPARE(state.currentTab().id(), qint64(9)); // numbers are never reused
        // allTabsEmpty stays true until some tab gets a line.
        QVERIFY(state.allTabsEmpty());
        QVERIFY(state.addProduct(product(1, u"P"_qs, "1")));
        QVERIFY(!state.allTabsEmpty());
    }

    void closingAndSwitching() {
        Till till(m_dir.filePath(u"closing.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        QVERIFY(state.newTab());
        QVERIFY(state.newTab()); // tabs 1, 2, 3; third current
        auto tabIds = [&] {
            QList<qint64> ids;
            for (const SaleTab& tab : state.tabs())
                ids.append(tab.id());
            return ids;
        };

        // Ignored: outside the tabs, or the current one.
        int notified = 0;
        connect(&state, &AppState::changed, this, [&] { ++notified; });
        // Index 3 is past the last tab (indices 0–2), -1 is negative and 2 is already current;
        // none of these is expected to emit changed.
        state.switchTab(3);
        state.switchTab(-1);
        state.switchTab(2);
        state.closeTab(5);
        state.closeTab(-1);
        QCOMPARE(notified, 0);

        // nextTab wraps from the last to the first.
        state.nextTab();
        QCOMPARE(state.activeTab(), 0);
        state.switchTab(2);

        // Closing a tab before the current one keeps the same sale current.
        state.closeTab(0);
        // After index 0 closes, the sale with id 3 moves to index 1 and stays current.
        QCOMPARE(tabIds(), (QList<qint64>{2, 3}));
        QCOMPARE(state.activeTab(), 1);
        QCOMPARE(state.currentTab().id(), qint64(3));

        // Closing the current last tab makes the one before it current.
        state.closeTab(1);
        QCOMPARE(tabIds(), (QList<qint64>{2}));
        QCOMPARE(state.activeTab(), 0);

        // Closing the current tab in the middle makes the next one current.
        QVERIFY(state.newTab());
        // The new tabs get ids 4 and 5, since 3 has already been used.
        QVERIFY(state.newTab()); // 2, 4, 5
        state.switchTab(1);
        // Closes id 4 at index 1; id 5 slides into index 1 and becomes current.
        state.closeTab(1);
        QCOMPARE(tabIds(), (QList<qint64>{2, 5}));
        QCOMPARE(state.currentTab().id(), qint64(5));

        // With one tab, nextTab does nothing.
        state.closeTab(0);
        QCOMPARE(tabIds(), (QList<qint64>{5}));
        // Resets the counter so only the nextTab call below is measured.
        notified = 0;
        state.nextTab();
        QCOMPARE(notified, 0);
    }

    void closingTheOnlyTab() {
        Till till(m_dir.filePath(u"only.db"_qs), u"http://127.0.0.1:9"_qs);
        AppState& state = till.state;
        QVERIFY(state.newTab());
        state.closeTab(0); // the tab with id 2 stays
        QVERIFY(state.addProduct(product(1, u"P"_qs, "1")));
        // awaitTask waits for the asynchronous setCustomer to finish before the tab is closed.
        awaitTask(state.setCustomer(Customer{4, u"Mona"_qs, {}, {}}));
        // Closing the only tab keeps it, still id 2, but empties its lines while keeping its
        // customer.
        state.closeTab(0);
        QCOMPARE(state.tabs().size(), 1);
        QCOMPARE(state.currentTab().id(), qint64(2));
        QVERIFY(state.currentTab().items.isEmpty());
        QCOMPARE(state.currentTab().customer->name, u"Mona"_qs);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication without a GUI; the moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCart)
#include "test_cart.moc"
