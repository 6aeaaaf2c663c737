/*
 * Fills a fresh database with a repeatable demo catalog in one transaction: two warehouses, the
 * category tree from kCategories, productCount products cycled from kItems with their variants and
 * stock, and the customers from kCustomers. Product i takes item i modulo the item list and a
 * round, i divided by the list's length; the round picks a pack qualifier or a numbered copy and
 * its price factor. Promotions, images and sold-out stock follow fixed residues of i. Quantities
 * come from one seeded random engine, so the order of the draws fixes every quantity. sku and
 * ean13 derive the SKU and barcode text from a product id.
 */
#include "demo_data.h"

#include "store.h"
#include "wire.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <random>

namespace talvora::demo {

namespace {

// One row of the category tree; a parent of 0 is stored as NULL, and active becomes 1 or 0 in
// is_active.
struct CategorySeed {
    int id;
    int parent; // 0: a root
    const char* name;
    bool active = true;
};

// Ids are explicit, and every parent id is smaller than the ids of its children, so inserting in
// this order means a parent row already exists when a child names it. Only the last entry is
// inactive.
const CategorySeed kCategories[] = {
    {1, 0, "مشروبات - Beverages"},
    {2, 1, "مشروبات ساخنة - Hot Drinks"},
    {3, 2, "قهوة - Coffee"},
    {4, 2, "شاي - Tea"},
    {5, 1, "مشروبات باردة - Cold Drinks"},
    {6, 0, "مواد غذائية - Groceries"},
    {7, 6, "ألبان وأجبان - Dairy & Cheese"},
    {8, 6, "مخبوزات - Bakery"},
    {9, 6, "تمور - Dates"},
    {10, 6, "وجبات خفيفة - Snacks"},
    {11, 0, "ملابس - Clothing"},
    {12, 11, "قمصان - Shirts"},
    {13, 0, "إلكترونيات - Electronics"},
    {14, 13, "إكسسوارات الجوال - Phone Accessories"},
    {15, 0, "منظفات - Cleaning"},
    {16, 0, "أرشيف - Archive", false},
};

enum class Variants { None, Sizes, Colours };

// A template product: category holds an id from kCategories, and price is decimal text read
// through decimalFromDb.
struct ItemSeed {
    int category;
    const char* name;
    const char* price;
    bool weighed = false; // stock counted in kilograms, with fractions
    Variants variants = Variants::None;
};

const ItemSeed kItems[] = {
    {3, "قهوة عربية - Arabic Coffee 250g", "28.50"},
    {3, "قهوة تركية - Turkish Coffee 200g", "22.00"},
    {3, "Espresso Beans 1kg", "89.00"},
    {3, "كابتشينو سريع - Instant Cappuccino", "15.75"},
    {3, "قهوة إثيوبية مختصة", "65.00"},
    {3, "Cold Brew Concentrate 500ml", "24.90"},
    {3, "هيل مطحون - Ground Cardamom 100g", "18.25"},
    {4, "شاي أحمر - Black Tea 100 bags", "14.50"},
    {4, "شاي أخضر - Green Tea", "12.75"},
    {4, "Karak Tea Mix", "11.00"},
    {4, "بابونج - Chamomile", "13.40"},
    {4, "Earl Grey Loose Leaf 250g", "21.00"},
    {4, "شاي بالنعناع", "10.50"},
    {5, "مياه معدنية - Mineral Water 330ml", "1.00"},
    {5, "عصير برتقال طازج - Fresh Orange Juice 1L", "9.50"},
    {5, "Cola 330ml", "2.50"},
    {5, "لبن عيران - Ayran 250ml", "2.25"},
    {5, "Sparkling Water 500ml", "3.75"},
    {5, "عصير مانجو - Mango Juice", "4.95"},
    {7, "حليب طازج - Fresh Milk 1L", "6.25"},
    {7, "لبنة - Labneh 400g", "11.50"},
    {7, "جبنة عكاوي - Akawi Cheese (kg)", "42.00", true},
    {7, "Greek Yogurt 500g", "8.75"},
    {7, "زبدة - Butter 200g", "9.95"},
    {7, "Halloumi 250g", "16.50"},
    {8, "خبز عربي - Arabic Bread", "2.00"},
    {8, "كرواسون - Croissant", "3.50"},
    {8, "Sourdough Loaf", "14.00"},
    {8, "معمول تمر", "1.75"},
    {8, "كعك بالسمسم - Sesame Ka'ak", "2.50"},
    {8, "Baguette", "4.25"},
    {9, "تمر سكري - Sukkari Dates 1kg", "35.00"},
    {9, "تمر عجوة - Ajwa Dates 500g", "55.00"},
    {9, "Medjool Dates 1kg", "72.00"},
    {9, "تمر خلاص - Khalas Dates (kg)", "28.00", true},
    {9, "دبس التمر - Date Syrup 400g", "12.00"},
    {10, "مكسرات مشكلة - Mixed Nuts 250g", "24.00"},
    {10, "Potato Chips \"Sea Salt\"", "3.25"},
    {10, "شوكولاتة داكنة - Dark Chocolate 100g", "8.50"},
    {10, "بسكويت - Biscuits", "4.00"},
    {10, "Protein Bar", "7.95"},
    {10, "حلاوة طحينية - Halawa 500g", "13.25"},
    {12, "تيشيرت قطن - Cotton T-Shirt", "45.00", false, Variants::Sizes},
    {12, "Polo Shirt", "79.00", false, Variants::Sizes},
    {12, "قميص رياضي - Sports Shirt", "59.00", false, Variants::Sizes},
    {12, "Hoodie", "129.00", false, Variants::Sizes},
    {14, "شاحن سريع - Fast Charger 20W", "69.00"},
    {14, "USB-C Cable 1m", "19.99"},
    {14, "سماعات لاسلكية - Wireless Earbuds", "149.00"},
    {14, "غطاء جوال - Phone Case", "35.00", false, Variants::Colours},
    {14, "واقي شاشة - Screen Protector", "25.00"},
    {14, "Power Bank 10000mAh", "99.00"},
    {15, "صابون سائل - Liquid Soap 500ml", "7.50"},
    {15, "Dishwashing Liquid 1L", "8.95"},
    {15, "مناديل - Tissues x6", "12.00"},
    {15, "Laundry Detergent 3kg", "39.90"},
    {15, "معطر جو - Air Freshener", "11.25"},
};

// A name suffix and a price factor for one round of the item list; the factor is decimal text,
// multiplied into the base price.
struct Qualifier {
    const char* suffix;
    const char* factor;
};

// Later rounds of the item list become other packs of the same goods.
const Qualifier kQualifiers[] = {
    {"", "1"},
    {" - عبوة عائلية Family Pack", "2.4"},
    {" - Economy", "0.85"},
    {" - عبوة هدية Gift Box", "1.5"},
};

struct VariantSeed {
    const char* name;
    const char* extra; // added to the product's price
};

const VariantSeed kSizes[] = {{"S", "0"}, {"M", "0"}, {"L", "5"}, {"XL", "10"}};
const VariantSeed kColours[] = {{"أسود - Black", "0"}, {"أزرق - Blue", "0"}, {"أحمر - Red", "2.50"}};

// Cycled by the promotion step in seedDemoData; the entry at index k also yields promotion id 100
// + k.
const char* const kPromoPercents[] = {"10", "15", "20", "25", "33.5"};

// One customer row; wholesale is stored as 1 or 0.
struct CustomerSeed {
    const char* name;
    const char* phone;
    const char* email;
    bool wholesale = false;
};

const CustomerSeed kCustomers[] = {
    {"أحمد العتيبي", "0501234567", "ahmed.otaibi@example.com"},
    {"Sarah Johnson", "0559876543", "sarah.j@example.com"},
    {"محمد القحطاني", "0543219876", ""},
    {"فاطمة الزهراني", "0567654321", "fatima.z@example.com"},
    {"John Smith", "0531112233", ""},
    {"نورة الشهري", "0504445566", "noura@example.com"},
    {"خالد الدوسري", "0557778899", ""},
    {"Emily Chen", "0569990011", "emily.chen@example.com"},
    {"عبدالله الغامدي", "0542223344", ""},
    {"ريم الحربي", "0535556677", "reem.harbi@example.com"},
    {"Omar Farouk", "0508889900", "omar.f@example.com"},
    {"ليلى المطيري", "0551212121", ""},
    {"يوسف الشمري", "0563434343", "yousef@example.com"},
    {"Aisha Rahman", "0545656565", ""},
    {"سلطان العنزي", "0537878787", ""},
    {"Maria Garcia", "0509090909", "maria.g@example.com"},
    {"هند السبيعي", "0552323232", ""},
    {"فيصل البقمي", "0564545454", "faisal@example.com"},
    {"David Miller", "0546767676", ""},
    {"منيرة العمري", "0538989898", "munira@example.com"},
    {"شركة الأفق للتجارة - Horizon Trading Co.", "0112345678", "orders@horizon.example.com", true},
    {"مؤسسة النخيل - Palm Est.", "0126543210", "", true},
    {"Blue Bay Catering", "0138765432", "buying@bluebay.example.com", true},
    {"مطعم الديرة - Al Deira Restaurant", "0114567890", "", true},
    {"فندق الواحة - Oasis Hotel", "0129876543", "supply@oasis.example.com", true},
    {"سعد الحارثي", "0501357913", ""},
    {"Lina Haddad", "0552468024", "lina.h@example.com"},
    {"تركي السديري", "0563692581", ""},
    {"Grace Kim", "0547418529", "grace.kim@example.com"},
    {"بدر الرشيد", "0538527419", ""},
};

// Example: id 42 gives SKU-000042; longer ids are not cut, so 1234567 gives SKU-1234567.
QString sku(qint64 id) {
    return QStringLiteral("SKU-") + QString::number(id).rightJustified(6, '0');
}

} // namespace

// EAN-13 with the Saudi GS1 prefix and a valid check digit.
QString ean13(qint64 serial) {
    // Twelve digits: the three-digit prefix and the serial padded to nine, so serial 1 gives
    // 628000000001.
    QString digits = QStringLiteral("628") + QString::number(serial).rightJustified(9, '0');
    int sum = 0;
    // Digits at even positions weigh 1 and those at odd positions weigh 3; for 628000000001 the
    // sum is 6 + 6 + 8 + 3 = 23.
    for (int i = 0; i < 12; ++i)
        sum += (digits[i].unicode() - '0') * (i % 2 ? 3 : 1);
    // The check digit tops the sum up to a multiple of ten: 23 gives (10 - 3) % 10 = 7, so serial
    // 1 becomes 6280000000017. A sum already ending in 0 gives 0, not 10.
    return digits + QString::number((10 - sum % 10) % 10);
}

void seedDemoData(Database& db, int productCount) {
    // A fixed seed: every quantity below comes from this engine. Adding, removing or reordering a
    // draw changes every quantity drawn after it, and the distributions are those of the standard
    // library in use.
    std::mt19937 rng(20240501u);
    // A new distribution is made on each call, and both lo and hi can be drawn.
    auto between = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // Everything, product_count included, is written inside this one transaction, which is
    // committed only at the very end.
    Database::Transaction tx(db);
    db.exec("INSERT INTO warehouses (id, name, code) VALUES "
            "(1, 'المستودع الرئيسي - Main Warehouse (Riyadh)', 'WH-RUH'), "
            "(2, 'فرع جدة - Jeddah Branch', 'WH-JED')");
    {
        // The statement is prepared once for each category; parameter 3 takes NULL for a root.
        auto insert = [&db](const CategorySeed& c) {
            Statement s =
                db.prepare("INSERT INTO categories (id, name, parent_id, is_active) VALUES (?1, ?2, ?3, ?4)");
            s.bind(1, c.id).bind(2, c.name).bind(4, c.active ? 1 : 0);
            if (c.parent)
                s.bind(3, c.parent);
            else
                s.bind(3, nullptr);
            s.run();
        };
        for (const CategorySeed& c : kCategories)
            insert(c);
    }

    // kItems has 58 entries, so products with i from 0 to 57 are round 0, 58 to 115 are round 1,
    // and so on.
    const int itemCount = int(std::size(kItems));
    const int warehouses[] = {1, 2};
    // Products take ids 1 to productCount in loop order, one per iteration.
    qint64 nextId = 1;
    // Variants take ids after all products, so product ids stay 1..productCount.
    qint64 nextVariantId = productCount + 1;

    auto insertProduct = [&db](qint64 id, std::optional<qint64> parent, const QString& name,
                               const QString& price, int category, std::optional<QString> promo,
                               std::optional<qint64> promotion, bool image) {
        db.prepare(
              "INSERT INTO products (id, parent_id, name, sku, barcode, category_id, price, promo_percent, "
              "promotion_id, has_image) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .bind(1, id)
            .bind(2, parent)
            .bind(3, name)
            .bind(4, sku(id))
            .bind(5, ean13(id))
            .bind(6, category)
            .bind(7, price)
            .bind(8, promo)
            .bind(9, promotion)
            .bind(10, image ? 1 : 0)
            .run();
    };
    auto insertStock = [&db](qint64 id, int warehouse, const QString& quantity) {
        db.prepare("INSERT INTO stock (product_id, warehouse_id, quantity) VALUES (?1, ?2, ?3)")
            .bind(1, id)
            .bind(2, warehouse)
            .bind(3, quantity)
            .run();
    };

    for (int i = 0; i < productCount; ++i) {
        const ItemSeed& item = kItems[i % itemCount];
        // The round counts how often the list has been gone through: i = 58 is the first item
        // again, in round 1.
        const int round = i / itemCount;
        const int qualifiers = int(std::size(kQualifiers));
        QString name = QString::fromUtf8(item.name);
        Decimal price = decimalFromDb(QString::fromLatin1(item.price));
        // Rounds 0 to 3 use kQualifiers. Round 1 of an item priced 28.50 gets the family-pack
        // suffix and costs 28.50 × 2.4 = 68.40, rounded to two places.
        if (round < qualifiers) {
            name += QString::fromUtf8(kQualifiers[round].suffix);
            price = (price * decimalFromDb(QString::fromLatin1(kQualifiers[round].factor))).rounded(2);
        } else {
            // Later rounds get a number and a factor from 1.0 to 1.6 from round % 7: round 4 is
            // named "#5" and costs 1.4 times the base, while round 7 costs the base again.
            name += QStringLiteral(" #%1").arg(round + 1);
            price = (price * decimalFromDb(QStringLiteral("1.%1").arg(round % 7))).rounded(2);
        }
        const qint64 id = nextId++;
        std::optional<QString> promo;
        std::optional<qint64> promotion;
        // One product in nine carries a promotion, cycling through kPromoPercents: i = 4 gets 10
        // with promotion 100, i = 13 gets 15 with 101, and i = 49 starts over at 10.
        if (i % 9 == 4) {
            const int k = (i / 9) % int(std::size(kPromoPercents));
            promo = QString::fromLatin1(kPromoPercents[k]);
            promotion = 100 + k;
        }
        // Products with i = 0, 3, 6 and so on have an image; variants are always inserted without
        // one.
        const bool image = i % 3 == 0;
        insertProduct(id, std::nullopt, name, price.plain(), item.category, promo, promotion, image);

        // soldOut zeroes the product and every one of its variants. soldOutInJeddah is read only
        // in stockText, so it affects products without variants, in warehouse 2.
        const bool soldOut = i % 17 == 5;         // none anywhere
        const bool soldOutInJeddah = i % 23 == 7; // none in the second warehouse
        // The sold-out cases return before any draw, so they take no numbers from the engine.
        auto stockText = [&](int warehouse) {
            if (soldOut || (soldOutInJeddah && warehouse == 2))
                return QStringLiteral("0");
            if (item.weighed) // quarter kilograms
                return (Decimal(between(4, 160)) * decimalFromDb(QStringLiteral("0.25"))).plain();
            // The first draw only picks the range: about one time in five it yields a low stock of
            // 1 to 5, otherwise 6 to 120.
            return QString::number(between(1, 5) == 1 ? between(1, 5) : between(6, 120));
        };

        // A product without variants gets its own stock in both warehouses and nothing more.
        if (item.variants == Variants::None) {
            for (int w : warehouses)
                insertStock(id, w, stockText(w));
            continue;
        }
        // The parent's own stock stays 0: its variants carry the stock.
        for (int w : warehouses)
            insertStock(id, w, QStringLiteral("0"));
        // The variants come from the sizes or the colours list; each becomes a child row whose
        // parent_id is the product.
        const VariantSeed* seeds = item.variants == Variants::Sizes ? kSizes : kColours;
        const int count =
            item.variants == Variants::Sizes ? int(std::size(kSizes)) : int(std::size(kColours));
        for (int v = 0; v < count; ++v) {
            const qint64 vid = nextVariantId++;
            // A variant's price is the product's price after the round factor, plus the extra: an
            // XL in round 1 of a 45.00 shirt costs 108.00 + 10 = 118.00.
            const Decimal vprice = price + decimalFromDb(QString::fromLatin1(seeds[v].extra));
            insertProduct(vid, id, QString::fromUtf8(seeds[v].name), vprice.plain(), item.category,
                          std::nullopt, std::nullopt, false);
            for (int w : warehouses) {
                // The largest size runs out now and then.
                const bool none = soldOut || (v == count - 1 && i % 2 == 0);
                insertStock(vid, w, none ? QStringLiteral("0") : QString::number(between(1, 40)));
            }
        }
    }

    // All customers share one creation time, taken once before the loop.
    const QString now = nowIsoText();
    for (const CustomerSeed& c : kCustomers) {
        db.prepare(
              "INSERT INTO customers (name, phone, email, wholesale, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, c.name)
            .bind(2, c.phone)
            .bind(3, c.email)
            .bind(4, c.wholesale ? 1 : 0)
            .bind(5, now)
            .run();
    }
    // openStore seeds only when product_count is missing, and it compares the stored value with
    // the requested count, so this is written last, just before the commit.
    db.setMeta(QStringLiteral("product_count"), QString::number(productCount));
    tx.commit();
}

} // namespace talvora::demo
