/*
 * Builds a screen that shows the app bar, with theme and language toggles, above a centred
 * headline label naming the page. The refresh method fills the bar's title and the label's text,
 * and the constructor calls it once after both widgets exist.
 */
#include "ui/screens/placeholder_screen.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace talvora {

PlaceholderScreen::PlaceholderScreen(AppPage page, AppContext& context, QWidget* parent)
    : Screen(context, parent)
    , m_page(page) {
    setObjectName(QStringLiteral("placeholderScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_appBar = new AppBar(this);
    m_appBar->addAction(new ThemeToggleButtons(context.theme, context.lang, m_appBar));
    m_appBar->addAction(new LangToggleButton(context.lang, m_appBar));
    layout->addWidget(m_appBar);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("placeholderPageName"));
    m_label->setAlignment(Qt::AlignCenter);
    setTextRole(m_label, "headline");
    // Stretch factor 1 gives the label all the height left under the bar, so the page name sits in
    // the middle of the screen.
    layout->addWidget(m_label, 1);
    // refresh dereferences m_appBar and m_label, so it may only run after both are created.
    refresh();
}

void PlaceholderScreen::refresh() {
    m_appBar->setTitle(QStringLiteral("Talvora POS"));
    m_label->setText(pageName(m_page));
}

} // namespace talvora
