#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace talvora {

class Connectivity;
class PosRepository;
class SqliteOfflineStore;

// Delivers the sales queued while the server was away: each is sent again as the same
// checkout with the same Idempotency-Key, oldest first, one at a time, until the server
// confirms or refuses it. Passes run every 30 seconds, when a connection comes back and
// on demand. Keeps the counts and flags that the sync indicators show. It lives for the
// whole run; should it be destroyed anyway, its unfinished passes stop at their next wait.
class SyncService final : public QObject {
    Q_OBJECT
public:
    using SignedInTest = std::function<QCoro::Task<bool>()>;
    static constexpr std::chrono::milliseconds kInterval{30000};
    // The text stored for a sale the server answered without confirming it.
    static inline const QString kNotConfirmed = QStringLiteral("Server did not confirm the sale.");

    // `connectivity` may be null (no notifications: the timer alone drives passes).
    SyncService(SqliteOfflineStore& store, PosRepository& repository, SignedInTest isSignedIn,
                Connectivity* connectivity = nullptr, std::chrono::milliseconds interval = kInterval,
                QObject* parent = nullptr);
    ~SyncService() override;

    int pendingCount() const { return m_pendingCount; }
    int failedCount() const { return m_failedCount; }
    bool syncing() const { return m_syncing; }
    bool online() const { return m_online; }

    // Counts the queue, starts the timer and the connectivity listener, starts a pass.
    QCoro::Task<> start();
    // One upload pass; returns at once when a pass is already running.
    QCoro::Task<> syncNow();
    // Turns the failed sales back to pending and delivers them.
    QCoro::Task<> retryFailed();
    // After the checkout queued a sale: the server is away, the counts change.
    QCoro::Task<> onQueued();
    QCoro::Task<> refreshCounts();

signals:
    void changed();

private:
    void onConnectivity(const QStringList& kinds);
    QCoro::Task<> _pass();
    void notifyListeners() { emit changed(); }

    SqliteOfflineStore& m_store;
    PosRepository& m_repository;
    SignedInTest m_isSignedIn;
    Connectivity* m_connectivity;
    QTimer m_timer;
    std::optional<QStringList> m_lastReport;

    int m_pendingCount = 0;
    int m_failedCount = 0;
    bool m_syncing = false;
    bool m_online = true;
};

} // namespace talvora
