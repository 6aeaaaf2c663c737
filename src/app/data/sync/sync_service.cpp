/*
 * Uploads the queued offline sales and keeps the counters and flags that listeners read after each
 * changed() signal. start() counts the queue, then arms the timer and the connectivity listener.
 * Passes are started by the timer, by a connectivity report without "none", by retryFailed and by
 * start itself, all through syncNow. syncNow lets one pass run at a time, asks the sign-in test,
 * runs _pass over the pending list and recounts. Each coroutine holds a QPointer to the service
 * and stops after any wait that the service did not outlive.
 */
#include "data/sync/sync_service.h"

#include "data/api/api_exception.h"
#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/sync/connectivity.h"

#include <QDebug>
#include <QPointer>

namespace talvora {

SyncService::SyncService(SqliteOfflineStore& store, PosRepository& repository, SignedInTest isSignedIn,
                         Connectivity* connectivity, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_repository(repository)
    , m_isSignedIn(std::move(isSignedIn))
    , m_connectivity(connectivity) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { runDetached(syncNow()); });
}

SyncService::~SyncService() {
    m_timer.stop();
    if (m_connectivity)
        disconnect(m_connectivity, nullptr, this, nullptr);
}

QCoro::Task<> SyncService::start() {
    QPointer<SyncService> alive(this);
    // A queue that cannot be counted now must not keep the service from running: the
    // passes count again.
    try {
        co_await refreshCounts();
    } catch (const std::exception& e) {
        qWarning() << "could not count the queued sales:" << e.what();
    }
    if (!alive)
        co_return;
    m_timer.start();
    if (m_connectivity) {
        connect(m_connectivity, &Connectivity::reported, this, &SyncService::onConnectivity);
        m_connectivity->start();
    }
    runDetached(syncNow());
}

void SyncService::onConnectivity(const QStringList& kinds) {
    // m_lastReport starts empty, so the first report always gets through. An identical report
    // after it, such as a second signal carrying the same state, is dropped and starts no pass.
    if (m_lastReport == kinds)
        return;
    m_lastReport = kinds;
    m_online = !kinds.contains(QStringLiteral("none"));
    notifyListeners();
    if (m_online)
        runDetached(syncNow());
}

QCoro::Task<> SyncService::refreshCounts() {
    QPointer<SyncService> alive(this);
    const QList<PendingSale> pending = co_await m_store.pending();
    if (!alive)
        co_return;
    const QList<PendingSale> failed = co_await m_store.failed();
    if (!alive)
        co_return;
    m_pendingCount = int(pending.size());
    m_failedCount = int(failed.size());
    notifyListeners();
}

QCoro::Task<> SyncService::syncNow() {
    // Tested and set before the first wait: a second trigger returns at once.
    if (m_syncing)
        co_return;
    m_syncing = true;
    QPointer<SyncService> alive(this);
    // Errors of the sign-in test or of the pass are held here so that the flag is cleared and the
    // counts refreshed before they are rethrown.
    std::exception_ptr failed;
    try {
        const bool signedIn = co_await m_isSignedIn();
        if (!alive)
            co_return;
        // Not signed in: the flag is cleared but the counts are not refreshed and no changed()
        // signal is sent.
        if (!signedIn) {
            m_syncing = false;
            co_return;
        }
        notifyListeners();
        co_await _pass();
    } catch (...) {
        failed = std::current_exception();
    }
    // Once the service is gone, none of its members is touched again, not even m_syncing.
    if (!alive)
        co_return;
    m_syncing = false;
    co_await refreshCounts();
    if (failed)
        std::rethrow_exception(failed);
}

QCoro::Task<> SyncService::_pass() {
    QPointer<SyncService> alive(this);
    // Read once: a sale queued meanwhile waits for the next pass.
    const QList<PendingSale> sales = co_await m_store.pending();
    for (const PendingSale& sale : sales) {
        if (!alive)
            co_return;
        std::optional<CheckoutResponse> answer;
        std::optional<ApiException> refused;
        try {
            answer = co_await m_repository.checkout(sale.sessionId, sale.transactions, sale.clientUuid);
        } catch (const ApiException& e) {
            refused = e;
        } catch (...) {
            // Anything else: the sale stays pending for the next pass.
            co_return;
        }
        if (!alive)
            co_return;
        if (answer) {
            // Any answer, confirmed or not, shows the server reachable. An unconfirmed sale is set
            // aside with kNotConfirmed rather than sent again.
            if (answer->success)
                co_await m_store.markSynced(sale.id, answer->receiptNumber);
            else
                co_await m_store.markFailed(sale.id, kNotConfirmed);
            m_online = true;
            continue;
        }
        // Only an ApiException leaves answer empty, so refused is set here. A missing status code
        // means no HTTP answer came, so the pass ends and the service counts as offline. Example:
        // a 422 skips both tests below and the sale is marked failed with the exception's message,
        // then the loop moves on.
        const std::optional<int> status = refused->statusCode();
        if (!status) {
            m_online = false;
            co_return;
        }
        // The sign-in (401) or the server (5xx) holds back this sale and all later ones.
        if (*status == 401 || *status >= 500)
            co_return;
        // Refused for good: set aside so it does not hold back the others.
        co_await m_store.markFailed(sale.id, refused->message());
    }
}

QCoro::Task<> SyncService::retryFailed() {
    QPointer<SyncService> alive(this);
    co_await m_store.retryFailed();
    if (!alive)
        co_return;
    co_await refreshCounts();
    if (!alive)
        co_return;
    co_await syncNow();
}

QCoro::Task<> SyncService::onQueued() {
    // A queued sale means the checkout did not reach the server, so online stays false until a
    // pass gets an answer or a connectivity report says otherwise.
    m_online = false;
    co_await refreshCounts();
}

} // namespace talvora
