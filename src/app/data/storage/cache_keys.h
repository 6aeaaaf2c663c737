#pragma once

#include <QString>

#include <optional>

namespace talvora {

// The keys of the offline store's cache. Stored files rely on them: a key, once used,
// never changes its text.
namespace CacheKeys {

QString config();
QString sessions();
QString warehouses();
QString categories();
QString productCategories();
// "catalog:<session>", or "catalog:<session>:<customer>" for a customer's prices.
QString catalog(qint64 sessionId, std::optional<qint64> customerId = std::nullopt);
// "variants:<product>:<warehouse>".
QString variants(qint64 productId, qint64 warehouseId);
// "held_sales_<session>": the open sales of that session.
QString heldSales(qint64 sessionId);

} // namespace CacheKeys

} // namespace talvora
