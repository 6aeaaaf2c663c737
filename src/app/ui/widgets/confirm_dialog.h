#pragma once

#include <QCoroTask>
#include <QDialog>

class QPushButton;

namespace talvora {

// A question with two answers: "no" (rejects, as Escape and closing do) and the
// emphasised "yes" (accepts; also Enter). Texts arrive translated.
class ConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& noLabel, const QString& yesLabel,
                  QWidget* parent = nullptr);

    QPushButton* noButton() const { return m_no; }
    QPushButton* yesButton() const { return m_yes; }

private:
    QPushButton* m_no;
    QPushButton* m_yes;
};

// Opens a ConfirmDialog named `objectName` over `parent` and waits for the answer: true for
// "yes"; false also when the dialog went away unanswered (its parent was closed). The
// caller checks its own guard after the wait.
QCoro::Task<bool> askToConfirm(QWidget* parent, QString objectName, QString title, QString text, QString no,
                               QString yes);

} // namespace talvora
