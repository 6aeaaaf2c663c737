/*
 * Pulls a display name from the second dot-separated part of a JWT. It undoes the base64url
 * encoding, decodes the bytes as UTF-8 and parses them as JSON, and returns none at the first step
 * that fails.
 */
#include "data/storage/token_claims.h"

#include "domain/json/json.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

namespace talvora {

std::optional<QString> userNameFromAccessToken(const QString& token) {
    if (token.isEmpty())
        return std::nullopt;
    const QStringList pieces = token.split(QLatin1Char('.'));
    // With fewer than two pieces there is no payload part; pieces after the second are never
    // looked at.
    if (pieces.size() < 2)
        return std::nullopt;
    QString payload = pieces.at(1);
    // One character past a group of four is no Base64 at all; Qt would drop it silently.
    if (payload.size() % 4 == 1)
        return std::nullopt;
    // The URL-safe alphabet is mapped back to standard Base64 before padding and decoding.
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    // Padding restores a multiple of four: a length of 6 (remainder 2) gets "==", a length of 7
    // gets "=".
    if (payload.size() % 4 == 2)
        payload += QStringLiteral("==");
    else if (payload.size() % 4 == 3)
        payload += QStringLiteral("=");
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    // Bytes that are not valid UTF-8 give none rather than text with replacement characters.
    if (utf8.hasError())
        return std::nullopt;
    // Through the depth-limited parser like every text from outside.
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    // Keys are tried in this order, and a present value that is not a string or is blank falls
    // through to the next key.
    for (const char* key : {"email", "username", "preferred_username", "user_email"}) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            continue;
        const QString value = QString::fromStdString(it->get<std::string>()).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace talvora
