#pragma once

#include "core/money/decimal.h"
#include "data/models/models.h"
#include "state/app_page.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace talvora {

class PosRepository;
class SqliteOfflineStore;
class SyncService;
class TokenStorage;

// The one application state of the run: which page is shown, the last error for the
// cashier, the signed-in account, its sessions and (as the till grows) the catalog and
// the open sales. Screens read it and call its operations; every change ends with
// notifyListeners(). Everything runs on the UI thread; flags set before the first wait
// (busy, ...) keep operations from overlapping.
class AppState final : public QObject {
    Q_OBJECT
public:
    AppState(PosRepository& repository, SqliteOfflineStore& offlineStore, SyncService& syncService,
             TokenStorage& tokenStorage, QObject* parent = nullptr);
    ~AppState() override;

    PosRepository& repository() const { return m_repository; }
    SqliteOfflineStore& offlineStore() const { return m_offlineStore; }
    SyncService& syncService() const { return m_syncService; }
    TokenStorage& tokenStorage() const { return m_tokenStorage; }

    AppPage page() const { return m_page; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& userName() const { return m_userName; }
    const std::optional<PosConfig>& config() const { return m_config; }
    const std::optional<PosSession>& session() const { return m_session; }
    const QList<PosSession>& sessions() const { return m_sessions; }
    const QList<Warehouse>& warehouses() const { return m_warehouses; }

    // Money for display, in the account's currency settings (plain text before sign-in).
    QString format(const Decimal& amount) const;

    // Tells every listener (screens, shell) to redraw.
    void notifyListeners();

    // --- Sign-in and sessions ---
    // At start-up: with a stored token, loads the user, configuration and sessions.
    QCoro::Task<> restore();
    QCoro::Task<bool> login(QString userName, QString password, QString serverAddress);
    QCoro::Task<> logout();
    QCoro::Task<> loadSessions(bool notify = true);
    QCoro::Task<> loadWarehouses();
    QCoro::Task<bool> openSession(qint64 warehouseId, QString openingBalance);
    QCoro::Task<bool> selectSession(PosSession session);
    QCoro::Task<bool> closeSession(QString closingBalance);
    QCoro::Task<QString> suggestedClosingBalance();
    // For screens that call the server themselves: signs out on a 401 and gives the
    // message to show.
    QString failure(std::exception_ptr error);

    // The name in a JWT's payload ("email", "username", "preferred_username",
    // "user_email"), read without checking the signature.
    static std::optional<QString> _claimFromAccessToken(const QString& token);
    // The message to show for an error.
    static QString _message(std::exception_ptr error);

    // Moves to a page. Only the state's own operations change pages; exposed for them
    // and for tests of the shell.
    void _goTo(AppPage page);
    // Replaces the message for the cashier (none clears it) and notifies.
    void _setError(std::optional<QString> message);

signals:
    void changed();

private:
    QCoro::Task<> _loadUserName(QString accessToken);
    QCoro::Task<> _setUserName(QString name);
    // Starts the sign-out, without waiting, when the error is a 401.
    void _unauthorized(std::exception_ptr error);
    // Held sales of a session (stored open sale tabs).
    static QString heldSalesKey(qint64 sessionId);

    PosRepository& m_repository;
    SqliteOfflineStore& m_offlineStore;
    SyncService& m_syncService;
    TokenStorage& m_tokenStorage;

    AppPage m_page = AppPage::login;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_userName;
    std::optional<PosConfig> m_config;
    std::optional<PosSession> m_session;
    QList<PosSession> m_sessions;
    QList<Warehouse> m_warehouses;
};

} // namespace talvora
