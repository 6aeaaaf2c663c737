#pragma once

#include <QColor>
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
    // The success look: white text on green.
    static inline const QColor kSuccessColor{0xFF198754};

    enum class Look { plain, success };

    // Shows `text` over the window that holds `anchor`.
    static SnackBar* notify(QWidget* anchor, const QString& text, Look look = Look::plain);
    // The notice shown over the window of `anchor`, if any.
    static SnackBar* current(QWidget* anchor);

    QString text() const;
    Look look() const { return m_look; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, Look look);
    void place();

    QLabel* m_label;
    Look m_look;
};

// Shows the state's error as a floating notice, if there is one and `screen` is still
// the page shown. Leaves `error` as it is.
void showStateError(Screen* screen);

} // namespace talvora
