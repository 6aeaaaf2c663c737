/*
 * Keeps a label's text on the leading side of the layout, or on the trailing side when asked,
 * whatever the direction of the text itself. It also pads a wrapped right-to-left label by one
 * space's width on its left. align and keepLineEndRoom recompute both from scratch, and they run
 * again after each setter and on a layout-direction or font change.
 */
#include "ui/widgets/leading_label.h"

#include <QEvent>

namespace talvora {

LeadingLabel::LeadingLabel(QWidget* parent)
    : QLabel(parent) {
    // Names and messages from the server or the cashier are never markup.
    setTextFormat(Qt::PlainText);
    align();
}

LeadingLabel::LeadingLabel(const QString& text, QWidget* parent)
    : LeadingLabel(parent) {
    setText(text);
}

void LeadingLabel::setVerticalAlignment(Qt::Alignment vertical) {
    m_vertical = vertical;
    align();
}

void LeadingLabel::setTrailing(bool trailing) {
    m_trailing = trailing;
    align();
}

void LeadingLabel::setWordWrap(bool on) {
    QLabel::setWordWrap(on);
    keepLineEndRoom();
}

void LeadingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange)
        align();
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        keepLineEndRoom();
    QLabel::changeEvent(event);
}

void LeadingLabel::keepLineEndRoom() {
    const bool needed = wordWrap() && layoutDirection() == Qt::RightToLeft;
    QMargins margins = contentsMargins();
    const int room = needed ? fontMetrics().horizontalAdvance(QLatin1Char(' ')) : 0;
    // A font or direction change that leaves the room as it was does not set the margins again.
    if (margins.left() == room)
        return;
    margins.setLeft(room);
    setContentsMargins(margins);
}

void LeadingLabel::align() {
    // The != flips the side for a trailing label: right-to-left and not trailing gives right,
    // left-to-right and trailing gives right, and the other two cases give left.
    const bool right = (layoutDirection() == Qt::RightToLeft) != m_trailing;
    const Qt::Alignment side = right ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute keeps Qt from mirroring the side a second time in a right-to-left layout,
    // since the side has already been chosen here.
    setAlignment(Qt::AlignAbsolute | side | m_vertical);
}

} // namespace talvora
