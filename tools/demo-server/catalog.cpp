/*
 * Loads warehouses, categories, products with their per-warehouse stock, and customers from the
 * database once at construction, then answers every lookup from memory. Products sit in a vector,
 * with two hash indexes that map an id or a barcode to a position in it; variants are linked to
 * their parent only after every product has been read. A stock change takes two calls: writeStock
 * inside the caller's transaction, then confirmStock after the commit to update memory. New
 * customers and confirmed stock changes raise the generation counter, which readers compare to
 * notice that the catalog has changed.
 */
#include "catalog.h"

#include "store.h"
#include "wire.h"

namespace talvora::demo {

Catalog::Catalog(Database& db, const PosSettings& settings)
    : m_db(db)
    , m_settings(settings) {
    // Everything is read here once; later changes reach memory only through confirmStock and
    // addCustomer.
    load();
}

void Catalog::load() {
    {
        Statement s = m_db.prepare("SELECT id, name, code FROM warehouses ORDER BY id");
        while (s.step())
            m_warehouses.append({s.integer(0), s.text(1), s.text(2)});
    }
    {
        Statement s = m_db.prepare("SELECT id, name, parent_id, is_active FROM categories ORDER BY id");
        while (s.step())
            m_categories.append({s.integer(0), s.text(1), s.optInteger(2), s.integer(3) != 0});
    }
    {
        Statement s =
            m_db.prepare("SELECT id, parent_id, name, sku, barcode, category_id, price, promo_percent, "
                         "promotion_id, has_image FROM products ORDER BY id");
        while (s.step()) {
            Product p;
            p.id = s.integer(0);
            p.parentId = s.optInteger(1);
            p.name = s.text(2);
            p.sku = s.text(3);
            p.barcode = s.text(4);
            p.categoryId = s.optInteger(5).value_or(0);
            p.price = decimalFromDb(s.text(6));
            if (auto promo = s.optText(7))
                p.promoPercent = decimalFromDb(*promo);
            p.promotionId = s.optInteger(8);
            p.hasImage = s.integer(9) != 0;
            // Each index stores the position the product is about to take in m_products, so both
            // stay correct only while m_products is appended to and never reordered. A repeated
            // barcode replaces the earlier index entry, so the last row read wins.
            m_productIndex.insert(p.id, qsizetype(m_products.size()));
            m_barcodeIndex.insert(p.barcode, qsizetype(m_products.size()));
            m_products.push_back(std::move(p));
        }
    }
    // This runs after all products are loaded, so a variant whose row comes before its parent's
    // still finds it. A variant whose parent id matches no product is listed under no parent.
    for (const Product& p : m_products)
        if (p.parentId)
            if (auto it = m_productIndex.constFind(*p.parentId); it != m_productIndex.cend())
                m_products[*it].variantIds.append(p.id);
    {
        // Stock rows whose product id is not in the catalog are dropped.
        Statement s = m_db.prepare("SELECT product_id, warehouse_id, quantity FROM stock");
        while (s.step())
            if (auto it = m_productIndex.constFind(s.integer(0)); it != m_productIndex.cend())
                m_products[*it].stock.insert(s.integer(1), decimalFromDb(s.text(2)));
    }
    {
        Statement s = m_db.prepare("SELECT id, name, phone, email, wholesale FROM customers ORDER BY id");
        while (s.step())
            m_customers.append({s.integer(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0});
    }
}

const Warehouse* Catalog::warehouse(qint64 id) const {
    for (const Warehouse& w : m_warehouses)
        if (w.id == id)
            return &w;
    return nullptr;
}

const Category* Catalog::category(qint64 id) const {
    for (const Category& c : m_categories)
        if (c.id == id)
            return &c;
    return nullptr;
}

const Product* Catalog::product(qint64 id) const {
    const auto it = m_productIndex.constFind(id);
    return it == m_productIndex.cend() ? nullptr : &m_products[*it];
}

const Product* Catalog::byBarcode(const QString& barcode) const {
    const auto it = m_barcodeIndex.constFind(barcode);
    return it == m_barcodeIndex.cend() ? nullptr : &m_products[*it];
}

const Customer* Catalog::customer(qint64 id) const {
    for (const Customer& c : m_customers)
        if (c.id == id)
            return &c;
    return nullptr;
}

QString Catalog::displayName(const Product& p) const {
    if (p.parentId)
        if (const Product* parent = product(*p.parentId))
            return parent->name + QStringLiteral(" - ") + p.name;
    return p.name;
}

// A warehouse with no stock entry counts as zero.
Decimal Catalog::stock(const Product& p, qint64 warehouseId) const {
    return p.stock.value(warehouseId, Decimal(0));
}

Decimal Catalog::promoPrice(const Product& p) const {
    if (!p.promoPercent)
        return p.price;
    // Example: price 20.00 with promoPercent 25 gives 20.00 × 75 = 1500, divided by 100 is 15.00,
    // then rounded to the configured decimal places.
    return (p.price * (Decimal(100) - *p.promoPercent)).dividedBy100().rounded(m_settings.decimalPlaces);
}

Decimal Catalog::priceFor(const Product& p, const Customer* customer) const {
    const Decimal promo = promoPrice(p);
    // A promotion wins over the wholesale price: only a wholesale customer buying a product with
    // no promotion gets the wholesale rate.
    if (!customer || !customer->wholesale || p.promoPercent)
        return promo;
    // Example: price 20.00 with wholesalePercent 80 gives 1600 / 100 = 16.00.
    return (p.price * m_settings.wholesalePercent).dividedBy100().rounded(m_settings.decimalPlaces);
}

bool Catalog::isKnownPrice(const Product& p, const Decimal& price, const Customer* customer) const {
    return price == p.price || price == promoPrice(p) || price == priceFor(p, customer);
}

void Catalog::writeStock(const QList<StockChange>& changes) {
    // Running totals per (product, warehouse) let several changes to the same pair in one list
    // build on each other instead of each starting from the unchanged count in memory. With 5 in
    // stock, deltas −2 and −1 write 3 and then 2.
    QHash<QPair<qint64, qint64>, Decimal> running;
    for (const StockChange& c : changes) {
        const Product* p = product(c.productId);
        const auto key = qMakePair(c.productId, c.warehouseId);
        const Decimal before = running.contains(key) ? running.value(key) : stock(*p, c.warehouseId);
        const Decimal after = before + c.delta;
        running.insert(key, after);
        m_db.prepare("INSERT OR REPLACE INTO stock (product_id, warehouse_id, quantity) VALUES (?1, ?2, ?3)")
            .bind(1, c.productId)
            .bind(2, c.warehouseId)
            .bind(3, after.plain())
            .run();
    }
}

void Catalog::confirmStock(const QList<StockChange>& changes) {
    for (const StockChange& c : changes) {
        const auto it = m_productIndex.constFind(c.productId);
        if (it == m_productIndex.cend())
            continue;
        Product& p = m_products[*it];
        // Memory changes only here, after the commit, so a transaction that rolls back leaves the
        // counts in memory matching the database.
        p.stock.insert(c.warehouseId, p.stock.value(c.warehouseId, Decimal(0)) + c.delta);
    }
    // Only a non-empty list counts as a change, so an empty list does not invalidate answers
    // cached against the generation.
    if (!changes.isEmpty())
        ++m_generation;
}

Customer Catalog::addCustomer(const QString& name, const QString& phone, const QString& email) {
    m_db.prepare(
            "INSERT INTO customers (name, phone, email, wholesale, created_at) VALUES (?1, ?2, ?3, 0, ?4)")
        .bind(1, name)
        .bind(2, phone)
        .bind(3, email)
        .bind(4, nowIsoText())
        .run();
    // The id is read from the insert just run, so no other insert may run on this database in
    // between.
    Customer c{m_db.lastInsertId(), name, phone, email, false};
    m_customers.append(c);
    // Catalog answers include the customer list, so a new customer moves the generation.
    ++m_generation;
    return c;
}

QList<Customer> Catalog::searchCustomers(const QString& text, int limit) const {
    QList<Customer> out;
    const QString needle = text.trimmed().toCaseFolded();
    QString digits = needle;
    // Phones are matched against the search text with its spaces removed, while the stored phone
    // is compared as it is.
    digits.remove(' ');
    for (const Customer& c : m_customers) {
        // The loop stops once limit matches are collected. An empty search text matches every
        // name, so it returns the first limit customers in list order.
        if (out.size() >= limit)
            break;
        if (c.name.toCaseFolded().contains(needle) || c.email.toCaseFolded().contains(needle) ||
            (!digits.isEmpty() && c.phone.contains(digits)))
            out.append(c);
    }
    return out;
}

} // namespace talvora::demo
