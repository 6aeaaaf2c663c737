/*
 * Shows a modal dialog that asks for the session's closing balance in one text field, filled in
 * with the suggested text. The value is read back as raw text through balance() once the dialog is
 * accepted.
 */
#include "ui/screens/pos/closing_balance_dialog.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/text_field.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvora {

ClosingBalanceDialog::ClosingBalanceDialog(const QString& suggested, QWidget* parent)
    : QDialog(parent)
    , m_field(new TextField(this)) {
    setObjectName(QStringLiteral("closingBalanceDialog"));
    setWindowTitle(talvora::translate(QStringLiteral("إغلاق الجلسة")));
    // The dialog's accessible name is its translated title, so a screen reader announces it on
    // open.
    setAccessibleName(windowTitle());
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    auto* heading = new LeadingLabel(windowTitle(), this);
    setTextRole(heading, "title");
    column->addWidget(heading);

    m_field->setLabel(talvora::translate(QStringLiteral("الرصيد الختامي")));
    m_field->edit()->setObjectName(QStringLiteral("closingBalanceField"));
    // This hint only steers on-screen keyboards; the field still accepts any text.
    m_field->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->edit()->setText(suggested);
    column->addWidget(m_field);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel =
        buttons->addButton(talvora::translate(QStringLiteral("إلغاء")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("closingBalanceCancel"));
    setButtonVariant(cancel, "text");
    // Continue carries AcceptRole, so the box's accepted signal closes the dialog with accept().
    m_continue =
        buttons->addButton(talvora::translate(QStringLiteral("متابعة")), QDialogButtonBox::AcceptRole);
    m_continue->setObjectName(QStringLiteral("closingBalanceContinue"));
    setButtonVariant(m_continue, "filled");
    // As the default button, Continue is also pressed by Enter in the field.
    m_continue->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Focus and select-all let the cashier replace the suggestion by just typing.
    m_field->edit()->setFocus();
    m_field->edit()->selectAll();
}

QLineEdit* ClosingBalanceDialog::balanceField() const {
    return m_field->edit();
}

QString ClosingBalanceDialog::balance() const {
    return m_field->edit()->text();
}

} // namespace talvora
