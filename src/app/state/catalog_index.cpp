#include "state/catalog_index.h"

#include <QMultiHash>

#include <algorithm>
#include <optional>

namespace talvora {

namespace {

// Ends every field in the buffer. A match is also checked against the field's bounds,
// so even a search text holding this character never spans two fields.
constexpr char16_t kSeparator = u'\uFFFF';

} // namespace

CatalogIndex::CatalogIndex(QList<Product> products, QMap<qint64, ProductCategory> categories)
    : m_products(std::move(products))
    , m_categories(std::move(categories)) {
    const qsizetype n = m_products.size();
    qsizetype total = 0;
    for (const Product& p : std::as_const(m_products))
        total += p.name.size() + p.barcode.size() + p.category.size() + 3;
    std::u16string text;
    text.reserve(std::size_t(total)); // a hint: full case mapping may lengthen a field
    m_fieldStart.reserve(std::size_t(3 * n + 1));
    m_categoryId.reserve(std::size_t(n));
    m_all.reserve(n);

    auto appendLower = [&](const QString& field) {
        m_fieldStart.push_back(qsizetype(text.size()));
        const std::size_t start = text.size();
        text.append(reinterpret_cast<const char16_t*>(field.utf16()), std::size_t(field.size()));
        // ASCII is lowered in place; anything else takes Qt's full Unicode mapping.
        for (std::size_t k = start; k < text.size(); ++k) {
            const char16_t c = text[k];
            if (c >= 0x80) {
                text.resize(start);
                const QString lower = field.toLower();
                text.append(reinterpret_cast<const char16_t*>(lower.utf16()), std::size_t(lower.size()));
                break;
            }
            if (c >= u'A' && c <= u'Z')
                text[k] = char16_t(c + (u'a' - u'A'));
        }
        text.push_back(kSeparator);
    };

    const QString* lastCategory = nullptr;
    int lastId = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const Product& p = m_products.at(i);
        appendLower(p.name);
        appendLower(p.barcode);
        appendLower(p.category);
        m_all.append(i);
        // Neighbouring products often share their category.
        if (!lastCategory || *lastCategory != p.category) {
            const QString trimmed = p.category.trimmed();
            auto it = m_trimmedIds.constFind(trimmed);
            if (it == m_trimmedIds.cend()) {
                it = m_trimmedIds.insert(trimmed, int(m_trimmedNames.size()));
                m_trimmedNames.append(trimmed);
                m_countById.push_back(0);
            }
            lastId = *it;
            lastCategory = &p.category;
        }
        m_categoryId.push_back(lastId);
        ++m_countById[std::size_t(lastId)];
    }
    m_fieldStart.push_back(qsizetype(text.size()));
    m_text = QString::fromUtf16(text.data(), qsizetype(text.size()));

    // Chips: each product's category, then its ancestors from the first category of that
    // name. Repeated names add nothing new, so each is walked once.
    QHash<QString, qint64> firstOfName;
    for (auto it = m_categories.cbegin(); it != m_categories.cend(); ++it)
        if (!firstOfName.contains(it->name))
            firstOfName.insert(it->name, it->id);
    QSet<QString> seen;
    std::vector<bool> walked(m_trimmedNames.size(), false);
    for (const int id : m_categoryId) {
        if (walked[std::size_t(id)])
            continue;
        walked[std::size_t(id)] = true;
        const QString& name = m_trimmedNames.at(id);
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            m_categoryNames.append(name);
        }
        const auto first = firstOfName.constFind(name);
        if (first == firstOfName.cend())
            continue;
        QSet<qint64> visited{*first};
        std::optional<qint64> parentId = m_categories.value(*first).parentId;
        while (parentId) {
            const auto parent = m_categories.constFind(*parentId);
            if (parent == m_categories.cend() || visited.contains(parent->id))
                break; // a parent cycle only repeats names already seen
            visited.insert(parent->id);
            if (!parent->name.isEmpty() && !seen.contains(parent->name)) {
                seen.insert(parent->name);
                m_categoryNames.append(parent->name);
            }
            parentId = parent->parentId;
        }
    }
}

QSet<QString> CatalogIndex::family(const QMap<qint64, ProductCategory>& categories, const QString& name) {
    // Walked through a children index with a visited set, so it ends even when the
    // server's parent links form a cycle.
    QMultiHash<qint64, qint64> children;
    QList<qint64> pending;
    for (const ProductCategory& category : categories) {
        if (category.parentId)
            children.insert(*category.parentId, category.id);
        if (category.name == name)
            pending.append(category.id);
    }
    QSet<qint64> ids(pending.cbegin(), pending.cend());
    while (!pending.isEmpty()) {
        const qint64 id = pending.takeLast();
        for (auto it = children.constFind(id); it != children.cend() && it.key() == id; ++it) {
            if (!ids.contains(it.value())) {
                ids.insert(it.value());
                pending.append(it.value());
            }
        }
    }
    QSet<QString> names{name};
    for (const qint64 id : ids)
        names.insert(categories.value(id).name);
    return names;
}

std::vector<bool> CatalogIndex::familyMask(const QString& name) const {
    std::vector<bool> mask(m_trimmedNames.size(), false);
    for (const QString& member : family(m_categories, name)) {
        const auto it = m_trimmedIds.constFind(member);
        if (it != m_trimmedIds.cend())
            mask[std::size_t(*it)] = true;
    }
    return mask;
}

QHash<QString, qsizetype> CatalogIndex::categoryCounts(const QStringList& names) const {
    QHash<QString, qsizetype> counts;
    for (const QString& name : names) {
        const std::vector<bool> mask = familyMask(name);
        qsizetype count = 0;
        for (std::size_t id = 0; id < mask.size(); ++id)
            if (mask[id])
                count += m_countById[id];
        counts.insert(name, count);
    }
    return counts;
}

QString CatalogIndex::effectiveCategory(const QString& selected) const {
    return m_categoryNames.contains(selected) ? selected : QString();
}

QList<qsizetype> CatalogIndex::filter(const QString& searchText, const QString& category) const {
    const QString effective = effectiveCategory(category);
    if (m_cache.valid && m_cache.searchText == searchText && m_cache.category == effective)
        return m_cache.result;
    const QString q = searchText.toLower();
    QList<qsizetype> result;
    if (q.isEmpty() && effective.isEmpty()) {
        result = m_all;
    } else {
        std::vector<bool> mask;
        if (!effective.isEmpty())
            mask = familyMask(effective);
        // A text that extends the last one (after lowering) can only match products the
        // last one matched; worth it once that list is short.
        const bool narrow = m_cache.valid && m_cache.category == effective && q.startsWith(m_cache.lowered) &&
                            m_cache.result.size() <= m_products.size() / 2;
        search(q, effective.isEmpty() ? nullptr : &mask, narrow ? &m_cache.result : nullptr, result);
    }
    m_cache = Cache{true, searchText, q, effective, result};
    return result;
}

void CatalogIndex::search(QStringView q, const std::vector<bool>* mask, const QList<qsizetype>* candidates,
                          QList<qsizetype>& out) const {
    auto inCategory = [&](qsizetype product) {
        return !mask || (*mask)[std::size_t(m_categoryId[std::size_t(product)])];
    };
    const QStringView text(m_text);
    const qsizetype length = q.size();
    if (candidates) {
        for (const qsizetype product : *candidates) {
            if (!inCategory(product))
                continue;
            for (std::size_t k = std::size_t(3 * product); k < std::size_t(3 * product + 3); ++k) {
                const qsizetype size = m_fieldStart[k + 1] - 1 - m_fieldStart[k];
                if (size >= length && text.sliced(m_fieldStart[k], size).indexOf(q) >= 0) {
                    out.append(product);
                    break;
                }
            }
        }
        return;
    }
    if (length == 0) {
        for (qsizetype product = 0; product < m_products.size(); ++product)
            if (inCategory(product))
                out.append(product);
        return;
    }
    // One scan of the whole buffer; after a hit, on to the next product.
    auto field = m_fieldStart.cbegin();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(q, from);
        if (at < 0)
            return;
        field = std::upper_bound(field, m_fieldStart.cend(), at) - 1;
        const auto k = std::size_t(field - m_fieldStart.cbegin());
        if (at + length > m_fieldStart[k + 1] - 1) {
            from = at + 1; // runs into the separator: not inside one field
            continue;
        }
        const qsizetype product = qsizetype(k / 3);
        if (inCategory(product))
            out.append(product);
        from = m_fieldStart[std::size_t(3 * product + 3)];
    }
}

} // namespace talvora
