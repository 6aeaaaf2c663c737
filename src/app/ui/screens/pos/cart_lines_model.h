#pragma once

#include "state/sale_tab.h"

#include <QAbstractListModel>

#include <functional>

namespace talvora {

using MoneyFormatter = std::function<QString(const Decimal&)>;

// The text under a cart line's name, one fact per line: unit price × quantity, the line
// total, the saving of a promotion and the manual discount (the last two only when there
// is one).
QString cartLineSubtitle(const CartItem& line, const MoneyFormatter& format);

// The lines of the current sale for the cart's list, one row per line in cart order.
class CartLinesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        QuantityRole,
        // Whether the line offers its manual discount button.
        DiscountableRole,
        ManualDiscountRole,
        CanIncreaseRole,
    };
    using Formatter = MoneyFormatter;

    explicit CartLinesModel(Formatter format, QObject* parent = nullptr);

    // The same lines in the same order only repaint; one line more at the end or one line
    // fewer is inserted or removed, so the other rows keep their widgets (and the focus);
    // any other list resets the model.
    void setLines(const QList<CartItemPtr>& lines, bool discountable);
    const CartItemPtr& line(int row) const { return m_lines.at(row); }
    // Row of the line (by identity), or -1.
    int rowOf(const CartItem* line) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Formatter m_format;
    QList<CartItemPtr> m_lines;
    bool m_discountable = false;
};

} // namespace talvora
