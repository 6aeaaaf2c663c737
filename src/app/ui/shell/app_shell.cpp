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
        else if (m_focusPending)
            // After the screen's own redraw, which may show the field (a busy page ends).
            QMetaObject::invokeMethod(this, &AppShell::giveInitialFocus, Qt::QueuedConnection);
    });
}

bool AppShell::event(QEvent* event) {
    // Qt passes the activation down to every visible widget of the window, before it
    // restores the window's focus widget: the field set here is the one it restores.
    if (event->type() == QEvent::WindowActivate)
        giveInitialFocus();
    return QWidget::event(event);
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
    m_focusPending = true;
    giveInitialFocus();
    emit pageShown(page);
}

void AppShell::giveInitialFocus() {
    if (!m_focusPending || !m_screen)
        return;
    QWidget* first = m_screen->initialFocus();
    if (!first)
        first = m_screen;
    if (!first->isVisibleTo(window()) || !first->isEnabled())
        return;
    first->setFocus(Qt::OtherFocusReason);
    // Before the window is active this only records the field; keep trying until the
    // focus is really there.
    if (isActiveWindow() && first->hasFocus())
        m_focusPending = false;
}

} // namespace talvora
