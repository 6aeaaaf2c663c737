/*
 * Checks formatMoney against MoneyFormat settings with a data-driven table. Each row gives an
 * amount text, a count of decimal places, the thousands and point separators, a symbol and the
 * exact text expected. The format slot builds a MoneyFormat from the row, parses the amount with
 * Decimal::parse and compares the result. The other slots cover the plain text given when no
 * format is passed, and what a default-constructed MoneyFormat produces.
 */
#include "domain/money/money_format.h"

#include <QTest>

using namespace talvora;

class TestMoneyFormat : public QObject {
    Q_OBJECT
private slots:
    // The rows fix several rules. Halves round away from zero: 0.005 gives 0.01, 2.5 gives 3 and
    // -1234.5 gives -1,235. Digits are grouped in threes after rounding, so 999.995 carries to
    // 1,000.00. The minus sign comes from the amount before rounding.
    void format_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("thousands");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");
        const QString sar = "SAR";
        QTest::newRow("grouped and rounded") << "1234567.891" << 2 << ","
                                             << "." << sar << "1,234,567.89 SAR";
        QTest::newRow("negative padded") << "-5" << 2 << ","
                                         << "." << sar << "-5.00 SAR";
        QTest::newRow("half a cent up") << "0.005" << 2 << ","
                                        << "." << sar << "0.01 SAR";
        // At two places -0.001 rounds to zero, yet the expected text keeps the minus because the
        // sign is taken before rounding.
        QTest::newRow("sign from the unrounded amount") << "-0.001" << 2 << ","
                                                        << "." << sar << "-0.00 SAR";
        QTest::newRow("no places") << "2.5" << 0 << ","
                                   << "." << sar << "3 SAR";
        QTest::newRow("no places, negative") << "-1234.5" << 0 << ","
                                             << "." << sar << "-1,235 SAR";
        QTest::newRow("carry before grouping") << "999.995" << 2 << ","
                                               << "." << sar << "1,000.00 SAR";
        // An empty thousands separator leaves the integer digits ungrouped, with nothing put
        // between the groups.
        QTest::newRow("empty thousands separator") << "1234567.891" << 2 << ""
                                                   << "." << sar << "1234567.89 SAR";
        // With an empty symbol the text ends at the last digit, with no blank left where the
        // symbol would go.
        QTest::newRow("empty symbol, no trailing blank") << "1234.5" << 2 << ","
                                                         << "."
                                                         << ""
                                                         << "1,234.50";
        // Only the ends are trimmed: the inner blank of the symbol stays.
        QTest::newRow("symbol with blanks trimmed") << "7" << 0 << ","
                                                    << "."
                                                    << " SAR "
                                                    << "7  SAR";
        QTest::newRow("three digits, no separator") << "123" << 0 << ","
                                                    << "." << sar << "123 SAR";
        QTest::newRow("six digits") << "123456" << 0 << ","
                                    << "." << sar << "123,456 SAR";
        QTest::newRow("seven digits") << "1000000" << 0 << ","
                                      << "." << sar << "1,000,000 SAR";
        QTest::newRow("zero") << "0" << 2 << ","
                              << "." << sar << "0.00 SAR";
        QTest::newRow("european separators") << "1234567.891" << 2 << "."
                                             << "," << u"€"_qs << u"1.234.567,89 €"_qs;
        // Separators and symbol may be any Unicode text; three places keep all of .891, so nothing
        // is rounded here.
        QTest::newRow("arabic separators") << "1234567.891" << 3 << u"\u066C"_qs << u"\u066B"_qs << u"ر.س"_qs
                                           << u"1\u066C234\u066C567\u066B891 ر.س"_qs;
        // A separator of several characters is inserted whole between the groups of three.
        QTest::newRow("long separator") << "1234567" << 0 << "'-'"
                                        << "." << sar << "1'-'234'-'567 SAR";
        // Exponent notation is accepted: 1.5e4 is 15000, then padded to one decimal place.
        QTest::newRow("exponent amount") << "1.5e4" << 1 << ","
                                         << "." << sar << "15,000.0 SAR";
        // The integer part is too large for 64 bits; the row still expects full grouping and
        // rounding of .235 up to .24.
        QTest::newRow("beyond 64 bits") << "-123456789012345678901.235" << 2 << ","
                                        << "." << sar << "-123,456,789,012,345,678,901.24 SAR";
        // A negative count of places acts as zero, so 1234.5 rounds to 1,235.
        QTest::newRow("negative places count as none") << "1234.5" << -3 << ","
                                                       << "." << sar << "1,235 SAR";
        // A count of a billion places is cut to MoneyFormat::kMaxDecimalPlaces, so the expected
        // text is "1." followed by that many zeros. The empty symbol keeps the tail free of any
        // blank.
        QTest::newRow("places clamped") << "1" << 1'000'000'000 << ","
                                        << "."
                                        << ""
                                        << "1." + QString(MoneyFormat::kMaxDecimalPlaces, '0');
    }
    void format() {
        QFETCH(QString, amount);
        QFETCH(int, places);
        QFETCH(QString, thousands);
        QFETCH(QString, point);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        const MoneyFormat format{places, thousands, point, symbol};
        // The parse result is dereferenced unchecked, so each row's amount text has to be one that
        // parses.
        QCOMPARE(formatMoney(*Decimal::parse(QStringView(amount)), format), expected);
    }

    void withoutFormatIsPlainText() {
        // With no format, the amount comes back as bare decimal text. Trailing fraction zeros are
        // dropped (12.50 gives 12.5, -1234567.000 gives -1234567), and no grouping or symbol is
        // added.
        QCOMPARE(formatMoney(*Decimal::parse("12.50"), std::nullopt), "12.5");
        QCOMPARE(formatMoney(*Decimal::parse("-1234567.000"), std::nullopt), "-1234567");
    }

    void defaults() {
        const MoneyFormat format;
        // A default MoneyFormat, as this result shows, groups with a comma, shows no decimal
        // places and adds no symbol: 1234.56 rounds up to 1,235.
        QCOMPARE(formatMoney(*Decimal::parse("1234.56"), format), "1,235");
    }
};

QTEST_GUILESS_MAIN(TestMoneyFormat)
#include "test_money_format.moc"
