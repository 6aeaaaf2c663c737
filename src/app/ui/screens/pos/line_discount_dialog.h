#pragma once

#include "state/sale_tab.h"
#include "ui/shell/app_context.h"

#include <QCoroTask>
#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvora {

class TextField;

// The discount that the dialog would give: lineGross × value ÷ 100 for a percentage, the
// value itself for an amount, nothing for any other type. Not rounded.
Decimal previewAmount(const QString& type, const Decimal& value, const Decimal& lineGross);

// A manual discount for one cart line: percent or amount, a live preview, and the state's
// own checks shown in the dialog until one passes. Remove takes the discount off; Cancel
// and Escape leave the line as it was.
class LineDiscountDialog final : public QDialog {
    Q_OBJECT
public:
    LineDiscountDialog(AppContext& context, CartItemPtr line, QWidget* parent = nullptr);

    QLineEdit* valueField() const;
    QPushButton* percentButton() const { return m_percent; }
    QPushButton* amountButton() const { return m_amount; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* applyButton() const { return m_apply; }
    QString type() const { return m_type; }
    // The message shown, empty when none.
    QString error() const;
    QString previewText() const;
    QString afterDiscountText() const;

private:
    void chooseType(const QString& type);
    void redraw();
    void apply();
    void removeDiscount();
    void placeSuffix();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppContext& m_context;
    CartItemPtr m_line;
    QString m_type;
    std::optional<QString> m_error;
    // The field's text as last seen, to tell an edit from a dropped keystroke.
    QString m_text;
    TextField* m_field;
    QLabel* m_suffix;
    QButtonGroup* m_types;
    QPushButton* m_percent;
    QPushButton* m_amount;
    QLabel* m_preview;
    QLabel* m_after;
    QLabel* m_message;
    QPushButton* m_remove;
    QPushButton* m_cancel;
    QPushButton* m_apply;
};

// Opens the dialog on the line and ends when it closes. Nothing at all happens without a
// configuration that allows manual discounts.
QCoro::Task<> showLineDiscountDialog(AppContext& context, QWidget* parent, CartItemPtr line);

} // namespace talvora
