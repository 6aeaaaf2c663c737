#include "ui/screens/pos/cart_lines_model.h"

#include "ui/widgets/bidi_text.h"

namespace talvora {

CartLinesModel::CartLinesModel(Formatter format, QObject* parent)
    : QAbstractTableModel(parent)
    , m_format(std::move(format)) {}

void CartLinesModel::setLines(const QList<CartItemPtr>& lines) {
    if (lines == m_lines) {
        if (!m_lines.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_lines.size()) - 1, columnCount_ - 1));
        return;
    }
    beginResetModel();
    m_lines = lines;
    endResetModel();
}

int CartLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

int CartLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant CartLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const CartItem& line = *m_lines.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case nameColumn:
            return line.name;
        case quantityColumn:
            return QString::number(line.quantity);
        case totalColumn:
            return isolate(m_format(line.total()));
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case nameColumn:
            return int(Qt::AlignLeading | Qt::AlignVCenter);
        case quantityColumn:
            return int(Qt::AlignCenter);
        default:
            return int(Qt::AlignTrailing | Qt::AlignVCenter);
        }
    }
    if (role == Qt::ToolTipRole && index.column() == nameColumn)
        return line.name;
    return {};
}

} // namespace talvora
