/*
 * Paints the label's text elided at the right to the current content width, and lets the label
 * shrink to zero width.
 */
#include "ui/widgets/elided_label.h"

#include <QPainter>

namespace talvora {

QSize ElidedLabel::minimumSizeHint() const {
    return {0, LeadingLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Draws with the label's alignment and foreground colour, in place of the base class's
    // painting.
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

} // namespace talvora
