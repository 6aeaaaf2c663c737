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
class AppShell final : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(AppContext& context, ScreenFactory factory = {}, QWidget* parent = nullptr);

    Screen* currentScreen() const { return m_screen; }
    AppPage shownPage() const { return m_page; }

private:
    void showPage(AppPage page);

    AppContext& m_context;
    ScreenFactory m_factory;
    QVBoxLayout* m_layout;
    QPointer<Screen> m_screen;
    AppPage m_page = AppPage::login;
};

} // namespace talvora
