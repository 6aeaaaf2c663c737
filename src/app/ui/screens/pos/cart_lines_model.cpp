/*
 * Turns the sale's cart lines into list rows. cartLineSubtitle composes the facts text that data
 * returns for the subtitle and accessible roles. setLines swaps in a new line list and tells
 * attached views the smallest change it recognises: a repaint, one appended row, one removed row,
 * or otherwise a full reset. The discountable flag is shared by every row, and a change to it
 * always forces a reset.
 */
#include "ui/screens/pos/cart_lines_model.h"

#include "domain/i18n/app_lang.h"
#include "ui/widgets/bidi_text.h"

namespace talvora {

QString cartLineSubtitle(const CartItem& line, const MoneyFormatter& format) {
    QStringList parts;
    parts << isolate(format(line.unitPrice)) + QStringLiteral(" × ") + QString::number(line.quantity);
    parts << isolate(format(line.total()));
    const Decimal savings = line.savings();
    if (savings > Decimal())
        parts << talvora::translate(QStringLiteral("وفّرت")) + QLatin1Char(' ') + isolate(format(savings));
    if (line.hasManualDiscount()) {
        // A percentage discount shows the plain() text with a percent sign, a fixed one goes
        // through the money formatter, and both get a leading minus.
        const QString amount = line.discountType == LineDiscountType::percentage
                                   ? line.discountValue.plain() + QLatin1Char('%')
                                   : format(line.discountValue);
        parts << talvora::translate(QStringLiteral("خصم يدوي")) + QLatin1Char(' ') +
                     isolate(QLatin1Char('-') + amount);
    }
    // One fact per text line, so the number of newlines plus one is the number of subtitle lines a
    // row measures.
    return parts.join(QLatin1Char('\n'));
}

CartLinesModel::CartLinesModel(Formatter format, QObject* parent)
    : QAbstractListModel(parent)
    , m_format(std::move(format)) {}

void CartLinesModel::setLines(const QList<CartItemPtr>& lines, bool discountable) {
    // The fast paths apply only while discountable is unchanged, since that flag alters every
    // row's DiscountableRole.
    if (discountable == m_discountable) {
        // The list holds the same items in the same order, compared by pointer, but their contents
        // may have changed, so every row is reported changed.
        if (lines == m_lines) {
            if (!m_lines.isEmpty()) {
                emit dataChanged(index(0), index(int(m_lines.size()) - 1));
                // A discount or a saving adds a line of facts: the rows are measured again.
                emit layoutAboutToBeChanged();
                emit layoutChanged();
            }
            return;
        }
        const qsizetype old = m_lines.size();
        // One line appended. For example, 3 old lines and 4 new ones whose first 3 match insert a
        // single row at 3.
        if (lines.size() == old + 1 && lines.mid(0, old) == m_lines) {
            beginInsertRows({}, int(old), int(old));
            m_lines = lines;
            endInsertRows();
            return;
        }
        // One line removed. gone counts the matching prefix: for old [a,b,c] and new [a,c], gone
        // is 1, then [c] equals old.mid(2), so row 1 is removed. A differing tail falls through to
        // the reset.
        if (lines.size() + 1 == old) {
            qsizetype gone = 0;
            while (gone < lines.size() && lines.at(gone) == m_lines.at(gone))
                ++gone;
            if (lines.mid(gone) == m_lines.mid(gone + 1)) {
                beginRemoveRows({}, int(gone), int(gone));
                m_lines = lines;
                endRemoveRows();
                // A quantity or a discount of another line may have changed with it.
                if (!m_lines.isEmpty())
                    emit dataChanged(index(0), index(int(m_lines.size()) - 1));
                return;
            }
        }
    }
    // Any other change, including a new discountable flag, rebuilds every row.
    beginResetModel();
    m_lines = lines;
    m_discountable = discountable;
    endResetModel();
}

// Linear scan comparing raw pointers, so it finds the exact item, not an equal one.
int CartLinesModel::rowOf(const CartItem* line) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).get() == line)
            return int(i);
    }
    return -1;
}

int CartLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant CartLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const CartItem& line = *m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return line.name;
    case Qt::AccessibleTextRole:
        return line.name + QLatin1Char('\n') + cartLineSubtitle(line, m_format);
    case SubtitleRole:
        return cartLineSubtitle(line, m_format);
    case QuantityRole:
        return line.quantity;
    case DiscountableRole:
        return m_discountable;
    case ManualDiscountRole:
        return line.hasManualDiscount();
    case CanIncreaseRole:
        // An empty maxQuantity means no cap; otherwise plus stays usable while the quantity is
        // below it.
        return !line.maxQuantity || line.quantity < *line.maxQuantity;
    default:
        return {};
    }
}

} // namespace talvora
