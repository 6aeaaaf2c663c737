#pragma once

#include "data/api/api_client.h"
#include "data/storage/secret_store.h"
#include "data/sync/sync_service.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace talvora {

class AppState;
class Connectivity;
class PosRepository;
class SqliteOfflineStore;
class TokenStorage;

// What a till is built from. Every field has the value the program runs with; tests,
// tools and benchmarks change only what they need.
struct TillSettings {
    // Empty: "offline_pos.db" in the application's local data folder.
    QString databasePath;
    // The server address until the cashier signs in to another one.
    QString defaultServerUrl = QStringLiteral(TALVORA_DEFAULT_SERVER_URL);
    // None: the system's credential store.
    std::shared_ptr<SecretStore> secrets;
    ApiTimeouts timeouts;
    // None: the timer alone drives the sync passes. Must outlive the till.
    Connectivity* connectivity = nullptr;
    std::chrono::milliseconds syncInterval = SyncService::kInterval;
};

// The composition root: the long-lived objects of a run (credential store, offline store,
// server client, repository, sync service and application state), created and wired in
// start-up order. Nothing is started: the caller runs restore() and sync().start().
class TillServices final {
public:
    // Raises when the database cannot be opened.
    static QCoro::Task<std::unique_ptr<TillServices>> open(TillSettings settings = {});
    ~TillServices();
    TillServices(const TillServices&) = delete;
    TillServices& operator=(const TillServices&) = delete;

    TokenStorage& tokens() { return *m_tokens; }
    SqliteOfflineStore& store() { return *m_store; }
    ApiClient& client() { return *m_client; }
    PosRepository& repository() { return *m_repository; }
    SyncService& sync() { return *m_sync; }
    AppState& state() { return *m_state; }

private:
    TillServices() = default;

    std::unique_ptr<TokenStorage> m_tokens;
    std::unique_ptr<SqliteOfflineStore> m_store;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<PosRepository> m_repository;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<AppState> m_state;
};

} // namespace talvora
