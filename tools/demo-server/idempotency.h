#pragma once

#include "http_message.h"

#include <optional>

namespace talvora::demo {

class Database;

// Remembers the answer given to each "Idempotency-Key", so that a request sent
// again (after a lost answer, or from the offline queue) gets the first answer and
// books nothing new. Only successful bookings are remembered: a refused request
// may be sent again with the same key once its cause is gone.
class IdempotencyLog {
public:
    explicit IdempotencyLog(Database& db)
        : m_db(db) {}

    std::optional<HttpResponse> replay(const QString& scope, const QString& key);
    // Call inside the booking's transaction.
    void record(const QString& scope, const QString& key, const HttpResponse& response);

private:
    Database& m_db;
};

// The key of a booking request, or 400 when it is missing or unreasonable.
QString requireIdempotencyKey(const HttpRequest& request);

} // namespace talvora::demo
