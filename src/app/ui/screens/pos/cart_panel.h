#pragma once

#include "state/sale_tab.h"
#include "ui/shell/app_context.h"

#include <QFrame>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace talvora {

class CartLinesModel;
class CartLinesView;
class IconTextButton;
class CustomerCard;

// The current sale beside (or below) the products: a header with the number of lines and
// the clear-cart button, the customer card, the lines with their buttons, the totals and
// the pay button. It keeps nothing of its own: it draws the current sale, calls the
// state's cart operations and asks the sales page to clear the cart or pick a customer.
class CartPanel final : public QFrame {
    Q_OBJECT
public:
    explicit CartPanel(AppContext& context, QWidget* parent = nullptr);

    CustomerCard* customerCard() const { return m_customer; }
    CartLinesView* linesView() const { return m_lines; }
    CartLinesModel* linesModel() const { return m_model; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* payButton() const;
    // The total as shown.
    QString totalText() const;

    // Redraws from the state; called by the sales page on every change.
    void refresh();

signals:
    void clearCartRequested();
    void pickCustomerRequested();
    void removeCustomerRequested();

private:
    QWidget* buildHeader();
    QWidget* buildLines();
    QWidget* buildTotals();
    void runLineAction(const CartItemPtr& line, int control);
    struct SumRow {
        QWidget* row;
        QLabel* label;
        QLabel* value;
    };
    SumRow addSum(QWidget* parent, const char* name, bool large);
    static void showSum(const SumRow& sum, bool shown, const QString& label, const QString& value);

    AppContext& m_context;
    QLabel* m_title;
    QLabel* m_count;
    QToolButton* m_clear;
    QColor m_clearInk;
    CustomerCard* m_customer;
    QStackedWidget* m_body;
    QLabel* m_empty;
    QLabel* m_emptyIcon;
    CartLinesModel* m_model;
    CartLinesView* m_lines;
    IconTextButton* m_pay;
    SumRow m_beforeDiscount;
    SumRow m_manualDiscount;
    SumRow m_subtotal;
    SumRow m_tax;
    SumRow m_total;
};

} // namespace talvora
