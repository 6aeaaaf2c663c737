#pragma once

#include "demo_json.h"
#include "settings.h"

#include "domain/money/decimal.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace talvora::demo {

class Database;

struct Warehouse {
    qint64 id = 0;
    QString name;
    QString code;
};

struct Category {
    qint64 id = 0;
    QString name;
    std::optional<qint64> parentId;
    bool active = true;
};

struct Product {
    qint64 id = 0;
    std::optional<qint64> parentId; // set for a variant
    QString name;                   // a variant's own name
    QString sku;
    QString barcode;
    qint64 categoryId = 0;
    Decimal price;
    std::optional<Decimal> promoPercent;
    std::optional<qint64> promotionId;
    bool hasImage = false;
    QList<qint64> variantIds;
    // Count per warehouse; a few entries, so a plain list.
    std::vector<std::pair<qint64, Decimal>> stock;

    Decimal stockIn(qint64 warehouseId) const;
    void setStock(qint64 warehouseId, const Decimal& quantity);
};

struct Customer {
    qint64 id = 0;
    QString name;
    QString phone;
    QString email;
    bool wholesale = false;
};

struct StockChange {
    qint64 productId = 0;
    qint64 warehouseId = 0;
    Decimal delta;
};

// The tenant's catalog held in memory (read on every catalog answer) and written
// through to the database.
class Catalog {
public:
    Catalog(Database& db, const PosSettings& settings);

    const QList<Warehouse>& warehouses() const { return m_warehouses; }
    const Warehouse* warehouse(qint64 id) const;
    const QList<Category>& categories() const { return m_categories; }
    const Category* category(qint64 id) const;
    const std::vector<Product>& products() const { return m_products; }
    const Product* product(qint64 id) const;
    const Product* byBarcode(const QString& barcode) const;
    const QList<Customer>& customers() const { return m_customers; }
    const Customer* customer(qint64 id) const;

    // Full name of a product or variant ("Polo Shirt - L").
    QString displayName(const Product& p) const;
    Decimal stock(const Product& p, qint64 warehouseId) const;
    // Promotion price, or the list price when there is none.
    Decimal promoPrice(const Product& p) const;
    // The price this customer pays at the till (none: walk-in).
    Decimal priceFor(const Product& p, const Customer* customer) const;
    // Prices a till may legitimately hold for the product: list, promotion and
    // the customer's own (a cart keeps its prices when the customer changes).
    bool isKnownPrice(const Product& p, const Decimal& price, const Customer* customer) const;

    // Writes the new quantities inside the caller's transaction; call
    // confirmStock() after the commit to update the memory.
    void writeStock(const QList<StockChange>& changes);
    void confirmStock(const QList<StockChange>& changes);

    Customer addCustomer(const QString& name, const QString& phone, const QString& email);
    QList<Customer> searchCustomers(const QString& text, int limit) const;

    // Changes whenever something a catalog answer shows has changed.
    quint64 generation() const { return m_generation; }

private:
    void load();

    Database& m_db;
    const PosSettings& m_settings;
    QList<Warehouse> m_warehouses;
    QList<Category> m_categories;
    std::vector<Product> m_products;
    QHash<qint64, qsizetype> m_productIndex;
    QHash<QString, qsizetype> m_barcodeIndex;
    QList<Customer> m_customers;
    quint64 m_generation = 1;
};

} // namespace talvora::demo
