/*
 * Checks how each domain model reads loosely typed server JSON: alternate key names, numbers and
 * flags given as text, nulls, and the defaults and fallbacks that follow from them. Every slot
 * builds its input through js, which parses a raw string literal and stops the whole run if the
 * literal is not valid JSON, so a broken fixture never reaches a comparison. Data-driven slots
 * pair a _data method that fills QTest rows with the slot of the same name that fetches them. The
 * last two slots split the failure rule: a non-object at the top level must raise JsonShapeError,
 * while odd values inside an object only fall back to defaults.
 */
#include "domain/models/models.h"

#include <QTest>

using namespace talvora;

namespace {

// qFatal ends the process rather than failing one slot, so a typo in a fixture cannot look like a
// passing or failing model test.
Json js(const char* text) {
    auto value = parseJson(std::string_view(text));
    if (!value)
        qFatal("test JSON does not parse: %s", text);
    return *value;
}

} // namespace

class TestModels : public QObject {
    Q_OBJECT
private slots:
    void product() {
        // The fixture gives ids and prices as text, a category name padded with spaces, a null
        // pos_price, a stock that is not a number, and has_variants as the text "1".
        const Product p = Product::fromJson(js(R"({
            "product_id": "15", "product_name": "Tea", "sku": "629100", "category": 7,
            "category_name": " Drinks ", "image": "/media/tea.png", "pos_price": null,
            "price": "12.50", "stock": "abc", "has_variants": "1", "variants_count": 2,
            "original_price": 15, "has_discount": true, "discount_percent": 16.67, "promotion_id": "4"})"));
        // product_id is the key read here, and its text "15" becomes the number 15.
        QCOMPARE(p.id, 15);
        QCOMPARE(p.name, "Tea");
        QCOMPARE(p.barcode, "629100");
        // The category name is trimmed, and the numeric category 7 does not take its place.
        QCOMPARE(p.category, "Drinks");
        QCOMPARE(p.imageUrl, "/media/tea.png");
        // plain drops the trailing zero of "12.50" while scale still reports the two places as
        // written.
        QCOMPARE(p.price.plain(), "12.5");
        QCOMPARE(p.price.scale(), 2);
        // Stock text that is not a decimal reads as zero, and that zero is why outOfStock holds
        // below with no is_out_of_stock key present.
        QCOMPARE(p.stock.plain(), "0");
        // has_variants given as the text "1" counts as true.
        QVERIFY(p.hasVariants);
        QVERIFY(p.outOfStock);
        // original_price given as the JSON number 15 becomes a decimal equal to the integer 15.
        QVERIFY(p.originalPrice && *p.originalPrice == 15);
        QVERIFY(p.hasDiscount);
        // discountPercent comes out as the text "16.67", keeping the digits as sent.
        QCOMPARE(p.discountPercent, "16.67");
        // The promotion id "4" is read from text into a number.
        QCOMPARE(p.promotionId, std::optional<qint64>(4));
    }

    void productDefaults() {
        // This object uses id instead of product_id and gives it as the float 15.0, which is not
        // accepted as an id, so the id stays 0.
        const Product p = Product::fromJson(js(R"({"id": 15.0, "price": 9, "original_price": "n/a",
                                                   "is_out_of_stock": false, "has_variants": false,
                                                   "variants_count": "0"})"));
        QCOMPARE(p.id, 0);
        // An integer price 9 has the plain text "9".
        QCOMPARE(p.price.plain(), "9");
        QVERIFY(!p.outOfStock);
        QVERIFY(!p.hasVariants);
        // Not a decimal: none, but it still serves as a price of last resort.
        QCOMPARE(p.originalPrice, std::nullopt);
        // A missing promotion_id gives nullopt, unlike the unreadable "x" in the next product,
        // which gives 0.
        QCOMPARE(p.promotionId, std::nullopt);
        // With no price key, price falls back to original_price, so both read 7.25.
        const Product fallback = Product::fromJson(js(R"({"original_price": "7.25", "promotion_id": "x"})"));
        QCOMPARE(fallback.price.plain(), "7.25");
        QCOMPARE(fallback.originalPrice->plain(), "7.25");
        QCOMPARE(fallback.promotionId, std::optional<qint64>(0));
        // requires_variant alone is enough to set hasVariants.
        QVERIFY(Product::fromJson(js(R"({"requires_variant": true})")).hasVariants);
    }

    // Each row gives raw JSON and the expected id, name and parent. The parent may be absent,
    // null, a number, an object carrying its own id, or text that is not a number, and that last
    // case yields 0 rather than no parent.
    void productCategory_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("parent"); // -1: none
        QTest::newRow("no parent") << QByteArray(R"({"id": 3, "name": " Food "})") << qint64(3) << "Food"
                                   << qint64(-1);
        QTest::newRow("null parent") << QByteArray(R"({"id": 3, "parent": null})") << qint64(3) << ""
                                     << qint64(-1);
        QTest::newRow("parent id") << QByteArray(R"({"id": "4", "parent": 1})") << qint64(4) << ""
                                   << qint64(1);
        // Only the id "2" of the parent object is used; its name does not become the category
        // name, which stays empty.
        QTest::newRow("parent object")
            << QByteArray(R"({"parent": {"id": "2", "name": "Root"}})") << qint64(0) << "" << qint64(2);
        // Unreadable parent text still counts as a parent, with id 0.
        QTest::newRow("parent not a number")
            << QByteArray(R"({"parent": "root"})") << qint64(0) << "" << qint64(0);
    }
    void productCategory() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(qint64, parent);
        const ProductCategory c = ProductCategory::fromJson(js(json.constData()));
        QCOMPARE(c.id, id);
        QCOMPARE(c.name, name);
        // Turns the -1 sentinel back into nullopt so the absent and null cases compare against
        // std::nullopt.
        QCOMPARE(c.parentId, parent < 0 ? std::nullopt : std::optional<qint64>(parent));
    }

    void variant() {
        // variant_name, unit_price and stock_level are the alternate keys read here.
        const ProductVariant v = ProductVariant::fromJson(
            js(R"({"id": 8, "variant_name": "Large", "unit_price": "3.750", "stock_level": 0})"));
        QCOMPARE(v.id, 8);
        QCOMPARE(v.name, "Large");
        // fixed(3) pads to three places, and scale 3 shows that the trailing zero of "3.750" was
        // kept.
        QCOMPARE(v.price.fixed(3), "3.750");
        QCOMPARE(v.price.scale(), 3);
        // stock_level 0 marks the variant out of stock.
        QVERIFY(v.outOfStock);
        // A fractional stock of 2.5 under the stock key is above zero, so the variant is in stock.
        QVERIFY(!ProductVariant::fromJson(js(R"({"stock": "2.5"})")).outOfStock);
    }

    void customerRoundTrip() {
        // customer_id and customer_name are alternate keys; a numeric phone becomes text and a
        // null email becomes empty text.
        const Customer c = Customer::fromJson(js(R"({"customer_id": "21", "customer_name": "سارة",
                                                     "phone": 555, "email": null})"));
        QCOMPARE(c.id, 21);
        QCOMPARE(c.name, u"سارة"_qs);
        QCOMPARE(c.phone, "555");
        QCOMPARE(c.email, "");
        // toJson writes the keys id, name, phone and email, in that order as the dump shows, and
        // not the customer_ forms read above.
        const Json written = c.toJson();
        QCOMPARE(dumpJson(written), QByteArray(R"({"id":21,"name":"سارة","phone":"555","email":""})"));
        // The id goes back out as a JSON integer, not as the text it was read from.
        QVERIFY(written["id"].is_number_integer());
        // Reading the written JSON gives an equal Customer, so toJson and fromJson round-trip.
        QCOMPARE(Customer::fromJson(written), c);
    }

    void warehouse() {
        // With only code present, the code serves as the name.
        QCOMPARE(Warehouse::fromJson(js(R"({"id": 5, "code": "W5"})")).name, "W5");
        // A null name is skipped in favour of warehouse_name.
        QCOMPARE(Warehouse::fromJson(js(R"({"id": 5, "name": null, "warehouse_name": "Main"})")).name,
                 "Main");
        const Warehouse unnamed = Warehouse::fromJson(js(R"({"id": 5})"));
        QCOMPARE(unnamed.id, 5);
        // With no name keys at all, the name is built from the id: 5 gives "Warehouse 5".
        QCOMPARE(unnamed.name, "Warehouse 5");
    }

    // Rows cover both shapes of the warehouse key: an object with an id and perhaps a name, or a
    // bare id. A name inside the object wins over warehouse_name; without it warehouse_name is
    // used; a bare id with no name has its own text taken as the name. The number is read from
    // session_number, number or id, each turned into text.
    void session_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("warehouseId");
        QTest::addColumn<QString>("warehouseName");
        QTest::addColumn<QString>("number");
        QTest::newRow("warehouse object")
            << QByteArray(R"({"id": 9, "warehouse": {"id": 3, "name": "Main"}, "warehouse_name": "Other"})")
            << qint64(3) << "Main"
            << "9";
        QTest::newRow("object without name")
            << QByteArray(R"({"id": 9, "warehouse": {"id": 3}, "warehouse_name": "Other"})") << qint64(3)
            << "Other"
            << "9";
        // An object with no name and no warehouse_name leaves the name empty rather than using the
        // id.
        QTest::newRow("object alone") << QByteArray(R"({"warehouse": {"id": 3}})") << qint64(3) << ""
                                      << "";
        QTest::newRow("bare id with name")
            << QByteArray(R"({"session_number": "S-1", "warehouse": 3, "warehouse_name": "Main"})")
            << qint64(3) << "Main"
            << "S-1";
        // The bare text "3" gives both id 3 and the name "3", and the number 4 becomes the text
        // "4".
        QTest::newRow("bare id alone") << QByteArray(R"({"number": 4, "warehouse": "3"})") << qint64(3) << "3"
                                       << "4";
        // An empty object gives id 0 and empty text everywhere.
        QTest::newRow("no warehouse") << QByteArray(R"({})") << qint64(0) << ""
                                      << "";
    }
    void session() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, warehouseId);
        QFETCH(QString, warehouseName);
        QFETCH(QString, number);
        const PosSession s = PosSession::fromJson(js(json.constData()));
        QCOMPARE(s.warehouseId, warehouseId);
        QCOMPARE(s.warehouseName, warehouseName);
        QCOMPARE(s.number, number);
    }

    void sessionFields() {
        const PosSession s = PosSession::fromJson(js(
            R"({"id": 9, "status": "OPEN", "opening_date": "2024-05-01T08:00:00Z", "opening_balance": "150.50"})"));
        QCOMPARE(s.id, 9);
        // isOpen accepts the upper-case status OPEN.
        QVERIFY(s.isOpen());
        // opening_date is kept as the text sent, not parsed into a time value.
        QCOMPARE(s.openedAt, "2024-05-01T08:00:00Z");
        QCOMPARE(s.openingBalance.plain(), "150.5");
        // The lower-case status closed does not count as open.
        QVERIFY(!PosSession::fromJson(js(R"({"status": "closed"})")).isOpen());
    }

    void configDefaults() {
        // enable_tax true alone does not enable tax while tax_rate is missing; the remaining
        // fields show the values used when keys are absent.
        const PosConfig c = PosConfig::fromJson(js(R"({"enable_tax": true})"));
        QCOMPARE(c.decimalSeparator, ".");
        QCOMPARE(c.thousandsSeparator, ",");
        QCOMPARE(c.decimalPlaces, 0);
        QCOMPARE(c.taxName, "Tax");
        QCOMPARE(c.currencySymbol, "");
        QVERIFY(!c.taxEnabled);
        QVERIFY(c.taxRate.isZero());
        QVERIFY(c.paymentMethods.isEmpty());
    }

    void config() {
        // Keys use alternate spellings, currency_code for the symbol and tax_enabled for the flag,
        // with numbers and flags given as text; a null currency_decimal_places does not override
        // decimal_places "2".
        const PosConfig c = PosConfig::fromJson(js(R"({
            "tenant_name": "Dukkan", "currency_code": "SAR", "tax_name": "VAT",
            "decimal_separator": ",", "thousands_separator": "", "decimal_places": "2",
            "currency_decimal_places": null, "tax_enabled": "true", "tax_rate": "15.00",
            "supports_split_payment": 1, "allow_manual_discount": true, "max_discount_percent": 20,
            "payment_methods": [{"code": "cash", "label": "Cash"}, "card", {"value": "card", "name": "Card"}, null]})"));
        QCOMPARE(c.tenantName, "Dukkan");
        QCOMPARE(c.currencySymbol, "SAR");
        QCOMPARE(c.taxName, "VAT");
        QCOMPARE(c.decimalSeparator, ",");
        // An empty thousands separator is kept instead of being replaced by the default comma.
        QCOMPARE(c.thousandsSeparator, "");
        QCOMPARE(c.decimalPlaces, 2);
        QVERIFY(c.taxEnabled);
        // tax_rate "15.00" trims to "15" in plain text.
        QCOMPARE(c.taxRate.plain(), "15");
        QVERIFY(c.supportsSplitPayment);
        QVERIFY(c.allowManualDiscount);
        QCOMPARE(c.maxDiscountPercent.plain(), "20");
        // Of the four payment entries only two remain, and the second is the object given with
        // value and name, so neither the bare text "card" nor the null becomes an entry of its
        // own.
        QCOMPARE(c.paymentMethods.size(), 2);
        QCOMPARE(c.paymentMethods[1].code, "card");
        QCOMPARE(c.paymentMethods[1].label, "Card");

        // moneyFormat carries the decimal places over; formatMoney then pads 1234.5 to two places,
        // uses the comma as the decimal separator, adds no grouping because the thousands
        // separator is empty, and puts the currency after a space.
        const MoneyFormat format = c.moneyFormat();
        QCOMPARE(format.decimalPlaces, 2);
        QCOMPARE(formatMoney(*Decimal::parse("1234.5"), format), "1234,50 SAR");
        // A rate of null still disables tax; a rate without the flag too.
        QVERIFY(!PosConfig::fromJson(js(R"({"enable_tax": true, "tax_rate": null})")).taxEnabled);
        QVERIFY(!PosConfig::fromJson(js(R"({"enable_tax": "1", "tax_rate": 15})")).taxEnabled);
        // A decimal_places value beyond the int range is clamped to the int maximum instead of
        // wrapping.
        QCOMPARE(PosConfig::fromJson(js(R"({"decimal_places": 99999999999})")).moneyFormat().decimalPlaces,
                 std::numeric_limits<int>::max());
    }

    void paymentMethodEquality() {
        const PaymentMethod cash = PaymentMethod::fromJson(js(R"({"code": "cash", "label": "Cash"})"));
        // value and name stand in for code and label.
        const PaymentMethod other = PaymentMethod::fromJson(js(R"({"value": "cash", "name": "نقدي"})"));
        QCOMPARE(other.code, "cash");
        // Equality looks only at the code: the labels differ yet the methods are equal, while the
        // same label with another code is not.
        QVERIFY(cash == other);
        QVERIFY(!(cash == PaymentMethod{"card", "Cash"}));
        // A missing label falls back to the code.
        QCOMPARE(PaymentMethod::fromJson(js(R"({"code": "card"})")).label, "card");
    }

    void auth() {
        // Tokens may sit in a tokens object as access and refresh, or at the top level as
        // access_token and refresh_token; both shapes must give the same result.
        const AuthResponse nested = AuthResponse::fromJson(
            js(R"({"tokens": {"access": "A", "refresh": "R"}, "user": {"email": " ", "username": "sara"}})"));
        const AuthResponse flat = AuthResponse::fromJson(
            js(R"({"access_token": "A", "refresh_token": "R", "user": {"email": " ", "username": "sara"}})"));
        for (const AuthResponse& a : {nested, flat}) {
            QCOMPARE(a.access, "A");
            QCOMPARE(a.refresh, "R");
            QVERIFY(a.user);
            // A blank email is not used as the display name, so the username is.
            QCOMPARE(a.user->displayName, "sara");
        }
        // Tokens not an object: the answer itself holds them. A token missing from "tokens"
        // is still taken from the top level.
        const AuthResponse loose = AuthResponse::fromJson(
            js(R"({"tokens": "x", "access": "A2", "refresh_token": "R2", "user": "sara"})"));
        QCOMPARE(loose.access, "A2");
        QCOMPARE(loose.refresh, "R2");
        // A user that is not an object gives no user instead of an error.
        QVERIFY(!loose.user);
        // In this mixed form access comes from the tokens object and refresh from the top level.
        QCOMPARE(AuthResponse::fromJson(js(R"({"tokens": {"access": "A"}, "refresh_token": "R"})")).refresh,
                 "R");
    }

    void checkout() {
        // The amounts arrive as text, an integer and a float; 85.0 has the plain text "85".
        const CheckoutResponse r = CheckoutResponse::fromJson(js(R"({"success": true, "receipt_number": "R-1",
            "invoice_id": 77, "total_amount": "115.00", "paid_amount": 200, "change_amount": 85.0})"));
        QVERIFY(r.success);
        QCOMPARE(r.receiptNumber, "R-1");
        QCOMPARE(r.invoiceId, 77);
        QCOMPARE(r.totalAmount.fixed(2), "115.00");
        QCOMPARE(r.paidAmount.plain(), "200");
        QCOMPARE(r.changeAmount.plain(), "85");
        // success must be a JSON boolean; the text "yes" reads as false.
        QVERIFY(!CheckoutResponse::fromJson(js(R"({"success": "yes"})")).success);
    }

    void receipt() {
        // number falls back from a null receipt_number to invoice_number, an empty date_time gives
        // way to created_at, the blank sn is kept over serial, and a null items gives way to
        // lines, whose entry 5 is skipped because it is not an object.
        const Receipt r = Receipt::fromJson(js(R"({"receipt_number": null, "invoice_number": "INV-3",
            "date_time": "", "created_at": "2024-05-01", "sn": " ", "serial": "S", "vat_number": 300,
            "payment_method_name": "Cash", "items": null, "lines": [{"name": "Tea"}, 5, {"name": "Cake"}],
            "extra": {"kept": true}})"));
        QCOMPARE(r.number(), "INV-3");
        QCOMPARE(r.dateTime(), "2024-05-01");
        QCOMPARE(r.invoiceNumber(), "INV-3");
        QCOMPARE(r.serial(), " ");
        // A numeric vat_number is turned into text.
        QCOMPARE(r.taxNumber(), "300");
        QCOMPARE(r.paymentMethod(), "Cash");
        const QList<Json> items = r.items();
        QCOMPARE(items.size(), 2);
        QVERIFY(items[1]["name"] == Json("Cake"));
        // Receipt keeps the whole JSON, so keys with no accessor, such as extra, stay reachable.
        QVERIFY(r.json["extra"]["kept"] == Json(true));

        // When items holds text, lines does not stand in, so items() is empty; with no number
        // keys, number() is empty text.
        const Receipt empty = Receipt::fromJson(js(R"({"items": "none", "lines": [{"a": 1}]})"));
        QCOMPARE(empty.number(), "");
        QVERIFY(empty.items().isEmpty());
        // items may also be an object that wraps the list under results.
        QCOMPARE(Receipt::fromJson(js(R"({"items": {"results": [{"a": 1}]}})")).items().size(), 1);
    }

    void returns() {
        // ReturnInvoice reads its fields through accessors: text ids and quantities become
        // numbers, while total stays the text "115.50" as written.
        const ReturnInvoice invoice =
            ReturnInvoice::fromJson(js(R"({"invoice_id": "12", "invoice_number": "INV-12",
            "receipt_number": "R-12", "customer_name": "Sara", "invoice_date": "2024-05-01",
            "total_amount": "115.50", "currency_code": "SAR",
            "items": [{"invoice_item_id": 4, "product_name": "Tea", "sku": "T1", "unit_price": "11.55",
                       "quantity_sold": "10.000", "quantity_already_returned": 2, "quantity_returnable": "8"},
                      "skip", {"product_name": "Cake"}]})"));
        QCOMPARE(invoice.invoiceId(), 12);
        QCOMPARE(invoice.invoiceNumber(), "INV-12");
        QCOMPARE(invoice.receiptNumber(), "R-12");
        QCOMPARE(invoice.customerName(), "Sara");
        QCOMPARE(invoice.invoiceDate(), "2024-05-01");
        QCOMPARE(invoice.total(), "115.50");
        QCOMPARE(invoice.currency(), "SAR");
        const QList<ReturnLine> lines = invoice.items();
        // The text entry "skip" is dropped, leaving two lines.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].invoiceItemId(), 4);
        QCOMPARE(lines[0].name(), "Tea");
        QCOMPARE(lines[0].sku(), "T1");
        QCOMPARE(lines[0].unitPrice().plain(), "11.55");
        // quantity_sold "10.000" has the plain text "10".
        QCOMPARE(lines[0].sold().plain(), "10");
        QCOMPARE(lines[0].returned().plain(), "2");
        QCOMPARE(lines[0].returnable().plain(), "8");
        // A line with only a name has an empty sku and zero returnable.
        QCOMPARE(lines[1].sku(), "");
        QVERIFY(lines[1].returnable().isZero());

        const SalesReturn created = SalesReturn::fromJson(js(
            R"({"success": true, "return_number": "RET-1", "refund_amount": 23.1, "payment_method": "cash"})"));
        QCOMPARE(created.number(), "RET-1");
        // refundAmount is text; the float 23.1 prints as "23.1", and a missing amount gives empty
        // text rather than "0".
        QCOMPARE(created.refundAmount(), "23.1");
        QCOMPARE(created.method(), "cash");
        QCOMPARE(SalesReturn::fromJson(js("{}")).refundAmount(), "");
    }

    void saleStatus() {
        QCOMPARE(saleStatusName(SaleStatus::pending), "pending");
        QCOMPARE(saleStatusName(SaleStatus::synced), "synced");
        QCOMPARE(saleStatusName(SaleStatus::failed), "failed");
        // saleStatusText prefixes the enum name, while saleStatusName gives the bare name.
        QCOMPARE(saleStatusText(SaleStatus::failed), "SaleStatus.failed");
        // Only the exact lower-case bare name is accepted; other capitals and the prefixed form
        // give nullopt.
        QCOMPARE(saleStatusFromName(u"synced"), std::optional(SaleStatus::synced));
        QCOMPARE(saleStatusFromName(u"Synced"), std::nullopt);
        QCOMPARE(saleStatusFromName(u"SaleStatus.synced"), std::nullopt);
        // The declared order pending, synced, failed is part of what is checked.
        QVERIFY(SaleStatus::pending < SaleStatus::synced && SaleStatus::synced < SaleStatus::failed);
    }

    // Only a non-object where an object is required fails, and not with the data layer's error.
    void nonObjectsFail_data() {
        // Each row is valid JSON that is not an object: an array, text, null and a number.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("array") << QByteArray("[{\"id\": 1}]");
        QTest::newRow("text") << QByteArray("\"<html>\"");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("number") << QByteArray("1");
    }
    void nonObjectsFail() {
        QFETCH(QByteArray, json);
        const Json value = js(json.constData());
        // Each reader is wrapped in a lambda so one loop can call every fromJson on the same
        // value; Receipt appears twice, once given the value itself and once a fresh Json built
        // from it.
        const std::vector<std::function<void()>> readers = {
            [&] { Product::fromJson(value); },          [&] { ProductCategory::fromJson(value); },
            [&] { ProductVariant::fromJson(value); },   [&] { Customer::fromJson(value); },
            [&] { Warehouse::fromJson(value); },        [&] { PosSession::fromJson(value); },
            [&] { PosConfig::fromJson(value); },        [&] { PaymentMethod::fromJson(value); },
            [&] { AuthResponse::fromJson(value); },     [&] { User::fromJson(value); },
            [&] { CheckoutResponse::fromJson(value); }, [&] { Receipt::fromJson(value); },
            [&] { Receipt::fromJson(Json(value)); },    [&] { ReturnInvoice::fromJson(value); },
            [&] { ReturnLine::fromJson(value); },       [&] { SalesReturn::fromJson(value); },
        };
        // Only JsonShapeError counts as a pass; any other exception leaves the loop and fails the
        // slot, and the index in the message names the reader that did not throw.
        for (std::size_t i = 0; i < readers.size(); ++i) {
            bool threw = false;
            try {
                readers[i]();
            } catch (const JsonShapeError&) {
                threw = true;
            }
            QVERIFY2(threw, qPrintable(QString("reader %1").arg(i)));
        }
    }

    // Oddly typed values inside an object never fail.
    void oddValuesNeverFail() {
        // A single object with a wrong type under almost every key that the readers look at.
        const Json odd = js(R"({"id": [1], "name": {"x": 1}, "price": true, "stock": [], "category": [],
            "warehouse": [3], "tokens": [], "user": 5, "parent": [], "payment_methods": {"results": [1]},
            "items": {"a": 1}, "status": 1.5, "opening_balance": {}, "tax_rate": false})");
        const Product p = Product::fromJson(odd);
        QCOMPARE(p.id, 0);
        // An object where text is expected is turned into its compact JSON text.
        QCOMPARE(p.name, R"({"x":1})");
        QVERIFY(p.price.isZero());
        QCOMPARE(p.category, "[]");
        const PosSession s = PosSession::fromJson(odd);
        // A float status becomes the text "1.5"; an array under warehouse gives id 0 and its JSON
        // text as the name.
        QCOMPARE(s.status, "1.5");
        QCOMPARE(s.warehouseId, 0);
        QCOMPARE(s.warehouseName, "[3]");
        QVERIFY(PosConfig::fromJson(odd).paymentMethods.isEmpty());
        QVERIFY(PosConfig::fromJson(odd).taxEnabled == false);
        // An array parent counts as a parent with id 0, the same as unreadable text.
        QCOMPARE(ProductCategory::fromJson(odd).parentId, std::optional<qint64>(0));
        // An items object without results gives no items.
        QVERIFY(Receipt::fromJson(odd).items().isEmpty());
        QVERIFY(ReturnInvoice::fromJson(odd).items().isEmpty());
        QVERIFY(!AuthResponse::fromJson(odd).user);
    }
};

// QTEST_GUILESS_MAIN builds a main that runs these slots without a GUI application; the moc
// include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestModels)
#include "test_models.moc"
