#pragma once

#include <QString>

namespace talvora {

// Keys of the local answer cache.
namespace CacheKeys {

// The stored open sales of a session.
inline QString heldSales(qint64 sessionId) {
    return QStringLiteral("held_sales_") + QString::number(sessionId);
}

} // namespace CacheKeys

} // namespace talvora
