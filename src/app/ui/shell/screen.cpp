/*
 * Base behaviour of every screen: refresh() runs on each change of the state, the language or the
 * theme, and Enter on a focused button of the screen clicks it.
 */
#include "ui/shell/screen.h"

#include "state/app_state.h"
#include "ui/theme/app_theme_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace talvora {

Screen::Screen(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context) {
    setAutoFillBackground(true);
    connect(&context.state, &AppState::changed, this, [this] { refresh(); });
    connect(&context.lang, &AppLang::changed, this, [this] { refresh(); });
    connect(&context.theme, &AppThemeController::changed, this, [this] { refresh(); });
}

void Screen::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries the keypad modifier, which is masked out; Enter with Shift, Ctrl or Alt
    // falls through to the default handling.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // The focused button must lie inside this screen and be enabled.
        if (button && button->isEnabled() && isAncestorOf(button)) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace talvora
