#pragma once

#include "talvora_app_export.h"

#include <functional>

class QWidget;

namespace talvora {

// The entry routine of the application module. Runs start-up in its fixed order on the
// UI thread (QApplication must exist) and hands the root of the interface to `ready`
// once it can draw its first frame. When start-up cannot go on (the local database
// cannot be opened) it writes one line to standard error and ends the event loop
// with exit code 1 instead; no page is shown.
TALVORA_APP_EXPORT void startApp(std::function<void(QWidget* root)> ready);

} // namespace talvora
