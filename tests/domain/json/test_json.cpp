/*
 * Checks that parseJson refuses text nested deeper than kMaxJsonDepth and still reads text nested
 * exactly to that limit, through both its QByteArray and its std::string_view overloads. The rows
 * cover arrays, objects, wide but shallow documents, and brackets inside strings, where escaped
 * quotes and backslashes decide whether the string has ended and the brackets after it count.
 */
#include "domain/json/json.h"

#include <QTest>

using namespace talvora;

namespace {

// Nested empty arrays, depth levels deep: arrays(3) is "[[[]]]".
QByteArray arrays(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT

private slots:
    void nestingLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");

        QTest::newRow("arrays at the limit") << arrays(kMaxJsonDepth) << true;
        QTest::newRow("arrays one deeper") << arrays(kMaxJsonDepth + 1) << false;
        // kMaxJsonDepth + 1 objects, each holding the next under "a", with 0 innermost.
        QTest::newRow("objects one deeper")
            << QByteArray("{\"a\":").repeated(kMaxJsonDepth + 1) + '0' + QByteArray(kMaxJsonDepth + 1, '}')
            << false;
        QTest::newRow("100,000 levels") << arrays(100000) << false;
        // 5000 sibling "[{}]" elements inside one outer array reach only three levels, because
        // depth is the deepest path and not a sum over siblings.
        QTest::newRow("siblings do not add up") << '[' + QByteArray("[{}],").repeated(5000) + "[]]" << true;
        QTest::newRow("brackets inside a string")
            << "[\"" + QByteArray(1000, '[') + QByteArray(1000, '{') + "\"]" << true;
        // The text is ["\"[[[...": the quote after the backslash is escaped, so the string goes on
        // and its 1000 brackets are text.
        QTest::newRow("an escaped quote does not end the string")
            << "[\"\\\"" + QByteArray(1000, '[') + "\"]" << true;
        // The text is ["\\", and then the arrays: the escaped backslash leaves the next quote free
        // to close the string, so the arrays sit one level inside the outer array, kMaxJsonDepth +
        // 1 in all.
        QTest::newRow("an escaped backslash does: the brackets after it count")
            << "[\"\\\\\"," + arrays(kMaxJsonDepth) + ']' << false;
        QTest::newRow("three backslashes: the quote stays escaped")
            << "[\"\\\\\\\"" + QByteArray(1000, '[') + "\"]" << true;
        QTest::newRow("the same, one level shallower")
            << "[\"\\\\\"," + arrays(kMaxJsonDepth - 1) + ']' << true;
    }
    void nestingLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        // Both overloads must agree on every row.
        QCOMPARE(parseJson(text).has_value(), read);
        QCOMPARE(parseJson(std::string_view(text.constData(), std::size_t(text.size()))).has_value(), read);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
