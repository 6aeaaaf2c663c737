/*
 * Tests PosRepository against a scripted local HTTP server and a real SQLite offline store. Before
 * every test function, init builds a fresh chain: server, token storage holding access token
 * "token-1", ApiClient with 2-second timeouts, a store file named after the current test function,
 * and the repository over client and store. cleanup tears that chain down again. The tests check
 * several behaviours: cached reads stored as raw text under fixed keys and served only when no
 * answer arrives, lenient parsing of uneven payloads, exact bodies and headers of writes, and how
 * failures map to ApiException. cacheRow reads the cache table directly to see the exact stored
 * text.
 */
#include "await_task.h"
#include "small_stack.h"
#include "test_http_server.h"

#include "data/api/api_client.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "domain/i18n/app_lang.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// The English text of a connection failure; init switches messages to English so this comparison
// holds.
const QString kConnectionFailed = u"Could not connect to the server."_qs;

// Runs the task to completion and hands back the ApiException it threw. A success turns into a
// runtime_error so the test fails. Any other exception type is not caught and propagates to QTest
// as a failure.
template <typename T> ApiException apiFailureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& e) {
        return e;
    }
    throw std::runtime_error("the operation did not fail with an ApiException");
}

// Used only where the request body is known to be JSON; the parse result is dereferenced directly.
Json bodyOf(const RecordedRequest& request) {
    return *parseJson(request.body);
}

} // namespace

class TestPosRepository : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The repository holds references to the client and store, and the client holds one to the
    // token storage, so cleanup resets them in reverse of this order.
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TokenStorage> m_tokens;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<SqliteOfflineStore> m_store;
    std::unique_ptr<PosRepository> m_repository;

    // Connections refused from now on.
    void serverDown() {
        // Pooled connections are dropped before stopping, so later requests must open a new
        // connection, which the stopped server refuses.
        m_client->clearConnectionCache();
        m_server->stop();
    }

    QString cacheRow(const char* key) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_store->path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM cache WHERE key = ?", -1, &select, nullptr);
        // SQLITE_TRANSIENT makes SQLite copy the key text before the call returns.
        sqlite3_bind_text(select, 1, key, -1, SQLITE_TRANSIENT);
        QString value = u"<none>"_qs;
        if (sqlite3_step(select) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        sqlite3_finalize(select);
        sqlite3_close(db);
        return value;
    }

private slots:
    // Every store file lives under this directory, so a failed creation would break every test.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init() {
        AppLang lang;
        lang.toggle(); // English messages
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        m_tokens = std::make_unique<TokenStorage>(std::make_shared<MemorySecretStore>(), m_server->baseUrl());
        // Only an access token is saved, with an empty refresh token; writesOnTheWire expects it
        // as "Bearer token-1".
        awaitTask(m_tokens->saveTokens(u"token-1"_qs, u""_qs));
        m_client = std::make_unique<ApiClient>(*m_tokens, ApiTimeouts{2000ms, 2000ms});
        // One file per test function means each test starts with an empty cache; the rows of a
        // data-driven test share the same file.
        m_store = awaitTask(SqliteOfflineStore::open(
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"/offline_pos.db"_qs)));
        m_repository = std::make_unique<PosRepository>(*m_client, *m_store);
    }
    // The repository goes first, before the store and client it refers to. resetLanguageForTests
    // undoes the language toggle from init.
    void cleanup() {
        m_repository.reset();
        m_store.reset();
        m_client.reset();
        m_tokens.reset();
        m_server.reset();
        resetLanguageForTests();
    }

    void cachedReadFallsBackOnlyWithoutAnswer() {
        const QByteArray config = R"({"tenant_name": "Dukkan",  "tax_rate": "15.00", "enable_tax": true})";
        m_server->enqueue("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, config));
        QCOMPARE(awaitTask(m_repository->config()).tenantName, u"Dukkan"_qs);
        // Stored as the server sent it.
        QCOMPARE(cacheRow("config"), QString::fromUtf8(config));

        // An HTTP error is never served from the cache.
        m_server->enqueue("GET", "/api/sales/pos/config/",
                          ScriptedResponse::json(500, R"({"detail":"boom"})"));
        // The server's "detail" text becomes the exception message.
        const ApiException error = apiFailureOf(m_repository->config());
        QCOMPARE(error.statusCode(), 500);
        QCOMPARE(error.message(), u"boom"_qs);
        // An auth failure is not masked by the cache either.
        m_server->enqueue("GET", "/api/sales/pos/config/", ScriptedResponse::json(401, "{}"));
        QCOMPARE(apiFailureOf(m_repository->config()).statusCode(), 401);

        // No answer at all: the stored answer, silently.
        m_server->enqueue("GET", "/api/sales/pos/config/", ScriptedResponse::noAnswer());
        // Both queued responses give no answer, so the read gets none even if the request is sent
        // a second time.
        m_server->enqueue("GET", "/api/sales/pos/config/", ScriptedResponse::noAnswer());
        const PosConfig cached = awaitTask(m_repository->config());
        QCOMPARE(cached.tenantName, u"Dukkan"_qs);
        // "15.00" from the server reads back as "15": the decimal's plain form drops trailing
        // zeros.
        QCOMPARE(cached.taxRate.plain(), u"15"_qs);
        QVERIFY(cached.taxEnabled);

        // With the server stopped, a refused connection counts as no answer, so the stored config
        // is served.
        serverDown();
        QCOMPARE(awaitTask(m_repository->config()).tenantName, u"Dukkan"_qs);
        // Nothing stored under this key: the connection error itself.
        const ApiException down = apiFailureOf(m_repository->warehouses());
        QCOMPARE(down.statusCode(), std::nullopt);
        QCOMPARE(down.message(), kConnectionFailed);
        // A read that could not connect is not marked offline, unlike a lost createReturn, which
        // is.
        QVERIFY(!down.offline());
    }

    void catalogKeysPerCustomer() {
        m_server->enqueue(
            "GET", "/api/sales/pos/sessions/12/catalog/",
            ScriptedResponse::json(200, R"({"products":[{"id":1,"name":"Tea","price":"2.50"}]})"));
        m_server->enqueue(
            "GET", "/api/sales/pos/sessions/12/catalog/",
            ScriptedResponse::json(200, R"({"products":[{"id":1,"name":"Tea","price":"2.00"}]})"));
        // "2.50" becomes "2.5"; the first queued answer belongs to the call without a customer.
        QCOMPARE(awaitTask(m_repository->catalog(12)).value(0).price.plain(), u"2.5"_qs);
        // Without a customer, no customer query parameter is sent at all.
        QVERIFY(!m_server->requests().last().hasQuery(u"customer"_qs));
        QCOMPARE(awaitTask(m_repository->catalog(12, 7)).value(0).price.plain(), u"2"_qs);
        QCOMPARE(m_server->requests().last().queryValue(u"customer"_qs), u"7"_qs);

        // Each of the two reads is served from its own key, "catalog:12" and "catalog:12:7", with
        // its own price.
        serverDown();
        QCOMPARE(awaitTask(m_repository->catalog(12)).value(0).price.plain(), u"2.5"_qs);
        QCOMPARE(awaitTask(m_repository->catalog(12, 7)).value(0).price.plain(), u"2"_qs);
        // Customer 8 has nothing stored; the answer for session 12 without customer is not used.
        QCOMPARE(apiFailureOf(m_repository->catalog(12, 8)).message(), kConnectionFailed);
        // Another session's catalog is likewise unstored.
        QCOMPARE(apiFailureOf(m_repository->catalog(13)).message(), kConnectionFailed);
    }

    void everyCachedReadKeepsItsStoredKey() {
        // Stored files on cashiers' machines are found by these exact texts.
        m_server->setFallback([](const RecordedRequest& request) {
            // Each body echoes the path it was requested on, so every stored row shows which
            // endpoint filled it.
            return ScriptedResponse::json(200, "{\"path\":\"" + request.rawPath + "\"}");
        });
        awaitTask(m_repository->config());
        awaitTask(m_repository->sessions());
        awaitTask(m_repository->warehouses());
        awaitTask(m_repository->catalog(12));
        // Same path as the previous read, but stored under a separate key that includes the
        // customer.
        awaitTask(m_repository->catalog(12, 7));
        awaitTask(m_repository->categories());
        awaitTask(m_repository->productCategoryIds());
        awaitTask(m_repository->variants(8, 2));
        const QList<std::pair<const char*, const char*>> stored{
            {"config", "/api/sales/pos/config/"},
            {"sessions", "/api/sales/pos/sessions/"},
            {"warehouses", "/api/inventory/warehouses/"},
            {"catalog:12", "/api/sales/pos/sessions/12/catalog/"},
            {"catalog:12:7", "/api/sales/pos/sessions/12/catalog/"},
            {"categories", "/api/inventory/categories/"},
            {"product_categories", "/api/inventory/products/"},
            {"variants:8:2", "/api/sales/pos/products/8/variants/"}};
        for (const auto& [key, path] : stored)
            QCOMPARE(cacheRow(key), u"{\"path\":\""_qs + QString::fromLatin1(path) + u"\"}"_qs);
        // Key builders are checked directly here; held sales are not read through the repository
        // in this test.
        QCOMPARE(CacheKeys::heldSales(11), u"held_sales_11"_qs);
        QCOMPARE(CacheKeys::catalog(12, 7), u"catalog:12:7"_qs);
    }

    // Checks how the repository reads a catalog answer that is an object with "results" as its
    // product list. Payment methods with an empty code are dropped, and "value" is read as the
    // code, which leaves 2. The customers list may hold non-objects such as 4.
    void catalogPaymentMethods() {
        m_server->enqueue("GET", "/api/sales/pos/sessions/3/catalog/",
                          ScriptedResponse::json(200, R"({"results":[{"id":5,"name":"Soap"}],
              "payment_methods":[{"code":"cash","label":"Cash"},{"code":"","label":"Broken"},{"value":"card"}],
              "customers":[{"id":9,"name":"Huda"}, 4]})"));
        const QList<Product> products = awaitTask(m_repository->catalog(3));
        QCOMPARE(products.size(), 1);
        QCOMPARE(products[0].name, u"Soap"_qs);
        // catalogPaymentMethods is synchronous and reflects the last catalog read.
        QCOMPARE(m_repository->catalogPaymentMethods().size(), 2);
        QCOMPARE(m_repository->catalogPaymentMethods()[1].code, u"card"_qs);

        // A bare array is the product list and has no payment methods.
        for (int i = 0; i < 2; ++i)
            m_server->enqueue(
                "GET", "/api/sales/pos/sessions/3/catalog/",
                ScriptedResponse::json(200, R"([{"id":6,"name":"Salt"}, "skipped", {"id":7}])"));
        // The two answers serve this read and the catalogCustomers read below. The string
        // "skipped" is dropped, while {"id":7}, which has no name, is still kept as a product: 2
        // in all.
        QCOMPARE(awaitTask(m_repository->catalog(3)).size(), 2);
        QVERIFY(m_repository->catalogPaymentMethods().isEmpty());
        QVERIFY(awaitTask(m_repository->catalogCustomers(3)).isEmpty());

        // A catalog served from the cache sets them too.
        m_server->enqueue("GET", "/api/sales/pos/sessions/3/catalog/",
                          ScriptedResponse::json(200, R"({"products":[],"payment_methods":[{"code":"cash"}],
                                                          "customers":[{"id":9,"name":"Huda"}, 4]})"));
        // catalogCustomers fetches and stores the catalog. The later offline catalog(3) is served
        // from that stored answer: no products, and one payment method.
        QCOMPARE(awaitTask(m_repository->catalogCustomers(3)).value(0).name, u"Huda"_qs);
        serverDown();
        QVERIFY(awaitTask(m_repository->catalog(3)).isEmpty());
        QCOMPARE(m_repository->catalogPaymentMethods().size(), 1);
    }

    // A 302 pointing at another server must not be followed. It comes back as an ApiException
    // carrying the status, the other server sees no request, and neither the earlier cached config
    // nor an uncached key is changed.
    void redirectElsewhereIsNeitherFollowedNorCached() {
        TestHttpServer other;
        other.listen();
        other.setFallback([](const RecordedRequest&) {
            return ScriptedResponse::json(200, R"({"tenant_name":"Elsewhere"})");
        });
        m_server->enqueue("GET", "/api/sales/pos/config/",
                          ScriptedResponse::json(200, R"({"tenant_name":"Dukkan"})"));
        awaitTask(m_repository->config());
        // route answers every later request to the path, unlike enqueue, which is used up by one
        // request.
        m_server->route("GET", "/api/sales/pos/config/",
                        ScriptedResponse::text(302, "", "")
                            .withHeader("Location", other.baseUrl().toUtf8() + "/api/sales/pos/config/"));
        m_server->route("GET", "/api/inventory/warehouses/",
                        ScriptedResponse::text(302, "", "")
                            .withHeader("Location", other.baseUrl().toUtf8() + "/api/inventory/warehouses/"));

        const ApiException error = apiFailureOf(m_repository->config());
        QCOMPARE(error.statusCode(), 302);
        // The message names the status and the requested path.
        QCOMPARE(error.message(), u"Could not complete the request. (HTTP 302 /api/sales/pos/config/)"_qs);
        QCOMPARE(apiFailureOf(m_repository->warehouses()).statusCode(), 302);
        QVERIFY(other.requests().isEmpty());
        QCOMPARE(cacheRow("config"), u"{\"tenant_name\":\"Dukkan\"}"_qs);
        QCOMPARE(cacheRow("warehouses"), u"<none>"_qs);
    }

    // Only categories with is_active explicitly false are left out. A null or missing flag keeps
    // the entry, so 3 of the 4 remain. Names are trimmed, and "count" does not limit the list.
    void categoriesAndProductMap() {
        m_server->enqueue("GET", "/api/inventory/categories/",
                          ScriptedResponse::json(200, R"({"count":3,"results":[
            {"id":1,"name":" Drinks ","is_active":true},{"id":2,"name":"Old","is_active":false},
            {"id":3,"name":"Food","is_active":null},{"id":4,"name":"Misc"}]})"));
        const QList<ProductCategory> categories = awaitTask(m_repository->categories());
        QCOMPARE(categories.size(), 3);
        QCOMPARE(categories[0].name, u"Drinks"_qs);
        QCOMPARE(categories[1].id, 3);
        // Categories are asked for in one page of up to 1000.
        QCOMPARE(m_server->requests().last().queryValue(u"page_size"_qs), u"1000"_qs);

        m_server->enqueue("GET", "/api/inventory/products/", ScriptedResponse::json(200, R"([
            {"id":10,"category":{"id":4}},{"id":11,"category":"x"},{"id":12,"category":2},
            {"id":13,"category":0},{"id":14},{"id":12,"category":"5"},"junk"])"));
        const QHash<qint64, qint64> map = awaitTask(m_repository->productCategoryIds());
        // Each entry is traced. An object category gives its id (10→4). A text "x", 0, a missing
        // category and the non-object "junk" are skipped. For the repeated product 12, the later
        // text "5" is parsed and replaces 2.
        QCOMPARE(map, (QHash<qint64, qint64>{{10, 4}, {12, 5}}));
        // Products are fetched with page_size 5000.
        QCOMPARE(m_server->requests().last().queryValue(u"page_size"_qs), u"5000"_qs);

        // 403 and 404: no categories at all.
        for (int status : {403, 404}) {
            m_server->enqueue("GET", "/api/inventory/categories/",
                              ScriptedResponse::html(status, "<html></html>"));
            m_server->enqueue("GET", "/api/inventory/products/", ScriptedResponse::json(status, "{}"));
            QVERIFY(awaitTask(m_repository->categories()).isEmpty());
            QVERIFY(awaitTask(m_repository->productCategoryIds()).isEmpty());
        }
        m_server->enqueue("GET", "/api/inventory/categories/", ScriptedResponse::json(500, "{}"));
        QCOMPARE(apiFailureOf(m_repository->categories()).statusCode(), 500);
    }

    // With an empty cache and no server, neither read falls back to an empty result; both throw
    // the connection error.
    void categoriesUnreachableWithoutCache() {
        serverDown();
        QCOMPARE(apiFailureOf(m_repository->categories()).message(), kConnectionFailed);
        QCOMPARE(apiFailureOf(m_repository->productCategoryIds()).message(), kConnectionFailed);
    }

    void answerOfTheWrongShape() {
        // Stored first, then read: the reading fails with an error of its own, not an ApiException.
        m_server->enqueue("GET", "/api/sales/pos/config/", ScriptedResponse::html(200, "<html>login</html>"));
        QVERIFY_THROWS_EXCEPTION(JsonShapeError, awaitTask(m_repository->config()));
        // A non-JSON body is stored encoded as a JSON string, and then fails to read as a config.
        QCOMPARE(cacheRow("config"), u"\"<html>login</html>\""_qs);
    }

    // A 100000-level nesting checks that the fresh answer is refused with JsonShapeError and not
    // stored. It also checks that the same text, if already stored, is not served. runOnSmallStack
    // runs the work with little stack, so deep recursion while parsing would crash instead of
    // passing.
    void deeplyNestedAnswersAreNeitherStoredNorServed() {
        const QByteArray deep = "{\"tenant_name\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        bool freshRefused = false;
        // Starts true so the test only passes if the lookup after the refused read really finds
        // nothing.
        bool storedAfterFresh = true;
        std::optional<ApiException> offline;
        // Everything the lambda needs is built inside it, with its own store file. Results leave
        // through the captured flags and are checked after it returns.
        runOnSmallStack([&] {
            TestHttpServer server;
            server.listen();
            server.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, deep));
            TokenStorage tokens(std::make_shared<MemorySecretStore>(), server.baseUrl());
            ApiClient client(tokens, {2000ms, 2000ms});
            auto store =
                awaitTask(SqliteOfflineStore::open(m_dir.filePath(u"small-stack/offline_pos.db"_qs)));
            PosRepository repository(client, *store);

            try {
                awaitTask(repository.config());
            } catch (const JsonShapeError&) {
                freshRefused = true;
            }
            storedAfterFresh = awaitTask(store->loadCache(u"config"_qs)).has_value();

            // Such a text already stored (by an older version) is no cache either: without
            // the server, the connection error and no crash at every start.
            awaitTask(store->saveCacheText(u"config"_qs, deep));
            client.clearConnectionCache();
            server.stop();
            // The stored deep text is ignored, so the connection error surfaces instead.
            offline = apiFailureOf(repository.config());
        });
        QVERIFY(freshRefused);
        QVERIFY(!storedAfterFresh);
        QCOMPARE(offline->message(), kConnectionFailed);
        QCOMPARE(offline->statusCode(), std::nullopt);
    }

    void failedCacheWriteFailsTheRead() {
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(m_store->path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // The trigger aborts every insert into the cache with SQLite's disk-full text,
            // imitating a full disk.
            QCOMPARE(sqlite3_exec(db,
                                  "CREATE TRIGGER full_disk BEFORE INSERT ON cache "
                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        m_server->enqueue("GET", "/api/inventory/warehouses/", ScriptedResponse::json(200, R"([{"id":1}])"));
        // A fresh answer that cannot be stored fails the whole read with SqliteError instead of
        // being returned.
        QVERIFY_THROWS_EXCEPTION(SqliteError, awaitTask(m_repository->warehouses()));
    }

    void writesOnTheWire() {
        m_server->route(
            "POST", "/api/accounts/auth/login/",
            ScriptedResponse::json(200, R"({"tokens":{"access":"A","refresh":"R"},"user":{"email":"a@b"}})"));
        const AuthResponse auth = awaitTask(m_repository->login(u"cashier"_qs, u"p@ss"_qs));
        QCOMPARE(auth.access, u"A"_qs);
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"username":"cashier","password":"p@ss"})"));
        // Login is sent without the bearer token.
        QVERIFY(!m_server->requests().last().hasHeader("Authorization"));

        m_server->route("POST", "/api/sales/pos/sessions/",
                        ScriptedResponse::json(201, R"({"id":31,"status":"open"})"));
        // The opening balance is sent as the given text "100.50", without normalising.
        QCOMPARE(awaitTask(m_repository->openSession(4, u"100.50"_qs)).id, 31);
        QCOMPARE(m_server->requests().last().body,
                 QByteArray(R"({"warehouse":4,"opening_balance":"100.50"})"));
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer token-1"));

        m_server->route(
            "POST", "/api/sales/pos/sessions/31/checkout/",
            ScriptedResponse::json(200, R"({"success":true,"receipt_number":"R-77","total_amount":"9.50"})"));
        const Json transactions = Json::array({Json{{"product_id", 1}, {"quantity", 2}, {"price", "4.75"}}});
        // The session id goes in the path and the key in the Idempotency-Key header, so the body
        // carries only the transactions.
        const CheckoutResponse done = awaitTask(m_repository->checkout(31, transactions, u"uuid-1"_qs));
        QCOMPARE(done.receiptNumber, u"R-77"_qs);
        QCOMPARE(m_server->requests().last().body,
                 QByteArray(R"({"transactions":[{"product_id":1,"quantity":2,"price":"4.75"}]})"));
        QCOMPARE(m_server->requests().last().header("Idempotency-Key"), QByteArray("uuid-1"));

        m_server->route("POST", "/api/sales/pos/sessions/31/close/", ScriptedResponse::text(200, "closed"));
        // A plain-text 200 answer is accepted for closing.
        awaitTask(m_repository->closeSession(31, u"250"_qs));
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"closing_balance":"250"})"));

        m_server->route("POST", "/api/barcode/lookup/lookup/",
                        ScriptedResponse::json(200, R"({"found":true,"product":{"id":8,"name":"Milk"}})"));
        // Two answer shapes are accepted: a wrapper with "found" and "product", or a bare product.
        QCOMPARE(awaitTask(m_repository->barcode(u"6281000"_qs)).name, u"Milk"_qs);
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"barcode":"6281000"})"));
        m_server->route("POST", "/api/barcode/lookup/lookup/",
                        ScriptedResponse::json(200, R"({"id":9,"name":"Rice"})"));
        QCOMPARE(awaitTask(m_repository->barcode(u"1"_qs)).name, u"Rice"_qs);
    }

    // Empty phone or email fields are left out of the body; present fields follow the order name,
    // phone, email.
    void quickAddCustomer_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("name only") << u""_qs << u""_qs << QByteArray(R"({"name":"Huda"})");
        QTest::newRow("no phone") << u""_qs << u"h@x.test"_qs
                                  << QByteArray(R"({"name":"Huda","email":"h@x.test"})");
        QTest::newRow("all") << u"0555"_qs << u"h@x.test"_qs
                             << QByteArray(R"({"name":"Huda","phone":"0555","email":"h@x.test"})");
    }
    void quickAddCustomer() {
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QByteArray, sent);
        m_server->enqueue(
            "POST", "/api/sales/pos/customers/quick/",
            ScriptedResponse::json(201, R"({"success":true,"customer":{"id":5,"name":"Huda"}})"));
        QCOMPARE(awaitTask(m_repository->quickAddCustomer(u"Huda"_qs, phone, email)).id, 5);
        QCOMPARE(m_server->requests().last().body, sent);
    }

    // A 200 answer with "success": false becomes a 400 ApiException that is not offline. The
    // message is the "error" text as sent, or "Error" when that is missing or null.
    void refusalsBecome400_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("error text") << QByteArray(R"({"success":false,"error":"رقم الهاتف مستخدم"})")
                                    << u"رقم الهاتف مستخدم"_qs;
        QTest::newRow("no error") << QByteArray(R"({"success":false})") << u"Error"_qs;
        QTest::newRow("null error") << QByteArray(R"({"success":false,"error":null})") << u"Error"_qs;
    }
    void refusalsBecome400() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        m_server->route("POST", "/api/sales/pos/customers/quick/", ScriptedResponse::json(200, answer));
        m_server->route("POST", "/api/sales/pos/returns/", ScriptedResponse::json(200, answer));
        // Both endpoints share this mapping, so each must give the same message and status.
        for (const ApiException& e :
             {apiFailureOf(m_repository->quickAddCustomer(u"A"_qs, u""_qs, u""_qs)),
              apiFailureOf(m_repository->createReturn(u"k"_qs, u"2024-01-09"_qs, 1, {}, u""_qs, u""_qs))}) {
            QCOMPARE(e.message(), message);
            QCOMPARE(e.statusCode(), 400);
            QVERIFY(!e.offline());
        }
    }

    void createReturn() {
        m_server->enqueue("POST", "/api/sales/pos/returns/",
                          ScriptedResponse::json(201, R"({"return_number":"SR-4","refund_amount":"3.00"})"));
        // "1.50" is sent as "1.5"; items keep the given order, 71 before 70.
        const QList<std::pair<qint64, Decimal>> quantities{{71, *Decimal::parse("1.50")},
                                                           {70, *Decimal::parse("2")}};
        const SalesReturn done = awaitTask(m_repository->createReturn(u"key-5"_qs, u"2024-01-09"_qs, 900,
                                                                      quantities, u"تالف"_qs, u"cash"_qs));
        QCOMPARE(done.number(), u"SR-4"_qs);
        const RecordedRequest sent = m_server->requests().last();
        QCOMPARE(sent.header("Idempotency-Key"), QByteArray("key-5"));
        // The key travels only in the header; the body holds invoice, date, payment method, notes
        // and items, in that order.
        QCOMPARE(sent.body,
                 QByteArray(R"({"invoice_id":900,"return_date":"2024-01-09","payment_method":"cash",)"
                            R"("notes":"تالف","items":[{"invoice_item_id":71,"quantity":"1.5"},)"
                            R"({"invoice_item_id":70,"quantity":"2"}]})"));

        // Without an answer the server may have booked it: offline, to be sent again with the same key.
        m_server->route("POST", "/api/sales/pos/returns/", ScriptedResponse::noAnswer());
        const ApiException lost = apiFailureOf(
            m_repository->createReturn(u"key-6"_qs, u"2024-01-09"_qs, 900, quantities, u""_qs, u""_qs));
        // A write that got no answer is marked offline, unlike a failed read, so it can be sent
        // again with the same key.
        QVERIFY(lost.offline());
        QCOMPARE(lost.statusCode(), std::nullopt);
        // Empty notes are left out of the body.
        QVERIFY(!bodyOf(m_server->requests().last()).contains("notes"));
    }

    void readsOfReceiptsAndBalances() {
        m_server->route("GET", "/api/sales/pos/sessions/31/",
                        ScriptedResponse::json(200, R"({"id":31,"expected_balance":"1250.500"})"));
        // "1250.500" reads back as "1250.5"; a null balance gives nullopt.
        QCOMPARE(awaitTask(m_repository->expectedBalance(31)), std::optional<QString>(u"1250.5"_qs));
        m_server->route("GET", "/api/sales/pos/sessions/32/",
                        ScriptedResponse::json(200, R"({"id":32,"expected_balance":null})"));
        QCOMPARE(awaitTask(m_repository->expectedBalance(32)), std::nullopt);

        m_server->enqueue(
            "GET", "/api/sales/pos/sessions/31/invoices/",
            ScriptedResponse::json(200, R"([{"receipt_number":"R-1"},3,{"invoice_number":"I-2"}])"));
        m_server->enqueue(
            "GET", "/api/sales/pos/sessions/31/invoices/",
            ScriptedResponse::json(200, R"({"next":"x","results":[{"receipt_number":"R-9"}]})"));
        const QList<Receipt> bare = awaitTask(m_repository->sessionInvoices(31, 20));
        // The non-object 3 is skipped, and "invoice_number" stands in when "receipt_number" is
        // absent.
        QCOMPARE(bare.size(), 2);
        QCOMPARE(bare[1].number(), u"I-2"_qs);
        QCOMPARE(m_server->requests().last().queryValue(u"page_size"_qs), u"20"_qs);
        // A paginated object is read through "results"; its "next" is not followed.
        QCOMPARE(awaitTask(m_repository->sessionInvoices(31, 5)).value(0).number(), u"R-9"_qs);

        // A "/" inside the receipt number is percent-encoded as %2F in the path.
        m_server->route("GET", "/api/sales/pos/receipts/OFF-1%2F2/",
                        ScriptedResponse::json(200, R"({"receipt_number":"OFF-1/2"})"));
        QCOMPARE(awaitTask(m_repository->receipt(u"OFF-1/2"_qs)).number(), u"OFF-1/2"_qs);

        m_server->route("GET", "/api/sales/pos/returns/lookup/",
                        ScriptedResponse::json(200, R"({"invoice_id":900})"));
        QCOMPARE(awaitTask(m_repository->lookupReturn(u"INV 9"_qs)).invoiceId(), 900);
        QCOMPARE(m_server->requests().last().queryValue(u"q"_qs), u"INV 9"_qs);

        m_server->route("GET", "/api/customers/customers/search/",
                        ScriptedResponse::json(200, R"({"results":[{"id":1,"name":"Ali"}]})"));
        QCOMPARE(awaitTask(m_repository->searchCustomers(u"Al"_qs)).value(0).name, u"Ali"_qs);

        m_server->route("GET", "/api/sales/pos/products/8/variants/",
                        ScriptedResponse::json(200, R"([{"id":1,"name":"L"}])"));
        QCOMPARE(awaitTask(m_repository->variants(8, 2)).value(0).name, u"L"_qs);
        // Variants are asked for per warehouse and stored under "variants:8:2" as the raw answer.
        QCOMPARE(m_server->requests().last().queryValue(u"warehouse"_qs), u"2"_qs);
        QCOMPARE(cacheRow("variants:8:2"), u"[{\"id\":1,\"name\":\"L\"}]"_qs);
    }
};

// Runs the tests under a core application without GUI; the moc include provides the Q_OBJECT code
// for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPosRepository)
#include "test_pos_repository.moc"
