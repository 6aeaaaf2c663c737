#pragma once

#include <QTimer>
#include <QToolButton>

namespace talvora {

// A title-bar button whose icon can turn into a spinner while its work runs. The spinner
// turns only while the button is shown; subclasses set their own icon when it stops.
class SpinnerButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kSpinnerSize = 18;
    static constexpr int kSpinnerStroke = 2;

    explicit SpinnerButton(const QString& objectName, QWidget* parent = nullptr);

    bool spinning() const { return m_spinning; }

protected:
    // On: shows the spinner and turns it while shown. Off: stops it and leaves the icon
    // for the caller to set.
    void setSpinning(bool spinning);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintSpinner();

    QTimer m_spin;
    int m_angle = 0;
    bool m_spinning = false;
};

} // namespace talvora
