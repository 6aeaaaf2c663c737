/*
 * Stores HTTP answers by scope and Idempotency-Key in the idempotency table and replays them, and
 * reads the key off a request. Handlers call requireIdempotencyKey, then replay; only when nothing
 * is stored do they do their work and call record before committing.
 */
#include "idempotency.h"

#include "store.h"
#include "wire.h"

namespace talvora::demo {

std::optional<HttpResponse> IdempotencyLog::replay(const QString& scope, const QString& key) {
    // A key is looked up only within its scope, so the same key used for a checkout and for a
    // return finds two separate rows.
    Statement s = m_db.prepare("SELECT status, body FROM idempotency WHERE scope = ?1 AND key = ?2");
    s.bind(1, scope).bind(2, key);
    if (!s.step())
        return std::nullopt;
    HttpResponse r;
    r.status = int(s.integer(0));
    r.body = s.blob(1);
    // The stored status and body come back unchanged; this header is the only mark that the answer
    // is a repeat.
    r.addHeader("Idempotent-Replayed", "true");
    return r;
}

void IdempotencyLog::record(const QString& scope, const QString& key, const HttpResponse& response) {
    m_db.prepare("INSERT INTO idempotency (scope, key, status, body, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, scope)
        .bind(2, key)
        .bind(3, response.status)
        .bind(4, response.body)
        .bind(5, nowIsoText())
        .run();
}

QString requireIdempotencyKey(const HttpRequest& request) {
    const QString key = QString::fromLatin1(request.header("idempotency-key")).trimmed();
    if (key.isEmpty())
        throw ApiError::detail(400, QStringLiteral("The Idempotency-Key header is required."));
    // The length is counted after trimming: 255 characters pass, 256 are refused.
    if (key.size() > 255)
        throw ApiError::detail(400, QStringLiteral("The Idempotency-Key header is too long."));
    return key;
}

} // namespace talvora::demo
