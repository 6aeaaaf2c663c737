#pragma once

#include "domain/models/models.h"
#include "domain/money/decimal.h"
#include "ui/shell/screen.h"

#include <QCoroTask>

#include <optional>

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace talvora {

class AppBar;
class BusyIndicator;
class CenteredFlowLayout;
class IconTextButton;
class TextField;

// The payment page of the current sale: the amount due, the method, the amount received
// (or the cash and card parts of a split payment), the change, and the checkout. Its
// fields live and die with the page. Enter confirms; Escape goes back unless a checkout
// runs. Its text is drawn at one size whatever the window's width.
class PaymentScreen final : public Screen {
    Q_OBJECT
public:
    explicit PaymentScreen(AppContext& context, QWidget* parent = nullptr);

    // An amount typed by the cashier: blanks trimmed, the Arabic decimal separator and the
    // comma read as a point, Arabic-Indic digits as digits; anything unreadable is zero.
    static Decimal parse(const QString& text);

    // Checks out the current sale with the fields' amounts; a refusal shows its message.
    QCoro::Task<> submit();

    const std::optional<PaymentMethod>& selectedMethod() const { return m_selected; }
    // The methods offered, in order: the state's, each code once, split added when supported.
    QList<PaymentMethod> methods() const;
    QList<IconTextButton*> methodButtons() const { return m_methodButtons; }
    TextField* amountField() const { return m_amount; }
    TextField* cashField() const { return m_cash; }
    TextField* cardField() const { return m_card; }
    QToolButton* confirmButton() const { return m_confirm; }
    QToolButton* backButton() const { return m_back; }

protected:
    void refresh() override;
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildAppBar();
    void buildCard(QFrame* card, QVBoxLayout* column);
    QWidget* buildConfirm(QWidget* parent);
    void applyLook();
    // One method button per offered method, rebuilt only when the methods change.
    void buildMethodButtons(const QList<PaymentMethod>& methods);
    void select(const PaymentMethod& method);
    QString _methodLabel(const PaymentMethod& method) const;
    bool isSplit() const;
    Decimal due() const;
    // The amount-paid field's amount; the amount due when it is blank.
    Decimal paidAmount() const;
    void updateChange();
    // The card part follows the cash part: due minus cash, never below zero.
    void _syncSplit();

    std::optional<PaymentMethod> m_selected;
    QList<PaymentMethod> m_shownMethods;
    QList<IconTextButton*> m_methodButtons;

    AppBar* m_appBar;
    QToolButton* m_back;
    QWidget* m_customerChip;
    QLabel* m_customerText;
    QWidget* m_currencyChip;
    QLabel* m_currencyText;
    QLabel* m_dueCaption;
    QLabel* m_due;
    QLabel* m_methodCaption;
    CenteredFlowLayout* m_methodsLayout;
    QWidget* m_splitFields;
    TextField* m_amount;
    TextField* m_cash;
    TextField* m_card;
    QWidget* m_taxRow;
    QLabel* m_taxLabel;
    QLabel* m_taxValue;
    QWidget* m_changeRow;
    QLabel* m_changeLabel;
    QLabel* m_changeValue;
    QToolButton* m_confirm;
    QLabel* m_confirmIcon;
    BusyIndicator* m_confirmBusy;
    QLabel* m_confirmText;
};

} // namespace talvora
