#include "state/catalog_index.h"

#include <QMultiHash>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace talvora {

namespace {

// Ends every field in the buffer. A match is also checked against the field's bounds,
// so even a search text holding this character never spans two fields.
constexpr char16_t kSeparator = u'\uFFFF';

// The lower case of each UTF-16 unit that Qt lowers to exactly one unit, taken from
// QString::toLower itself; 0 for the units that need the whole text (surrogates, the
// few letters that lower to two units).
const std::array<char16_t, 0x10000>& lowerTable() {
    static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c < 0x80) {
                (*t)[c] = char16_t(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
                continue;
            }
            const QString one = QChar::isSurrogate(c) ? QString() : QString(QChar(char16_t(c))).toLower();
            (*t)[c] = one.size() == 1 ? one.front().unicode() : char16_t(0);
        }
        return t;
    }();
    return *table;
}

// The first position at or after from where q starts: a vectorised scan for its first
// unit, then a comparison of the rest.
qsizetype find(QStringView text, qsizetype from, QStringView q) {
    const qsizetype last = text.size() - q.size(); // the last possible start
    const QStringView starts = text.first(std::max<qsizetype>(last + 1, 0));
    const QChar first = q.front();
    const QStringView rest = q.sliced(1);
    while (from <= last) {
        const qsizetype at = starts.indexOf(first, from);
        if (at < 0)
            return -1;
        if (std::equal(rest.begin(), rest.end(), text.begin() + at + 1))
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

QList<Product> withCategoryNames(QList<Product> products, const QHash<qint64, qint64>& categoryOfProduct,
                                 const QMap<qint64, ProductCategory>& categories) {
    for (Product& product : products) {
        if (!product.category.isEmpty())
            continue;
        const auto mapped = categoryOfProduct.constFind(product.id);
        if (mapped == categoryOfProduct.cend())
            continue;
        const auto category = categories.constFind(*mapped);
        if (category != categories.cend())
            product.category = category->name;
    }
    return products;
}

CatalogIndex::CatalogIndex(QList<Product> products, QMap<qint64, ProductCategory> categories)
    : m_products(std::move(products))
    , m_categories(std::move(categories)) {
    const qsizetype n = m_products.size();
    qsizetype total = 0;
    for (const Product& p : std::as_const(m_products))
        total += p.name.size() + p.barcode.size() + p.category.size() + 3;
    QString text(total, Qt::Uninitialized); // grows if full case mapping lengthens a field
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype used = 0;
    auto reserve = [&](qsizetype more) {
        if (used + more > text.size()) {
            text.resize(std::max(2 * text.size(), used + more));
            out = reinterpret_cast<char16_t*>(text.data());
        }
    };
    m_fieldStart.reserve(std::size_t(3 * n + 1));
    m_categoryId.reserve(std::size_t(n));
    m_all.reserve(n);

    const std::array<char16_t, 0x10000>& lower = lowerTable();
    auto appendLower = [&](const QString& field) {
        m_fieldStart.push_back(used);
        const qsizetype size = field.size();
        reserve(size + 1);
        const char16_t* in = reinterpret_cast<const char16_t*>(field.utf16());
        qsizetype k = 0;
        for (; k < size; ++k) {
            const char16_t c = in[k];
            const char16_t l = lower[c];
            if (!l && c)
                break;
            out[used + k] = l;
        }
        if (k == size) {
            used += size;
        } else { // a unit the table cannot lower alone: the whole field through Qt
            const QString whole = field.toLower();
            reserve(whole.size() + 1);
            std::copy_n(reinterpret_cast<const char16_t*>(whole.utf16()), whole.size(), out + used);
            used += whole.size();
        }
        out[used++] = kSeparator;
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
    m_fieldStart.push_back(used);
    text.resize(used);
    m_text = std::move(text);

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
    if (length == 0) {
        for (qsizetype product = 0; product < m_products.size(); ++product)
            if (inCategory(product))
                out.append(product);
        return;
    }
    if (candidates) {
        for (const qsizetype product : *candidates) {
            if (!inCategory(product))
                continue;
            for (std::size_t k = std::size_t(3 * product); k < std::size_t(3 * product + 3); ++k) {
                const qsizetype size = m_fieldStart[k + 1] - 1 - m_fieldStart[k];
                if (size >= length && find(text.sliced(m_fieldStart[k], size), 0, q) >= 0) {
                    out.append(product);
                    break;
                }
            }
        }
        return;
    }
    // One scan of the whole buffer; after a hit, on to the next product.
    std::size_t k = 0; // the field where the last hit was
    qsizetype from = 0;
    while (true) {
        const qsizetype at = find(text, from, q);
        if (at < 0)
            return;
        while (m_fieldStart[k + 1] <= at)
            ++k;
        if (at + length > m_fieldStart[k + 1] - 1) {
            from = at + 1; // runs into the separator: not inside one field
            continue;
        }
        const qsizetype product = qsizetype(k / 3);
        if (inCategory(product))
            out.append(product);
        k = std::size_t(3 * product + 3);
        from = m_fieldStart[k];
    }
}

} // namespace talvora
