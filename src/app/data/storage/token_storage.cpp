/*
 * Keeps the session's tokens, display name and server address in a shared SecretStore under fixed
 * keys. Each call reads through to the store with no caching, and errors from the store pass to
 * the caller unchanged.
 */
#include "data/storage/token_storage.h"

#include <QRegularExpression>

#include <utility>

namespace talvora {

TokenStorage::TokenStorage(std::shared_ptr<SecretStore> store, QString defaultBaseUrl)
    : m_store(std::move(store))
    , m_defaultBaseUrl(std::move(defaultBaseUrl)) {}

QCoro::Task<std::optional<QString>> TokenStorage::accessToken() const {
    return m_store->read(kAccessKey);
}

QCoro::Task<std::optional<QString>> TokenStorage::userDisplayName() const {
    return m_store->read(kDisplayNameKey);
}

QCoro::Task<QString> TokenStorage::baseUrl() const {
    auto stored = co_await m_store->read(kBaseUrlKey);
    // When no address is stored, the default given at construction is returned.
    co_return stored ? *stored : m_defaultBaseUrl;
}

QCoro::Task<> TokenStorage::saveTokens(QString access, QString refresh) {
    // The refresh token is written only after the access token's write has succeeded.
    co_await m_store->write(kAccessKey, access);
    co_await m_store->write(kRefreshKey, refresh);
}

QCoro::Task<> TokenStorage::saveUserDisplayName(QString name) {
    return m_store->write(kDisplayNameKey, std::move(name));
}

QString TokenStorage::normalizedBaseUrl(QString address) {
    // \z, not $: $ also matches before a final line break.
    static const QRegularExpression trailingSlashes(QStringLiteral("/+\\z"));
    // Example: "x//" becomes "x", and an address with no trailing slash is left unchanged.
    address.remove(trailingSlashes);
    return address;
}

QCoro::Task<> TokenStorage::setBaseUrl(QString address) {
    return m_store->write(kBaseUrlKey, normalizedBaseUrl(std::move(address)));
}

QCoro::Task<> TokenStorage::clearTokens() {
    // remove accepts absent keys, so clearing a session that was never saved completes.
    co_await m_store->remove(kAccessKey);
    co_await m_store->remove(kRefreshKey);
    co_await m_store->remove(kDisplayNameKey);
}

} // namespace talvora
