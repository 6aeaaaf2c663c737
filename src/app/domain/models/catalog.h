#pragma once

#include "domain/json/json.h"
#include "domain/money/decimal.h"

#include <QString>

#include <optional>

namespace talvora {

// Records of the catalog, read leniently from the server's JSON. Each fromJson throws
// JsonShapeError when given anything but a JSON object. Besides a Json, fromJson reads a
// TreeValue or a DomValue (json_value.h, dom_value.h): the same reader for both parsers.

// A sellable product.
struct Product {
    qint64 id = 0;
    QString name;
    QString barcode;
    QString category;
    QString imageUrl;
    Decimal price;
    Decimal stock;
    bool hasVariants = false;
    bool outOfStock = false;
    std::optional<Decimal> originalPrice;
    bool hasDiscount = false;
    // Kept as the server's text; the product tile rounds it.
    QString discountPercent;
    std::optional<qint64> promotionId;

    static Product fromJson(const Json& object);
    template <typename V> static Product fromJson(const V& object);
};

struct ProductCategory {
    qint64 id = 0;
    QString name;
    std::optional<qint64> parentId;

    static ProductCategory fromJson(const Json& object);
    template <typename V> static ProductCategory fromJson(const V& object);
};

// A variant of a product, such as a size.
struct ProductVariant {
    qint64 id = 0;
    QString name;
    Decimal price;
    Decimal stock;
    bool outOfStock = false;

    static ProductVariant fromJson(const Json& object);
    template <typename V> static ProductVariant fromJson(const V& object);
};

struct Customer {
    qint64 id = 0;
    QString name;
    QString phone;
    QString email;

    static Customer fromJson(const Json& object);
    template <typename V> static Customer fromJson(const V& object);
    // {"id": id, "name": ..., "phone": ..., "email": ...}, read back unchanged by fromJson.
    Json toJson() const;

    friend bool operator==(const Customer&, const Customer&) = default;
};

struct Warehouse {
    qint64 id = 0;
    QString name;

    static Warehouse fromJson(const Json& object);
    template <typename V> static Warehouse fromJson(const V& object);
};

} // namespace talvora
