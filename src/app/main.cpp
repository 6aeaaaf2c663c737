#include "main.h"

#include "data/api/api_client.h"
#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "data/sync/connectivity.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/theme/app_theme_controller.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

namespace talvora {

namespace {

class StartUpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QCoro::Task<bool> hasAccessToken(TokenStorage& tokens) {
    co_return (co_await tokens.accessToken()).has_value();
}

// The long-lived objects of the run, created in start-up order and never released:
// nothing needs shutdown work, everything that must survive is already on disk.
struct Services {
    std::unique_ptr<SqliteOfflineStore> store;
    TokenStorage tokens;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<PosRepository> repository;
    SystemConnectivity connectivity;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<AppState> state;
    SettingsPreferences preferences;
    AppThemeController theme{preferences};
    std::unique_ptr<AppLang> lang;
    std::unique_ptr<AppContext> context;
};

QCoro::Task<> startUp(std::function<void(QWidget*)> ready) {
    auto* s = new Services;
    // The SQLite library must work before the database is opened.
    QString sqliteError;
    if (!proveSqliteWorks(&sqliteError))
        throw StartUpError("the SQLite library cannot be used: " + sqliteError.toStdString());
    try {
        s->store = co_await SqliteOfflineStore::open();
    } catch (const std::exception& e) {
        throw StartUpError(std::string("the local database cannot be opened: ") + e.what());
    }
    s->client = std::make_unique<ApiClient>(s->tokens);
    s->repository = std::make_unique<PosRepository>(*s->client, *s->store);
    TokenStorage& tokens = s->tokens;
    s->sync = std::make_unique<SyncService>(
        *s->store, *s->repository, [&tokens] { return hasAccessToken(tokens); }, &s->connectivity);
    s->state = std::make_unique<AppState>(*s->repository, *s->store, *s->sync, s->tokens);
    s->theme.load();
    // Ends on the sessions page with a usable stored sign-in, on the sign-in page otherwise.
    co_await s->state->restore();
    co_await s->sync->start();
    // The language always starts as Arabic.
    s->lang = std::make_unique<AppLang>();
    s->context = std::make_unique<AppContext>(AppContext{*s->state, *s->sync, s->theme, *s->lang});
    ready(new TalvoraPosApp(*s->context));
}

} // namespace

void startApp(std::function<void(QWidget* root)> ready) {
    runDetached(startUp(std::move(ready)), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Talvora POS cannot start: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Talvora POS cannot start.\n");
        }
        QCoreApplication::exit(1);
    });
}

} // namespace talvora
