#pragma once

#include "state/app_page.h"
#include "ui/shell/app_context.h"

namespace talvora {

class Screen;

// The screen of each page; the shell's factory unless a test gives its own.
Screen* createScreen(AppPage page, AppContext& context);

} // namespace talvora
