#pragma once

#include "state/app_page.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvora {

// The one application state of the run: which page is shown, the last error for the
// cashier, and (as the till grows) the session, the catalog and the open sales.
// Screens read it and call its operations; every change ends with notifyListeners().
class AppState final : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    AppPage page() const { return m_page; }
    const std::optional<QString>& error() const { return m_error; }

    // Tells every listener (screens, shell) to redraw.
    void notifyListeners();

    // Moves to a page. Only the state's own operations change pages; exposed for them
    // and for tests of the shell.
    void _goTo(AppPage page);
    // Replaces the message for the cashier (none clears it) and notifies.
    void _setError(std::optional<QString> message);

signals:
    void changed();

private:
    AppPage m_page = AppPage::login;
    std::optional<QString> m_error;
};

} // namespace talvora
