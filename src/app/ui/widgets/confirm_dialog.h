#pragma once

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

} // namespace talvora
