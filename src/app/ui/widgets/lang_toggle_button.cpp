#include "ui/widgets/lang_toggle_button.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"

namespace talvora {

LangToggleButton::LangToggleButton(AppLang& lang, QWidget* parent)
    : QToolButton(parent)
    , m_lang(lang) {
    setObjectName(QStringLiteral("langToggleButton"));
    // A QPushButton draws icon and text wrongly right to left; a tool button does not.
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(AppIcons::icon(AppIcons::Translate, AppTheme::onTitleBar, 20));
    setIconSize(QSize(20, 20));
    // Reached with Tab; a click leaves the focus in the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    applyAppBarButtonStyle(this, AppBarButtonStyle::Button);
    connect(this, &QToolButton::clicked, &lang, &AppLang::toggle);
    connect(&lang, &AppLang::changed, this, &LangToggleButton::refresh);
    refresh();
}

void LangToggleButton::refresh() {
    // Each label is written in its own language, so neither goes through the table.
    const QString label = m_lang.isArabic() ? QStringLiteral("English") : QStringLiteral("العربية");
    setText(label);
    setAccessibleName(label);
}

} // namespace talvora
