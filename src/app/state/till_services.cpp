#include "state/till_services.h"

#include "data/repositories/pos_repository.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "state/app_state.h"

namespace talvora {

namespace {

// "Signed in" for the sync service: a token is stored.
QCoro::Task<bool> hasAccessToken(TokenStorage& tokens) {
    co_return (co_await tokens.accessToken()).has_value();
}

} // namespace

QCoro::Task<std::unique_ptr<TillServices>> TillServices::open(TillSettings settings) {
    std::unique_ptr<TillServices> till(new TillServices);
    till->m_tokens = std::make_unique<TokenStorage>(
        settings.secrets ? settings.secrets : std::make_shared<KeychainSecretStore>(),
        settings.defaultServerUrl);
    // Named before the wait: g++ 12 mishandles temporaries inside a co_await expression.
    const QString path = settings.databasePath.isEmpty() ? defaultDatabasePath() : settings.databasePath;
    till->m_store = co_await SqliteOfflineStore::open(path);
    till->m_client = std::make_unique<ApiClient>(*till->m_tokens, settings.timeouts);
    till->m_repository = std::make_unique<PosRepository>(*till->m_client, *till->m_store);
    TokenStorage& tokens = *till->m_tokens;
    till->m_sync = std::make_unique<SyncService>(
        *till->m_store, *till->m_repository, [&tokens] { return hasAccessToken(tokens); },
        settings.connectivity, settings.syncInterval);
    till->m_state = std::make_unique<AppState>(*till->m_repository, *till->m_store, *till->m_sync, tokens);
    co_return till;
}

// The state goes first: it holds references to everything else.
TillServices::~TillServices() {
    m_state.reset();
    m_sync.reset();
    m_repository.reset();
    m_client.reset();
    m_store.reset();
}

} // namespace talvora
