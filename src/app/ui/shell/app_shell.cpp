#include "ui/shell/app_shell.h"

#include "state/app_state.h"
#include "ui/shell/screen.h"
#include "ui/shell/screen_factory.h"

#include <QVBoxLayout>

namespace talvora {

AppShell::AppShell(AppContext& context, ScreenFactory factory, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_factory(factory ? std::move(factory) : ScreenFactory(createScreen)) {
    setObjectName(QStringLiteral("appShell"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    showPage(context.state.page());
    // Only a change of page concerns the shell; screens redraw themselves otherwise.
    connect(&context.state, &AppState::changed, this, [this] {
        if (m_context.state.page() != m_page)
            showPage(m_context.state.page());
    });
}

void AppShell::showPage(AppPage page) {
    if (m_screen) {
        m_screen->retire();
        m_screen->hide();
        m_layout->removeWidget(m_screen);
        m_screen->deleteLater();
    }
    m_page = page;
    m_screen = m_factory(page, m_context);
    m_layout->addWidget(m_screen);
    m_screen->show();
    if (QWidget* first = m_screen->initialFocus())
        first->setFocus();
    else
        m_screen->setFocus();
}

} // namespace talvora
