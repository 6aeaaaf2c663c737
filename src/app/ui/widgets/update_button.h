#pragma once

#include "ui/widgets/spinner_button.h"

#include <QCoroTask>

#include <memory>

class QDialog;

namespace talvora {

struct AppContext;
class UpdateService;

// The title-bar button that updates the program on the cashier's request: it asks the
// feed for a newer release, asks the cashier, downloads and checks the installer under a
// progress dialog, and starts it. Each button has its own updater. Every outcome ends in
// one floating notice and the button back at rest.
class UpdateButton final : public SpinnerButton {
    Q_OBJECT
public:
    // `enabled`: whether the page allows an update now.
    UpdateButton(AppContext& context, bool enabled, QWidget* parent = nullptr);
    ~UpdateButton() override;

    // The page's say; the button is enabled when the page allows it and no attempt runs.
    void setPageEnabled(bool enabled);
    bool running() const { return m_running; }

    // The button's action: one whole attempt.
    QCoro::Task<> _run();

private:
    void refresh();
    void setRunning(bool running);
    // Still on the page the cashier sees: not deleted, not on a page being replaced.
    bool onScreen() const;
    // The page, else the window: a dialog inside the title bar would take its white text.
    QWidget* dialogParent();
    void _toast(const QString& text, bool success);
    QCoro::Task<bool> confirm(QString version);
    QDialog* openProgress();

    // Shared with a running attempt, which keeps it alive past the button.
    std::shared_ptr<UpdateService> m_service;
    bool m_enabled;
    bool m_running = false;
};

} // namespace talvora
