#pragma once

namespace talvora {

class AppState;
class SyncService;
class AppThemeController;
class AppLang;
class ProductImages;
struct UpdateSettings;

// The long-lived objects every screen may reach. They outlive every screen.
struct AppContext {
    AppState& state;
    SyncService& sync;
    AppThemeController& theme;
    AppLang& lang;
    // The product pictures of the run; none draws the generic icon. The root of the
    // interface provides it when start-up did not.
    ProductImages* images = nullptr;
    // Where the update buttons look for a release and put the installer; none: the feed the
    // program was built with and the user's temporary folder.
    const UpdateSettings* updates = nullptr;
};

} // namespace talvora
