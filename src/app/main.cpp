#include "main.h"

#include "core/async/detached.h"
#include "core/i18n/app_lang.h"
#include "core/theme/app_theme_controller.h"
#include "presentation/talvora_pos_app.h"
#include "state/app_state.h"

#include <QCoreApplication>

#include <cstdio>

namespace talvora {

namespace {

// The long-lived objects of the run. Created once and never released: nothing
// needs shutdown work, everything that must survive is already on disk.
struct Services {
    SettingsPreferences preferences;
    AppThemeController theme{preferences};
    AppState state;
    AppLang lang;
    AppContext context{state, theme, lang};
};

QCoro::Task<> startUp(std::function<void(QWidget*)> ready) {
    auto* services = new Services;
    services->theme.load();
    // The language always starts as Arabic.
    auto* root = new TalvoraPosApp(services->context);
    ready(root);
    co_return;
}

} // namespace

void startApp(std::function<void(QWidget* root)> ready) {
    runDetached(startUp(std::move(ready)), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Talvora POS could not start: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Talvora POS could not start.\n");
        }
        QCoreApplication::exit(1);
    });
}

} // namespace talvora
