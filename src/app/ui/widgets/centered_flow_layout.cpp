/*
 * Implements a QLayout that fills lines of items at their size hints and centres each line. One
 * pass, arrange(), both measures and places the items: heightForWidth calls it to measure only,
 * and setGeometry calls it to set each item's geometry. The size hint assumes a single line and
 * the minimum size assumes the largest item alone. The layout owns its items and deletes them in
 * its destructor.
 */
#include "ui/widgets/centered_flow_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace talvora {

CenteredFlowLayout::CenteredFlowLayout(int spacing)
    : m_gap(spacing) {}

CenteredFlowLayout::~CenteredFlowLayout() {
    // takeAt(0) returns nullptr once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CenteredFlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int CenteredFlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* CenteredFlowLayout::itemAt(int index) const {
    // value() yields nullptr for an index out of range, which QLayout expects to end its
    // iteration.
    return m_items.value(index);
}

QLayoutItem* CenteredFlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations CenteredFlowLayout::expandingDirections() const {
    // The layout asks for no more room than its hints.
    return {};
}

bool CenteredFlowLayout::hasHeightForWidth() const {
    return true;
}

int CenteredFlowLayout::heightForWidth(int width) const {
    // The rect's height is 0 because only the width decides how the items wrap.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize CenteredFlowLayout::minimumSize() const {
    // The widest item alone on its line.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        // expandedTo keeps the largest width and the largest height separately, which may come
        // from two different items.
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize CenteredFlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    // Gaps fall only between shown items. Three items of width 50 with a gap of 8 give 166.
    width += std::max(0, shown - 1) * m_gap;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void CenteredFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The items are placed after the base class stores the rect.
    arrange(rect, true);
}

int CenteredFlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QWidget* owner = parentWidget();
    // Without a parent widget the items are laid out left to right.
    const Qt::LayoutDirection direction = owner ? owner->layoutDirection() : Qt::LeftToRight;
    int top = area.top();
    qsizetype next = 0;
    while (next < m_items.size()) {
        // Fill one line: at least one item, then as many as fit.
        QList<QLayoutItem*> line;
        int lineWidth = 0;
        int lineHeight = 0;
        for (; next < m_items.size(); ++next) {
            QLayoutItem* item = m_items.at(next);
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            // The first item of a line is taken even when it is wider than the area, so every line
            // holds at least one item and the loop always advances.
            const int widthWith = line.isEmpty() ? hint.width() : lineWidth + m_gap + hint.width();
            // Example: area width 200, gap 8, three items of width 80. The line takes 80, then
            // 168, and the third item would make 256, so it starts the next line.
            if (!line.isEmpty() && widthWith > area.width())
                break;
            line.append(item);
            lineWidth = widthWith;
            lineHeight = std::max(lineHeight, hint.height());
        }
        if (line.isEmpty())
            break;
        if (apply) {
            // The line's slack is split in half. In the example, the first line starts 16 in and
            // the second starts 60 in. A line wider than the area starts at the left edge.
            int x = area.left() + std::max(0, (area.width() - lineWidth) / 2);
            for (QLayoutItem* item : line) {
                const QSize hint = item->sizeHint();
                // An item is centred vertically in its line's height, and its width is capped at
                // the area's width.
                const QRect box(x, top + (lineHeight - hint.height()) / 2,
                                std::min(hint.width(), area.width()), hint.height());
                // visualRect mirrors the box within the area for a right-to-left layout, which
                // puts the first item on the right.
                item->setGeometry(QStyle::visualRect(direction, area, box));
                x += hint.width() + m_gap;
            }
        }
        // Each line adds a gap after it, so the last one is taken off below.
        top += lineHeight + m_gap;
    }
    const QMargins margins = contentsMargins();
    // Two lines of height 30 with a gap of 8 bring top to 76 past the start. Subtracting the last
    // gap gives 68. With no shown items the used height is 0.
    const int used = top > area.top() ? top - m_gap - area.top() : 0;
    return used + margins.top() + margins.bottom();
}

} // namespace talvora
