#pragma once

#include <QWidget>

class QToolButton;

namespace talvora {

class AppThemeController;
class AppLang;

// The light/dark switch of the title bar: a sun and a moon; the current mode's button
// has the active look.
class ThemeToggleButtons final : public QWidget {
    Q_OBJECT
public:
    ThemeToggleButtons(AppThemeController& theme, AppLang& lang, QWidget* parent = nullptr);

    QToolButton* lightButton() const { return m_light; }
    QToolButton* darkButton() const { return m_dark; }

private:
    void refresh();

    AppThemeController& m_theme;
    QToolButton* m_light;
    QToolButton* m_dark;
};

} // namespace talvora
