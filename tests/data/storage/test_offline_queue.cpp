#include "await_task.h"
#include "raw_db.h"

#include "data/storage/sqlite_offline_store.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace talvora;
using namespace talvora::test;

namespace {

// Two sale lines, an item and a cash payment, carrying the same amount text; tests compare stored
// arrays against a fresh call with the same argument, so the result depends only on it.
Json someTransactions(const char* amount) {
    return Json::array({Json{{"product_id", 7}, {"quantity", 2}, {"unit_price", amount}},
                        Json{{"payment_method", "cash"}, {"amount", amount}}});
}

// Keeps only the ids in list order, so one comparison checks both which sales a query returned and
// their order.
QList<qint64> idsOf(const QList<PendingSale>& sales) {
    QList<qint64> ids;
    for (const auto& sale : sales)
        ids.append(sale.id);
    return ids;
}

} // namespace

// QtTest runs init before and cleanup after every private slot and every data row, so each test
// body sees a store freshly opened over a new file.
class TestOfflineQueue : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // A new UUID folder per test, so open has to cope with a directory that does not exist yet.
    QString m_path;
    // Reset wherever the file must be closed: before reopening it in freshFile and before the
    // child process writes to it.
    std::unique_ptr<SqliteOfflineStore> m_store;

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(
            u"support/%1/offline_pos.db"_qs.arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        // A failure to open throws out of awaitTask here and fails the test before its body runs.
        m_store = awaitTask(SqliteOfflineStore::open(m_path));
    }
    void cleanup() { m_store.reset(); }

    void sqliteLibraryWorks() {
        QString error;
        // proveSqliteWorks reports its failure text through the out parameter, which QVERIFY2
        // prints when it returns false.
        QVERIFY2(proveSqliteWorks(&error), qPrintable(error));
        QVERIFY(defaultDatabasePath().endsWith(u"/offline_pos.db"_qs));
    }

    void freshFile() {
        RawDb raw(m_path);
        // The exact CREATE statements of a new file in creation order; any change to the schema
        // text, even its spacing, fails this comparison.
        QCOMPARE(
            raw.column("SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY rowid"),
            QStringList({u"CREATE TABLE pending_sales (id INTEGER PRIMARY KEY AUTOINCREMENT,client_uuid TEXT "
                         "NOT NULL UNIQUE,session_id INTEGER NOT NULL,transactions_json TEXT NOT NULL,total "
                         "TEXT NOT NULL,created_at TEXT NOT NULL,status TEXT NOT NULL,last_error "
                         "TEXT,server_receipt TEXT)"_qs,
                         u"CREATE TABLE cache (key TEXT PRIMARY KEY, value TEXT NOT NULL)"_qs}));
        // The schema version the store writes into a new file.
        QCOMPARE(raw.value("PRAGMA user_version"), u"1"_qs);
        // WAL mode is kept in the file itself, so the separate raw connection reports it too.
        QCOMPARE(raw.value("PRAGMA journal_mode"), u"wal"_qs);
        QCOMPARE(awaitTask(m_store->pending()).size(), 0);
        QCOMPARE(awaitTask(m_store->failed()).size(), 0);
        QVERIFY(!awaitTask(m_store->loadCache(u"config"_qs)).has_value());

        // An existing file at version 1 is used as it is.
        awaitTask(m_store->saveCache(u"config"_qs, Json{{"tenant_name", "x"}}));
        m_store.reset();
        m_store = awaitTask(SqliteOfflineStore::open(m_path));
        // The value saved before the reset comes back, so reopening kept the existing file instead
        // of rebuilding it.
        QCOMPARE(awaitTask(m_store->loadCache(u"config"_qs))->dump(), std::string(R"({"tenant_name":"x"})"));
    }

    void unopenableFile() {
        // A folder where the file should be.
        QVERIFY(QDir().mkpath(m_dir.filePath(u"taken/offline_pos.db"_qs)));
        // A directory where the database file should be makes open throw SqliteError.
        QVERIFY_THROWS_EXCEPTION(
            SqliteError, awaitTask(SqliteOfflineStore::open(m_dir.filePath(u"taken/offline_pos.db"_qs))));
    }

    void cache() {
        // The second save to the same key replaces the first value; saveCacheText stores the given
        // bytes untouched, and loadCache parses either kind back into JSON.
        awaitTask(m_store->saveCache(u"catalog:12"_qs, Json{{"b", 1}, {"a", "12.50"}}));
        awaitTask(
            m_store->saveCache(u"catalog:12"_qs, Json{{"z", Json::array({1.5, 10.0})}, {"y", nullptr}}));
        awaitTask(
            m_store->saveCacheText(u"catalog:12:7"_qs, QByteArray(R"({"products": [ {"price": 12.50} ]})")));

        // Nothing of the first value remains, and key order follows the saved object, z before y.
        QCOMPARE(awaitTask(m_store->loadCache(u"catalog:12"_qs))->dump(),
                 std::string(R"({"z":[1.5,10.0],"y":null})"));
        // Parsing turns 12.50 into 12.5 and drops the spaces; only the loaded value changes, the
        // stored text below does not.
        QCOMPARE(awaitTask(m_store->loadCache(u"catalog:12:7"_qs))->dump(),
                 std::string(R"({"products":[{"price":12.5}]})"));
        // A missing key gives an empty optional, not an error; keys match exactly, so catalog:1
        // does not find catalog:12.
        QVERIFY(!awaitTask(m_store->loadCache(u"catalog:1"_qs)).has_value());

        RawDb raw(m_path);
        // One row after two saves: the second save replaced the row instead of adding one.
        QCOMPARE(raw.value("SELECT count(*) FROM cache WHERE key = 'catalog:12'"), u"1"_qs);
        // The server's text is kept as received.
        QCOMPARE(raw.value("SELECT value FROM cache WHERE key = 'catalog:12:7'"),
                 u"{\"products\": [ {\"price\": 12.50} ]}"_qs);

        // Invalid JSON written past the store; loadCache must throw on it rather than return an
        // empty value.
        raw.exec("INSERT INTO cache (key, value) VALUES ('broken', '{not json')");
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(m_store->loadCache(u"broken"_qs)));
    }

    void operationsRunInCallOrder() {
        // Started one after another without waiting in between: the last call wins.
        std::vector<QCoro::Task<>> writes;
        for (int i = 0; i < 200; ++i)
            writes.push_back(m_store->saveCache(u"held_sales_3"_qs, Json::array({i})));
        // Created after every write but awaited last; it must see 199, the final write, so it ran
        // after all 200 of them.
        auto read = m_store->loadCache(u"held_sales_3"_qs);
        for (auto& write : writes)
            awaitTask(std::move(write));
        QCOMPARE(awaitTask(std::move(read))->dump(), std::string("[199]"));
    }

    // Walks sales through the queue states: enqueue gives rising ids, markFailed moves a sale from
    // pending() to failed(), retryFailed moves failed sales back while keeping last_error, and
    // markSynced takes a sale out of pending().
    void queueTransitions() {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const PendingSale first =
            awaitTask(m_store->enqueue(uuid, 12, u"24.50"_qs, someTransactions("12.25")));
        const PendingSale second = awaitTask(m_store->enqueue(
            QUuid::createUuid().toString(QUuid::WithoutBraces), 12, u"3"_qs, someTransactions("3")));
        const PendingSale third = awaitTask(m_store->enqueue(
            QUuid::createUuid().toString(QUuid::WithoutBraces), 14, u"1e3"_qs, Json::array()));
        // Ids rise in the order the sales were enqueued.
        QVERIFY(first.id < second.id && second.id < third.id);

        // Read back exactly as queued, to the microsecond.
        const QList<PendingSale> all = awaitTask(m_store->pending());
        // pending() lists the sales in id order.
        QCOMPARE(idsOf(all), QList<qint64>({first.id, second.id, third.id}));
        const PendingSale& back = all.first();
        QCOMPARE(back.clientUuid, uuid);
        QCOMPARE(back.sessionId, 12);
        QCOMPARE(back.total, u"24.50"_qs);
        QCOMPARE(back.transactions.dump(), someTransactions("12.25").dump());
        // Equal both as values and as text, so the round trip through created_at loses nothing.
        QCOMPARE(back.createdAt, first.createdAt);
        QCOMPARE(back.createdAt.toIsoText(), first.createdAt.toIsoText());
        // createdAt comes from the local clock at enqueue, so it lies within a minute of now.
        QVERIFY(qAbs(back.createdAt.toDateTime().msecsTo(QDateTime::currentDateTime())) < 60000);
        RawDb raw(m_path);
        // Stored as date and time joined by T, with millisecond digits plus three optional
        // microsecond digits and no zone.
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"_qs)
                    .match(raw.value("SELECT created_at FROM pending_sales ORDER BY id LIMIT 1"))
                    .hasMatch());

        awaitTask(m_store->markFailed(second.id, u"رفض الخادم"_qs));
        QCOMPARE(idsOf(awaitTask(m_store->pending())), QList<qint64>({first.id, third.id}));
        QCOMPARE(idsOf(awaitTask(m_store->failed())), QList<qint64>({second.id}));

        awaitTask(m_store->retryFailed());
        QCOMPARE(idsOf(awaitTask(m_store->pending())), QList<qint64>({first.id, second.id, third.id}));
        QCOMPARE(awaitTask(m_store->failed()).size(), 0);
        // retryFailed kept the error text of the retried sale; the raw reader shows the other two
        // columns as the text NULL.
        QCOMPARE(raw.column("SELECT last_error FROM pending_sales ORDER BY id"),
                 QStringList({u"NULL"_qs, u"رفض الخادم"_qs, u"NULL"_qs}));

        awaitTask(m_store->markFailed(first.id, u"x"_qs));
        awaitTask(m_store->retryFailed());
        // markSynced works on a sale that failed and was retried; the first row below shows its
        // error cleared back to NULL and the receipt set.
        awaitTask(m_store->markSynced(first.id, u"R-100"_qs));
        QCOMPARE(idsOf(awaitTask(m_store->pending())), QList<qint64>({second.id, third.id}));
        QCOMPARE(awaitTask(m_store->failed()).size(), 0);
        // Joins status, error and receipt with commas, so one comparison checks all three columns
        // of every row.
        QCOMPARE(
            raw.column("SELECT status || ',' || ifnull(last_error, 'NULL') || ',' || ifnull(server_receipt, "
                       "'NULL') FROM pending_sales ORDER BY id"),
            QStringList({u"synced,NULL,R-100"_qs, u"pending,رفض الخادم,NULL"_qs, u"pending,NULL,NULL"_qs}));
    }

    // markSynced and markFailed decide only a pending row: a late pass must not turn a
    // synced sale into a failed one, nor replace its receipt.
    void marksChangeOnlyPendingRows_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("serverReceipt");
        QTest::addColumn<bool>("synced"); // the operation: markSynced(R-2), else markFailed("late")
        QTest::addColumn<QString>("expected");
        const QString null = u"NULL"_qs;
        // Each row sets the first sale's state by hand, then applies one mark; only pending rows
        // change, and syncing one also clears an old error.
        QTest::newRow("pending, synced") << u"pending"_qs << null << null << true << u"synced,NULL,R-2"_qs;
        QTest::newRow("pending with an old error, synced")
            << u"pending"_qs << u"old"_qs << null << true << u"synced,NULL,R-2"_qs;
        QTest::newRow("pending, failed") << u"pending"_qs << null << null << false << u"failed,late,NULL"_qs;
        QTest::newRow("synced, failed late")
            << u"synced"_qs << null << u"R-1"_qs << false << u"synced,NULL,R-1"_qs;
        QTest::newRow("synced, synced again")
            << u"synced"_qs << null << u"R-1"_qs << true << u"synced,NULL,R-1"_qs;
        // A late markSynced does not revive a failed sale; only retryFailed returns it to pending.
        QTest::newRow("failed, synced late")
            << u"failed"_qs << u"old"_qs << null << true << u"failed,old,NULL"_qs;
        QTest::newRow("failed, failed again")
            << u"failed"_qs << u"old"_qs << null << false << u"failed,old,NULL"_qs;
    }
    void marksChangeOnlyPendingRows() {
        QFETCH(QString, status);
        QFETCH(QString, lastError);
        QFETCH(QString, serverReceipt);
        QFETCH(bool, synced);
        QFETCH(QString, expected);
        // Fixed client UUIDs are safe here because init gives each data row its own file.
        const PendingSale sale = awaitTask(m_store->enqueue(u"u1"_qs, 1, u"5"_qs, someTransactions("5")));
        // A second pending row: the guard must not widen the update beyond the one id.
        awaitTask(m_store->enqueue(u"u2"_qs, 1, u"6"_qs, someTransactions("6")));
        RawDb raw(m_path);
        // Turns a value into an SQL literal: the text NULL stays a bare NULL, anything else is
        // wrapped in single quotes.
        auto sqlText = [](const QString& value) {
            return value == u"NULL"_qs ? value : u"'"_qs + value + u"'"_qs;
        };
        // Puts the sale into the row's starting state past the store, so the mark below meets a
        // state the store did not produce itself.
        raw.exec(
            u"UPDATE pending_sales SET status = '%1', last_error = %2, server_receipt = %3 WHERE id = %4"_qs
                .arg(status, sqlText(lastError), sqlText(serverReceipt))
                .arg(sale.id)
                .toUtf8()
                .constData());

        if (synced)
            awaitTask(m_store->markSynced(sale.id, u"R-2"_qs));
        else
            awaitTask(m_store->markFailed(sale.id, u"late"_qs));

        // The second row still reads pending with nothing set, so the mark changed only the one
        // id.
        QCOMPARE(raw.column("SELECT status || ',' || ifnull(last_error, 'NULL') || ',' || "
                            "ifnull(server_receipt, 'NULL') FROM pending_sales ORDER BY id"),
                 QStringList({expected, u"pending,NULL,NULL"_qs}));
    }

    void uniqueClientUuid() {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        awaitTask(m_store->enqueue(uuid, 1, u"5"_qs, someTransactions("5")));
        try {
            // Same UUID with a different session and total still collides; uniqueness rests on
            // client_uuid alone.
            awaitTask(m_store->enqueue(uuid, 2, u"6"_qs, someTransactions("6")));
            QFAIL("a second sale with the same client UUID was queued");
        } catch (const SqliteError& e) {
            // The extended result code shows that the UNIQUE constraint refused the insert.
            QCOMPARE(e.code(), SQLITE_CONSTRAINT_UNIQUE);
        }
        QCOMPARE(awaitTask(m_store->pending()).size(), 1);
        // Not an array of objects: refused before anything is written.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 awaitTask(m_store->enqueue(u"other"_qs, 1, u"1"_qs, Json::array({1}))));
        // Still one row: the array of numbers was refused before any write.
        QCOMPARE(awaitTask(m_store->pending()).size(), 1);
    }

    void badRowFailsTheWholeList_data() {
        QTest::addColumn<QByteArray>("values");
        // Each row is the value list of a raw insert that the store's row reader must refuse.
        QTest::newRow("transactions not JSON") << QByteArray("'u1', 1, '[{', '1', '2024-01-09T10:00:00.000'");
        QTest::newRow("transactions an object")
            << QByteArray("'u1', 1, '{}', '1', '2024-01-09T10:00:00.000'");
        QTest::newRow("transaction not an object")
            << QByteArray("'u1', 1, '[{}, 3]', '1', '2024-01-09T10:00:00.000'");
        QTest::newRow("session id a text") << QByteArray("'u1', 'abc', '[]', '1', '2024-01-09T10:00:00.000'");
        QTest::newRow("created_at not a date") << QByteArray("'u1', 1, '[]', '1', 'yesterday'");
        QTest::newRow("created_at month 13") << QByteArray("'u1', 1, '[]', '1', '2024-13-09T10:00:00.000'");
    }
    void badRowFailsTheWholeList() {
        QFETCH(QByteArray, values);
        // A valid sale first, so a reader that skipped bad rows would return a list of one instead
        // of throwing.
        awaitTask(m_store->enqueue(u"good"_qs, 1, u"5"_qs, someTransactions("5")));
        {
            // The raw connection closes at the end of this block, before the store reads.
            RawDb raw(m_path);
            raw.exec(
                ("INSERT INTO pending_sales (client_uuid, session_id, transactions_json, total, created_at, "
                 "status) VALUES (" +
                 values + ", 'pending')")
                    .constData());
        }
        // The whole call throws instead of returning a shorter list.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(m_store->pending()));
        // The bad row has status pending, so failed() does not meet it and still returns an empty
        // list.
        QCOMPARE(awaitTask(m_store->failed()).size(), 0);
    }

    void timeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("microsecond");
        QTest::addColumn<QString>("written");
        // A space may stand for T and the fraction may be absent or of any shown length; writing
        // always uses T and three digits, six only when the microseconds are not whole
        // milliseconds, e.g. .5 reads as 500000 and is written .500.
        QTest::newRow("milliseconds only")
            << u"2024-01-09T14:03:07.120"_qs << 120000 << u"2024-01-09T14:03:07.120"_qs;
        QTest::newRow("microseconds")
            << u"2024-01-09T14:03:07.120450"_qs << 120450 << u"2024-01-09T14:03:07.120450"_qs;
        QTest::newRow("whole second") << u"2024-12-31T23:59:59"_qs << 0 << u"2024-12-31T23:59:59.000"_qs;
        QTest::newRow("short fraction")
            << u"2024-12-31 00:00:00.5"_qs << 500000 << u"2024-12-31T00:00:00.500"_qs;
    }
    void timeText() {
        QFETCH(QString, text);
        QFETCH(int, microsecond);
        QFETCH(QString, written);
        const auto parsed = LocalDateTime::fromIsoText(text);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->microsecond(), microsecond);
        QCOMPARE(parsed->toIsoText(), written);
        // Reading the written text gives the same value back, so writing then reading is lossless.
        QCOMPARE(LocalDateTime::fromIsoText(written), parsed);
    }

    void localReceipt() {
        PendingSale sale;
        sale.id = 7;
        sale.createdAt = LocalDateTime(QDate(2024, 1, 9), 23, 59, 59, 999999);
        // The date of createdAt as yyyyMMdd and the id without padding; 23:59:59.999999 still
        // counts as its own day.
        QCOMPARE(sale.localReceipt(), u"OFF-20240109-7"_qs);
        sale.id = 1234;
        sale.createdAt = LocalDateTime(QDate(2025, 11, 30), 0, 0, 0, 0);
        QCOMPARE(sale.localReceipt(), u"OFF-20251130-1234"_qs);
    }

    // A sale whose enqueue has completed survives the program being killed at once.
    void queuedSaleSurvivesKill() {
        // The test's own store closes first, so the child is the only one writing the file.
        m_store.reset();
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QProcess child;
        // The child queues one sale in session 12 and then saves cache entries without end, so the
        // kill lands in the middle of writes.
        child.start(QStringLiteral(OFFLINE_STORE_CHILD), {m_path, uuid});
        QVERIFY(child.waitForStarted());
        // Waits up to 10 s for the child's line or for its early exit; after an exit readLine
        // gives nothing and the next check fails.
        QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                                10000));
        // The words are queued, the sale id and the createdAt text.
        const QList<QByteArray> words = child.readLine().trimmed().split(' ');
        QCOMPARE(words.value(0), QByteArray("queued"));
        child.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(child.waitForFinished());
        // CrashExit shows that the kill, not a normal exit, ended the child.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Reopened after the kill, the file must hold the sale exactly as the child reported it.
        m_store = awaitTask(SqliteOfflineStore::open(m_path));
        const QList<PendingSale> sales = awaitTask(m_store->pending());
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0].id, words.value(1).toLongLong());
        QCOMPARE(sales[0].clientUuid, uuid);
        QCOMPARE(sales[0].sessionId, 12);
        QCOMPARE(sales[0].total, u"24.50"_qs);
        QCOMPARE(sales[0].transactions.dump(),
                 std::string(R"([{"payment_method":"cash","amount":"24.50","note":"بيع"}])"));
        QCOMPARE(sales[0].createdAt.toIsoText(), QString::fromLatin1(words.value(2)));
        RawDb raw(m_path);
        // integrity_check answers ok only when the file shows no damage after the abrupt end.
        QCOMPARE(raw.value("PRAGMA integrity_check"), u"ok"_qs);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestOfflineQueue)
#include "test_offline_queue.moc"
