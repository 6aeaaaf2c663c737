/*
 * Pins down, rule by rule, how the json_read helpers turn loosely typed server values into
 * integers, texts, money, flags, lists, stock and categories. Each reader is fed one JSON value
 * parsed from a table row, where an empty row stands for a missing key, and must return a fixed
 * fallback rather than fail on anything it cannot read. shortestNumberText is checked both against
 * fixed cases and against random doubles, which must read back bit for bit and be accepted exactly
 * by Decimal::parse. Only asJson throws, and only when it is given something that is no object.
 */
#include "domain/models/json_readers.h"

#include <QTest>

#include <bit>
#include <charconv>
#include <random>

using namespace talvora;
using namespace talvora::json_read;

namespace {

// A row whose JSON does not parse stops the run, so a broken table cannot pass as a missing value.
Json js(const QString& text) {
    auto value = parseJson(text.toUtf8());
    if (!value)
        qFatal("test JSON does not parse: %s", qPrintable(text));
    return *value;
}

// A missing value is the empty text in the tables below.
Json valueOrMissing(const QString& text) {
    // An empty row gives a default-constructed Json, which is null, so the missing rows should
    // read as the null rows do.
    return text.isEmpty() ? Json() : js(text);
}

} // namespace

class TestJsonReaders : public QObject {
    Q_OBJECT
private slots:
    void intOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected");
        // Only integers and strict decimal texts with an optional sign are read; any other shape
        // gives 0.
        QTest::newRow("integer") << "15" << qint64(15);
        QTest::newRow("negative integer") << "-7" << qint64(-7);
        QTest::newRow("text") << R"("15")" << qint64(15);
        QTest::newRow("signed texts") << R"("-15")" << qint64(-15);
        QTest::newRow("plus text") << R"("+15")" << qint64(15);
        // A float is refused even when it is whole, so 15.0 gives 0 and not 15.
        QTest::newRow("whole float") << "15.0" << qint64(0);
        QTest::newRow("fraction") << "2.5" << qint64(0);
        QTest::newRow("float exponent") << "1e3" << qint64(0);
        QTest::newRow("text with letter") << R"("15a")" << qint64(0);
        QTest::newRow("text with fraction") << R"("15.0")" << qint64(0);
        QTest::newRow("text with blank") << R"(" 15")" << qint64(0);
        QTest::newRow("hex text") << R"("0x10")" << qint64(0);
        QTest::newRow("sign alone") << R"("-")" << qint64(0);
        QTest::newRow("empty text") << R"("")" << qint64(0);
        QTest::newRow("arabic digits") << u"\"١٥\""_qs << qint64(0);
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("missing") << "" << qint64(0);
        QTest::newRow("true") << "true" << qint64(0);
        QTest::newRow("array") << "[1]" << qint64(0);
        QTest::newRow("int64 max text") << R"("9223372036854775807")" << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min text") << R"("-9223372036854775808")" << std::numeric_limits<qint64>::min();
        QTest::newRow("int64 min") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        // Texts and numbers one past the int64 maximum give 0 rather than wrapping round.
        QTest::newRow("text beyond int64") << R"("9223372036854775808")" << qint64(0);
        QTest::newRow("unsigned beyond int64") << "9223372036854775808" << qint64(0);
        // An unsigned JSON integer is still read when it fits in qint64.
        QTest::newRow("unsigned int64 max") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    }
    void intOf() {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        QCOMPARE(json_read::intOf(valueOrMissing(json)), expected);
    }

    void textOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing gives fallback") << ""
                                                << "fallback";
        QTest::newRow("null gives fallback") << "null"
                                             << "fallback";
        QTest::newRow("text, blanks kept") << R"(" a b ")"
                                           << " a b ";
        QTest::newRow("empty text is no fallback") << R"("")"
                                                   << "";
        QTest::newRow("arabic") << u"\"نقدي\""_qs << u"نقدي"_qs;
        QTest::newRow("integer") << "12"
                                 << "12";
        QTest::newRow("negative integer") << "-12"
                                          << "-12";
        QTest::newRow("unsigned") << "18446744073709551615"
                                  << "18446744073709551615";
        QTest::newRow("float") << "12.5"
                               << "12.5";
        QTest::newRow("float keeps shortest") << "0.1"
                                              << "0.1";
        QTest::newRow("whole float") << "10.0"
                                     << "10.0";
        // A float is written in its shortest form, so the float 12.50 reads back as "12.5" and its
        // trailing zero is lost.
        QTest::newRow("float text") << "12.50"
                                    << "12.5";
        QTest::newRow("true") << "true"
                              << "true";
        QTest::newRow("false") << "false"
                               << "false";
        // Objects are dumped as compact JSON, with the keys kept in the order the server gave.
        QTest::newRow("object as JSON") << R"({"b": 1, "a": [true]})"
                                        << R"({"b":1,"a":[true]})";
    }
    void textOf() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(json_read::textOf(valueOrMissing(json), "fallback"), expected);
    }

    // Whole values keep ".0", and exponents start at 1e21 and below 1e-6, so 1e20 is written out
    // plainly but 1e21 is not.
    void shortestNumberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("12.5") << 12.5 << "12.5";
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("whole") << 10.0 << "10.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("negative") << -1234.5678 << "-1234.5678";
        QTest::newRow("large, plain") << 1e20 << "100000000000000000000.0";
        QTest::newRow("large, exponent") << 1e21 << "1e+21";
        QTest::newRow("large, digits") << 1.2345e25 << "1.2345e+25";
        QTest::newRow("small, plain") << 0.000001 << "0.000001";
        QTest::newRow("small, exponent") << 1e-7 << "1e-7";
        QTest::newRow("small, digits") << -2.5e-10 << "-2.5e-10";
        QTest::newRow("max") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
        QTest::newRow("denormal") << std::numeric_limits<double>::denorm_min() << "5e-324";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NaN";
        QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
    }
    void shortestNumberText() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(talvora::shortestNumberText(value), expected);
    }

    // Every finite double reads back bit for bit, and no shorter digits would do.
    void shortestNumberTextRoundTrips() {
        // A fixed seed makes any failure repeat; random bit patterns taken as doubles reach every
        // exponent, denormals included.
        std::mt19937_64 random(20240611);
        for (int i = 0; i < 200000; ++i) {
            const double value = std::bit_cast<double>(random());
            if (!std::isfinite(value))
                continue;
            const std::string text = shortestNumberTextStd(value);
            double back = 0;
            std::from_chars(text.data(), text.data() + text.size(), back);
            // The check compares bits, not values, so a text that read -0.0 back as 0.0 would
            // fail.
            QVERIFY2(std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value), text.c_str());
            // The money reader takes every such text, exactly.
            const auto money = Decimal::parse(text);
            QVERIFY2(money && std::bit_cast<std::uint64_t>(money->toDouble()) ==
                                  std::bit_cast<std::uint64_t>(value),
                     text.c_str());
        }
    }

    void moneyOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("scale");
        // The scale is the number of places given, so "12.50" is 12.5 at scale 2.
        QTest::newRow("text keeps places") << R"("12.50")"
                                           << "12.5" << 2;
        QTest::newRow("integer") << "9"
                                 << "9" << 0;
        QTest::newRow("float") << "12.5"
                               << "12.5" << 1;
        // A float is taken from its shortest text, so 0.1 is exactly one tenth and not the binary
        // value of the double.
        QTest::newRow("float tenth is exact") << "0.1"
                                              << "0.1" << 1;
        // The float 10.0 keeps scale 1 from its ".0", although its plain text is "10".
        QTest::newRow("whole float") << "10.0"
                                     << "10" << 1;
        QTest::newRow("small float") << "1e-7"
                                     << "0.0000001" << 7;
        // An exponent text keeps its exponent as a negative scale: "1e3" is 1000 at scale -3.
        QTest::newRow("exponent text") << R"("1e3")"
                                       << "1000" << -3;
        QTest::newRow("negative text") << R"("-0.50")"
                                       << "-0.5" << 2;
        QTest::newRow("big integer text") << R"("123456789012345678901234567890")"
                                          << "123456789012345678901234567890" << 0;
        QTest::newRow("unsigned") << "18446744073709551615"
                                  << "18446744073709551615" << 0;
        // Any value that is no number, or a text with a blank or a group separator, gives zero at
        // scale 0.
        QTest::newRow("missing") << ""
                                 << "0" << 0;
        QTest::newRow("null") << "null"
                              << "0" << 0;
        QTest::newRow("not a number") << R"("abc")"
                                      << "0" << 0;
        QTest::newRow("blank") << R"(" 1")"
                               << "0" << 0;
        QTest::newRow("group separator") << R"("1,000")"
                                         << "0" << 0;
        QTest::newRow("true") << "true"
                              << "0" << 0;
        QTest::newRow("object") << R"({"amount": 1})"
                                << "0" << 0;
    }
    void moneyOf() {
        QFETCH(QString, json);
        QFETCH(QString, plain);
        QFETCH(int, scale);
        const Decimal money = json_read::moneyOf(valueOrMissing(json));
        QCOMPARE(money.plain(), plain);
        QCOMPARE(money.scale(), scale);
    }

    void boolOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        // Only true, the number 1 (1.0 too) and the exact text "true" count as true.
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("one as float") << "1.0" << true;
        QTest::newRow("text true") << R"("true")" << true;
        QTest::newRow("text 1") << R"("1")" << false;
        QTest::newRow("text True") << R"("True")" << false;
        QTest::newRow("text yes") << R"("yes")" << false;
        QTest::newRow("two") << "2" << false;
        QTest::newRow("minus one") << "-1" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("missing") << "" << false;
        QTest::newRow("array") << "[true]" << false;
    }
    void boolOf() {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        QCOMPARE(json_read::boolOf(valueOrMissing(json)), expected);
    }

    void given() {
        const Json object = js(R"({"a": null, "b": 0, "c": "x"})");
        // given returns the first key whose value is not null, so 0 counts as given; when no key
        // is given, or the value is no object, the result is null.
        QVERIFY(json_read::given(object, {"a", "b", "c"}) == Json(0));
        QVERIFY(json_read::given(object, {"missing", "c"}) == Json("x"));
        QVERIFY(json_read::given(object, {"a", "missing"}).is_null());
        QVERIFY(json_read::given(js("[1, 2]"), {"a"}).is_null());
        // has sees a key even when its value is null.
        QVERIFY(has(object, "a"));
        QVERIFY(!has(object, "z"));
    }

    void asList_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // Only a bare array or an array under results is a list; any other shape gives an empty
        // list.
        QTest::newRow("bare array") << R"([{"id": 1}, 2])"
                                    << R"([{"id":1},2])";
        QTest::newRow("paginated") << R"({"count": 2, "next": null, "results": [{"id": 1}, 2]})"
                                   << R"([{"id":1},2])";
        QTest::newRow("results null") << R"({"results": null})"
                                      << "[]";
        QTest::newRow("results object") << R"({"results": {"id": 1}})"
                                        << "[]";
        QTest::newRow("object without results") << R"({"items": [1]})"
                                                << "[]";
        QTest::newRow("text") << R"("[1]")"
                              << "[]";
        QTest::newRow("null") << "null"
                              << "[]";
    }
    void asList() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const Json value = js(json);
        QCOMPARE(dumpJson(json_read::asList(value)), expected.toUtf8());
        // The rvalue overload, called on a temporary, must give the same list.
        QCOMPARE(dumpJson(json_read::asList(Json(value))), expected.toUtf8());
    }

    void asJson() {
        const Json object = js(R"({"z": 1, "a": {"b": [1]}})");
        // The copy does not share the source, so changing it leaves the source's "z" at 1.
        Json copy = json_read::asJson(object);
        QVERIFY(copy == object);
        copy["z"] = 2;
        QVERIFY(object["z"] == Json(1));
        // Key order is the server's.
        QCOMPARE(dumpJson(json_read::asJson(Json(object))), QByteArray(R"({"z":1,"a":{"b":[1]}})"));

        // Each value that is no object, a text holding "{}" included, must throw JsonShapeError
        // with a message that mentions an object.
        for (const char* notObject : {"[1]", "\"{}\"", "null", "12", "true"}) {
            bool threw = false;
            try {
                json_read::asJson(js(notObject));
            } catch (const JsonShapeError& error) {
                threw = true;
                QVERIFY(QByteArray(error.what()).contains("object"));
            }
            QVERIFY2(threw, notObject);
        }
    }

    void stockOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<bool>("outOfStock");
        // The reader tries its keys in its own order, not the object's: warehouse_stock is taken
        // although quantity is written first.
        QTest::newRow("first key wins") << R"({"quantity": 1, "warehouse_stock": "4.50", "stock": 9})"
                                        << "4.5" << false;
        QTest::newRow("null skipped") << R"({"warehouse_stock": null, "stock_level": 3})"
                                      << "3" << false;
        QTest::newRow("last key") << R"({"quantity": "2"})"
                                  << "2" << false;
        QTest::newRow("none") << R"({"name": "x"})"
                              << "0" << true;
        // A stock that is no number reads as 0, and without a flag a stock of 0 or less is out of
        // stock.
        QTest::newRow("not a number") << R"({"stock": "abc"})"
                                      << "0" << true;
        QTest::newRow("negative") << R"({"stock": -1})"
                                  << "-1" << true;
        // Once is_out_of_stock is present, even as null or as "1", boolOf of it decides and the
        // stock is ignored.
        QTest::newRow("flag false wins") << R"({"stock": 0, "is_out_of_stock": false})"
                                         << "0" << false;
        QTest::newRow("flag true wins") << R"({"stock": 10, "is_out_of_stock": true})"
                                        << "10" << true;
        QTest::newRow("flag null is false") << R"({"stock": 0, "is_out_of_stock": null})"
                                            << "0" << false;
        QTest::newRow("flag text 1 is false") << R"({"stock": 0, "is_out_of_stock": "1"})"
                                              << "0" << false;
    }
    void stockOf() {
        QFETCH(QString, json);
        QFETCH(QString, stock);
        QFETCH(bool, outOfStock);
        const Json object = js(json);
        const Decimal value = json_read::stockOf(object);
        QCOMPARE(value.plain(), stock);
        QCOMPARE(outOfStockOf(object, value), outOfStock);
    }

    void categoryOf_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << R"({"category": "Drinks"})"
                              << "Drinks";
        // Numeric ids are passed over, the float 7.0 too, and the next key's text is trimmed.
        QTest::newRow("bare id skipped, next trimmed") << R"({"category": 7, "category_name": "  Food "})"
                                                       << "Food";
        QTest::newRow("object name") << R"({"category": {"id": 3, "name": " Tea "}})"
                                     << "Tea";
        QTest::newRow("object title") << R"({"category": {"id": 3, "title": "Coffee"}})"
                                      << "Coffee";
        // An object gives its name or title; without either, the next key is tried.
        QTest::newRow("object without name, next key")
            << R"({"category": {"id": 3}, "category_title": "Juice"})"
            << "Juice";
        QTest::newRow("blank text, next key") << R"({"category": "  ", "product_category": "Snacks"})"
                                              << "Snacks";
        QTest::newRow("null skipped") << R"({"category": null, "category_label": "Misc"})"
                                      << "Misc";
        QTest::newRow("float id skipped") << R"({"category": 7.0})"
                                          << "";
        // A flag is written as its text.
        QTest::newRow("flag is text") << R"({"category": true})"
                                      << "true";
        QTest::newRow("none") << R"({"name": "x"})"
                              << "";
    }
    void categoryOf() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(json_read::categoryOf(js(json)), expected);
    }

    void firstTexts() {
        // _firstText trims, skips blank texts and nulls, and gives an empty text when no key has a
        // value.
        QCOMPARE(_firstText(js(R"({"email": "   ", "username": "sara", "name": "Sara"})")), "sara");
        QCOMPARE(_firstText(js(R"({"email": null, "full_name": " Sara Ali "})")), "Sara Ali");
        QCOMPARE(_firstText(js(R"({"id": 1})")), "");
        // _first does not trim: blanks are a text.
        const Json receipt = js(R"({"a": "", "b": " ", "c": "x"})");
        QCOMPARE(_first(receipt, {"a", "b", "c"}), " ");
        QCOMPARE(_first(receipt, {"missing", "a"}), "");
        // _first skips nulls only and writes a number as its text.
        QCOMPARE(_first(js(R"({"a": null, "b": 12})"), {"a", "b"}), "12");
    }
};

QTEST_GUILESS_MAIN(TestJsonReaders)
#include "test_json_readers.moc"
