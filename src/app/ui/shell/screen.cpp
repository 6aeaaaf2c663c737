#include "ui/shell/screen.h"

#include "state/app_state.h"
#include "ui/theme/app_theme_controller.h"

namespace talvora {

Screen::Screen(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setAutoFillBackground(true);
    connect(&context.state, &AppState::changed, this, [this] { refresh(); });
    connect(&context.lang, &AppLang::changed, this, [this] { refresh(); });
    connect(&context.theme, &AppThemeController::changed, this, [this] { refresh(); });
}

} // namespace talvora
