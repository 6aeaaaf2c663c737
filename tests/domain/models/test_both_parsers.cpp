// The records read the same whichever parser read the bytes: nlohmann (Json, TreeValue)
// or simdjson (DomValue, and the parts of readJsonText), and readJsonText takes exactly the
// texts that parseJson takes.

#include "record_text.h"

#include "domain/json/json_text.h"
#include "domain/models/models.h"

#include <QStringList>
#include <QTest>

using namespace talvora;
using talvora::test::describe;

namespace {

// A record read from a value, or the error that reading it raised.
template <typename Record, typename V> QString readAs(const V& value) {
    // A refusal becomes a text that can be compared like any reading, so both parsers must refuse
    // the same way; any other exception still fails the test.
    try {
        return describe(Record::fromJson(value));
    } catch (const JsonShapeError& e) {
        return u"JsonShapeError: "_qs + QString::fromUtf8(e.what());
    }
}

// The value parameter is auto, so the same dispatch serves Json, DomValue and whatever value
// readJsonText passes to its callback.
QString readRecord(const QString& record, const auto& value) {
    if (record == u"Product")
        return readAs<Product>(value);
    if (record == u"ProductCategory")
        return readAs<ProductCategory>(value);
    if (record == u"ProductVariant")
        return readAs<ProductVariant>(value);
    if (record == u"Customer")
        return readAs<Customer>(value);
    if (record == u"Warehouse")
        return readAs<Warehouse>(value);
    if (record == u"PosSession")
        return readAs<PosSession>(value);
    if (record == u"PosConfig")
        return readAs<PosConfig>(value);
    if (record == u"AuthResponse")
        return readAs<AuthResponse>(value);
    if (record == u"CheckoutResponse")
        return readAs<CheckoutResponse>(value);
    // A row naming no known record stops the run, so a typo cannot pass as an empty reading.
    qFatal("no such record in the test: %s", qPrintable(record));
}

} // namespace

class TestBothParsers : public QObject {
    Q_OBJECT
private slots:
    // Each row is read by nlohmann and by simdjson; the records must be equal field by field.
    void sameRecords_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // the nlohmann reading, to see that the row tests something
        // The category_name " Hot " comes back trimmed, and the price texts keep their two places
        // in both readings.
        QTest::newRow("product as the demo server writes it")
            << u"Product"_qs
            << QByteArray("{\"id\":7,\"name\":\"\xd8\xb4\xd8\xa7\xd9\x8a\",\"barcode\":\"6281000000071\","
                          "\"sku\":\"TEA-7\",\"category\":3,\"category_name\":\" Hot \",\"image_url\":\"\","
                          "\"price\":\"12.50\",\"pos_price\":\"11.25\",\"has_discount\":true,"
                          "\"original_price\":\"12.50\",\"discount_percent\":\"10.00\",\"promotion_id\":2,"
                          "\"warehouse_stock\":\"4.500\",\"total_stock\":\"9\",\"is_out_of_stock\":false,"
                          "\"has_variants\":false,\"variants_count\":0}")
            << u"7|شاي|6281000000071|Hot||11.25/2|4.5/3|0|0|12.5/2|1|10.00|2"_qs;
        // Numbers given as texts, including a negative stock, must be read as numbers by both
        // parsers.
        QTest::newRow("numbers as text")
            << u"Product"_qs
            << QByteArray(
                   R"({"id":"15","price":"12.50","stock":"-3","variants_count":"2","promotion_id":"7"})")
            << u"15|||||12.5/2|-3/0|1|1|none|0||7"_qs;
        // A null key counts as absent, so id null falls through to product_id 4.
        QTest::newRow("nulls fall through to the next key")
            << u"Product"_qs
            << QByteArray(R"({"id":null,"product_id":4,"pos_price":null,"price":9,"warehouse_stock":null,)"
                          R"("stock":"2","is_out_of_stock":null,"original_price":null,"promotion_id":null})")
            << u"4|||||9/0|2/0|0|0|none|0||none"_qs;
        // The float 15.0 is no integer id and reads as 0; a float where text is wanted is written
        // in its shortest form, as 1e21 becomes "1e+21".
        QTest::newRow("floats")
            << u"Product"_qs
            << QByteArray(
                   R"({"id":15.0,"name":2.5,"price":15.0,"stock":0.1,"has_variants":1.0,)"
                   R"("variants_count":2.0,"original_price":12.50,"discount_percent":10.0,"barcode":1e21,)"
                   R"("image":1e-7,"has_discount":1.5})")
            << u"0|2.5|1e+21||1e-7|15/1|0.1/1|1|0|12.5/1|0|10.0|none"_qs;
        // 18446744073709551615 does not fit in a signed 64-bit id and reads as 0, while the same
        // number as a price and 9223372036854775807 as a name are kept whole.
        QTest::newRow("big integers within 64 bits")
            << u"Product"_qs
            << QByteArray(
                   R"({"id":18446744073709551615,"price":18446744073709551615,)"
                   R"("stock":-9223372036854775808,"promotion_id":9223372036854775808,"name":9223372036854775807})")
            << u"0|9223372036854775807||||18446744073709551615/0|-9223372036854775808/0|0|1|none|0||0"_qs;
        // A blank category name is skipped for the next key, whose object gives its title trimmed.
        QTest::newRow("category objects and odd category values")
            << u"Product"_qs
            << QByteArray(R"({"category":{"id":3,"name":"  "},"category_name":{"title":" Tea "}})")
            << u"0|||Tea||0/0|0/0|0|1|none|0||none"_qs;
        // An array category is written as compact JSON, with 1.50 shortened to 1.5.
        QTest::newRow("category as an array is its JSON text")
            << u"Product"_qs << QByteArray(R"({"category":7,"category_name":[" a ",1.50,{"k":null}]})")
            << u"0|||[\" a \",1.5,{\"k\":null}]||0/0|0/0|0|1|none|0||none"_qs;
        QTest::newRow("category as a flag") << u"Product"_qs << QByteArray(R"({"category":true})")
                                            << u"0|||true||0/0|0/0|0|1|none|0||none"_qs;
        QTest::newRow("money texts keep their scale")
            << u"ProductVariant"_qs << QByteArray(R"({"id":1,"price":"12.50","stock":"-0.50"})")
            << u"1||12.5/2|-0.5/2|1"_qs;
        // "1,000" and " 1" are not money texts and read as zero.
        QTest::newRow("money texts that are no number")
            << u"ProductVariant"_qs << QByteArray(R"({"price":"1,000","stock":" 1","unit_price":"5"})")
            << u"0||0/0|0/0|1"_qs;
        // The text "1e3" reads as 1000 with a negative scale; the float 1E2 reads as 100.
        QTest::newRow("money exponents")
            << u"ProductVariant"_qs << QByteArray(R"({"price":"1e3","stock":1E2,"is_out_of_stock":"true"})")
            << u"0||1000/-3|100/1|1"_qs;
        // Both parsers must read -0 and -0.0 alike.
        QTest::newRow("negative zero")
            << u"ProductVariant"_qs << QByteArray(R"({"id":-0,"price":-0.0,"stock":-0})")
            << u"0||0/1|0/0|1"_qs;
        // With keys given twice, the last value is the one read, and a last value of null counts
        // as absent even though an earlier value was given.
        QTest::newRow("a product with keys given twice")
            << u"Product"_qs
            << QByteArray(R"({"id":1,"name":"a","price":"1","name":"b","price":null,"stock":2})")
            << u"1|b||||0/0|2/0|0|0|none|0||none"_qs;
        QTest::newRow("a key given twice reads its last value")
            << u"Customer"_qs << QByteArray(R"({"id":1,"name":"a","id":2,"name":null})") << u"2|||"_qs;
        QTest::newRow("escapes and characters beyond the BMP")
            << u"Customer"_qs
            << QByteArray(
                   "{\"id\":\"1\",\"name\":\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\",\"email\":\"a\\u0000b\"}")
            << QString(u"1|é😀\"\\/||a"_qs + QChar(0) + u"b"_qs);
        QTest::newRow("category with a parent object")
            << u"ProductCategory"_qs << QByteArray(R"({"id":3,"name":" Tea ","parent":{"id":"2"}})")
            << u"3|Tea|2"_qs;
        // A parent id given as the float 2.0 is no integer and reads as 0.
        QTest::newRow("category with a parent id as a float")
            << u"ProductCategory"_qs << QByteArray(R"({"id":3,"parent":2.0})") << u"3||0"_qs;
        // A null name is replaced with a name built from the id.
        QTest::newRow("warehouse without a name")
            << u"Warehouse"_qs << QByteArray(R"({"id":5,"name":null})") << u"5|Warehouse 5"_qs;
        QTest::newRow("session with a warehouse object")
            << u"PosSession"_qs
            << QByteArray(
                   R"({"id":9,"warehouse":{"id":3,"name":"Main"},"status":"OPEN","opening_balance":100.50})")
            << u"9|3|9|OPEN|Main||100.5/1"_qs;
        QTest::newRow("session with a bare warehouse id")
            << u"PosSession"_qs << QByteArray(R"({"id":9,"warehouse":"3","session_number":"S-1"})")
            << u"9|3|S-1||3||0/0"_qs;
        // Three payment-method entries, one an object with code and label, one a bare text and one
        // an object with value, give two entries in the expected reading.
        QTest::newRow("configuration")
            << u"PosConfig"_qs
            << QByteArray(
                   R"({"currency_code":"SAR","decimal_places":"2","enable_tax":true,"tax_rate":"15.00",)"
                   R"("payment_methods":[{"code":"cash","label":"Cash"},"card",{"value":"card"}]})")
            << u"|SAR|SAR|Tax|.|,|2|1|0|0|0/0|15/2|cash=Cash,card="_qs;
        // The refresh token nested as null falls back to the top-level refresh_token, and the
        // blank email is passed over for the username.
        QTest::newRow("sign-in answer with nested tokens")
            << u"AuthResponse"_qs
            << QByteArray(R"({"tokens":{"access":"a","refresh":null},"refresh_token":"r",)"
                          R"("user":{"email":"  ","username":"cashier"}})")
            << u"a|r|cashier"_qs;
        // success given as the text "true" reads as true.
        QTest::newRow("checkout answer")
            << u"CheckoutResponse"_qs
            << QByteArray(R"({"success":"true","receipt_number":12,"invoice_id":"4","total_amount":"10.50",)"
                          R"("paid_amount":20,"change_amount":9.5})")
            << u"1|12|4|10.5/2|20/0|9.5/1"_qs;
        // A root that is no object makes fromJson raise JsonShapeError, and both parsers must give
        // the same message.
        QTest::newRow("not an object") << u"Product"_qs << QByteArray(R"([{"id":1}])")
                                       << u"JsonShapeError: expected a JSON object, got array"_qs;
    }
    void sameRecords() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);

        const std::optional<Json> tree = parseJson(json);
        QVERIFY(tree);
        // nlohmann reads first; its reading must match the table and is then the reference for
        // simdjson.
        const QString byNlohmann = readRecord(record, *tree);
        QCOMPARE(byNlohmann, expected);

        simdjson::dom::parser parser;
        simdjson::dom::element root;
        QCOMPARE(parser.parse(json.constData(), std::size_t(json.size())).get(root), simdjson::SUCCESS);
        // DomValue wraps the simdjson element, so the same record readers run over simdjson's
        // tree.
        QCOMPARE(readRecord(record, DomValue(root)), byNlohmann);

        // readJsonText reads it with simdjson, in place or from a copy alike.
        QByteArray padded = json;
        // padded holds the same bytes as json but with kJsonPadding bytes of spare capacity, so
        // the loop calls readJsonText once with each kind of buffer.
        padded.reserve(json.size() + kJsonPadding);
        for (const QByteArray& text : {json, padded}) {
            bool bySimdjson = false;
            const auto read = readJsonText(text, [&](const auto& value) {
                // TreeValue is the type readJsonText passes when it falls back to nlohmann, so any
                // other type means that simdjson read the text.
                bySimdjson = !std::is_same_v<std::decay_t<decltype(value)>, TreeValue>;
                return readRecord(record, value);
            });
            // Every row is valid JSON that simdjson reads, so both runs must take the simdjson
            // path and give nlohmann's reading.
            QCOMPARE(read.kind, JsonTextKind::json);
            QVERIFY(bySimdjson);
            QCOMPARE(*read.result, byNlohmann);
        }
    }

    // readJsonText accepts exactly what parseJson accepts; what simdjson refuses and
    // nlohmann reads is read by nlohmann, to the same values.
    void sameTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bySimdjson");
        QTest::addColumn<QString>("product"); // when the text is JSON
        const int json = int(JsonTextKind::json);
        const int notJson = int(JsonTextKind::notJson);
        const int tooDeep = int(JsonTextKind::tooDeep);
        // simdjson does not read this integer, so the nlohmann fallback reads it; it holds the
        // price as a double, and the digits past the seventeenth become zeros.
        QTest::newRow("integer beyond 64 bits")
            << QByteArray(R"({"id":1,"price":123456789012345678901234567890})") << json << false
            << u"1|||||123456789012345680000000000000/-13|0/0|0|1|none|0||none"_qs;
        QTest::newRow("negative integer beyond 64 bits")
            << QByteArray(R"({"id":-9223372036854775809})") << json << false
            << u"0|||||0/0|0/0|0|1|none|0||none"_qs;
        // A leading byte-order mark is read only by the nlohmann fallback.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"id\":2}") << json << false << u"2|||||0/0|0/0|0|1|none|0||none"_qs;
        // The outer object plus 511 arrays make 512 levels, which simdjson still reads; one more
        // array makes 513 and the text is tooDeep.
        QTest::newRow("512 levels") << QByteArray(R"({"id":3,"x":)") + QByteArray(511, '[') +
                                           QByteArray(511, ']') + "}"
                                    << json << true << u"3|||||0/0|0/0|0|1|none|0||none"_qs;
        QTest::newRow("513 levels") << QByteArray(R"({"id":3,"x":)") + QByteArray(512, '[') +
                                           QByteArray(512, ']') + "}"
                                    << tooDeep << false << QString();
        // Six hundred unclosed brackets are reported as tooDeep rather than notJson.
        QTest::newRow("deep and broken") << QByteArray(600, '[') << tooDeep << false << QString();
        QTest::newRow("number out of range")
            << QByteArray(R"({"id":1e400})") << notJson << false << QString();
        QTest::newRow("lone surrogate")
            << QByteArray(R"({"name":"\ud800"})") << notJson << false << QString();
        QTest::newRow("invalid UTF-8") << QByteArray("{\"name\":\"\xff\"}") << notJson << false << QString();
        QTest::newRow("control character in a text")
            << QByteArray("{\"name\":\"a\x01\"}") << notJson << false << QString();
        QTest::newRow("trailing bytes") << QByteArray(R"({"id":1}x)") << notJson << false << QString();
        QTest::newRow("trailing comma") << QByteArray(R"({"id":1,})") << notJson << false << QString();
        QTest::newRow("a web page") << QByteArray("<html></html>") << notJson << false << QString();
        QTest::newRow("empty") << QByteArray() << notJson << false << QString();
        // The whole text is checked even where no reader looks, so the out-of-range number in the
        // customer list makes it notJson.
        QTest::newRow("a broken element in a list no reader reads")
            << QByteArray(R"({"id":5,"customers":[{"id":1},{"id":1e400}]})") << notJson << false << QString();
        QTest::newRow("a list whose elements are read")
            << QByteArray(R"({"id":6,"customers":[{"id":1},2,[3],"x",null]})") << json << true
            << u"6|||||0/0|0/0|0|1|none|0||none"_qs;
        // The integer beyond 64 bits in an unread list still sends the whole text to the nlohmann
        // fallback.
        QTest::newRow("an integer beyond 64 bits in a list")
            << QByteArray(R"({"id":7,"customers":[{"id":1},{"id":123456789012345678901234567890}]})") << json
            << false << u"7|||||0/0|0/0|0|1|none|0||none"_qs;
        // The object, the list and 510 more arrays make 512 levels.
        QTest::newRow("512 levels in a list")
            << QByteArray(R"({"id":8,"x":[)") + QByteArray(510, '[') + QByteArray(510, ']') + "]}" << json
            << true << u"8|||||0/0|0/0|0|1|none|0||none"_qs;
        QTest::newRow("513 levels in a list")
            << QByteArray(R"({"id":8,"x":[)") + QByteArray(511, '[') + QByteArray(511, ']') + "]}" << tooDeep
            << false << QString();
        QTest::newRow("something after the root")
            << QByteArray(R"({"id":1} {"id":2})") << notJson << false << QString();
        QTest::newRow("a missing comma in a list")
            << QByteArray(R"({"x":[{"id":1} {"id":2}]})") << notJson << false << QString();
        // The last id, the text "9", is the one read.
        QTest::newRow("a key given twice at the top") << QByteArray(R"({"id":1,"x":[],"id":"9","x":{"a":1}})")
                                                      << json << true << u"9|||||0/0|0/0|0|1|none|0||none"_qs;
        QTest::newRow("blanks around")
            << QByteArray(" \n{\"id\":4}\t ") << json << true << u"4|||||0/0|0/0|0|1|none|0||none"_qs;
    }
    void sameTexts() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(bool, bySimdjson);
        QFETCH(QString, product);

        bool readBySimdjson = false;
        const auto read = readJsonText(text, [&](const auto& value) {
            readBySimdjson = !std::is_same_v<std::decay_t<decltype(value)>, TreeValue>;
            return readAs<Product>(value);
        });
        QCOMPARE(int(read.kind), kind);
        const std::optional<Json> tree = parseJson(text);
        // parseJson must accept a text exactly when readJsonText calls it JSON.
        QCOMPARE(tree.has_value(), kind == int(JsonTextKind::json));
        if (!tree) {
            // A text that is not JSON, or is too deep, never reaches the callback, so there is no
            // result.
            QVERIFY(!read.result);
            return;
        }
        QCOMPARE(readBySimdjson, bySimdjson);
        QCOMPARE(*read.result, product);
        // The fallback, when it is taken, must read the product as the plain tree does.
        QCOMPARE(readAs<Product>(*tree), product);
    }

    // Lists read element by element give the records that the tree gives, in order.
    void sameLists_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        // Elements that are not objects, including the nested list, are skipped, so five elements
        // give two products.
        QTest::newRow("a bare list")
            << QByteArray(
                   R"([{"id":1,"price":"2.50"},"skipped",{"id":2,"category":{"name":"Tea"}},null,[{"id":3}]])")
            << 2;
        QTest::newRow("results")
            << QByteArray(R"({"count":2,"results":[{"id":1},{"id":"2","stock":1.5}],"next":null})") << 2;
        // Only the last results list is read, giving two products.
        QTest::newRow("results given twice")
            << QByteArray(R"({"results":[{"id":1}],"results":[{"id":2},{"id":3}]})") << 2;
        // A results value that is no list gives no products, as do an empty list and a text.
        QTest::newRow("results that is no list") << QByteArray(R"({"results":{"id":1}})") << 0;
        QTest::newRow("an empty list") << QByteArray("[]") << 0;
        QTest::newRow("a text") << QByteArray("\"[{}]\"") << 0;
    }
    void sameLists() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        const auto read = readJsonText(text, [](const auto& root) {
            return talvora::test::describeAll(json_read::readList<Product>(root));
        });
        QCOMPARE(read.kind, JsonTextKind::json);
        QCOMPARE(read.result->size(), count);
        // The element-by-element reading must match readList over the nlohmann tree, in number and
        // in order.
        QCOMPARE(*read.result, talvora::test::describeAll(json_read::readList<Product>(*parseJson(text))));
    }
};

QTEST_GUILESS_MAIN(TestBothParsers)
#include "test_both_parsers.moc"
