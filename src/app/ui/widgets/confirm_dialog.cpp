/*
 * Builds a modal question dialog with a title, a wrapped text and two buttons. askToConfirm opens
 * it without blocking, awaits its finished signal and turns the result into a bool. It deletes the
 * dialog afterwards unless the dialog was already destroyed while waiting.
 */
#include "ui/widgets/confirm_dialog.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/leading_label.h"

#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvora {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& noLabel,
                             const QString& yesLabel, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    auto* heading = new LeadingLabel(title, this);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    setTextRole(heading, "title");
    column->addWidget(heading);
    auto* body = new LeadingLabel(text, this);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    column->addWidget(body);

    auto* buttons = new QDialogButtonBox(this);
    m_no = buttons->addButton(noLabel, QDialogButtonBox::RejectRole);
    m_no->setObjectName(QStringLiteral("confirmNo"));
    setButtonVariant(m_no, "text");
    m_yes = buttons->addButton(yesLabel, QDialogButtonBox::AcceptRole);
    m_yes->setObjectName(QStringLiteral("confirmYes"));
    setButtonVariant(m_yes, "filled");
    // As the default button, "yes" answers Enter, and the QDialogButtonBox roles send Escape and
    // closing to reject.
    m_yes->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // The focus set here takes effect when the dialog's window becomes active.
    m_yes->setFocus();
    setAccessibleName(title);
    setAccessibleDescription(text);
}

QCoro::Task<bool> askToConfirm(QWidget* parent, QString objectName, QString title, QString text, QString no,
                               QString yes) {
    // The QPointer becomes null if the dialog is destroyed during the wait, for example with its
    // parent.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, text, no, yes, parent);
    dialog->setObjectName(objectName);
    // open() shows the dialog window-modal and returns at once, so the coroutine suspends at the
    // co_await below instead of running a nested event loop.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog that is gone counts as "no" and must not be touched.
    if (!dialog)
        co_return false;
    // deleteLater rather than delete, because the dialog is still delivering its finished signal.
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace talvora
