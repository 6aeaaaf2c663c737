/*
 * Shows a short notice as a direct child of a top-level window, sized and placed at its bottom
 * centre. An event filter on the window places it again on each resize. notify removes the earlier
 * notices of that window, creates the new one and announces it to accessibility. The notice closes
 * itself after kDisplayMs and is deleted on close. showStateError passes a screen's state error to
 * notify.
 */
#include "ui/widgets/snack_bar.h"

#include "state/app_state.h"
#include "ui/shell/screen.h"
#include "ui/widgets/leading_label.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace talvora {

SnackBar::SnackBar(QWidget* window, const QString& text, Look look)
    : QWidget(window)
    , m_look(look) {
    setObjectName(QStringLiteral("snackBar"));
    // Before the first polish: the style sheet picks the look by this property.
    if (look == Look::success)
        setProperty("look", QStringLiteral("success"));
    setAttribute(Qt::WA_StyledBackground);
    // Together with the single-shot close below, the notice frees itself after kDisplayMs.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new LeadingLabel(text, this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);

    layout->addWidget(m_label);
    setAccessibleName(text);
    window->installEventFilter(this);
    // The timer's context is this widget, so a notice deleted earlier receives no close call.
    QTimer::singleShot(kDisplayMs, this, &QWidget::close);
}

SnackBar* SnackBar::current(QWidget* anchor) {
    QWidget* window = anchor->window();
    const auto bars = window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (SnackBar* bar : bars) {
        // Notices that are hidden but not yet deleted are skipped.
        if (bar->isVisible())
            return bar;
    }
    return nullptr;
}

SnackBar* SnackBar::notify(QWidget* anchor, const QString& text, Look look) {
    QWidget* window = anchor->window();
    const auto previous = window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (SnackBar* bar : previous) {
        // Hiding at once clears the screen; deleteLater waits for the event loop, so the deletion
        // cannot fall in the middle of a call on the old notice.
        bar->hide();
        bar->deleteLater();
    }
    auto* bar = new SnackBar(window, text, look);
    bar->place();
    bar->show();
    bar->raise();
    QAccessibleEvent announce(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
    return bar;
}

QString SnackBar::text() const {
    return m_label->text();
}

void SnackBar::place() {
    const QWidget* window = parentWidget();
    // The notice is 32 narrower than the window and at most 720 wide; the label loses the 16 + 16
    // layout margins. A 1000-wide window gives a width of 720 at x 140, and a 500-wide window
    // gives 468 at x 16, set 24 above the bottom.
    const int width = std::min(window->width() - 32, 720);
    m_label->setFixedWidth(width - 32);
    // The label width is fixed first so that adjustSize can find the wrapped text's height.
    adjustSize();
    setFixedWidth(width);
    move((window->width() - width) / 2, window->height() - height() - 24);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void showStateError(Screen* screen) {
    if (!screen || !screen->isCurrent())
        return;
    const auto& error = screen->state().error();
    if (!error)
        return;
    SnackBar::notify(screen, *error);
}

} // namespace talvora
