/*
 * Builds the two fixed themes and turns a theme's colours into a QPalette and a Qt style sheet.
 * Each theme is a function-local static, built once on first use from thirteen colours that fill
 * ThemeColors in field order. palette() and styleSheet() combine m_colors with the class-wide
 * colours shared by both themes. The style sheet is template text whose %NAME% tokens are replaced
 * by formatted values, led by the scaled font sizes of textSizes(). The free helpers at the end
 * set the dynamic properties that the sheet's selectors match, then repolish the widget so the
 * change shows.
 */
#include "ui/theme/app_theme.h"

#include <QStyle>
#include <QWidget>

namespace talvora {

namespace {

// Keeps the alpha as a fraction of one, which hex() would drop; the translucent title-bar whites
// need it.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Gives #rrggbb with no alpha; every colour passed here is given with full alpha, so nothing is
// lost.
QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// A white whose alpha is the given fraction, e.g. 0.54 for the disabled title-bar text.
QColor whiteAt(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// Style-sheet rules keyed on a dynamic property are matched when the widget is polished. So after
// a property changes, the widget is unpolished and polished again, then repainted.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// The thirteen values are positional: they fill ThemeColors from background to
// onTertiaryContainer. Reordering the struct's fields would swap roles here and in dark().
const AppTheme& AppTheme::light() {
    // The error colour and the containers are the seed scheme's own (Material 3 tonal
    // spot from 0xFF1B63FF, light).
    static const AppTheme theme = _build(ThemeMode::Light, {
                                                               QColor(0xFFF7FAFE),
                                                               QColor(0xFFEEF1F6),
                                                               QColor(0xFFD9E1EE),
                                                               QColor(0xFFEDF5FF),
                                                               QColor(0xFFFFFFFF),
                                                               QColor(0xFFF2F5FA),
                                                               QColor(0xFF0B143A),
                                                               QColor(0xFF1B63FF),
                                                               QColor(0xFFBA1A1A),
                                                               QColor(0xFFFFDAD6),
                                                               QColor(0xFF93000A),
                                                               QColor(0xFFFFD6F7),
                                                               QColor(0xFF5B3D57),
                                                           });
    return theme;
}

const AppTheme& AppTheme::dark() {
    // Built on the first call only, like light(); later calls return the same object.
    static const AppTheme theme = _build(ThemeMode::Dark, {
                                                              QColor(0xFF0B1224),
                                                              QColor(0xFF2A3550),
                                                              QColor(0xFF3A4663),
                                                              QColor(0xFF1A2A4A),
                                                              QColor(0xFF151E33),
                                                              QColor(0xFF1C2740),
                                                              QColor(0xFFE8EEF8),
                                                              QColor(0xFFE8EEF8),
                                                              QColor(0xFFFFB4AB),
                                                              QColor(0xFF93000A),
                                                              QColor(0xFFFFDAD6),
                                                              QColor(0xFF5B3D57),
                                                              QColor(0xFFFFD6F7),
                                                          });
    return theme;
}

AppTheme AppTheme::_build(ThemeMode mode, const ThemeColors& colors) {
    return AppTheme(mode, colors);
}

// Only the Active and Inactive groups get the full set of roles, so a window looks the same
// whether it is focused or not. The Disabled group gets just the window, base and button
// backgrounds and the three text roles; its other roles keep whatever the default-constructed
// palette holds.
QPalette AppTheme::palette() const {
    const auto& c = m_colors;
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, c.card);
        p.setColor(group, QPalette::AlternateBase, c.chip);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::Button, c.card);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::PlaceholderText, outline);
        p.setColor(group, QPalette::ToolTipBase, titleBar);
        p.setColor(group, QPalette::ToolTipText, onTitleBar);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::Light, c.card);
        p.setColor(group, QPalette::Midlight, c.divider);
        p.setColor(group, QPalette::Mid, c.cardBorder);
        p.setColor(group, QPalette::Dark, outline);
        p.setColor(group, QPalette::Shadow, c.cardBorder);
    }
    // Disabled text is the normal text colour at 38 % alpha, so it fades against whatever
    // background lies beneath.
    QColor disabledText = c.onSurface;
    disabledText.setAlphaF(0.38f);
    p.setColor(QPalette::Disabled, QPalette::Window, c.background);
    p.setColor(QPalette::Disabled, QPalette::Base, c.background);
    p.setColor(QPalette::Disabled, QPalette::Button, c.chip);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// For example, the body size of 14 px becomes 10.50pt at scale 1, and the display size of 30 px
// becomes 24.75pt at scale 1.1.
QString AppTheme::textSizes(double textScale) {
    // Point sizes keep fractions (pixel sizes would not): 1 px = 0.75 pt at 96 dpi.
    auto size = [textScale](double px) { return QString::number(px * 0.75 * textScale, 'f', 2) + "pt"; };
    // A textRole selector is more specific than *, so a widget with a role takes its own size and
    // every other widget takes the body size.
    QString css = QStringLiteral(R"(
* { font-size: %BODY%; }
*[textRole="caption"] { font-size: %CAPTION%; }
*[textRole="title"] { font-size: %TITLE%; }
*[textRole="titleStrong"] { font-size: %TITLESTRONG%; }
*[textRole="headline"] { font-size: %HEADLINE%; }
*[textRole="display"] { font-size: %DISPLAY%; }
QToolButton[appBarStyle="button"] { font-size: %APPBAR%; }
)");
    const std::pair<const char*, QString> values[] = {
        {"%BODY%", size(kBodyTextPx)}, {"%CAPTION%", size(12)},  {"%TITLE%", size(18)},
        {"%TITLESTRONG%", size(16)},   {"%HEADLINE%", size(22)}, {"%DISPLAY%", size(30)},
        {"%APPBAR%", size(14)},
    };
    // Each token is closed by %, so %TITLE% never matches inside %TITLESTRONG% and the order of
    // replacement does not matter.
    for (const auto& [key, value] : values)
        css.replace(QLatin1String(key), value);
    return css;
}

// Starts with textSizes() at the same scale, so both share one set of size rules. The rest sets
// colours, shapes and states for the textRole, variant, appBarStyle and look properties and for
// the appBar and snackBar object names.
QString AppTheme::styleSheet(double textScale) const {
    const auto& c = m_colors;
    QString css = textSizes(textScale) + QStringLiteral(R"(
*[textRole="caption"] { color: %OUTLINE%; }
*[textRole="title"] { font-weight: 600; }
*[textRole="titleStrong"] { font-weight: 700; }
*[textRole="headline"] { font-weight: 700; }
*[textRole="display"] { font-weight: 700; }

QFrame[card="true"] { background: %CARD%; border: 1px solid %CARDBORDER%; border-radius: 12px; }

QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
    background: %CARD%; color: %TEXT%; border: 1px solid %DIVIDER%; border-radius: 12px;
    padding: 8px 12px; selection-background-color: %PRIMARY%; selection-color: white;
}
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QDateEdit:focus { border: 2px solid %PRIMARY%; padding: 7px 11px; }
QLineEdit:disabled, QComboBox:disabled { color: %OUTLINE%; background: %BG%; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px;
    border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/theme/combo_arrow.png); }

QPushButton { border-radius: 10px; padding: 10px 18px; font-weight: 600; border: 1px solid %CARDBORDER%;
    background: %CARD%; color: %TEXT%; }
QPushButton:focus { border: 2px solid %PRIMARY%; }
QPushButton[variant="filled"] { background: %PRIMARY%; color: white; border: 1px solid %PRIMARY%; }
QPushButton[variant="filled"]:focus { border: 2px solid %ONSURFACE_FOCUS%; }
QPushButton[variant="filled"]:disabled { background: %CHIP%; color: %OUTLINE%; border-color: %CHIP%; }
QPushButton[variant="text"] { background: transparent; border: 1px solid transparent; color: %PRIMARY%;
    padding: 10px 8px; }
QPushButton[variant="text"]:focus { border: 1px solid %PRIMARY%; }
QPushButton[variant="destructive"] { background: transparent; color: %ERROR%; border: 1px solid %ERROR%; }
QPushButton:disabled { color: %OUTLINE%; }

QToolButton[variant] { border-radius: 10px; padding: 10px 18px; font-weight: 600; border: 1px solid %CARDBORDER%;
    background: %CARD%; color: %TEXT%; }
QToolButton[variant]:focus { border: 2px solid %PRIMARY%; }
QToolButton[variant="filled"] { background: %PRIMARY%; color: white; border: 1px solid %PRIMARY%; }
QToolButton[variant="filled"]:focus { border: 2px solid %ONSURFACE_FOCUS%; }
QToolButton[variant="filled"]:disabled { background: %CHIP%; color: %OUTLINE%; border-color: %CHIP%; }
QToolButton[variant="outlined"] { background: transparent; border: 1px solid %PRIMARY%; color: %PRIMARY%; }
QToolButton[variant="text"] { background: transparent; border: 1px solid transparent; color: %PRIMARY%; }
QToolButton[variant]:disabled { color: %OUTLINE%; }

QToolTip { background: %TITLEBAR%; color: white; border: none; padding: 6px 8px; }

QWidget#appBar { background: %TITLEBAR%; }
QWidget#appBar QLabel { color: white; }
QToolButton[appBarStyle] { color: white; background: %W12%; border: 1px solid %W24%; border-radius: 10px; }
QToolButton[appBarStyle]:disabled { color: %W54%; }
QToolButton[appBarStyle]:focus { border: 2px solid white; }
QToolButton[appBarStyle="button"] { padding: 12px 16px; font-weight: 600; }
QToolButton[appBarStyle="icon"], QToolButton[appBarStyle="iconActive"] { min-width: 24px; min-height: 24px; padding: 8px; }
QToolButton[appBarStyle="iconActive"] { background: %W28%; border: 1px solid %W54%; }

QWidget#snackBar { background: %SNACKBG%; border-radius: 8px; }
QWidget#snackBar QLabel { color: %SNACKTEXT%; }
QWidget#snackBar[look="success"] { background: #198754; }
QWidget#snackBar[look="success"] QLabel { color: white; }
)");
    // The snack bar contrasts with the page. In the dark theme it swaps the text and page colours;
    // in the light theme it uses a fixed fill with white text.
    const QColor snackBackground = m_mode == ThemeMode::Dark ? c.onSurface : QColor(0xFF1F2A44);
    const QColor snackText = m_mode == ThemeMode::Dark ? c.background : QColor(Qt::white);
    // %ONSURFACE_FOCUS% gets the same value as %TEXT%. The four %W..% tokens are white at 12, 24,
    // 28 and 54 % opacity, and they go through rgba() because they need their alpha. As in
    // textSizes(), the closing % keeps %TEXT% from matching inside %SNACKTEXT% and %CARD% from
    // matching inside %CARDBORDER%.
    const std::pair<const char*, QString> values[] = {
        {"%BG%", hex(c.background)},
        {"%CARD%", hex(c.card)},
        {"%CARDBORDER%", hex(c.cardBorder)},
        {"%DIVIDER%", hex(c.divider)},
        {"%CHIP%", hex(c.chip)},
        {"%TEXT%", hex(c.onSurface)},
        {"%ONSURFACE_FOCUS%", hex(c.onSurface)},
        {"%OUTLINE%", hex(outline)},
        {"%PRIMARY%", hex(primary)},
        {"%ERROR%", hex(c.error)},
        {"%TITLEBAR%", hex(titleBar)},
        {"%W12%", rgba(whiteAt(0.12))},
        {"%W24%", rgba(whiteAt(0.24))},
        {"%W28%", rgba(whiteAt(0.28))},
        {"%W54%", rgba(whiteAt(0.54))},
        {"%SNACKBG%", hex(snackBackground)},
        {"%SNACKTEXT%", hex(snackText)},
    };
    for (const auto& [key, value] : values)
        css.replace(QLatin1String(key), value);
    return css;
}

void applyAppBarButtonStyle(QWidget* button, AppBarButtonStyle style) {
    // Button maps to button, Icon to icon, and any other value to iconActive.
    const char* name = style == AppBarButtonStyle::Button ? "button"
                       : style == AppBarButtonStyle::Icon ? "icon"
                                                          : "iconActive";
    // An unchanged look returns before the repolish, so callers can reapply a style on every state
    // change without a repolish each time.
    if (button->property("appBarStyle").toString() == QLatin1String(name))
        return;
    button->setProperty("appBarStyle", QString::fromLatin1(name));
    repolish(button);
}

// Unlike the two other helpers, this one repolishes even when the variant is unchanged.
void setButtonVariant(QWidget* button, const char* variant) {
    button->setProperty("variant", QString::fromLatin1(variant));
    repolish(button);
}

// Returns early on an unchanged role, as applyAppBarButtonStyle does, so AppBar::setSubtitle can
// set the title's role on every call without a repolish each time.
void setTextRole(QWidget* widget, const char* role) {
    if (widget->property("textRole").toString() == QLatin1String(role))
        return;
    widget->setProperty("textRole", QString::fromLatin1(role));
    repolish(widget);
}

} // namespace talvora
