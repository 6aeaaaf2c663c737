#pragma once

namespace talvora {

class AppState;
class AppThemeController;
class AppLang;

// The long-lived objects every screen may reach. They outlive every screen.
struct AppContext {
    AppState& state;
    AppThemeController& theme;
    AppLang& lang;
};

} // namespace talvora
