#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace talvora {

class Screen;

// A floating notice at the bottom of the window. One at a time: showing a new one
// removes the one shown before.
class SnackBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 4000;

    // Shows `text` over the window that holds `anchor`.
    static SnackBar* notify(QWidget* anchor, const QString& text);
    // The notice shown over the window of `anchor`, if any.
    static SnackBar* current(QWidget* anchor);

    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text);
    void place();

    QLabel* m_label;
};

// Shows the state's error as a floating notice, if there is one and `screen` is still
// the page shown. Leaves `error` as it is.
void showStateError(Screen* screen);

} // namespace talvora
