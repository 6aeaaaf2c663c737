#pragma once

#include "state/sale_tab.h"

#include <QAbstractTableModel>

#include <functional>

namespace talvora {

// The lines of the current sale for the cart's list: name, quantity and line total, one
// row per line in cart order. Money is shown through the formatter it is given.
class CartLinesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, quantityColumn, totalColumn, columnCount_ };
    using Formatter = std::function<QString(const Decimal&)>;

    explicit CartLinesModel(Formatter format, QObject* parent = nullptr);

    // The same lines in the same order only repaint (a quantity may have changed); any
    // other list resets the model.
    void setLines(const QList<CartItemPtr>& lines);
    const CartItemPtr& line(int row) const { return m_lines.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Formatter m_format;
    QList<CartItemPtr> m_lines;
};

} // namespace talvora
