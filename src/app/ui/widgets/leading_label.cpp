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

void LeadingLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange)
        align();
    QLabel::changeEvent(event);
}

void LeadingLabel::align() {
    const bool right = (layoutDirection() == Qt::RightToLeft) != m_trailing;
    const Qt::Alignment side = right ? Qt::AlignRight : Qt::AlignLeft;
    setAlignment(Qt::AlignAbsolute | side | m_vertical);
}

} // namespace talvora
