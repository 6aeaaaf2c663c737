#pragma once

#include "demo_json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace talvora::demo {

class Catalog;
class JsonText;
class Router;
class SessionBook;
struct Customer;
struct HttpResponse;
struct PosSettings;
struct Product;
struct RouteContext;

// Read side of the catalog (configuration, warehouses, categories, products,
// a session's catalog, variants, barcodes, product images) and the customers.
class CatalogApi {
public:
    // Writes every product's text of the catalog answers now, not on the first request.
    CatalogApi(Catalog& catalog, SessionBook& sessions, const PosSettings& settings);

    void addRoutes(Router& router);

    // A product (or a variant, as a product of its own) as the till reads it.
    Json productJson(const Product& p, qint64 warehouseId, const Customer* customer,
                     const QString& origin) const;
    static Json customerJson(const Customer& c);
    void writeProduct(JsonText& out, const Product& p, qint64 warehouseId, const Customer* customer,
                      const QByteArray& origin) const;

private:
    struct ProductText {
        QByteArray head;      // from "{" to the "image_url" key
        QByteArray imagePath; // empty: no image
        QByteArray retail;    // the price keys for walk-in customers
        QByteArray wholesale; // the price keys for wholesale customers
        QByteArray tail;      // variant keys and the closing "}"
    };
    const ProductText& textOf(const Product& p) const;

    HttpResponse config(const RouteContext& ctx);
    HttpResponse warehouses(const RouteContext& ctx);
    HttpResponse categories(const RouteContext& ctx);
    HttpResponse products(const RouteContext& ctx);
    HttpResponse sessionCatalog(const RouteContext& ctx);
    HttpResponse variants(const RouteContext& ctx);
    HttpResponse barcode(const RouteContext& ctx);
    HttpResponse searchCustomers(const RouteContext& ctx);
    HttpResponse quickAddCustomer(const RouteContext& ctx);
    HttpResponse image(const RouteContext& ctx);

    Catalog& m_catalog;
    SessionBook& m_sessions;
    const PosSettings& m_settings;
    // Serialised catalog answers, valid for one catalog generation.
    QHash<QString, QByteArray> m_catalogCache;
    quint64 m_cacheGeneration = 0;
    QHash<qint64, QByteArray> m_images;       // by category
    mutable std::vector<ProductText> m_texts; // by position in the catalog
};

} // namespace talvora::demo
