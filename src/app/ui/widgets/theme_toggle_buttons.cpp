/*
 * Builds the title-bar pair of buttons that switch AppThemeController between light and dark.
 * Clicks go straight to setLight and setDark. The controller's changed signal and the language's
 * changed signal both run refresh. refresh reapplies the translated tooltips and accessible names
 * and gives the active style to the button of the current mode.
 */
#include "ui/widgets/theme_toggle_buttons.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace talvora {

namespace {

QToolButton* makeButton(QWidget* parent, const char* name, AppIcons::Glyph glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // The icon is tinted once, at creation, with the title-bar colour; refresh changes only the
    // button style.
    button->setIcon(AppIcons::icon(glyph, AppTheme::onTitleBar, 20));
    button->setIconSize(QSize(20, 20));
    // Reached with Tab; a click leaves the focus in the field being typed in.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

ThemeToggleButtons::ThemeToggleButtons(AppThemeController& theme, AppLang& lang, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_light = makeButton(this, "themeLightButton", AppIcons::LightMode);
    m_dark = makeButton(this, "themeDarkButton", AppIcons::DarkMode);
    layout->addWidget(m_light);
    layout->addWidget(m_dark);
    connect(m_light, &QToolButton::clicked, &theme, &AppThemeController::setLight);
    connect(m_dark, &QToolButton::clicked, &theme, &AppThemeController::setDark);
    connect(&theme, &AppThemeController::changed, this, &ThemeToggleButtons::refresh);
    connect(&lang, &AppLang::changed, this, &ThemeToggleButtons::refresh);
    // Runs once here so both buttons have texts and styles before any signal arrives.
    refresh();
}

void ThemeToggleButtons::refresh() {
    const QString light = translate(QStringLiteral("نهاري"));
    const QString dark = translate(QStringLiteral("ليلي"));
    m_light->setToolTip(light);
    m_light->setAccessibleName(light);
    m_dark->setToolTip(dark);
    m_dark->setAccessibleName(dark);
    // In dark mode the dark button gets IconActive and the light one Icon; in light mode it is the
    // reverse.
    applyAppBarButtonStyle(m_light,
                           m_theme.isDark() ? AppBarButtonStyle::Icon : AppBarButtonStyle::IconActive);
    applyAppBarButtonStyle(m_dark,
                           m_theme.isDark() ? AppBarButtonStyle::IconActive : AppBarButtonStyle::Icon);
}

} // namespace talvora
