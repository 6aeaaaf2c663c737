#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace talvora::demo {

struct Account {
    qint64 id = 0;
    QString username;
    QString email;
    QString fullName;
    QByteArray passwordDigest; // SHA-256 of the password; the password itself is not kept
};

struct TokenClaims {
    qint64 userId = 0;
    QString username;
    QString email;
    QString type; // "access" or "refresh"
    qint64 issuedAt = 0;
    qint64 expiresAt = 0;
    qint64 epoch = 0;
};

enum class TokenCheck { Valid, Missing, Invalid, Expired };

// Demo accounts and JWT-shaped tokens (HS256) signed with the data folder's secret.
class Authenticator {
public:
    Authenticator(QByteArray secret, qint64 accessTtlSeconds);

    // "NAME:PASSWORD" pairs; an empty list gives the two demo accounts.
    static std::optional<QList<Account>> accountsFrom(const QStringList& pairs, QString* error);
    void setAccounts(QList<Account> accounts) { m_accounts = std::move(accounts); }
    const QList<Account>& accounts() const { return m_accounts; }

    std::optional<Account> signIn(const QString& username, const QString& password) const;
    const Account* account(const QString& username) const;

    QString issue(const Account& account, const QString& type, qint64 nowSeconds) const;
    // Checks an "Authorization" header value ("Bearer <token>").
    TokenCheck check(const QByteArray& authorization, qint64 nowSeconds, TokenClaims* claims) const;

    // Tokens carry the epoch they were issued in; raising it expires every earlier token.
    void setEpoch(qint64 epoch) { m_epoch = epoch; }
    qint64 epoch() const { return m_epoch; }
    qint64 accessTtl() const { return m_accessTtl; }

private:
    QByteArray sign(const QByteArray& signingInput) const;

    QByteArray m_secret;
    qint64 m_accessTtl;
    qint64 m_epoch = 0;
    QList<Account> m_accounts;
};

} // namespace talvora::demo
