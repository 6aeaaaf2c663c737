#pragma once

#include "domain/i18n/app_lang.h"
#include "ui/shell/app_context.h"

#include <QWidget>

namespace talvora {

class AppState;

// Base of every page's screen. It redraws itself from the long-lived objects whenever
// the state, the language or the theme changes, and keeps no copy of their data.
// A member coroutine takes `QPointer guard(this)` and returns after each co_await when
// the guard is null: the shell deletes a screen it replaces.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(AppContext& context, QWidget* parent = nullptr);

    AppContext& context() const { return m_context; }
    AppState& state() const { return m_context.state; }

    // True while this screen is the one the shell shows. A replaced screen is deleted
    // later, so a member coroutine's QPointer guard can still hold it for a moment:
    // showStateError() checks this too and shows nothing for a replaced screen.
    bool isCurrent() const { return !m_retired; }
    // Called by the shell when it replaces this screen.
    void retire() { m_retired = true; }
    // The widget that has the keyboard focus when the page opens.
    virtual QWidget* initialFocus() const { return nullptr; }

protected:
    // Updates texts, visibility and enabled state from the long-lived objects; every
    // text goes through talvora::translate(). Derived constructors build their widgets
    // once and then call refresh(); refresh() creates no widget that it could reuse.
    virtual void refresh() = 0;
    // Tool buttons take only Space: Enter on a focused button of the page presses it too,
    // as a cashier expects. Pages with an Enter of their own call this for the rest.
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppContext& m_context;
    bool m_retired = false;
};

} // namespace talvora
