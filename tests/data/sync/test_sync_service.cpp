/*
 * Tests SyncService, which sends queued offline sales to the checkout endpoint, against a scripted
 * local HTTP server. For each test, init builds a fresh chain: the server, tokens in memory, an
 * API client, a store in its own file, the repository over client and store, a connectivity whose
 * reports the test fires by hand, and the service with a counting sign-in test and a one-hour
 * timer. Tests queue sales, script answers per path, trigger passes through syncNow, start,
 * retryFailed, onQueued or connectivity reports, then check the recorded requests and each row as
 * read over a separate read-only connection. cleanup waits for a running pass to end and tears the
 * chain down in reverse order of construction.
 */
#include "await_task.h"
#include "raw_db.h"
#include "test_http_server.h"

#include "data/api/api_client.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "data/sync/connectivity.h"
#include "data/sync/sync_service.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// Reports whatever the test tells it to.
class TestConnectivity final : public Connectivity {
public:
    // start only records that it was called; reports reach the service only when the test calls
    // report.
    void start() override { started = true; }
    void report(const QStringList& kinds) { emit reported(kinds); }
    bool started = false;
};

// A row of pending_sales as stored, read over a connection of its own.
struct StoredSale {
    QString status;
    QString lastError;
    QString serverReceipt;
    // The raw stored text, compared byte for byte with request bodies.
    QByteArray transactionsJson;
};

QString columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // A NULL column gives a null QString, so an unset error compares equal to QString().
    return text ? QString::fromUtf8(text) : QString();
}

// Opens its own read-only connection on each call, so it sees only what the store has committed;
// without a matching row the status reads <no row>.
StoredSale storedSale(const QString& databasePath, const QString& clientUuid) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT status, last_error, server_receipt, transactions_json FROM pending_sales "
                       "WHERE client_uuid = ?",
                       -1, &select, nullptr);
    const QByteArray uuid = clientUuid.toUtf8();
    sqlite3_bind_text(select, 1, uuid.constData(), -1, SQLITE_TRANSIENT);
    StoredSale sale{u"<no row>"_qs, {}, {}, {}};
    if (sqlite3_step(select) == SQLITE_ROW)
        sale = {columnText(select, 0), columnText(select, 1), columnText(select, 2),
                columnText(select, 3).toUtf8()};
    sqlite3_finalize(select);
    sqlite3_close(db);
    return sale;
}

void execSql(const QString& databasePath, const char* sql) {
    RawDb(databasePath).exec(sql);
}

// Sale lines with what a re-serialisation would change: key order and whole doubles.
Json transactionsFor(int n) {
    // Parsed from text so the key order and the spelled 1.0 stay as written; %1 fills both
    // product_id and a_first with n.
    return *parseJson(QStringLiteral(R"([{"product_id": %1, "quantity": 1.0, "unit_price": "10.50",)"
                                     R"( "discount": 0, "amount": "10.5"}, {"z_last": true, "a_first": %1}])")
                          .arg(n)
                          .toUtf8());
}

QByteArray checkoutPath(qint64 sessionId) {
    return "/api/sales/pos/sessions/" + QByteArray::number(sessionId) + "/checkout/";
}

QByteArray confirmed(const char* receipt) {
    // A success body carrying the given receipt number and a fixed invoice id.
    return R"({"success": true, "receipt_number": ")" + QByteArray(receipt) + R"(", "invoice_id": 9})";
}

// Counts its calls, then answers whether a token is stored, after `delay` when one is given.
QCoro::Task<bool> countedSignInTest(TokenStorage& tokens, int& calls, std::chrono::milliseconds delay) {
    // Counted before any delay, so a second call during the sleep would already show as a second
    // count.
    ++calls;
    if (delay > 0ms)
        co_await QCoro::sleepFor(delay);
    // Signed in means an access token is stored.
    co_return (co_await tokens.accessToken()).has_value();
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TokenStorage> m_tokens;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<SqliteOfflineStore> m_store;
    std::unique_ptr<PosRepository> m_repository;
    std::unique_ptr<TestConnectivity> m_connectivity;
    std::unique_ptr<SyncService> m_sync;
    int m_signInCalls = 0;
    std::chrono::milliseconds m_signInDelay{0};

    void signIn() { awaitTask(m_tokens->saveTokens(u"token-1"_qs, u"refresh-1"_qs)); }

    // A service over the test's store and server whose sign-in test counts its calls.
    void makeSync(std::chrono::milliseconds interval) {
        // Replaces any earlier service; the lambda reads m_signInDelay at each call, so a delay
        // set after construction still applies.
        m_sync = std::make_unique<SyncService>(
            *m_store, *m_repository,
            [this] { return countedSignInTest(*m_tokens, m_signInCalls, m_signInDelay); },
            m_connectivity.get(), interval);
    }

    // Queued as the checkout queues a sale.
    PendingSale queueSaleRow(qint64 sessionId, int n) {
        // Sale n always gets the same key, its number padded to 12 digits, e.g. n = 3 ends in
        // 000000000003.
        const QString uuid = u"00000000-0000-4000-8000-%1"_qs.arg(n, 12, 10, QLatin1Char('0'));
        return awaitTask(m_store->enqueue(uuid, sessionId, u"21"_qs, transactionsFor(n)));
    }
    QString queueSale(qint64 sessionId, int n) { return queueSaleRow(sessionId, n).clientUuid; }

    StoredSale stored(const QString& uuid) const { return storedSale(m_store->path(), uuid); }

    // The request went out as the stored sale: its path, its key and its array unchanged.
    void verifySent(const RecordedRequest& request, qint64 sessionId, const QString& uuid) const {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.rawPath, checkoutPath(sessionId));
        QCOMPARE(request.header("Idempotency-Key"), uuid.toUtf8());
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
        // The body must be the stored transactions text wrapped in an object, not re-serialised,
        // so key order and 1.0 survive.
        QCOMPARE(request.body, "{\"transactions\":" + stored(uuid).transactionsJson + "}");
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        m_tokens = std::make_unique<TokenStorage>(std::make_shared<MemorySecretStore>(), m_server->baseUrl());
        m_client = std::make_unique<ApiClient>(*m_tokens, ApiTimeouts{2000ms, 2000ms});
        // Named after the test function and data tag, so every data row gets its own database
        // inside the shared directory.
        m_store = awaitTask(SqliteOfflineStore::open(
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"_"_qs +
                           QString::fromLatin1(QTest::currentDataTag()) + u"/offline_pos.db"_qs)));
        m_repository = std::make_unique<PosRepository>(*m_client, *m_store);
        m_connectivity = std::make_unique<TestConnectivity>();
        m_signInCalls = 0;
        m_signInDelay = 0ms;
        // Only the timer test wants ticks.
        makeSync(1h);
    }
    void cleanup() {
        // Passes started by the timer or a report end with the service.
        QTRY_VERIFY(!m_sync->syncing());
        m_sync.reset();
        m_connectivity.reset();
        m_repository.reset();
        m_store.reset();
        // The client's connection cache is cleared before the client and the server go.
        m_client->clearConnectionCache();
        m_client.reset();
        m_tokens.reset();
        m_server.reset();
    }

    void refusedSaleIsSetAsideAndTheOthersGoThrough() {
        signIn();
        const QString refused = queueSale(5, 1);
        const QString first = queueSale(5, 2);
        const QString unconfirmed = queueSale(6, 3);
        const QString second = queueSale(5, 4);
        // Answers are taken per path in the order scripted: a 400 with a detail, two
        // confirmations, and a 200 whose success is false.
        m_server->enqueue("POST", checkoutPath(5),
                          ScriptedResponse::json(400, R"({"detail": "الكمية غير متوفرة"})"));
        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-1001")));
        m_server->enqueue("POST", checkoutPath(6), ScriptedResponse::json(200, R"({"success": false})"));
        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-1002")));
        QSignalSpy changed(m_sync.get(), &SyncService::changed);

        awaitTask(m_sync->syncNow());

        // One request per sale, oldest first, each the stored request unchanged.
        const QList<RecordedRequest>& requests = m_server->requests();
        QCOMPARE(requests.size(), 4);
        verifySent(requests[0], 5, refused);
        verifySent(requests[1], 5, first);
        verifySent(requests[2], 6, unconfirmed);
        verifySent(requests[3], 5, second);
        // The first body shows the stored text unchanged: 1.0 stays 1.0 and z_last still precedes
        // a_first.
        QCOMPARE(requests[0].body,
                 QByteArray(R"({"transactions":[{"product_id":1,"quantity":1.0,"unit_price":"10.50",)"
                            R"("discount":0,"amount":"10.5"},{"z_last":true,"a_first":1}]})"));

        QCOMPARE(stored(refused).status, u"failed"_qs);
        // The detail of the refusal becomes last_error, while an answer without success stores
        // kNotConfirmed.
        QCOMPARE(stored(refused).lastError, u"الكمية غير متوفرة"_qs);
        QCOMPARE(stored(first).status, u"synced"_qs);
        QCOMPARE(stored(first).serverReceipt, u"R-1001"_qs);
        QCOMPARE(stored(unconfirmed).status, u"failed"_qs);
        QCOMPARE(stored(unconfirmed).lastError, SyncService::kNotConfirmed);
        QCOMPARE(stored(second).status, u"synced"_qs);
        QCOMPARE(stored(second).serverReceipt, u"R-1002"_qs);

        QCOMPARE(m_sync->pendingCount(), 0);
        // The refused sale and the unconfirmed one.
        QCOMPARE(m_sync->failedCount(), 2);
        QVERIFY(!m_sync->syncing());
        QVERIFY(m_sync->online());
        QVERIFY(changed.size() >= 2); // the pass starting, the counts at its end
    }

    void faultHoldsBackTheWholeQueue_data() {
        QTest::addColumn<int>("status"); // 0: the connection closes without an answer
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("503") << 503 << QByteArray(R"({"detail": "maintenance"})");
        QTest::newRow("500") << 500 << QByteArray("boom");
        // An invalid token is a fault as well: no sale is marked and the queue waits.
        QTest::newRow("401") << 401 << QByteArray(R"({"code": "token_not_valid"})");
        QTest::newRow("no answer") << 0 << QByteArray();
    }
    void faultHoldsBackTheWholeQueue() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Only a connection closed without an answer counts as offline; an HTTP error still proves
        // the server is reachable, so online stays true.
        const bool goesOffline = status == 0;
        signIn();
        const QStringList sales{queueSale(5, 1), queueSale(5, 2), queueSale(5, 3)};
        m_server->route("POST", checkoutPath(5),
                        goesOffline ? ScriptedResponse::noAnswer() : ScriptedResponse::json(status, body));

        awaitTask(m_sync->syncNow());

        // Only the oldest sale was tried (Qt may resend a request whose connection closed
        // without an answer, so "no answer" may show it twice, never another sale).
        const QList<RecordedRequest>& requests = m_server->requests();
        QVERIFY(!requests.isEmpty());
        if (!goesOffline)
            QCOMPARE(requests.size(), 1);
        for (const RecordedRequest& request : requests)
            verifySent(request, 5, sales[0]);
        for (const QString& uuid : sales) {
            // All three stay pending with no error, the tried one included.
            QCOMPARE(stored(uuid).status, u"pending"_qs);
            QCOMPARE(stored(uuid).lastError, QString());
        }
        QCOMPARE(m_sync->pendingCount(), 3);
        QCOMPARE(m_sync->failedCount(), 0);
        QCOMPARE(m_sync->online(), !goesOffline);
        QVERIFY(!m_sync->syncing());
    }

    void nobodySignedInSendsNothingAndNotifiesNobody() {
        queueSale(5, 1);
        QSignalSpy changed(m_sync.get(), &SyncService::changed);

        awaitTask(m_sync->syncNow());

        // The pass stops after one sign-in test and changes nothing, not even the counts.
        QCOMPARE(m_signInCalls, 1);
        QVERIFY(!m_sync->syncing());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_sync->pendingCount(), 0); // not even counted
        // Waits briefly so that a request sent late would still be recorded.
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
    }

    void retryFailedSendsTheFailedSalesAgain() {
        signIn();
        const PendingSale first = queueSaleRow(5, 1);
        const PendingSale second = queueSaleRow(5, 2);
        const QString a = first.clientUuid;
        const QString b = second.clientUuid;
        awaitTask(m_store->markFailed(first.id, u"refused"_qs));
        awaitTask(m_store->markFailed(second.id, u"refused"_qs));
        // Makes the service count the two failed sales before the retry.
        awaitTask(m_sync->refreshCounts());
        QCOMPARE(m_sync->failedCount(), 2);
        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-1")));
        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-2")));
        QList<std::pair<int, int>> counts;
        // Records the counts at every changed signal; the pair 2 pending, 0 failed shows the retry
        // recounted before the pass sent anything.
        connect(m_sync.get(), &SyncService::changed, this, [&] {
            counts.append({m_sync->pendingCount(), m_sync->failedCount()});
        });

        awaitTask(m_sync->retryFailed());

        // Both went back to pending and were counted before the pass sent them.
        QVERIFY(counts.contains(std::pair(2, 0)));
        QCOMPARE(m_server->requests().size(), 2);
        verifySent(m_server->requests()[0], 5, a);
        verifySent(m_server->requests()[1], 5, b);
        QCOMPARE(stored(a).serverReceipt, u"R-1"_qs);
        QCOMPARE(stored(b).serverReceipt, u"R-2"_qs);
        QCOMPARE(m_sync->pendingCount(), 0);
        QCOMPARE(m_sync->failedCount(), 0);
    }

    void overlappingTriggersRunOnePass_data() {
        QTest::addColumn<bool>("duringSignInTest");
        QTest::newRow("during the sign-in test") << true;
        QTest::newRow("during a request") << false;
    }
    // A second syncNow while a pass runs returns a finished task and adds nothing: the one pass
    // still sends both sales and the sign-in test runs once; the first pass is held either by a
    // 200 ms sign-in delay or by a 200 ms delayed answer.
    void overlappingTriggersRunOnePass() {
        QFETCH(bool, duringSignInTest);
        signIn();
        const QString a = queueSale(5, 1);
        const QString b = queueSale(5, 2);
        m_server->enqueue(
            "POST", checkoutPath(5),
            ScriptedResponse::json(201, confirmed("R-1")).delayed(duringSignInTest ? 0ms : 200ms));
        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-2")));
        if (duringSignInTest)
            m_signInDelay = 200ms;

        QCoro::Task<> pass = m_sync->syncNow();
        if (!duringSignInTest)
            QVERIFY(m_server->waitForRequests(1));
        QVERIFY(m_sync->syncing());
        QVERIFY(!pass.isReady());
        QCoro::Task<> second = m_sync->syncNow();
        QVERIFY(second.isReady()); // returned at once
        awaitTask(std::move(second));
        awaitTask(std::move(pass));

        QCOMPARE(m_signInCalls, 1);
        QCOMPARE(m_server->requests().size(), 2);
        verifySent(m_server->requests()[0], 5, a);
        verifySent(m_server->requests()[1], 5, b);
        QCOMPARE(stored(a).status, u"synced"_qs);
        QCOMPARE(stored(b).status, u"synced"_qs);
    }

    void connectivityReportsSetOnlineAndStartPasses() {
        signIn();
        const QString sale = queueSale(5, 1);
        m_server->route("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-1")));
        // start starts the connectivity and runs a first pass, which sends the sale already
        // queued.
        awaitTask(m_sync->start());
        QVERIFY(m_connectivity->started);
        QTRY_VERIFY(!m_sync->syncing());
        QCOMPARE(stored(sale).status, u"synced"_qs); // the pass of start
        QSignalSpy changed(m_sync.get(), &SyncService::changed);
        const int calls = m_signInCalls;

        // "none" among other kinds is no connection: no pass.
        m_connectivity->report({u"wifi"_qs, u"none"_qs});
        QVERIFY(!m_sync->online());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_signInCalls, calls);

        // The same report again changes nothing.
        m_connectivity->report({u"wifi"_qs, u"none"_qs});
        QCOMPARE(changed.size(), 1);

        // Any other report is a connection: a pass starts.
        const QString later = queueSale(5, 2);
        m_connectivity->report({u"wifi"_qs});
        QVERIFY(m_sync->online());
        QCOMPARE(m_signInCalls, calls + 1);
        QTRY_COMPARE(stored(later).status, u"synced"_qs);
        QTRY_VERIFY(!m_sync->syncing());

        // The same online report again starts no pass, while a report of another kind does.
        m_connectivity->report({u"wifi"_qs});
        QCOMPARE(m_signInCalls, calls + 1);
        m_connectivity->report({u"ethernet"_qs});
        QCOMPARE(m_signInCalls, calls + 2);
        QTRY_VERIFY(!m_sync->syncing());
        // Only the two queued sales were ever sent; the extra passes found nothing pending.
        QCOMPARE(m_server->requests().size(), 2);
    }

    void timerRunsPassesWithTheCurrentSignIn() {
        // A 100 ms interval, so the timer keeps calling the sign-in test; once a token is stored,
        // the next tick sends the sale.
        makeSync(100ms);
        const QString sale = queueSale(5, 1);
        m_server->route("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-7")));

        awaitTask(m_sync->start());
        // Counted at start even though nobody is signed in; nothing sent.
        QCOMPARE(m_sync->pendingCount(), 1);
        // At least two calls show the timer kept running passes without a sign-in.
        QTRY_VERIFY(m_signInCalls >= 2);
        QVERIFY(m_server->requests().isEmpty());

        signIn();
        QTRY_COMPARE(stored(sale).status, u"synced"_qs);
        QTRY_COMPARE(m_sync->pendingCount(), 0);
        QCOMPARE(m_server->requests().size(), 1);
        verifySent(m_server->requests()[0], 5, sale);
    }

    void onQueuedMarksOfflineUntilAnAnswer() {
        signIn();
        const QString sale = queueSale(5, 1);
        QSignalSpy changed(m_sync.get(), &SyncService::changed);

        // onQueued counts the new sale and sets online to false; a later answered pass sets it
        // back.
        awaitTask(m_sync->onQueued());

        QVERIFY(!m_sync->online());
        QCOMPARE(m_sync->pendingCount(), 1);
        QCOMPARE(changed.size(), 1);
        // It starts no pass.
        QTest::qWait(50);
        QCOMPARE(m_signInCalls, 0);
        QVERIFY(m_server->requests().isEmpty());

        m_server->enqueue("POST", checkoutPath(5), ScriptedResponse::json(201, confirmed("R-1")));
        awaitTask(m_sync->syncNow());
        QVERIFY(m_sync->online());
        QCOMPARE(m_sync->pendingCount(), 0);
        QCOMPARE(stored(sale).status, u"synced"_qs);
    }

    void startSurvivesAQueueThatCannotBeRead() {
        // A short interval so ticks can be counted; dropping the table makes every read of the
        // queue fail.
        makeSync(100ms);
        signIn();
        execSql(m_store->path(), "DROP TABLE pending_sales");

        // start must still finish and leave the connectivity listening and the timer running.
        awaitTask(m_sync->start());

        // Still listening and ticking; the passes fail quietly until the queue reads again.
        QVERIFY(m_connectivity->started);
        QTRY_VERIFY(m_signInCalls >= 2);
        QTRY_VERIFY(!m_sync->syncing());
        QVERIFY(m_server->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "test_sync_service.moc"
