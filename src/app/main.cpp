#include "main.h"

#include "data/async/detached.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/sync/connectivity.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "state/till_services.h"
#include "ui/printing/print_dialog_hand_over.h"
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

// The long-lived objects of the run, created in start-up order and never released:
// nothing needs shutdown work, everything that must survive is already on disk.
struct Services {
    SystemConnectivity connectivity;
    std::unique_ptr<TillServices> till;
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
    TillSettings settings;
    settings.connectivity = &s->connectivity;
    try {
        s->till = co_await TillServices::open(std::move(settings));
    } catch (const std::exception& e) {
        throw StartUpError(std::string("the local database cannot be opened: ") + e.what());
    }
    AppState& state = s->till->state();
    SyncService& sync = s->till->sync();
    s->theme.load();
    // Ends on the sessions page with a usable stored sign-in, on the sign-in page otherwise.
    co_await state.restore();
    co_await sync.start();
    // The language always starts as Arabic.
    s->lang = std::make_unique<AppLang>();
    s->context = std::make_unique<AppContext>(AppContext{state, sync, s->theme, *s->lang});
    auto* root = new TalvoraPosApp(*s->context);
    // Set here, not in the window: tests build windows with a recorder in its place.
    state.printerService().setHandOver(printDialogHandOver(root));
    ready(root);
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
