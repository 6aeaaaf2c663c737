#pragma once

#include "domain/models/models.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

#include <functional>

class QVariantAnimation;

namespace talvora {

class AppState;

// The recent receipts as a table of four columns: receipt number, date, payment method and
// total, one row per receipt of the application state's list, in its order. The selected
// row is bold on the selection colour, which fades in (and out of the row left) over 200 ms.
class ReceiptsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn, DateColumn, PaymentColumn, TotalColumn, ColumnCount };
    static constexpr int kFadeMs = 200;

    // `full` gives the receipt to read the payment method from (a fetched full receipt, or the
    // list entry itself); `selectionColor` the current theme's colour of a selected row.
    ReceiptsTableModel(const AppState& state, std::function<Receipt(const Receipt&)> full,
                       std::function<QColor()> selectionColor, QObject* parent = nullptr);

    // The state's list changed: every row is read again.
    void reload();
    // Payment methods may have arrived with a full receipt.
    void refreshPayments();
    void setSelectedNumber(const std::optional<QString>& number);

    // The four cell texts of a receipt as the table shows them.
    static QString dateText(const Receipt& receipt);
    static QString totalText(const Receipt& receipt);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void repaintRowsOf(const std::optional<QString>& number);

    const AppState& m_state;
    std::function<Receipt(const Receipt&)> m_full;
    std::function<QColor()> m_selectionColor;
    std::optional<QString> m_selected;
    std::optional<QString> m_previous;
    QVariantAnimation* m_fade;
};

// The view of the receipts table: columns in the proportion 3 : 3 : 2 : 2 of its width, rows
// with 16 pixels of padding across and 14 up and down, texts too long cut with an ellipsis.
class ReceiptsTableView final : public QTableView {
    Q_OBJECT
public:
    explicit ReceiptsTableView(QWidget* parent = nullptr);

    // The style of header, rows and dividers in the theme's colours.
    void applyColors(const QColor& header, const QColor& divider, const QColor& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitColumns();
    void fitRows();
};

} // namespace talvora
