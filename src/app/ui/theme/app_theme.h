#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace talvora {

enum class ThemeMode { Light, Dark };

// The colour roles of one theme.
struct ThemeColors {
    QColor background;         // page, surface
    QColor divider;            // dividers, enabled field borders
    QColor cardBorder;         // 1-pixel card border
    QColor primaryContainer;   // tint of selected rows
    QColor card;               // cards, filled input fields
    QColor chip;               // chips, table header rows
    QColor onSurface;          // text
    QColor onPrimaryContainer; // text on primaryContainer
    QColor error;              // destructive actions
    // The seed scheme's own containers (bands such as the sync banner).
    QColor errorContainer;
    QColor onErrorContainer;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
};

// The light and the dark theme: the colour roles, the application palette and one
// style sheet per theme. Both are built by one routine from eight colours.
class AppTheme {
public:
    static const AppTheme& light();
    static const AppTheme& dark();
    static const AppTheme& of(ThemeMode mode) { return mode == ThemeMode::Dark ? dark() : light(); }

    // The same in both themes.
    static inline const QColor primary{0xFF1B63FF};
    static inline const QColor onPrimary{Qt::white};
    static inline const QColor outline{0xFF9CADCE}; // also onSurfaceVariant
    static inline const QColor titleBar{0xFF0F1A47};
    static inline const QColor onTitleBar{Qt::white};

    // Text sizes are designed for a 1280-pixel-wide window.
    static constexpr int kBodyTextPx = 14;

    ThemeMode mode() const { return m_mode; }
    const ThemeColors& colors() const { return m_colors; }
    QPalette palette() const;
    // The application style sheet with every text size multiplied by `textScale`.
    QString styleSheet(double textScale) const;
    // Only the text sizes of that style sheet: a page that must not scale its text sets
    // them at 1 on itself.
    static QString textSizes(double textScale);

private:
    AppTheme(ThemeMode mode, ThemeColors colors)
        : m_mode(mode)
        , m_colors(colors) {}
    static AppTheme _build(ThemeMode mode, const ThemeColors& colors);

    ThemeMode m_mode;
    ThemeColors m_colors;
};

// The three shared looks of title-bar buttons (white on translucent white).
enum class AppBarButtonStyle {
    Button,     // text button with an icon: language switch, update button
    Icon,       // icon button that is not selected
    IconActive, // the selected icon button
};

// Gives a title-bar button one of the three looks; safe to call again to switch looks.
void applyAppBarButtonStyle(QWidget* button, AppBarButtonStyle style);

// Gives any widget a named text role of the style sheet ("title", "caption", ...).
void setTextRole(QWidget* widget, const char* role);

// Gives a button its look ("filled", "outlined", "text"); safe after the button was
// polished (a button made by a QDialogButtonBox already is).
void setButtonVariant(QWidget* button, const char* variant);

} // namespace talvora
