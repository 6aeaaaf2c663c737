#include "state/app_state.h"

#include "data/api/api_exception.h"
#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "domain/money/money_format.h"

#include <QTimer>

namespace talvora {

AppState::AppState(PosRepository& repository, SqliteOfflineStore& offlineStore, SyncService& syncService,
                   TokenStorage& tokenStorage, QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_offlineStore(offlineStore)
    , m_syncService(syncService)
    , m_tokenStorage(tokenStorage) {
    m_tabs.append(SaleTab(1, LocalDateTime::now()));
    // Coarse timers may fire up to 5 % early; the debounce promises the full delay.
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setTimerType(Qt::PreciseTimer);
    m_persistTimer.setInterval(kPersistDelay);
    connect(&m_persistTimer, &QTimer::timeout, this, [this] { runDetached(_persistTabs()); });
}

AppState::~AppState() {
    m_persistTimer.stop();
}

void AppState::notifyListeners() {
    _schedulePersist();
    emit changed();
}

QString AppState::format(const Decimal& amount) const {
    return formatMoney(amount, m_config ? std::optional<MoneyFormat>(m_config->moneyFormat()) : std::nullopt);
}

void AppState::_goTo(AppPage page) {
    m_page = page;
    notifyListeners();
}

void AppState::_setError(std::optional<QString> message) {
    m_error = std::move(message);
    notifyListeners();
}

QString AppState::_message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        qWarning() << "operation failed:" << e.what();
    } catch (...) {
    }
    return translate(QStringLiteral("حدث خطأ غير متوقع."));
}

void AppState::_unauthorized(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        // Posted, so the operation that met the 401 ends first and the sign-out has the
        // last word even when the secure store answers without waiting.
        if (e.statusCode() == 401)
            QTimer::singleShot(0, this, [this] { runDetached(logout()); });
    } catch (...) {
    }
}

QString AppState::failure(std::exception_ptr error) {
    _unauthorized(error);
    return _message(error);
}

} // namespace talvora
