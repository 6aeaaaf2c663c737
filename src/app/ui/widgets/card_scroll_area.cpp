/*
 * Builds a vertically scrolling page whose one card is centred between two stretches and capped at
 * maxWidth; callers fill the card through column().
 */
#include "ui/widgets/card_scroll_area.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvora {

CardScrollArea::CardScrollArea(int maxWidth, QWidget* parent)
    : QScrollArea(parent) {
    // A resizable widget follows the viewport width, so the stretches can centre the card.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the title bar straight into the card.
    setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(24, 24, 24, 24);
    m_card = new QFrame(page);
    m_card->setProperty("card", true);
    m_card->setMaximumWidth(maxWidth);
    m_column = new QVBoxLayout(m_card);
    m_column->setContentsMargins(24, 24, 24, 24);
    row->addStretch(1);
    // Stretch 100 against 1 on each side gives the card almost all the width up to maxWidth, and
    // the stretches take what is left, which centres it. AlignTop keeps the card at its own height
    // instead of filling the page.
    row->addWidget(m_card, 100, Qt::AlignTop);
    row->addStretch(1);
    setWidget(page);
}

} // namespace talvora
