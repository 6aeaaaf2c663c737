/*
 * Function objects that turn one cached answer into records, each templated on the value type so
 * the same reader serves either parsed form of the answer. PosRepository::_cached hands a reader
 * the answer's root on the thread pool and keeps whatever it returns or throws. Most readers use
 * the json_read helpers (readList, given, forEachObject, intOf) and the records' own fromJson.
 * They share no state and can be called in any order.
 */
#pragma once

#include "domain/models/models.h"

#include <QHash>
#include <QList>

// The readers of the repository's cached answers, fresh or stored. Each reads the answer
// as a TreeValue or a DomValue, whichever parser read it (readJsonText), on the thread pool.
namespace talvora::answer_read {

using namespace json_read;

template <typename Record> struct ReadRecord {
    template <typename V> Record operator()(const V& answer) const { return Record::fromJson(answer); }
};

template <typename Record> struct ReadList {
    template <typename V> QList<Record> operator()(const V& answer) const { return readList<Record>(answer); }
};

struct CatalogRecords {
    QList<Product> products;
    QList<PaymentMethod> paymentMethods;
};

// Reads the catalog answer into products and payment methods; PosRepository::catalog keeps the
// methods and returns the products.
struct ReadCatalog {
    template <typename V> CatalogRecords operator()(const V& answer) const {
        CatalogRecords records;
        // An answer that is no object is the product list itself.
        if (answer.kind() != JsonKind::object) {
            records.products = readList<Product>(answer);
            return records;
        }
        // A payment method whose code is empty is dropped.
        for (const PaymentMethod& method : readList<PaymentMethod>(given(answer, {"payment_methods"})))
            if (!method.code.isEmpty())
                records.paymentMethods.append(method);
        records.products = readList<Product>(given(answer, {"products", "results"}));
        return records;
    }
};

struct ReadCatalogCustomers {
    template <typename V> QList<Customer> operator()(const V& answer) const {
        // A bare product list carries no customers, so it yields an empty list rather than an
        // error.
        if (answer.kind() != JsonKind::object)
            return {};
        return readList<Customer>(given(answer, {"customers"}));
    }
};

struct ReadCategories {
    template <typename V> QList<ProductCategory> operator()(const V& answer) const {
        QList<ProductCategory> categories;
        forEachObject(answer, [&](const auto& element) {
            const auto active = element.find("is_active");
            // Only an explicit false drops a category: a missing or non-boolean is_active keeps
            // it.
            if (active.kind() == JsonKind::boolean && !active.boolean())
                return;
            categories.append(ProductCategory::fromJson(element));
        });
        return categories;
    }
};

struct ReadProductCategories {
    template <typename V> QHash<qint64, qint64> operator()(const V& answer) const {
        QHash<qint64, qint64> map;
        forEachObject(answer, [&](const auto& product) {
            const auto category = given(product, {"category"});
            // The category comes either nested as an object with an id or as the plain id, so both
            // shapes give the same number.
            const qint64 categoryId =
                category.kind() == JsonKind::object ? intOf(given(category, {"id"})) : intOf(category);
            // A product whose category id reads as zero is left out, so a lookup for it misses
            // rather than returning 0.
            if (categoryId != 0)
                map.insert(intOf(given(product, {"id"})), categoryId);
        });
        return map;
    }
};

} // namespace talvora::answer_read
