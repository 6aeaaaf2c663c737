// Recent receipts (the device's queued sales first, then the server's) and the pages
// reached from the sales page.

#include "data/repositories/pos_repository.h"
#include "data/storage/sqlite_offline_store.h"
#include "state/app_state.h"

#include <algorithm>

namespace talvora {

// The page is set before loading so the list shows on it; loadRecentReceipts sends the
// notification.
QCoro::Task<> AppState::showReceipts() {
    m_page = AppPage::receipts;
    co_await loadRecentReceipts();
}

void AppState::closeReceipts() {
    m_error.reset();
    m_page = AppPage::pos;
    notifyListeners();
}

void AppState::showReturns() {
    m_error.reset();
    m_page = AppPage::returns;
    notifyListeners();
}

void AppState::closeReturns() {
    closeReceipts();
}

// Gives text of the form yyyy-MM-dd HH:mm:ss, the same shape for online and offline receipts.
QString AppState::receiptTime(const LocalDateTime& time) {
    // From the stored fields, without a trip through the time zone rules.
    return time.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
           time.time().toString(QStringLiteral("HH:mm:ss"));
}

// A queued sale has only its local number, time and total here; no items or payment figures.
Receipt AppState::_localReceiptEntry(const PendingSale& sale) {
    Json entry = Json::object();
    entry["receipt_number"] = sale.localReceipt();
    entry["offline"] = true;
    entry["date_time"] = receiptTime(sale.createdAt);
    entry["total_amount"] = sale.total;
    return Receipt::fromJson(std::move(entry));
}

// Local and server lists load independently, so one failing still shows the other's entries.
QCoro::Task<> AppState::loadRecentReceipts() {
    const BusyScope loading(*this, m_receiptsLoading);
    m_error.reset();
    notifyListeners();

    QList<Receipt> local;
    std::exception_ptr localFailed;
    try {
        QList<PendingSale> queued = co_await m_offlineStore.pending();
        queued += co_await m_offlineStore.failed();
        // Pending sales come before failed ones in the combined list, and walking it backwards
        // puts its last entries first.
        for (auto it = queued.crbegin(); it != queued.crend(); ++it)
            local.append(_localReceiptEntry(*it));
    } catch (...) {
        localFailed = std::current_exception();
    }

    std::exception_ptr serverFailed;
    QList<Receipt> server;
    try {
        server = co_await _serverReceipts();
    } catch (...) {
        serverFailed = std::current_exception();
    }
    m_recentReceipts = local + server;
    // A server failure is shown only when no local entry fills the list; a local failure is
    // reported only when the server part succeeded, so at most one message is set.
    if (serverFailed) {
        const Failure failure = fail(serverFailed);
        if (local.isEmpty())
            m_error = failure.message;
    } else if (localFailed) {
        // The device's own queued sales are missing from the list: say so.
        m_error = classify(localFailed).message;
    }
}

// The current session comes first, then other sessions by descending id with duplicates dropped,
// cut to kReceiptSessions; each request asks only for the slots left, so with a limit of 50 and 30
// from the first session the next asks for 20.
QCoro::Task<QList<Receipt>> AppState::_serverReceipts() {
    QList<qint64> ids;
    const std::optional<qint64> current = m_session ? std::optional<qint64>(m_session->id) : std::nullopt;
    if (current)
        ids.append(*current);
    QList<qint64> others;
    for (const PosSession& session : std::as_const(m_sessions))
        if (session.id != current && !others.contains(session.id))
            others.append(session.id);
    std::sort(others.begin(), others.end(), std::greater<>());
    ids += others;
    ids = ids.mid(0, kReceiptSessions);

    QList<Receipt> gathered;
    for (const qint64 id : std::as_const(ids)) {
        try {
            gathered += co_await m_repository.sessionInvoices(id, kMaxServerReceipts - int(gathered.size()));
        } catch (...) {
            // A session the server no longer knows is skipped; any other failure ends the whole
            // gathering.
            if (classify(std::current_exception()).status != 404)
                throw;
        }
        if (gathered.size() >= kMaxServerReceipts)
            break;
    }
    co_return gathered;
}

} // namespace talvora
