#pragma once

namespace talvora {

class AppState;
class SyncService;
class AppThemeController;
class AppLang;

// The long-lived objects every screen may reach. They outlive every screen.
struct AppContext {
    AppState& state;
    SyncService& sync;
    AppThemeController& theme;
    AppLang& lang;
};

} // namespace talvora
