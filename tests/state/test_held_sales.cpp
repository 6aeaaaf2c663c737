/*
 * Tests how open sale tabs are stored in the till's local cache and read back: the tabs go as one
 * JSON document under held_sales_ and the session id, after a quiet period of about 300 ms, or at
 * once after a line discount, a sign-out or a session close. HeldWrites puts a SQLite trigger on
 * the cache table that logs each insert under that prefix, so tests count writes and read the
 * exact text written. Most tests start a TillServer with a catalog for session 17 and a Till on a
 * database of their own, then resume signs in and selects session 17. Documents placed in the
 * cache before resuming show which are restored, which fields are read leniently, and which make
 * the whole document fall back to one empty tab.
 */
#include "app_state_access.h"
#include "raw_db.h"
#include "till_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using namespace talvora::test;

namespace {

// Every write of a held-sales document, as the database saw it: a trigger logs each
// insert into the cache under a held_sales_ key.
class HeldWrites {
public:
    // IF NOT EXISTS lets a second HeldWrites on the same file reuse the log, which then keeps
    // earlier entries; only inserts are logged.
    explicit HeldWrites(const QString& path)
        : m_db(path) {
        m_db.exec("CREATE TABLE IF NOT EXISTS test_held_writes (n INTEGER PRIMARY KEY, key TEXT, value TEXT);"
                  "CREATE TRIGGER IF NOT EXISTS test_log_held AFTER INSERT ON cache WHEN new.key LIKE "
                  "'held_sales_%' "
                  "BEGIN INSERT INTO test_held_writes (key, value) VALUES (new.key, new.value); END;");
    }

    int count() { return m_db.value("SELECT count(*) FROM test_held_writes").toInt(); }
    QString last() {
        // The highest n is the newest insert; with no rows, value(0).value(0) gives an empty
        // string.
        return m_db.rows("SELECT value FROM test_held_writes ORDER BY n DESC LIMIT 1").value(0).value(0);
    }
    // The value now stored under key in the cache, or an empty string when there is none.
    QString stored(const char* key) {
        return m_db
            .rows(QByteArray("SELECT value FROM cache WHERE key = '" + QByteArray(key) + "'").constData())
            .value(0)
            .value(0);
    }
    void exec(const char* sql) { m_db.exec(sql); }

private:
    RawDb m_db;
};

// Allows manual discounts up to 20%, enough for the 12.5% line discount used below.
const QByteArray kDiscountConfig = R"({"currency_decimal_places": 2, "allow_manual_discount": true,
                                       "max_discount_percent": "20"})";

QList<qint64> tabIds(const AppState& state) {
    QList<qint64> ids;
    for (const SaleTab& tab : state.tabs())
        ids.append(tab.id());
    return ids;
}

} // namespace

class TestHeldSales : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;

    // Includes the data tag, so each data row of a test gets a database of its own.
    QString databasePath() const {
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral("-") +
                              QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".db"));
    }

    static void resume(Till& till, qint64 sessionId = 17) {
        till.signIn();
        // Session 17 matches the catalog routes and the held_sales_17 key.
        awaitTask(till.state.selectSession(openSession(sessionId)));
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void burstGivesOneWriteAfterTheLast() {
        TillServer server;
        server.catalog(17, "[]");
        Till till(databasePath(), server.baseUrl());
        HeldWrites writes(till.store->path());
        resume(till);
        // Resuming notifies: the empty list is written once.
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 1; }, 2000));
        QCOMPARE(writes.last(), u"[]"_qs);

        QElapsedTimer sinceLast;
        qint64 longestGap = 0;
        // Ten distinct products added 15 ms apart; each change must restart the wait, so nothing
        // is written until the burst ends.
        for (int i = 1; i <= 10; ++i) {
            if (i > 1)
                longestGap = std::max(longestGap, sinceLast.elapsed());
            sinceLast.start();
            QVERIFY(till.state.addProduct(product(i, u"P%1"_qs.arg(i), "1.5")));
            if (i < 10)
                QTest::qWait(15);
        }
        // A gap near 300 ms would let the wait end mid-burst for reasons outside the code.
        if (longestGap >= 290)
            QSKIP("the machine stalled for a whole debounce period inside the burst");
        QCOMPARE(writes.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 2; }, 3000));
        const qint64 delay = sinceLast.elapsed();
        // The write comes at least 300 ms after the last change, not after the first.
        QVERIFY2(delay >= 300, qPrintable(u"written after %1 ms"_qs.arg(delay)));
        QVERIFY(Json::parse(writes.last().toStdString())[0]["items"].size() == 10);

        // Notifications that change nothing in the tabs (a catalog load among them) are
        // scheduled but write nothing.
        QVERIFY(awaitTask(till.state.loadCatalog()));
        till.state.notifyListeners();
        // A write is scheduled, yet the text equals the last one written, so after the wait
        // nothing is stored.
        QVERIFY(till.state.persistPending());
        QTest::qWait(500);
        QVERIFY(!till.state.persistPending());
        QCOMPARE(writes.count(), 2);
    }

    void documentFormatAndImmediateDiscountWrite() {
        TillServer server(kDiscountConfig);
        server.catalog(17, "[]");
        Till till(databasePath(), server.baseUrl());
        HeldWrites writes(till.store->path());
        resume(till);
        AppState& state = till.state;
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 1; }, 2000));

        Product tea = product(42, u"Tea"_qs, "10");
        // Two adds of this size merge into one line of quantity 2; the expected text shows its 2.9
        // as maxQuantity 2, the name as product and size joined by " - ", and the quotes escaped.
        const ProductVariant large{7, u"Large \"XL\""_qs, dec("14.50"), dec("2.9"), false};
        Product cake = product(43, u"كعكة"_qs, "10");
        cake.hasDiscount = true;
        cake.originalPrice = dec("12.00");
        QVERIFY(state.addProduct(tea, large));
        QVERIFY(state.addProduct(tea, large));
        QVERIFY(state.addProduct(cake));
        awaitTask(state.setCustomer(Customer{4, u"Mona"_qs, u"055"_qs, QString()}));
        // The empty tab 2 is left out of the document; switching back makes tab 1 current for the
        // discount.
        QVERIFY(state.newTab()); // empty: not stored
        state.switchTab(0);

        // The discount is written at once, while the debounced write is still pending.
        QCOMPARE(state.setLineDiscount(state.currentTab().items[0], u"percentage"_qs, dec("12.50")),
                 std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 2; }, 2000));
        // The immediate write left the scheduled one in place; it finds the same text later.
        QVERIFY(state.persistPending());

        // Prices drop trailing zeros ("14.50" to "14.5", "12.00" to "12"), a missing original
        // price is null, and a customer without an email gets an empty string.
        const QString expected =
            QString::fromUtf8(
                R"([{"id":1,"createdAt":"%1","items":[)"
                "{\"productId\":42,\"variantId\":7,\"name\":\"Tea - Large "
                "\\\"XL\\\"\",\"unitPrice\":\"14.5\","
                R"("originalUnitPrice":null,"discountType":"percentage","discountValue":"12.5","quantity":2,)"
                R"("maxQuantity":2},)"
                R"({"productId":43,"variantId":null,"name":"كعكة","unitPrice":"10","originalUnitPrice":"12",)"
                R"("discountType":"none","discountValue":"0","quantity":1,"maxQuantity":null}],)"
                R"("customer":{"id":4,"name":"Mona","phone":"055","email":""}}])")
                .arg(state.tabs()[0].createdAt().toIsoText());
        QCOMPARE(writes.last(), expected);
        QCOMPARE(writes.stored("held_sales_17"), expected);
        QCOMPARE(QString::fromUtf8(state.lastPersistedTabs()), expected);
        // Milliseconds always, microseconds optionally.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
                    .match(state.tabs()[0].createdAt().toIsoText())
                    .hasMatch());

        // The timer then finds nothing new to write.
        QTest::qWait(450);
        QCOMPARE(writes.count(), 2);
    }

    void signOutWritesAtOnceAndRestartRestores() {
        const QString path = databasePath();
        TillServer server(kDiscountConfig);
        server.catalog(17, "[]");
        QString written;
        QList<CartItem> linesBefore;
        {
            Till till(path, server.baseUrl());
            resume(till);
            AppState& state = till.state;
            QVERIFY(state.addProduct(product(5, u"Bread"_qs, "2.25", "3.7")));
            QVERIFY(state.increment(state.currentTab().items[0]));
            QVERIFY(state.newTab()); // tab 2 stays empty
            QVERIFY(state.newTab());
            QVERIFY(state.addProduct(product(6, u"Milk"_qs, "4")));
            QVERIFY(state.addProduct(product(7, u"Eggs"_qs, "0.5")));
            QCOMPARE(state.setLineDiscount(state.currentTab().items[1], u"fixed"_qs, dec("0.1")),
                     std::nullopt);
            awaitTask(state.setCustomer(Customer{8, u"Ali"_qs, QString(), u"ali@example.com"_qs}));
            for (const SaleTab& tab : state.tabs())
                for (const CartItemPtr& line : tab.items)
                    linesBefore.append(*line);
            // The customer set above is not yet written, so it is pending.
            QVERIFY(state.persistPending());

            HeldWrites writes(path);
            awaitTask(state.logout());
            // Written before the sign-out completed, not 300 ms later.
            written = writes.stored("held_sales_17");
            const Json document = Json::parse(written.toStdString());
            QCOMPARE(document.size(), std::size_t(2));
            QCOMPARE(document[0]["id"].get<qint64>(), qint64(1));
            // Tab 2 was empty and is dropped; ids keep their gaps.
            QCOMPARE(document[1]["id"].get<qint64>(), qint64(3));
            // The customer was set after the last immediate write: only the sign-out wrote it.
            QCOMPARE(document[1]["customer"]["id"].get<qint64>(), qint64(8));
            QCOMPARE(state.page(), AppPage::login);
            QCOMPARE(state.session(), std::nullopt);
            // After sign-out the state holds one empty tab, id 1.
            QCOMPARE(tabIds(state), QList<qint64>{1});
            QVERIFY(state.allTabsEmpty());
            QVERIFY(!state.persistPending());
            till.settle();
        }

        // A new program over the same database.
        Till again(path, server.baseUrl());
        HeldWrites writes(path);
        resume(again);
        // The log table survives from the first program, so only writes after this point count.
        const int writesBefore = writes.count();
        AppState& state = again.state;
        QCOMPARE(tabIds(state), (QList<qint64>{1, 3}));
        QCOMPARE(state.activeTab(), 0);
        // One past the highest restored id: tabs 1 and 3 give 4.
        QCOMPARE(state.nextTabNumber(), qint64(4));
        QCOMPARE(QString::fromUtf8(state.lastPersistedTabs()), written);
        QCOMPARE(state.tabs()[0].customer, std::nullopt);
        QCOMPARE(state.tabs()[1].customer,
                 std::optional(Customer{8, u"Ali"_qs, QString(), u"ali@example.com"_qs}));
        QList<CartItem> linesAfter;
        for (const SaleTab& tab : state.tabs())
            for (const CartItemPtr& line : tab.items)
                linesAfter.append(*line);
        QCOMPARE(linesAfter.size(), linesBefore.size());
        for (qsizetype i = 0; i < linesAfter.size(); ++i) {
            const CartItem& a = linesAfter[i];
            const CartItem& b = linesBefore[i];
            QCOMPARE(a.key(), b.key());
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.unitPrice, b.unitPrice);
            QCOMPARE(a.originalUnitPrice, b.originalUnitPrice);
            QCOMPARE(a.discountType, b.discountType);
            QCOMPARE(a.discountValue, b.discountValue);
            QCOMPARE(a.quantity, b.quantity);
            QCOMPARE(a.maxQuantity, b.maxQuantity);
        }
        // Bread's 3.7 became maxQuantity 3 and survived the round trip.
        QCOMPARE(linesAfter[0].maxQuantity, std::optional<qint64>(3));
        QCOMPARE(state.total().plain(), u"4.5"_qs); // tab 1 is current: 2 × 2.25

        // Resuming wrote nothing new: the text equals the one restored.
        QTest::qWait(450);
        QCOMPARE(writes.count(), writesBefore);
        QVERIFY(state.newTab());
        QCOMPARE(state.currentTab().id(), qint64(4));
    }

    void unreadableDocumentFallsBackToOneTab_data() {
        // Each row must make the whole document unreadable; the default createdAt is valid, so
        // only the named field is at fault.
        QTest::addColumn<QByteArray>("document");
        const QByteArray line = R"({"productId":1,"variantId":null,"name":"A","unitPrice":"2","quantity":1,)"
                                R"("maxQuantity":null})";
        auto sale = [](const QByteArray& items, const QByteArray& created = "2024-01-09T14:03:07.120") {
            // id 3 and a valid date: a restore would give tab 3, which the test rules out.
            return "[{\"id\":3,\"createdAt\":\"" + created + "\",\"items\":" + items + ",\"customer\":null}]";
        };
        QTest::newRow("unitPrice not a number")
            << sale(R"([{"productId":1,"name":"A","unitPrice":"abc","quantity":1}])");
        QTest::newRow("unitPrice not a text")
            << sale(R"([{"productId":1,"name":"A","unitPrice":2,"quantity":1}])");
        QTest::newRow("productId as text")
            << sale(R"([{"productId":"1","name":"A","unitPrice":"2","quantity":1}])");
        QTest::newRow("quantity not whole")
            << sale(R"([{"productId":1,"name":"A","unitPrice":"2","quantity":1.5}])");
        QTest::newRow("variantId text")
            << sale(R"([{"productId":1,"variantId":"7","name":"A","unitPrice":"2","quantity":1}])");
        QTest::newRow("name missing") << sale(R"([{"productId":1,"unitPrice":"2","quantity":1}])");
        QTest::newRow("line not an object") << sale("[" + line + ",5]");
        QTest::newRow("items not an array") << sale(R"({"a":1})");
        QTest::newRow("createdAt not a date") << sale("[" + line + "]", "yesterday");
        QTest::newRow("id not whole")
            << QByteArray(R"([{"id":3.5,"createdAt":"2024-01-09T14:03:07","items":[]}])");
        QTest::newRow("sale not an object") << QByteArray("[1]");
        QTest::newRow("an object") << QByteArray(R"({"id":3})");
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("[{");
    }
    void unreadableDocumentFallsBackToOneTab() {
        QFETCH(QByteArray, document);
        TillServer server;
        server.catalog(17, "[]");
        Till till(databasePath(), server.baseUrl());
        // Seeded before HeldWrites exists, so this write is not logged.
        awaitTask(till.store->saveCacheText(u"held_sales_17"_qs, document));
        HeldWrites writes(till.store->path());
        resume(till);
        AppState& state = till.state;
        QCOMPARE(tabIds(state), QList<qint64>{1});
        QVERIFY(state.allTabsEmpty());
        // With nothing restored, the numbering starts over at 1.
        QCOMPARE(state.nextTabNumber(), qint64(2));
        QCOMPARE(state.page(), AppPage::pos);
        // Left in place until the next write replaces it.
        QCOMPARE(writes.stored("held_sales_17").toUtf8(), document);
    }

    void lenientLineFields() {
        TillServer server;
        server.catalog(17, "[]");
        Till till(databasePath(), server.baseUrl());
        awaitTask(till.store->saveCacheText(
            u"held_sales_17"_qs,
            R"([{"id":5,"createdAt":"2024-01-09 14:03:07","customer":"bob","items":[)"
            R"({"productId":1,"name":"A","unitPrice":"2.50","originalUnitPrice":"abc","quantity":2},)"
            R"({"productId":2,"variantId":9,"name":"B","unitPrice":"1e1","originalUnitPrice":12,)"
            R"("discountType":7,"discountValue":"x","quantity":1,"maxQuantity":4},)"
            R"({"productId":3,"name":"C","unitPrice":"3","discountType":"fixed","discountValue":0.5,)"
            R"("quantity":1}]},)"
            R"({"id":2,"createdAt":"2024-01-09T14:03:07.123456","items":[]}])"));
        resume(till);
        const AppState& state = till.state;
        QCOMPARE(tabIds(state), (QList<qint64>{5, 2}));
        // Tab ids 5 and 2: the next number is one past the highest, 6.
        QCOMPARE(state.nextTabNumber(), qint64(6));
        const SaleTab& first = state.tabs()[0];
        // A customer that is not an object reads as none.
        QCOMPARE(first.customer, std::nullopt);
        QCOMPARE(first.items.size(), 3);
        QCOMPARE(first.items[0]->unitPrice.plain(), u"2.5"_qs);
        // An unparsable original price is dropped, and a missing discountType reads as "none".
        QCOMPARE(first.items[0]->originalUnitPrice, std::nullopt);
        QCOMPARE(first.items[0]->discountType, u"none"_qs);
        QCOMPARE(first.items[0]->variantId, std::nullopt);
        // "1e1" reads as 10.
        QCOMPARE(first.items[1]->unitPrice.plain(), u"10"_qs);
        QCOMPARE(first.items[1]->originalUnitPrice, std::optional(dec("12")));
        // A numeric discountType is kept as its text, and an unparsable discountValue becomes
        // zero.
        QCOMPARE(first.items[1]->discountType, u"7"_qs);
        QCOMPARE(first.items[1]->discountValue, Decimal());
        QCOMPARE(first.items[1]->maxQuantity, std::optional<qint64>(4));
        QCOMPARE(first.items[2]->discountValue.plain(), u"0.5"_qs);
        // 3 less the fixed 0.5 gives 2.5.
        QCOMPARE(first.items[2]->total().plain(), u"2.5"_qs);
        // A date with a space instead of T is accepted, and six fraction digits keep microseconds.
        QCOMPARE(state.tabs()[1].createdAt().microsecond(), 123456);
    }

    void closedSessionRestoresNothing() {
        TillServer server;
        server.catalog(17, "[]");
        server.http.route("POST", "/api/sales/pos/sessions/17/close/", ScriptedResponse::json(200, "{}"));
        Till till(databasePath(), server.baseUrl());
        HeldWrites writes(till.store->path());
        resume(till);
        AppState& state = till.state;
        QVERIFY(state.addProduct(product(1, u"A"_qs, "1")));
        QVERIFY(awaitTask(state.closeSession(u"100"_qs)));
        // Closing the session writes an empty list at once, without a pending write.
        QCOMPARE(writes.stored("held_sales_17"), u"[]"_qs);
        QCOMPARE(state.session(), std::nullopt);
        QVERIFY(state.allTabsEmpty());
        QVERIFY(!state.persistPending());
        QTest::qWait(400);
        // Still empty after the wait, so no scheduled write brought the cleared tab back.
        QCOMPARE(writes.stored("held_sales_17"), u"[]"_qs);

        // Reopening finds the empty list and gives one empty tab 1.
        awaitTask(state.selectSession(openSession(17)));
        QCOMPARE(tabIds(state), QList<qint64>{1});
        QVERIFY(state.allTabsEmpty());
    }

    void nothingWithoutASession() {
        TillServer server;
        Till till(databasePath(), server.baseUrl());
        HeldWrites writes(till.store->path());
        till.signIn();
        AppState& state = till.state;
        QVERIFY(state.addProduct(product(1, u"A"_qs, "1")));
        // Without a session, changes schedule nothing.
        QVERIFY(!state.persistPending());
        // Forced store and restore through AppStateAccess also write and read nothing.
        awaitTask(AppStateAccess::persistTabs(state));
        awaitTask(AppStateAccess::restoreTabs(state));
        QVERIFY(state.allTabsEmpty());
        QCOMPARE(state.lastPersistedTabs(), QByteArray());
        QTest::qWait(400);
        QCOMPARE(writes.count(), 0);
    }

    void failedWriteIsSilent() {
        TillServer server;
        server.catalog(17, "[]");
        Till till(databasePath(), server.baseUrl());
        HeldWrites writes(till.store->path());
        resume(till);
        AppState& state = till.state;
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 1; }, 2000));

        // Renaming the table makes the next write fail.
        writes.exec("ALTER TABLE cache RENAME TO cache_away");
        QVERIFY(state.addProduct(product(1, u"A"_qs, "1")));
        QVERIFY(QTest::qWaitFor([&] { return !state.persistPending(); }, 2000));
        till.settle(100);
        // The failure raises no error for the cashier.
        QCOMPARE(state.error(), std::nullopt);
        // lastPersistedTabs takes the new text even though the write failed.
        QVERIFY(state.lastPersistedTabs().contains("\"productId\":1"));

        // No retry of the same text; the next change writes again.
        writes.exec("ALTER TABLE cache_away RENAME TO cache");
        // The text equals lastPersistedTabs, so nothing is written even though the table is back.
        state.notifyListeners();
        QTest::qWait(450);
        QCOMPARE(writes.count(), 1);
        QVERIFY(state.increment(state.currentTab().items[0]));
        // A real change produces new text, which is written.
        QVERIFY(QTest::qWaitFor([&] { return writes.count() == 2; }, 2000));
        QVERIFY(writes.last().contains(u"\"quantity\":2"_qs));
    }
};

QTEST_GUILESS_MAIN(TestHeldSales)
#include "test_held_sales.moc"
