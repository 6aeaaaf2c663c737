#pragma once

#include "domain/i18n/app_lang.h"
#include "ui/shell/app_context.h"

#include <QWidget>

namespace talvora {

class AppState;

// Base of every page's screen. It redraws itself from the long-lived objects whenever
// the state, the language or the theme changes, and keeps no copy of their data.
class Screen : public QWidget {
    Q_OBJECT
public:
    explicit Screen(AppContext& context, QWidget* parent = nullptr);

    AppContext& context() const { return m_context; }
    AppState& state() const { return m_context.state; }

    // True while this screen is the one the shell shows. A coroutine checks it after
    // every wait and drops a late result when it is false.
    bool isCurrent() const { return !m_retired; }
    // Called by the shell when it replaces this screen.
    void retire() { m_retired = true; }
    // The widget that has the keyboard focus when the page opens.
    virtual QWidget* initialFocus() const { return nullptr; }

protected:
    // Redraws from the state; every text goes through translate(). Derived
    // constructors build their widgets and then call refresh() once.
    virtual void refresh() = 0;

private:
    AppContext& m_context;
    bool m_retired = false;
};

// The form screens use while drawing: the translated text. The screen depends on
// the language through its base class, which redraws it on every switch.
inline QString tr(const Screen*, const QString& text, std::initializer_list<TrArg> args = {}) {
    return translate(text, args);
}

} // namespace talvora
