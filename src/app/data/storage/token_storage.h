#pragma once

#include "data/storage/secret_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace talvora {

// Tokens, display name and server address in the secure store. Stateless: every read goes
// to the store, so a value written anywhere is seen by the next read everywhere. Errors of
// the store reach the caller as SecureStoreError.
class TokenStorage final {
public:
    static inline const QString kAccessKey = QStringLiteral("jwt_access");
    static inline const QString kRefreshKey = QStringLiteral("jwt_refresh");
    static inline const QString kDisplayNameKey = QStringLiteral("user_display_name");
    static inline const QString kBaseUrlKey = QStringLiteral("base_url");

    explicit TokenStorage(std::shared_ptr<SecretStore> store = std::make_shared<KeychainSecretStore>(),
                          QString defaultBaseUrl = QStringLiteral(TALVORA_DEFAULT_SERVER_URL));

    QCoro::Task<std::optional<QString>> accessToken() const;
    QCoro::Task<std::optional<QString>> userDisplayName() const;
    // The stored address, or the default server address when none is stored.
    QCoro::Task<QString> baseUrl() const;

    QCoro::Task<> saveTokens(QString access, QString refresh);
    QCoro::Task<> saveUserDisplayName(QString name);
    // Stores the address without its trailing slashes; blanks are the caller's business.
    QCoro::Task<> setBaseUrl(QString address);
    // The address as setBaseUrl stores it.
    static QString normalizedBaseUrl(QString address);
    // Removes the tokens and the display name; the server address stays.
    QCoro::Task<> clearTokens();

    const QString& defaultBaseUrl() const { return m_defaultBaseUrl; }

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_defaultBaseUrl;
};

} // namespace talvora
