/*
 * Configures a tool button that shows text beside its icon and carries a "variant" property for
 * the style sheet. Its setters keep the icon size and the accessible name in step with what is
 * shown.
 */
#include "ui/widgets/icon_text_button.h"

namespace talvora {

IconTextButton::IconTextButton(const char* variant, QWidget* parent)
    : QToolButton(parent) {
    setProperty("variant", QString::fromLatin1(variant));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // StrongFocus lets both Tab and a click give the button focus.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void IconTextButton::setGlyph(AppIcons::Glyph glyph, const QColor& color, int size) {
    setIcon(AppIcons::icon(glyph, color, size));
    // The icon size matches the size the glyph was rendered at, so the icon is not rescaled.
    setIconSize(QSize(size, size));
}

void IconTextButton::setLabel(const QString& text) {
    setText(text);
    setAccessibleName(text);
}

} // namespace talvora
