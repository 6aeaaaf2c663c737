// Sign-in, sign-out and the POS session lifecycle.

#include "data/api/api_exception.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_claims.h"
#include "data/storage/token_storage.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"

namespace talvora {

QCoro::Task<> AppState::_loadUserName(QString accessToken) {
    const std::optional<QString> stored = co_await m_tokenStorage.userDisplayName();
    const QString name = stored.value_or(QString()).trimmed();
    if (!name.isEmpty()) {
        m_userName = name;
        co_return;
    }
    if (const auto claim = userNameFromAccessToken(accessToken))
        co_await _setUserName(*claim);
}

QCoro::Task<> AppState::_setUserName(QString name) {
    const QString trimmed = name.trimmed();
    m_userName = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (m_userName)
        co_await m_tokenStorage.saveUserDisplayName(*m_userName);
}

QCoro::Task<> AppState::restore() {
    std::exception_ptr failed;
    try {
        const std::optional<QString> token = co_await m_tokenStorage.accessToken();
        if (!token)
            co_return;
        co_await _loadUserName(*token);
        m_config = co_await m_repository.config();
        co_await loadSessions();
        _goTo(AppPage::sessions);
        co_return;
    } catch (...) {
        failed = std::current_exception();
    }
    // Unreachable with nothing cached: keep the sign-in for the next start.
    if (classify(failed).noAnswer)
        co_return;
    m_userName.reset();
    try {
        co_await m_tokenStorage.clearTokens();
    } catch (const std::exception& e) {
        qWarning() << "could not clear the stored sign-in:" << e.what();
    }
}

QCoro::Task<bool> AppState::login(QString userName, QString password, QString serverAddress) {
    if (m_busy)
        co_return false;
    const BusyScope busy(*this, m_busy);
    m_error.reset();
    notifyListeners();
    std::exception_ptr failed;
    try {
        // The typed address is used for this request and stored only once the sign-in
        // succeeded: a failed attempt leaves the stored address and token as they were, so
        // the queued sales never travel with the old token to a mistyped server.
        const QString address = serverAddress.trimmed();
        const QString user = userName.trimmed();
        const std::optional<QString> typed =
            address.isEmpty() ? std::nullopt : std::optional<QString>(address);
        const AuthResponse auth = co_await m_repository.login(user, password, typed);
        if (auth.access.isEmpty())
            throw ApiException(translate(QStringLiteral("لم يُرجع الخادم رمز دخول صالحًا.")));
        if (!address.isEmpty()) {
            // Never an old server's token with the new address, even for a moment.
            co_await m_tokenStorage.clearTokens();
            co_await m_tokenStorage.setBaseUrl(address);
        }
        co_await m_tokenStorage.saveTokens(auth.access, auth.refresh);
        QString displayName = user;
        if (displayName.isEmpty() && auth.user)
            displayName = auth.user->displayName.trimmed();
        co_await _setUserName(displayName);
        m_config = co_await m_repository.config();
        co_await loadSessions(false);
        m_page = AppPage::sessions;
        co_return true;
    } catch (...) {
        failed = std::current_exception();
    }
    // No sign-out here: a refused sign-in leaves the stored one as it was.
    m_error = classify(failed).message;
    co_return false;
}

QCoro::Task<> AppState::logout() {
    try {
        co_await m_tokenStorage.clearTokens();
    } catch (const std::exception& e) {
        // The cashier still leaves; the next start finds the old token and asks the server.
        qWarning() << "could not clear the stored sign-in:" << e.what();
    }
    m_userName.reset();
    m_config.reset();
    // The open sales are found again under the session's key after the next sign-in.
    m_persistTimer.stop();
    co_await _persistTabs();
    m_session.reset();
    _resetTabs();
    m_page = AppPage::login;
    notifyListeners();
}

QCoro::Task<> AppState::loadSessions(bool notify) {
    try {
        m_sessions = co_await m_repository.sessions();
        m_error.reset();
    } catch (...) {
        m_error = fail(std::current_exception()).message;
    }
    if (notify)
        notifyListeners();
}

QCoro::Task<> AppState::loadWarehouses() {
    const BusyScope busy(*this, m_busy);
    notifyListeners();
    try {
        m_warehouses = co_await m_repository.warehouses();
        m_error.reset();
    } catch (...) {
        m_error = fail(std::current_exception()).message;
    }
}

QCoro::Task<bool> AppState::openSession(qint64 warehouseId, QString openingBalance) {
    if (m_busy)
        co_return false;
    const BusyScope busy(*this, m_busy);
    m_error.reset();
    notifyListeners();
    std::exception_ptr failed;
    try {
        m_session = co_await m_repository.openSession(warehouseId, openingBalance);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        const Failure failure = fail(failed);
        if (failure.status != 401)
            co_await loadSessions(false);
        m_error = failure.message;
        co_return false;
    }
    _resetTabs();
    m_page = AppPage::pos;
    // A catalog failure does not fail the open: its message stays in error().
    co_await loadCatalog(false);
    co_return true;
}

QCoro::Task<bool> AppState::selectSession(PosSession session) {
    if (!session.isOpen() || m_busy)
        co_return false;
    m_session = std::move(session);
    co_await _restoreTabs();
    m_page = AppPage::pos;
    notifyListeners();
    co_return co_await loadCatalog();
}

QCoro::Task<bool> AppState::closeSession(QString closingBalance) {
    if (m_busy || !m_session)
        co_return false;
    std::exception_ptr unreadable;
    try {
        co_await m_syncService.refreshCounts();
    } catch (...) {
        unreadable = std::current_exception();
    }
    // Unread counts are no proof that every sale went up: refuse rather than close blind.
    if (unreadable) {
        m_error = classify(unreadable).message;
        notifyListeners();
        co_return false;
    }
    if (m_syncService.pendingCount() + m_syncService.failedCount() >= 1) {
        m_error = translate(QStringLiteral("هناك طلبات لم تتم مزامنتها"));
        notifyListeners();
        co_return false;
    }
    const BusyScope busy(*this, m_busy);
    notifyListeners();
    std::exception_ptr failed;
    try {
        const qint64 id = m_session->id;
        co_await m_repository.closeSession(id, closingBalance);
        // Nothing of a closed session is restored again.
        m_persistTimer.stop();
        co_await m_offlineStore.saveCache(CacheKeys::heldSales(id), Json::array());
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // The session stays in use; a 401 here does not sign out.
        m_error = classify(failed).message;
        co_return false;
    }
    m_session.reset();
    _resetTabs();
    m_page = AppPage::sessions;
    co_await loadSessions(false);
    co_return true;
}

QCoro::Task<QString> AppState::suggestedClosingBalance() {
    if (!m_session)
        co_return QString();
    const PosSession session = *m_session;
    try {
        if (const std::optional<QString> expected = co_await m_repository.expectedBalance(session.id))
            co_return *expected;
    } catch (...) {
        // Any failure falls back to the opening balance, silently.
    }
    co_return session.openingBalance.plain();
}

} // namespace talvora
