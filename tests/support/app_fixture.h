#pragma once

#include "await_task.h"
#include "core/api/api_client.h"
#include "core/i18n/app_lang.h"
#include "core/storage/offline_queue.h"
#include "core/storage/secret_store.h"
#include "core/storage/token_storage.h"
#include "core/sync/sync_service.h"
#include "core/theme/app_theme_controller.h"
#include "data/repositories/pos_repository.h"
#include "memory_preferences.h"
#include "presentation/app_context.h"
#include "state/app_state.h"

#include <QTemporaryDir>

#include <memory>

namespace talvora::test {

inline QCoro::Task<bool> fixtureHasToken(TokenStorage& tokens) {
    co_return (co_await tokens.accessToken()).has_value();
}

// The whole graph of long-lived objects as start-up builds it, over a database in a
// temporary folder, an in-memory secure store and the server at `serverUrl`.
// Nothing is started: call restore() or sync.start() as the test needs.
struct AppFixture {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    TokenStorage tokens;
    std::unique_ptr<SqliteOfflineStore> store;
    ApiClient client;
    PosRepository repository;
    SyncService sync;
    AppState state;
    MemoryPreferences preferences;
    AppThemeController theme{preferences};
    AppLang lang;
    AppContext context{state, sync, theme, lang};

    explicit AppFixture(const QString& serverUrl = QStringLiteral("http://127.0.0.1:9"),
                        ApiTimeouts timeouts = {std::chrono::milliseconds(3000),
                                                std::chrono::milliseconds(5000)})
        : tokens(secrets, serverUrl)
        , store(awaitTask(SqliteOfflineStore::open(dir.filePath(QStringLiteral("offline_pos.db")))))
        , client(tokens, timeouts)
        , repository(client, *store)
        , sync(*store, repository, [this] { return fixtureHasToken(tokens); })
        , state(repository, *store, sync, tokens) {}

    ~AppFixture() { resetLanguageForTests(); }
};

} // namespace talvora::test
