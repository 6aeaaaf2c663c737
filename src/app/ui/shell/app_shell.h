#pragma once

#include "state/app_page.h"
#include "ui/shell/app_context.h"
#include "ui/shell/screen.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace talvora {

// Builds the screen of a page.
using ScreenFactory = std::function<Screen*(AppPage, AppContext&)>;

// Shows the screen of the state's page, one at a time. A change of page destroys the
// screen shown, with its local state, and builds the new one from the state alone.
// Each page opens with the keyboard focus on its first field (Screen::initialFocus):
// in a real window that can only happen once the window is active, so the shell
// waits for the activation (the first page is built before its window is shown).
class AppShell final : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(AppContext& context, ScreenFactory factory = {}, QWidget* parent = nullptr);

    Screen* currentScreen() const { return m_screen; }
    AppPage shownPage() const { return m_page; }

signals:
    // A page's screen was built and shown (also the first one, from the constructor).
    void pageShown(AppPage page);

protected:
    bool event(QEvent* event) override;

private:
    void showPage(AppPage page);
    // Puts the keyboard focus on the shown page's first field once the window is active
    // and the field can take it.
    void giveInitialFocus();

    AppContext& m_context;
    ScreenFactory m_factory;
    QVBoxLayout* m_layout;
    QPointer<Screen> m_screen;
    AppPage m_page = AppPage::login;
    bool m_focusPending = false;
};

} // namespace talvora
