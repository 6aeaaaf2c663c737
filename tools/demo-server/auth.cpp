/*
 * Keeps the demo server's accounts and issues and checks HS256-signed JWT-style tokens for them.
 * accountsFrom builds the account list from NAME:PASSWORD pairs, or two built-in accounts when
 * none are given. signIn matches a name and a SHA-256 password digest against m_accounts. issue
 * encodes a header and a claims payload as unpadded base64url, joins them with a dot and appends
 * an HMAC-SHA256 signature keyed by m_secret; check reverses those steps. Digests and signatures
 * are compared through sameBytes.
 */
#include "auth.h"

#include "demo_json.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace talvora::demo {

namespace {

// Unpadded base64url is the encoding of each of the three dot-joined parts of a JWT; issue and
// check must use the same flags or signatures stop matching.
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// Refresh tokens live for a fixed 7 × 24 × 3600 = 604800 seconds, whatever access lifetime the
// Authenticator was built with.
constexpr qint64 kRefreshTtl = 7 * 24 * 3600;

QByteArray digest(const QString& password) {
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

// Compares without an early exit, so the time taken tells nothing about the content.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // Only a difference in length returns early; equal lengths always walk every byte.
    if (a.size() != b.size())
        return false;
    // XORing each pair of bytes and ORing the results leaves diff at zero only if every byte
    // matched.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Account makeAccount(qint64 id, const QString& name, const QString& password) {
    Account a;
    a.id = id;
    a.username = name;
    a.email = name.contains('@') ? name : name + QStringLiteral("@talvora.example");
    // Upper-cases the first character only: "manager" becomes "Manager".
    a.fullName = name.left(1).toUpper() + name.mid(1);
    a.passwordDigest = digest(password);
    return a;
}

} // namespace

Authenticator::Authenticator(QByteArray secret, qint64 accessTtlSeconds)
    : m_secret(std::move(secret))
    , m_accessTtl(accessTtlSeconds) {}

std::optional<QList<Account>> Authenticator::accountsFrom(const QStringList& pairs, QString* error) {
    QList<Account> out;
    // No --user pairs gives two accounts, ids 1 and 2, whose passwords equal their names.
    if (pairs.isEmpty()) {
        out << makeAccount(1, QStringLiteral("cashier"), QStringLiteral("cashier"));
        out << makeAccount(2, QStringLiteral("manager"), QStringLiteral("manager"));
        return out;
    }
    for (const QString& pair : pairs) {
        const qsizetype colon = pair.indexOf(':');
        const QString name = colon < 0 ? QString() : pair.left(colon).trimmed();
        // Rejects a pair with no colon, an empty name or an empty password. With no colon,
        // left(−1) returns the whole pair for the message.
        if (name.isEmpty() || colon == pair.size() - 1) {
            *error = QStringLiteral("--user expects NAME:PASSWORD, got \"%1\"").arg(pair.left(colon));
            return std::nullopt;
        }
        // Names must be unique, so at most one account can match a name in signIn.
        for (const Account& a : out) {
            if (a.username == name) {
                *error = QStringLiteral("--user %1 given twice").arg(name);
                return std::nullopt;
            }
        }
        // Ids follow the order given: the third pair gets id 3. The password is everything after
        // the first colon, so it may itself contain colons.
        out << makeAccount(out.size() + 1, name, pair.mid(colon + 1));
    }
    return out;
}

std::optional<Account> Authenticator::signIn(const QString& username, const QString& password) const {
    const QByteArray given = digest(password);
    std::optional<Account> found;
    for (const Account& a : m_accounts) {
        // Every account is compared, so the time does not reveal which names exist.
        const bool match = sameBytes(a.passwordDigest, given);
        // The digest is compared before the name is checked, so every account costs one
        // comparison.
        if (a.username == username && match)
            found = a;
    }
    return found;
}

const Account* Authenticator::account(const QString& username) const {
    for (const Account& a : m_accounts)
        if (a.username == username)
            return &a;
    return nullptr;
}

QByteArray Authenticator::sign(const QByteArray& signingInput) const {
    return QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
}

QString Authenticator::issue(const Account& account, const QString& type, qint64 nowSeconds) const {
    // Any type other than "access" gets the refresh lifetime.
    const qint64 ttl = type == QLatin1String("access") ? m_accessTtl : kRefreshTtl;
    Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    Json payload = {
        {"token_type", type.toStdString()},
        {"exp", nowSeconds + ttl},
        {"iat", nowSeconds},
        {"jti", QUuid::createUuid().toString(QUuid::Id128).toStdString()},
        {"user_id", account.id},
        {"username", account.username.toStdString()},
        {"email", account.email.toStdString()},
        {"epoch", m_epoch},
    };
    const QByteArray input = QByteArray::fromStdString(header.dump()).toBase64(kB64) + '.' +
                             QByteArray::fromStdString(payload.dump()).toBase64(kB64);
    // Example: at nowSeconds 1000 with a 300 s access lifetime, exp is 1300.
    return QString::fromLatin1(input + '.' + sign(input).toBase64(kB64));
}

TokenCheck Authenticator::check(const QByteArray& authorization, qint64 nowSeconds,
                                TokenClaims* claims) const {
    // An empty header is Missing; every malformed one is Invalid.
    if (authorization.isEmpty())
        return TokenCheck::Missing;
    const QList<QByteArray> words = authorization.trimmed().split(' ');
    // The scheme word is matched case-insensitively, and exactly one token must follow it.
    if (words.size() != 2 || words[0].toLower() != "bearer")
        return TokenCheck::Invalid;
    const QList<QByteArray> parts = words[1].split('.');
    if (parts.size() != 3)
        return TokenCheck::Invalid;
    const QByteArray input = parts[0] + '.' + parts[1];
    const auto signature = QByteArray::fromBase64Encoding(parts[2], kB64);
    // The signature is recomputed over the first two parts as sent, so any changed byte in header
    // or payload fails here.
    if (!signature || !sameBytes(*signature, sign(input)))
        return TokenCheck::Invalid;
    const auto payloadBytes = QByteArray::fromBase64Encoding(parts[1], kB64);
    if (!payloadBytes)
        return TokenCheck::Invalid;
    const Json payload = Json::parse((*payloadBytes).toStdString(), nullptr, false);
    if (!payload.is_object())
        return TokenCheck::Invalid;
    TokenClaims c;
    c.type = QString::fromStdString(payload.value("token_type", std::string()));
    c.username = QString::fromStdString(payload.value("username", std::string()));
    c.email = QString::fromStdString(payload.value("email", std::string()));
    c.userId = payload.value("user_id", qint64(0));
    c.issuedAt = payload.value("iat", qint64(0));
    c.expiresAt = payload.value("exp", qint64(0));
    c.epoch = payload.value("epoch", qint64(0));
    // Only access tokens for names still in m_accounts pass, so a refresh token is Invalid here.
    if (c.type != QLatin1String("access") || !account(c.username))
        return TokenCheck::Invalid;
    // Expiry is inclusive: the token issued at 1000 with exp 1300 is Expired at 1300. An epoch
    // older than m_epoch also counts as Expired.
    if (nowSeconds >= c.expiresAt || c.epoch < m_epoch)
        return TokenCheck::Expired;
    // claims is optional and is written only for a Valid token.
    if (claims)
        *claims = c;
    return TokenCheck::Valid;
}

} // namespace talvora::demo
