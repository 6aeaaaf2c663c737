/*
 * Builds the cache key texts: five fixed names, plus keys built from ids for catalogs, variants
 * and held sales. For example, catalog(12, 7) gives "catalog:12:7", variants(5, 2) gives
 * "variants:5:2" and heldSales(3) gives "held_sales_3".
 */
#include "data/storage/cache_keys.h"

namespace talvora::CacheKeys {

QString config() {
    return QStringLiteral("config");
}

QString sessions() {
    return QStringLiteral("sessions");
}

QString warehouses() {
    return QStringLiteral("warehouses");
}

QString categories() {
    return QStringLiteral("categories");
}

QString productCategories() {
    return QStringLiteral("product_categories");
}

// Without a customer the key is the same one catalogCustomers uses for that session.
QString catalog(qint64 sessionId, std::optional<qint64> customerId) {
    QString key = QStringLiteral("catalog:") + QString::number(sessionId);
    if (customerId)
        key += QLatin1Char(':') + QString::number(*customerId);
    return key;
}

QString variants(qint64 productId, qint64 warehouseId) {
    return QStringLiteral("variants:") + QString::number(productId) + QLatin1Char(':') +
           QString::number(warehouseId);
}

QString heldSales(qint64 sessionId) {
    return QStringLiteral("held_sales_") + QString::number(sessionId);
}

} // namespace talvora::CacheKeys
