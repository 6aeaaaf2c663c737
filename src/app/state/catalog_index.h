#pragma once

#include "domain/models/models.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace talvora {

// The products whose category name is empty get the name of the category that
// categoryOfProduct gives them, when categories holds it; the others stay as they are.
QList<Product> withCategoryNames(QList<Product> products, const QHash<qint64, qint64>& categoryOfProduct,
                                 const QMap<qint64, ProductCategory>& categories);

// What the product grid asks of one catalog, prepared once: the category chips, their
// counts and the search on every keystroke. The three searchable texts of every product
// are lower-cased once into one flat buffer, so a keystroke scans contiguous memory.
// Holds shared copies of the lists it was built from; isOf() tells whether it is
// still the index of a given catalog.
class CatalogIndex {
public:
    CatalogIndex() = default;
    CatalogIndex(QList<Product> products, QMap<qint64, ProductCategory> categories);

    // The name with every category of that name and all their descendants (ends on
    // parent cycles).
    static QSet<QString> family(const QMap<qint64, ProductCategory>& categories, const QString& name);

    // Built from exactly these lists (not from equal copies).
    bool isOf(const QList<Product>& products, const QMap<qint64, ProductCategory>& categories) const {
        return m_products.isSharedWith(products) && m_categories.isSharedWith(categories);
    }
    const QList<Product>& products() const { return m_products; }

    // Each category name once, in order of first appearance, every product's category
    // followed by its ancestors.
    const QStringList& categoryNames() const { return m_categoryNames; }
    // For each name, the products whose trimmed category is in the name's family.
    QHash<QString, qsizetype> categoryCounts(const QStringList& names) const;
    // The category as selected when it is a chip, else the empty text ("All").
    QString effectiveCategory(const QString& selected) const;
    // Positions in products() of the products to show, in catalog order: the search text
    // (lower-cased, not trimmed) in the name, barcode or untrimmed category name, and the
    // trimmed category in the family of the effective category. The last answer is kept.
    QList<qsizetype> filter(const QString& searchText, const QString& category) const;

private:
    // Ids of the trimmed category names that belong to the family of a name.
    std::vector<bool> familyMask(const QString& name) const;
    // Appends to out the products among candidates (all when null) whose fields hold q.
    void search(QStringView q, const std::vector<bool>* mask, const QList<qsizetype>* candidates,
                QList<qsizetype>& out) const;

    QList<Product> m_products;
    QMap<qint64, ProductCategory> m_categories;
    // name, barcode and category of each product, lower-cased, each followed by a
    // separator; field k (product k / 3) starts at m_fieldStart[k].
    QString m_text;
    std::vector<qsizetype> m_fieldStart;
    // Each product's trimmed category as an id into m_trimmedNames.
    std::vector<int> m_categoryId;
    QStringList m_trimmedNames;
    QHash<QString, int> m_trimmedIds;
    std::vector<qsizetype> m_countById;
    QStringList m_categoryNames;
    QList<qsizetype> m_all;

    struct Cache {
        bool valid = false;
        QString searchText;
        QString lowered;
        QString category;
        QList<qsizetype> result;
    };
    mutable Cache m_cache;
};

} // namespace talvora
