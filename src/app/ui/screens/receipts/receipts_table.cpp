/*
 * Model and view for the recent receipts table. The model holds no rows: each call reads
 * AppState's recent receipts, so reload() only resets the views and the four columns are number,
 * date, payment method and total. The selected receipt is drawn by the model through its
 * background and font roles, with a QVariantAnimation fading the new selection in and the previous
 * one out over kFadeMs. The view sizes columns as shares of its width and rows from the bold font,
 * and its delegate paints the background role under the style-sheet-drawn cell.
 */
#include "ui/screens/receipts/receipts_table.h"

#include "domain/i18n/app_lang.h"
#include "domain/models/json_readers.h"
#include "state/app_state.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace talvora {

namespace {

// Shares in tenths of the viewport width; 3 + 3 + 2 + 2 make the whole width.
constexpr int kShares[ReceiptsTableModel::ColumnCount] = {3, 3, 2, 2};
// Pixel paddings used both by the view's style sheet and by the row height in fitRows, so the two
// stay in step.
constexpr int kPaddingAcross = 16;
constexpr int kPaddingDown = 14;

// Paints the row's own background (the selection) under the cell: the style sheet that gives
// the cells their padding and dividers would otherwise paint over it.
class RowBackgroundDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant background = index.data(Qt::BackgroundRole);
        // A row with no colour gets no fill: an empty QVariant does not convert to QColor.
        if (background.canConvert<QColor>())
            painter->fillRect(option.rect, background.value<QColor>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

QColor faded(QColor color, double opacity) {
    // Scales the colour's own alpha: opacity 0.5 on a colour of alpha 0.8 gives 0.4.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

ReceiptsTableModel::ReceiptsTableModel(const AppState& state, std::function<Receipt(const Receipt&)> full,
                                       std::function<QColor()> selectionColor, QObject* parent)
    : QAbstractTableModel(parent)
    , m_state(state)
    , m_full(std::move(full))
    , m_selectionColor(std::move(selectionColor))
    , m_fade(new QVariantAnimation(this)) {
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setDuration(kFadeMs);
    // Each animation step re-announces both rows, so views read their background again at the new
    // progress.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] {
        repaintRowsOf(m_selected);
        repaintRowsOf(m_previous);
    });
}

void ReceiptsTableModel::reload() {
    beginResetModel();
    // Nothing is cached, so a reset is all that is needed for views to read the row count and
    // every cell again.
    endResetModel();
}

void ReceiptsTableModel::refreshPayments() {
    // Only the payment column is re-announced, read again through m_full; an empty table sends
    // nothing.
    if (rowCount() > 0)
        emit dataChanged(index(0, PaymentColumn), index(rowCount() - 1, PaymentColumn), {Qt::DisplayRole});
}

void ReceiptsTableModel::setSelectedNumber(const std::optional<QString>& number) {
    // The same number, or none twice, changes nothing and leaves a running fade alone.
    if (number == m_selected)
        return;
    m_previous = m_selected;
    m_selected = number;
    // Stopping first makes a fade that was still running start again from 0; the earlier previous
    // row stops fading, since m_previous now names the old selection.
    m_fade->stop();
    m_fade->start();
    // Repaints at once, so the first frame shows at the animation's start value.
    repaintRowsOf(m_previous);
    repaintRowsOf(m_selected);
}

void ReceiptsTableModel::repaintRowsOf(const std::optional<QString>& number) {
    if (!number)
        return;
    const QList<Receipt>& receipts = m_state.recentReceipts();
    // Every row with that number is repainted, as the scan does not stop at the first match.
    for (int row = 0; row < int(receipts.size()); ++row)
        if (receipts[row].number() == *number)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::BackgroundRole, Qt::FontRole});
}

QString ReceiptsTableModel::dateText(const Receipt& receipt) {
    return json_read::textOf(json_read::given(receipt.json, {"transaction_date", "date_time", "created_at"}));
}

QString ReceiptsTableModel::totalText(const Receipt& receipt) {
    return json_read::textOf(json_read::given(receipt.json, {"total_amount", "total"}));
}

int ReceiptsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_state.recentReceipts().size());
}

int ReceiptsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReceiptsTableModel::data(const QModelIndex& index, int role) const {
    const QList<Receipt>& receipts = m_state.recentReceipts();
    // A row past the end of the state's list gives an empty value, as can happen when the list
    // shrinks before a reset.
    if (!index.isValid() || index.row() >= receipts.size())
        return {};
    const Receipt& receipt = receipts.at(index.row());
    const bool selected = m_selected && receipt.number() == *m_selected;
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip carries the same text, so a cell elided for width can still be read in full.
    case Qt::ToolTipRole:
        switch (index.column()) {
        case NumberColumn:
            return receipt.number();
        case DateColumn:
            return dateText(receipt);
        case PaymentColumn: {
            const QString method = m_full(receipt).paymentMethod();
            // A receipt with no payment method shows a dash rather than an empty cell.
            return method.isEmpty() ? QStringLiteral("-") : method;
        }
        case TotalColumn:
            return totalText(receipt);
        }
        return {};
    case Qt::TextAlignmentRole:
        // Totals sit at the trailing edge, every other column at the leading edge, in both
        // directions of text.
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (index.column() == TotalColumn ? Qt::AlignTrailing : Qt::AlignLeading));
    case Qt::FontRole:
        if (selected) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole: {
        // Outside a fade progress is 1.0: the selected row has the full colour and the previous
        // one none. Halfway, progress 0.5 gives both rows half the colour's alpha.
        const bool fading = m_fade->state() == QAbstractAnimation::Running;
        const double progress = fading ? m_fade->currentValue().toDouble() : 1.0;
        if (selected)
            return faded(m_selectionColor(), progress);
        if (fading && m_previous && receipt.number() == *m_previous)
            return faded(m_selectionColor(), 1.0 - progress);
        return {};
    }
    default:
        return {};
    }
}

QVariant ReceiptsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (section == TotalColumn ? Qt::AlignTrailing : Qt::AlignLeading));
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumberColumn:
        return translate(QStringLiteral("رقم الإيصال"));
    case DateColumn:
        return translate(QStringLiteral("التاريخ"));
    case PaymentColumn:
        return translate(QStringLiteral("طريقة الدفع"));
    case TotalColumn:
        return translate(QStringLiteral("المجموع"));
    }
    return {};
}

ReceiptsTableView::ReceiptsTableView(QWidget* parent)
    : QTableView(parent) {
    setObjectName(QStringLiteral("receiptsTable"));
    verticalHeader()->hide();
    // Fixed sections, so users cannot drag widths; fitColumns sets them on each resize.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The screen's own selection is drawn by the model; the view moves a current row only.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setFrameShape(QFrame::NoFrame);
    // The delegate is parented to the view, which owns it.
    setItemDelegate(new RowBackgroundDelegate(this));
    fitRows();
}

void ReceiptsTableView::applyColors(const QColor& header, const QColor& divider, const QColor& text) {
    setStyleSheet(QStringLiteral("QTableView { background: transparent; color: %3; }"
                                 "QTableView::item { padding: 0 %4px; border-bottom: 1px solid %2; }"
                                 "QHeaderView::section { background: %1; color: %3; font-weight: 700;"
                                 " padding: %5px %4px; border: none; border-bottom: 1px solid %2; }")
                      .arg(header.name(), divider.name(), text.name())
                      .arg(kPaddingAcross)
                      .arg(kPaddingDown));
}

void ReceiptsTableView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so the viewport already has its new width when the columns are
    // fitted.
    QTableView::resizeEvent(event);
    fitColumns();
}

void ReceiptsTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // Row height follows the font, so it is computed again when the font or style changes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitRows();
}

void ReceiptsTableView::fitColumns() {
    const int width = viewport()->width();
    int used = 0;
    for (int column = 0; column < ReceiptsTableModel::ColumnCount; ++column) {
        // The last column takes what rounding left.
        const int share =
            column == ReceiptsTableModel::ColumnCount - 1 ? width - used : width * kShares[column] / 10;
        horizontalHeader()->resizeSection(column, share);
        used += share;
    }
}

void ReceiptsTableView::fitRows() {
    QFont bold = font();
    bold.setBold(true);
    // Rows are sized for the bold font the selected row uses, so selecting never changes their
    // height: a 20 pixel font gives 20 + 28 padding + 1 border = 49.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(bold).height() + 2 * kPaddingDown + 1);
}

} // namespace talvora
