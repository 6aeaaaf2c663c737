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
    // Every change may have touched the open sales: each one (re)schedules their write,
    // which skips an unchanged document.
    connect(this, &AppState::changed, this, &AppState::_schedulePersist);
}

AppState::~AppState() {
    m_persistTimer.stop();
}

void AppState::notifyListeners() {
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

AppState::Failure AppState::classify(std::exception_ptr error) {
    Failure failure;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        failure.message = e.message();
        failure.status = e.statusCode();
        failure.fromServer = true;
        failure.noAnswer = !e.statusCode().has_value();
        failure.offline = e.offline();
        return failure;
    } catch (const std::exception& e) {
        qWarning() << "operation failed:" << e.what();
    } catch (...) {
    }
    failure.message = translate(QStringLiteral("حدث خطأ غير متوقع."));
    return failure;
}

AppState::Failure AppState::fail(std::exception_ptr error) {
    Failure failure = classify(error);
    // Posted, so the operation that met the 401 ends first and the sign-out has the
    // last word even when the secure store answers without waiting.
    if (failure.status == 401)
        QTimer::singleShot(0, this, [this] { runDetached(logout()); });
    return failure;
}

QString AppState::failure(std::exception_ptr error) {
    return fail(error).message;
}

} // namespace talvora
