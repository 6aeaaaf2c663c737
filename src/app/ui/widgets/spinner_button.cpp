/*
 * Turns a title-bar tool button's icon into a rotating spinner. A 50 ms timer advances m_angle by
 * 30 degrees and redraws the icon, so one turn takes 12 ticks, or 600 ms. setSpinning records
 * whether to spin, and showEvent and hideEvent start and stop the timer so it runs only while the
 * button is shown.
 */
#include "ui/widgets/spinner_button.h"

#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"

namespace talvora {

SpinnerButton::SpinnerButton(const QString& objectName, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(objectName);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(kSpinnerSize, kSpinnerSize));
    // Reached with Tab; a click leaves the focus in the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    applyAppBarButtonStyle(this, AppBarButtonStyle::Button);
    m_spin.setInterval(50);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle within 0 to 330.
        m_angle = (m_angle + 30) % 360;
        paintSpinner();
    });
}

void SpinnerButton::setSpinning(bool spinning) {
    m_spinning = spinning;
    if (!spinning) {
        m_spin.stop();
        return;
    }
    // The spinner is drawn at once, so it shows before the first tick, and even while the button
    // is hidden.
    paintSpinner();
    if (isVisible())
        m_spin.start();
}

void SpinnerButton::paintSpinner() {
    setIcon(AppIcons::spinner(m_angle, AppTheme::onTitleBar, kSpinnerSize, kSpinnerStroke));
}

void SpinnerButton::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    if (m_spinning)
        m_spin.start();
}

void SpinnerButton::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    // Only a shown spinner turns.
    m_spin.stop();
}

} // namespace talvora
