/*
 * Products and categories are held as plain fields and every call rescans them, with no cached
 * state, so results follow any change to either field at once. names() builds the chip list from
 * products' trimmed categories plus their ancestors, and counts() and filter() both match products
 * against family(), a category name widened to all its descendants.
 */
#pragma once

// The product grid's rules (chips, counts, search) written out plainly, product by product:
// the reference the catalog index is tested against and the baseline it is measured against.

#include "domain/models/models.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace talvora::test {

// The grid's rules written out plainly, product by product, as the reference.
struct PlainCatalog {
    QList<Product> products;
    QMap<qint64, ProductCategory> categories;

    // Every category bearing the name is a root. Passes repeat until one adds nothing: for A(1)
    // with child B(2) and grandchild C(3), one pass in id order adds 2 then 3, and a second pass
    // adds nothing and stops.
    QSet<QString> family(const QString& name) const {
        QSet<qint64> ids;
        for (const ProductCategory& c : categories)
            if (c.name == name)
                ids.insert(c.id);
        // The !ids.contains test keeps a cycle from adding forever, so the loop always ends.
        for (bool added = true; added;) {
            added = false;
            for (const ProductCategory& c : categories)
                if (c.parentId && ids.contains(*c.parentId) && !ids.contains(c.id)) {
                    ids.insert(c.id);
                    added = true;
                }
        }
        // The name itself is always a member, so products whose category text has no category
        // record still match.
        QSet<QString> names{name};
        for (const qint64 id : ids)
            names.insert(categories.value(id).name);
        return names;
    }

    QStringList names() const {
        QStringList names;
        auto add = [&](const QString& name) {
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        };
        for (const Product& p : products) {
            const QString name = p.category.trimmed();
            add(name);
            for (const ProductCategory& c : categories) {
                if (c.name != name)
                    continue;
                // More steps than categories can only go round a cycle.
                std::optional<qint64> parent = c.parentId;
                // Walks up parents until a parent id is absent from the map, at most
                // categories.size() + 1 steps.
                for (qsizetype steps = 0;
                     parent && categories.contains(*parent) && steps <= categories.size(); ++steps) {
                    add(categories.value(*parent).name);
                    parent = categories.value(*parent).parentId;
                }
                // Only the first category in id order with this name supplies ancestors.
                break;
            }
        }
        return names;
    }

    QHash<QString, qsizetype> counts(const QStringList& names) const {
        QHash<QString, qsizetype> counts;
        for (const QString& name : names) {
            const QSet<QString> members = family(name);
            counts.insert(name, std::count_if(products.cbegin(), products.cend(), [&](const Product& p) {
                              return members.contains(p.category.trimmed());
                          }));
        }
        return counts;
    }

    QList<qsizetype> filter(const QString& searchText, const QString& selected) const {
        // A selection that is not among names() is ignored, leaving the search text as the only
        // filter.
        const QString category = !selected.isEmpty() && names().contains(selected) ? selected : QString();
        const QString q = searchText.toLower();
        const QSet<QString> members = category.isEmpty() ? QSet<QString>() : family(category);
        QList<qsizetype> result;
        for (qsizetype i = 0; i < products.size(); ++i) {
            const Product& p = products.at(i);
            if (!category.isEmpty() && !members.contains(p.category.trimmed()))
                continue;
            // The search is a case-insensitive substring test on name, barcode and untrimmed
            // category; an empty query keeps every product in the category.
            if (q.isEmpty() || p.name.toLower().contains(q) || p.barcode.toLower().contains(q) ||
                p.category.toLower().contains(q))
                result.append(i);
        }
        return result;
    }
};

} // namespace talvora::test
