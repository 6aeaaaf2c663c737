#pragma once

// A till as start-up builds it (store, client, repository, sync service, state) over a
// database file of the test's choosing, so a test can build a second one over the same
// file: a restart of the program.

#include "await_task.h"
#include "test_http_server.h"

#include "data/api/api_client.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "state/till_services.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace talvora::test {

struct Till {
    std::shared_ptr<MemorySecretStore> secrets;
    std::unique_ptr<TillServices> services;
    TokenStorage& tokens;
    SqliteOfflineStore* store;
    ApiClient& client;
    PosRepository& repository;
    SyncService& sync;
    AppState& state;

    Till(const QString& databasePath, const QString& serverUrl,
         std::shared_ptr<MemorySecretStore> secretStore = std::make_shared<MemorySecretStore>(),
         ApiTimeouts timeouts = {std::chrono::milliseconds(3000), std::chrono::milliseconds(5000)})
        : secrets(std::move(secretStore))
        , services(awaitTask(TillServices::open(settings(databasePath, serverUrl, secrets, timeouts))))
        , tokens(services->tokens())
        , store(&services->store())
        , client(services->client())
        , repository(services->repository())
        , sync(services->sync())
        , state(services->state()) {}

    static TillSettings settings(const QString& databasePath, const QString& serverUrl,
                                 std::shared_ptr<SecretStore> secrets, ApiTimeouts timeouts) {
        TillSettings s;
        s.databasePath = databasePath;
        s.defaultServerUrl = serverUrl;
        s.secrets = std::move(secrets);
        s.timeouts = timeouts;
        return s;
    }

    // Stores a token and runs the start-up restore: configuration and sessions come from
    // the server.
    void signIn() {
        awaitTask(tokens.saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        awaitTask(state.restore());
    }

    // Lets a pending write of the open sales, and anything it queued, finish.
    void settle(int ms = 50) { QTest::qWait(ms); }
};

struct TemporaryFolder {
    QTemporaryDir dir;
};

// A till over "offline_pos.db" in a temporary folder of its own.
struct FolderTill : TemporaryFolder, Till {
    explicit FolderTill(const QString& serverUrl = QStringLiteral("http://127.0.0.1:9"),
                        ApiTimeouts timeouts = {std::chrono::milliseconds(3000),
                                                std::chrono::milliseconds(5000)})
        : Till(dir.filePath(QStringLiteral("offline_pos.db")), serverUrl,
               std::make_shared<MemorySecretStore>(), timeouts) {}
};

// Answers for the reads of start-up and of a session's first catalog load.
struct TillServer {
    TestHttpServer http;

    explicit TillServer(const QByteArray& config = R"({"currency_decimal_places": 2})",
                        const QByteArray& sessions = R"([{"id": 17, "status": "open", "warehouse": {"id": 3,
                            "name": "Main"}, "opening_balance": "100.00"}])") {
        http.listen();
        http.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, config));
        http.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, sessions));
        http.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
    }

    void catalog(qint64 sessionId, const QByteArray& body) {
        http.route("GET",
                   QByteArray("/api/sales/pos/sessions/") + QByteArray::number(sessionId) + "/catalog/",
                   ScriptedResponse::json(200, body));
    }
    QString baseUrl() const { return http.baseUrl(); }
};

inline PosSession openSession(qint64 id, qint64 warehouseId = 3) {
    PosSession session;
    session.id = id;
    session.warehouseId = warehouseId;
    session.status = QStringLiteral("open");
    return session;
}

inline Product product(qint64 id, const QString& name, const char* price, const char* stock = "0") {
    Product p;
    p.id = id;
    p.name = name;
    p.price = *Decimal::parse(std::string_view(price));
    p.stock = *Decimal::parse(std::string_view(stock));
    return p;
}

inline Decimal dec(const char* text) {
    return *Decimal::parse(std::string_view(text));
}

// English messages for the test's lifetime.
struct EnglishMessages {
    EnglishMessages() {
        resetLanguageForTests();
        AppLang lang;
        lang.toggle();
    }
    ~EnglishMessages() { resetLanguageForTests(); }
};

} // namespace talvora::test
