#pragma once

#include "memory_preferences.h"
#include "till_fixture.h"
#include "ui/shell/app_context.h"
#include "ui/theme/app_theme_controller.h"

namespace talvora::test {

// The whole graph of long-lived objects as start-up builds it, screens' objects included,
// over a database in a temporary folder, an in-memory secure store and the server at
// `serverUrl`. Nothing is started: call restore() or sync.start() as the test needs.
struct AppFixture : FolderTill {
    MemoryPreferences preferences;
    AppThemeController theme{preferences};
    AppLang lang;
    AppContext context{state, sync, theme, lang};

    explicit AppFixture(const QString& serverUrl = QStringLiteral("http://127.0.0.1:9"),
                        ApiTimeouts timeouts = {std::chrono::milliseconds(3000),
                                                std::chrono::milliseconds(5000)})
        : FolderTill(serverUrl, timeouts) {}

    ~AppFixture() { resetLanguageForTests(); }
};

} // namespace talvora::test
