#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace talvora {

class TextField;

// Asks for the closing balance of the session, prefilled with the suggested amount. The
// text is taken as typed: the server judges it.
class ClosingBalanceDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ClosingBalanceDialog(const QString& suggested, QWidget* parent = nullptr);

    QLineEdit* balanceField() const;
    QString balance() const;
    QPushButton* continueButton() const { return m_continue; }

private:
    TextField* m_field;
    QPushButton* m_continue;
};

} // namespace talvora
