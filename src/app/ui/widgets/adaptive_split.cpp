/*
 * Places two panes in one QBoxLayout whose direction flips at a width breakpoint. The constructor
 * adds the first pane, an optional divider and the second pane. arrange() runs on every resize but
 * reconfigures only when the width crosses the breakpoint. It then either gives one pane a fixed
 * width beside a stretching one, or stacks both with the height split by the option shares.
 */
#include "ui/widgets/adaptive_split.h"

#include "ui/widgets/divider.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace talvora {

AdaptiveSplit::AdaptiveSplit(QWidget* first, QWidget* second, Options options, QWidget* parent)
    : QWidget(parent)
    , m_first(first)
    , m_second(second)
    , m_options(options) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(options.divider ? 0 : options.gap);
    m_layout->addWidget(first);
    if (options.divider) {
        m_divider = new Divider(Qt::Vertical, this);
        m_layout->addWidget(m_divider);
    }
    m_layout->addWidget(second);
    // Their shares come from the stretch factors alone, not from what they would like.
    for (QWidget* pane : {first, second})
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // m_arranged is still false, so this call always sets up a first arrangement, whatever width()
    // is before the first resize.
    arrange(width());
}

void AdaptiveSplit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void AdaptiveSplit::arrange(int width) {
    // With the default breakpoint of 900, a width of 899 stacks the panes and a width of 900 puts
    // them side by side.
    const bool stacked = width < m_options.breakpoint;
    if (m_arranged && stacked == m_stacked)
        return;
    m_arranged = true;
    m_stacked = stacked;
    QWidget* fixed = m_options.fixedFirst ? m_first : m_second;
    QWidget* filling = m_options.fixedFirst ? m_second : m_first;
    // last is the second pane's index: 2 with a divider, 1 without. The divider itself gets no
    // stretch.
    const int last = m_layout->count() - 1;
    if (stacked) {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        fixed->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // Undoes the fixed width of the row arrangement, which the pane would otherwise keep when
        // stacked.
        fixed->setMinimumWidth(0);
        fixed->setMaximumWidth(QWIDGETSIZE_MAX);
        m_layout->setStretch(0, m_options.firstShare);
        m_layout->setStretch(last, m_options.secondShare);
    } else {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        // An ignored width would count as none beside the stretching pane.
        fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        fixed->setFixedWidth(m_options.fixedWidth);
        m_layout->setStretch(m_layout->indexOf(fixed), 0);
        m_layout->setStretch(m_layout->indexOf(filling), 1);
    }
    if (m_divider)
        m_divider->setOrientation(stacked ? Qt::Horizontal : Qt::Vertical);
}

} // namespace talvora
