#pragma once

#include "ui/widgets/leading_label.h"

namespace talvora {

// A one-line label at the leading side that, when narrower than its text, shows the text
// cut with an ellipsis. It asks for its whole text's width but can shrink to nothing;
// text() and the accessible name keep the whole text.
class ElidedLabel : public LeadingLabel {
    Q_OBJECT
public:
    using LeadingLabel::LeadingLabel;

    QSize minimumSizeHint() const override;
    // The text as drawn at the label's current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace talvora
