#pragma once

#include "ui/theme/app_icons.h"

#include <QToolButton>

namespace talvora {

// A button with an icon beside its text. A QPushButton draws both wrongly right to
// left; a tool button does not. `variant` is "filled", "outlined" or "text".
class IconTextButton final : public QToolButton {
    Q_OBJECT
public:
    IconTextButton(const char* variant, QWidget* parent = nullptr);

    // Sets the glyph in the variant's own text colour.
    void setGlyph(AppIcons::Glyph glyph, const QColor& color, int size = 20);
    void setLabel(const QString& text);
};

} // namespace talvora
