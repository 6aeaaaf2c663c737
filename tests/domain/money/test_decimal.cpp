/*
 * Checks Decimal, an exact decimal number held as a mantissa and a scale, with value = mantissa ×
 * 10^-scale, whose arithmetic must stay exact as values move past 64 bits into a big integer and
 * back. Parsing from QStringView and from std::string_view must agree; sums and differences take
 * the larger operand scale and products add the scales; comparison and equality ignore scale;
 * rounding is half away from zero. matchesBigIntegerReference recomputes every sum, difference,
 * product and order with boost cpp_int over boundary mantissas and scales. The other slots cover
 * text output, the int and double conversions and the limits on digits and scale.
 */
#include "domain/money/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <QTest>

#include <cmath>
#include <limits>

using namespace talvora;
using BigInt = boost::multiprecision::cpp_int;

namespace {

// Parses a literal the tests know to be valid; qFatal stops the run if it is not.
Decimal dec(const char* text) {
    const auto d = Decimal::parse(std::string_view(text));
    if (!d)
        qFatal("test value %s does not parse", text);
    return *d;
}

// mantissa × 10^-scale, through the exponent form of parse.
Decimal decimalOf(const BigInt& mantissa, int scale) {
    // A mantissa of 15 at scale 2 becomes the text "15e-2"; a negative scale gives a positive
    // exponent, so 1 at scale -3 becomes "1e3".
    return dec((mantissa.str() + "e" + std::to_string(-scale)).c_str());
}

} // namespace

class TestDecimal : public QObject {
    Q_OBJECT
private slots:
    // Rows give the text, whether it parses, and for valid text the expected plain form and scale.
    // The scale is the count of fraction digits as written minus the exponent: "1.5E-2" has one
    // digit and exponent -2, so scale 3, while "1e3" has scale -3.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("scale");
        QTest::newRow("two places kept") << "12.50" << true << "12.5" << 2;
        QTest::newRow("plus sign") << "+7" << true << "7" << 0;
        QTest::newRow("negative") << "-0.50" << true << "-0.5" << 2;
        QTest::newRow("no integer digits") << ".5" << true << "0.5" << 1;
        QTest::newRow("point without fraction") << "5." << true << "5" << 0;
        QTest::newRow("exponent") << "1e3" << true << "1000" << -3;
        QTest::newRow("upper exponent, negative") << "1.5E-2" << true << "0.015" << 3;
        QTest::newRow("exponent plus sign") << "2.50e+1" << true << "25" << 1;
        // Negative zero prints as "0" but keeps scale 2.
        QTest::newRow("negative zero") << "-0.00" << true << "0" << 2;
        QTest::newRow("leading zeros") << "00012" << true << "12" << 0;
        QTest::newRow("beyond int64")
            << "-123456789012345678901234567890.12" << true << "-123456789012345678901234567890.12" << 2;
        QTest::newRow("int64 max") << "9223372036854775807" << true << "9223372036854775807" << 0;
        QTest::newRow("int64 min") << "-9223372036854775808" << true << "-9223372036854775808" << 0;
        // Scale 1000 is accepted, while "1e-1001" in the invalid list is not.
        QTest::newRow("scale at bound") << "1e-1000" << true << "0." + QString(999, '0') + "1" << 1000;
        // Three thousand leading zeros are accepted although 1001 significant digits are not, so
        // only significant digits count against the limit.
        QTest::newRow("leading zeros are not significant") << QString(3000, '0') + "1" << true << "1" << 0;

        // Rejected: lone signs or points, missing exponent digits, spaces on either side, group
        // separators, hex, doubled signs, NaN and Infinity, fractional exponents, digits outside
        // ASCII, and exponents whose scale falls outside the accepted range or does not fit in an
        // int.
        const QStringList invalid = {
            "",       "+",        "-",           ".",       "e5",
            "1e",     "1e+",      "1.2.3",       " 1",      "1 ",
            "1,000",  "0x10",     "--1",         "+-1",     "1..2",
            "NaN",    "Infinity", "1e1.5",       "1e--2",   "1_000",
            u"١٢"_qs, u"１２"_qs, "1e999999999", "1e-1001", "1e99999999999999999999999"};
        for (const QString& text : invalid)
            QTest::newRow(qPrintable("invalid " + text)) << text << false << QString() << 0;
        // 1001 significant digits exceed the limit, and the 1000 digits of the next row are the
        // largest accepted count.
        QTest::newRow("too many digits") << QString(1001, '7') << false << QString() << 0;
        QTest::newRow("max digits") << QString(1000, '7') << true << QString(1000, '7') << 0;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto fromQt = Decimal::parse(QStringView(text));
        // toStdString gives UTF-8, so the non-ASCII rows reach the std overload as multi-byte text
        // and must still fail there.
        const auto fromStd = Decimal::parse(std::string_view(text.toStdString()));
        QCOMPARE(fromQt.has_value(), valid);
        QCOMPARE(fromStd.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QString, plain);
        QFETCH(int, scale);
        QCOMPARE(fromQt->plain(), plain);
        QCOMPARE(fromQt->scale(), scale);
        // The two parses must compare equal, not only print alike.
        QVERIFY(*fromQt == *fromStd);
        QCOMPARE(fromStd->scale(), scale);
    }

    // Each row gives the operands, the operator, the expected plain result and its scale: the
    // larger operand scale for + and -, the sum of the scales for *.
    void arithmetic_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("scale");
        // 0.1 + 0.2 gives exactly 0.3, which binary doubles cannot.
        QTest::newRow("binary-exact sum") << "0.1"
                                          << "+"
                                          << "0.2"
                                          << "0.3" << 1;
        QTest::newRow("mixed scales") << "12.5"
                                      << "+"
                                      << "0.125"
                                      << "12.625" << 3;
        // Scale -3 and scale 1 give scale 1, so the result is 1000.5.
        QTest::newRow("negative exponent scale") << "1e3"
                                                 << "+"
                                                 << "0.5"
                                                 << "1000.5" << 1;
        // 1.10 - 1.1 is zero but keeps scale 2.
        QTest::newRow("difference to zero") << "1.10"
                                            << "-"
                                            << "1.1"
                                            << "0" << 2;
        QTest::newRow("difference below zero") << "1"
                                               << "-"
                                               << "1.01"
                                               << "-0.01" << 2;
        QTest::newRow("product scales add") << "12.345"
                                            << "*"
                                            << "0.15"
                                            << "1.85175" << 5;
        QTest::newRow("line total") << "19.99"
                                    << "*"
                                    << "3"
                                    << "59.97" << 2;
        // These rows cross the int64 limits in both directions, so results move into the big
        // representation and back out of it.
        QTest::newRow("overflow into big") << "9223372036854775807"
                                           << "+"
                                           << "1"
                                           << "9223372036854775808" << 0;
        QTest::newRow("underflow into big") << "-9223372036854775808"
                                            << "-"
                                            << "1"
                                            << "-9223372036854775809" << 0;
        QTest::newRow("big back to small") << "9223372036854775808"
                                           << "-"
                                           << "1"
                                           << "9223372036854775807" << 0;
        QTest::newRow("big product") << "99999999999999999999"
                                     << "*"
                                     << "99999999999999999999"
                                     << "9999999999999999999800000000000000000001" << 0;
        // 3037000500 fits easily in int64, but its square 9223372037000250000 is above the int64
        // maximum 9223372036854775807, so the product must catch overflow even from small factors.
        QTest::newRow("product beyond int64, small factors") << "3037000500"
                                                             << "*"
                                                             << "3037000500"
                                                             << "9223372037000250000" << 0;
        // Bringing 1 to scale 30 multiplies it by 10^30, far beyond int64, so rescaling must also
        // switch to the big representation.
        QTest::newRow("rescale beyond 18 digits") << "1e-30"
                                                  << "+"
                                                  << "1"
                                                  << "1.000000000000000000000000000001" << 30;
        // The mantissa of the first operand is the int64 maximum; 92233720368 rescaled to scale 8
        // is 9223372036800000000, which still fits, but their sum 18446744073654775807 does not.
        QTest::newRow("rescale overflowing int64") << "92233720368.54775807"
                                                   << "+"
                                                   << "92233720368"
                                                   << "184467440736.54775807" << 8;
        // Two big operands cancel to zero, keeping scale 1.
        QTest::newRow("big minus big to zero") << "123456789012345678901"
                                               << "-"
                                               << "123456789012345678901.0"
                                               << "0" << 1;
    }
    void arithmetic() {
        QFETCH(QString, a);
        QFETCH(QString, op);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        QFETCH(int, scale);
        const Decimal x = *Decimal::parse(QStringView(a));
        const Decimal y = *Decimal::parse(QStringView(b));
        // result starts default-constructed and is then assigned, while assigned goes through the
        // compound operator, so both forms are checked on every row.
        Decimal result;
        Decimal assigned = x;
        if (op == "+") {
            result = x + y;
            assigned += y;
        } else if (op == "-") {
            result = x - y;
            assigned -= y;
        } else {
            result = x * y;
            assigned *= y;
        }
        QCOMPARE(result.plain(), expected);
        QCOMPARE(result.scale(), scale);
        QVERIFY(assigned == result);
        // Parsing the expected text must give an equal value, tying plain back to parse.
        QVERIFY(result == *Decimal::parse(QStringView(expected)));
    }

    // Boundary mantissas and scales against arbitrary-size integers: every path of the
    // 64/128-bit code and its hand-over to the big one.
    void matchesBigIntegerReference() {
        const std::int64_t max = std::numeric_limits<std::int64_t>::max();
        const std::int64_t min = std::numeric_limits<std::int64_t>::min();
        // The mantissas lie on both sides of the 18-digit, 2^62 and int64 boundaries, and include
        // one just above 2^128 and a 29-digit negative.
        const std::vector<BigInt> mantissas = {0,
                                               1,
                                               -1,
                                               9,
                                               -15,
                                               999999999999999999,
                                               1000000000000000000,
                                               -1000000000000000000,
                                               4611686018427387904,
                                               max,
                                               min,
                                               BigInt(max) + 1,
                                               BigInt(min) - 1,
                                               BigInt("340282366920938463463374607431768211457"),
                                               BigInt("-12345678901234567890123456789")};
        // With scales from -20 to 40, lifting to a common scale can multiply by as much as 10^60.
        const std::vector<int> scales = {-20, -3, 0, 2, 18, 19, 21, 40};
        struct Value {
            BigInt mantissa;
            int scale;
            Decimal decimal;
        };
        std::vector<Value> values;
        for (const BigInt& m : mantissas)
            for (int s : scales)
                values.push_back({m, s, decimalOf(m, s)});

        // Exact power of ten as a big integer, used to lift reference mantissas to a common scale.
        const auto pow10 = [](int n) {
            BigInt p = 1;
            for (int i = 0; i < n; ++i)
                p *= 10;
            return p;
        };
        for (const Value& a : values) {
            // Negation keeps the scale.
            QCOMPARE((-a.decimal).scale(), a.scale);
            QVERIFY(-a.decimal == decimalOf(-a.mantissa, a.scale));
            QVERIFY(a.decimal.abs() == decimalOf(a.mantissa < 0 ? BigInt(-a.mantissa) : a.mantissa, a.scale));
            QCOMPARE(a.decimal.isNegative(), a.mantissa < 0);
            QCOMPARE(a.decimal.isZero(), a.mantissa == 0);
            for (const Value& b : values) {
                // Reference sum: both mantissas are lifted to the larger scale, so 15 at scale 0
                // and 9 at scale 2 become 1500 and 9, giving 1509 at scale 2.
                const int common = std::max(a.scale, b.scale);
                const BigInt am = a.mantissa * pow10(common - a.scale);
                const BigInt bm = b.mantissa * pow10(common - b.scale);
                const Decimal sum = a.decimal + b.decimal;
                const Decimal difference = a.decimal - b.decimal;
                const Decimal product = a.decimal * b.decimal;
                // Builds the failure message only when a check needs it.
                const auto context = [&] {
                    return QString("%1 and %2").arg(a.decimal.plain(), b.decimal.plain()).toStdString();
                };
                QVERIFY2(sum == decimalOf(am + bm, common), context().c_str());
                QCOMPARE(sum.scale(), common);
                QVERIFY2(difference == decimalOf(am - bm, common), context().c_str());
                // The product reference multiplies the mantissas and adds the scales, with no
                // lifting.
                QVERIFY2(product == decimalOf(a.mantissa * b.mantissa, a.scale + b.scale), context().c_str());
                QCOMPARE(product.scale(), a.scale + b.scale);
                const int expectedOrder = am < bm ? -1 : (am > bm ? 1 : 0);
                // Only the sign of the three-way result is compared, so any value below, equal to
                // or above zero passes.
                const auto order = a.decimal <=> b.decimal;
                QVERIFY2((order < 0) == (expectedOrder < 0) && (order == 0) == (expectedOrder == 0),
                         context().c_str());
                QCOMPARE(a.decimal == b.decimal, expectedOrder == 0);
            }
        }
    }

    // order is -1, 0 or 1 for a against b; neither the scale nor the sign of a zero affects it.
    void comparison_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("scales do not count") << "1.0"
                                             << "1.00" << 0;
        QTest::newRow("exponent form") << "1e2"
                                       << "100.000" << 0;
        QTest::newRow("negative zero") << "-0.0"
                                       << "0" << 0;
        QTest::newRow("finer digit") << "0.1"
                                     << "0.10001" << -1;
        QTest::newRow("signs") << "-1"
                               << "0.5" << -1;
        QTest::newRow("negatives") << "-2.5"
                                   << "-2.45" << -1;
        // Scales 27 and 0 force a lift beyond 64 bits before comparing.
        QTest::newRow("far scales") << "1.000000000000000000000000001"
                                    << "1" << 1;
        // 1e-1000 is above zero however small it is.
        QTest::newRow("tiny against zero") << "1e-1000"
                                           << "0" << 1;
        QTest::newRow("big against small") << "-123456789012345678901234"
                                           << "-5" << -1;
        QTest::newRow("big equal with other scale") << "123456789012345678901234"
                                                    << "123456789012345678901234.00" << 0;
    }
    void comparison() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const Decimal x = *Decimal::parse(QStringView(a));
        const Decimal y = *Decimal::parse(QStringView(b));
        const auto xy = x <=> y;
        const auto yx = y <=> x;
        QCOMPARE(xy < 0, order < 0);
        QCOMPARE(xy == 0, order == 0);
        // The reversed comparison must give the opposite sign.
        QCOMPARE(yx > 0, order < 0);
        QCOMPARE(x == y, order == 0);
        QCOMPARE(x != y, order != 0);
    }

    void integers() {
        // A default Decimal is zero at scale 0.
        QCOMPARE(Decimal().plain(), "0");
        QCOMPARE(Decimal().scale(), 0);
        QCOMPARE(Decimal(42).plain(), "42");
        QCOMPARE(Decimal(std::numeric_limits<std::int64_t>::min()).plain(), "-9223372036854775808");
        // The uint64 maximum, too large for int64, is accepted and printed exactly.
        QCOMPARE(Decimal(std::numeric_limits<std::uint64_t>::max()).plain(), "18446744073709551615");
        // 7 equals 7.000 because equality ignores scale.
        QVERIFY(Decimal(qint64(7)) == dec("7.000"));
        // A Decimal compares directly with an int.
        QVERIFY(dec("0.5") < 1);
        // Negating the int64 minimum leaves 64 bits.
        QCOMPARE((-Decimal(std::numeric_limits<std::int64_t>::min())).plain(), "9223372036854775808");
        // abs of the int64 minimum also needs the 64th bit.
        QCOMPARE(Decimal(std::numeric_limits<std::int64_t>::min()).abs().plain(), "9223372036854775808");
    }

    // Columns hold the value, the places to keep, the result of rounded(places) and the text of
    // fixed(places). rounded never raises the scale, so short values are not padded, while fixed
    // pads with zeros.
    void rounding_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("rounded");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("half up") << "2.345" << 2 << "2.35"
                                 << "2.35";
        QTest::newRow("half away from zero") << "-2.345" << 2 << "-2.35"
                                             << "-2.35";
        QTest::newRow("below half") << "2.344" << 2 << "2.34"
                                    << "2.34";
        // The carry runs into the integer part: 999.995 rounds to 1000.
        QTest::newRow("carry into integer") << "999.995" << 2 << "1000"
                                            << "1000.00";
        QTest::newRow("half a cent") << "0.005" << 2 << "0.01"
                                     << "0.01";
        // -0.001 rounds to zero, and zero prints with no sign.
        QTest::newRow("tiny negative loses sign") << "-0.001" << 2 << "0"
                                                  << "0.00";
        QTest::newRow("to whole") << "2.5" << 0 << "3"
                                  << "3";
        QTest::newRow("negative to whole") << "-2.5" << 0 << "-3"
                                           << "-3";
        QTest::newRow("already short") << "12.5" << 3 << "12.5"
                                       << "12.500";
        QTest::newRow("exponent form padded") << "1e3" << 2 << "1000"
                                              << "1000.00";
        // Negative places round to the left of the point, so 1250 becomes 1300; fixed with
        // negative places acts as zero places, so 1250 stays 1250 and 2.5 gives 3.
        QTest::newRow("negative places") << "1250" << -2 << "1300"
                                         << "1250";
        // Dropping 18 digits means dividing by 10^18, which fits in int64; the 19 digits of the
        // next row need 10^19, which does not.
        QTest::newRow("eighteen digits dropped") << "9.223372036854775807" << 0 << "9"
                                                 << "9";
        QTest::newRow("nineteen digits dropped, half") << "0.5000000000000000000" << 0 << "1"
                                                       << "1";
        // All 23 fraction digits are dropped, and the resulting 0 keeps scale 2.
        QTest::newRow("all dropped") << "0.00000000000000000000009" << 2 << "0"
                                     << "0.00";
        QTest::newRow("big carry") << "99999999999999999999999.995" << 2 << "100000000000000000000000"
                                   << "100000000000000000000000.00";
        QTest::newRow("big half away") << "-12345678901234567890.125" << 2 << "-12345678901234567890.13"
                                       << "-12345678901234567890.13";
        QTest::newRow("big to zero") << "0.000000000000000000000000000000012345678901234567890123" << 3 << "0"
                                     << "0.000";
        QTest::newRow("fixed with negative places") << "2.5" << -1 << "0"
                                                    << "3";
        // Must not build 10^2147483648 on the way.
        QTest::newRow("big, absurd places")
            << "123456789012345678901234567890" << std::numeric_limits<int>::min() << "0"
            << "123456789012345678901234567890";
        // A small value with the same absurd places also rounds to 0, and fixed prints it
        // unchanged.
        QTest::newRow("small, absurd places") << "-5" << std::numeric_limits<int>::min() << "0"
                                              << "-5";
    }
    void rounding() {
        QFETCH(QString, value);
        QFETCH(int, places);
        QFETCH(QString, rounded);
        QFETCH(QString, fixed);
        const Decimal d = *Decimal::parse(QStringView(value));
        const Decimal r = d.rounded(places);
        QCOMPARE(r.plain(), rounded);
        // When places exceed the value's own scale, the scale is kept, so 12.5 at three places
        // stays at scale 1.
        QCOMPARE(r.scale(), std::min(places, d.scale()));
        QCOMPARE(d.fixed(places), fixed);
    }

    // plain drops trailing fraction zeros and writes exponents out as ordinary digits.
    void plainText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("plain");
        QTest::newRow("0.10") << "0.10"
                              << "0.1";
        QTest::newRow("100.00") << "100.00"
                                << "100";
        QTest::newRow("-0.50") << "-0.50"
                               << "-0.5";
        QTest::newRow("zero with places") << "0.000"
                                          << "0";
        QTest::newRow("small fraction") << "0.0001"
                                        << "0.0001";
        QTest::newRow("whole with exponent") << "12e2"
                                             << "1200";
        QTest::newRow("fraction with exponent") << "-12e-5"
                                                << "-0.00012";
        QTest::newRow("zero with exponent") << "0e5"
                                            << "0";
    }
    void plainText() {
        QFETCH(QString, value);
        QFETCH(QString, plain);
        const Decimal d = *Decimal::parse(QStringView(value));
        QCOMPARE(d.plain(), plain);
        // plainStd must give the same text as plain.
        QCOMPARE(QString::fromStdString(d.plainStd()), plain);
        // The plain text reads back to the same value.
        QVERIFY(*Decimal::parse(QStringView(plain)) == d);
    }

    void divisionAndWholeness() {
        // dividedBy100 moves the point two places: 15 at scale 0 becomes 0.15 at scale 2, and -1e3
        // at scale -3 becomes -10.
        const Decimal rate = Decimal(15).dividedBy100();
        QCOMPARE(rate.plain(), "0.15");
        QCOMPARE(rate.scale(), 2);
        QCOMPARE(dec("12.5").dividedBy100().plain(), "0.125");
        QCOMPARE(dec("-1e3").dividedBy100().plain(), "-10");

        // isWhole ignores trailing fraction zeros and works for exponent and big forms alike.
        QVERIFY(dec("12.00").isWhole());
        QVERIFY(dec("1e3").isWhole());
        QVERIFY(!dec("12.5").isWhole());
        QVERIFY(!dec("0.00000000000000000000001").isWhole());
        QVERIFY(dec("100000000000000000000000.000").isWhole());
        QVERIFY(!dec("12345678901234567890123.4").isWhole());
        // The product has scale 2000 and a 23-digit mantissa, so its value is far below one but
        // not zero.
        QVERIFY(!(dec("12345678901234567890123") * dec("1e-1000") * dec("1e-1000")).isWhole());
        // 12345678901234567890123e-3 is 12345678901234567890.123, not whole, so there is no value.
        QCOMPARE(dec("12345678901234567890123e-3").toInt64IfWhole(), std::nullopt);
        // The mantissa is too big for int64, yet the value is the whole number
        // 1234567890123456789, which fits.
        QCOMPARE(dec("1234567890123456789000000e-6").toInt64IfWhole(),
                 std::optional<std::int64_t>(1234567890123456789));
        QCOMPARE(dec("12.00").toInt64IfWhole(), std::optional<std::int64_t>(12));
        QCOMPARE(dec("-4e2").toInt64IfWhole(), std::optional<std::int64_t>(-400));
        QCOMPARE(dec("0e-40").toInt64IfWhole(), std::optional<std::int64_t>(0));
        QCOMPARE(dec("12.5").toInt64IfWhole(), std::nullopt);
        // 1e19 is whole but above the int64 maximum.
        QCOMPARE(dec("1e19").toInt64IfWhole(), std::nullopt);
        // This is exactly the int64 maximum, reached from a mantissa beyond int64; one more,
        // 9223372036854775808.0, gives none.
        QCOMPARE(dec("92233720368547758070e-1").toInt64IfWhole(),
                 std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max()));
        QCOMPARE(dec("9223372036854775808.0").toInt64IfWhole(), std::nullopt);
    }

    void toDouble() {
        // Short decimals must give the same double as the matching literal.
        QCOMPARE(dec("0.1").toDouble(), 0.1);
        QCOMPARE(dec("10").toDouble(), 10.0);
        QCOMPARE(dec("-12.345").toDouble(), -12.345);
        // A 30-digit value rounds to the nearest double.
        QCOMPARE(dec("123456789012345678901234567890").toDouble(), 1.2345678901234568e29);
        // Beyond the double range the result is infinity with the value's sign, and far below it
        // the result is zero.
        QVERIFY(std::isinf(dec("1e400").toDouble()) && dec("1e400").toDouble() > 0);
        QVERIFY(std::isinf(dec("-1e400").toDouble()) && dec("-1e400").toDouble() < 0);
        QCOMPARE(dec("1e-400").toDouble(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "test_decimal.moc"
