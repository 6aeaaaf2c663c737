/*
 * Tests CatalogIndex, which filters a product list by search text and by category chip, against a
 * table of hand-picked rules and against PlainCatalog's plain scan, then checks that AppState
 * gives the same answers for whatever catalog it loaded last. The small catalog gives each rule
 * its own row. The seeded catalog of 3000 products runs every query prefix against every category.
 * filter returns positions in the product list, and idsOf turns them into ids so the expected rows
 * stay readable. The last test drives AppState through a scripted server and swaps first the
 * products, then only the categories.
 */
#include "app_state_access.h"
#include "plain_catalog.h"
#include "till_fixture.h"

#include "state/catalog_index.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using namespace talvora::test;

namespace {

const QByteArray kCategories = R"([{"id": 1, "name": "Drinks"}, {"id": 2, "name": "Hot", "parent": 1}])";
// Food is a root with Bakery under it, so once these are loaded Bakery products count under Food
// and Drinks stops being a chip.
const QByteArray kOtherCategories =
    R"([{"id": 7, "name": "Food"}, {"id": 8, "name": "Bakery", "parent": 7}])";
const QByteArray kFirstCatalog = R"({"products": [{"id": 1, "name": "Tea", "category_name": "Hot"},
    {"id": 2, "name": "Bun", "category_name": "Bakery"}]})";
const QByteArray kSecondCatalog = R"({"products": [{"id": 3, "name": "Bagel", "category_name": "Bakery"},
    {"id": 4, "name": "Coffee", "category_name": "Hot"}, {"id": 5, "name": "Cola"}]})";

// Only these four fields are set; every other Product field keeps its default.
Product product(qint64 id, const QString& name, const QString& barcode, const QString& category) {
    Product p;
    p.id = id;
    p.name = name;
    p.barcode = barcode;
    p.category = category;
    return p;
}

// Keyed by id; QMap::insert replaces an existing key, so if an id repeats the last entry wins.
QMap<qint64, ProductCategory> categoryTable(const QList<ProductCategory>& list) {
    QMap<qint64, ProductCategory> map;
    for (const ProductCategory& c : list)
        map.insert(c.id, c);
    return map;
}

// Each position must be a valid index into products, since it is looked up with at().
QList<qint64> idsOf(const QList<Product>& products, const QList<qsizetype>& positions) {
    QList<qint64> ids;
    for (const qsizetype i : positions)
        ids.append(products.at(i).id);
    return ids;
}

// A small catalog where each rule shows.
PlainCatalog smallCatalog() {
    PlainCatalog c;
    // Product 2's category " Hot " keeps its blanks: the query " hot " matches it as written,
    // while the family rule still files it under Hot. Product 5 has no category.
    c.products = {
        product(1, u"Espresso"_qs, u"111"_qs, u"Drinks"_qs),
        product(2, u"Green Tea"_qs, u"TX-22"_qs, u" Hot "_qs),
        product(3, u"كعكة الشوكولاتة"_qs, u"333"_qs, u"حلويات"_qs),
        product(4, u"CAKE Slice"_qs, u"444"_qs, u"Bakery"_qs),
        product(5, u"Tea"_qs, u"555"_qs, QString()),
        product(6, u"Water"_qs, u"abc"_qs, u"Loop A"_qs),
        product(7, u"Tea Pot"_qs, u"777"_qs, u"Drinks"_qs),
    };
    // Loop A and Loop B are each other's parent, and Bakery's parent 40 is not in the table, so
    // walking up or down a family must stop in both cases.
    c.categories = categoryTable({
        {1, u"Drinks"_qs, std::nullopt},
        {2, u"Hot"_qs, 1},
        {10, u"Loop A"_qs, 11},
        {11, u"Loop B"_qs, 10},
        {20, u"حلويات"_qs, std::nullopt},
        {30, u"Bakery"_qs, 40}, // its parent is not listed
    });
    return c;
}

// A few thousand products with Arabic, Latin and mixed-case names, barcodes with letters,
// categories with blanks, unknown categories, a duplicate name and a parent cycle.
PlainCatalog generatedCatalog() {
    // A fixed seed builds the same catalog on every run, so a failure repeats exactly.
    QRandomGenerator random(20261215);
    auto pick = [&](const QStringList& list) { return list.at(random.bounded(int(list.size()))); };
    const QStringList words{u"Cake"_qs,   u"CAKE"_qs,  u"cake"_qs,     u"Chocolate"_qs, u"café"_qs,
                            u"Straße"_qs, u"Tea"_qs,   u"TEA"_qs,      u"Coffee"_qs,    u"Milk"_qs,
                            u"İzmir"_qs,  u"Water"_qs, u"كعكة"_qs,     u"شاي"_qs,       u"قهوة"_qs,
                            u"حليب"_qs,   u"تمر"_qs,   u"شوكولاتة"_qs, u"خبز"_qs,       u"عصير"_qs,
                            u"500ml"_qs,  u"1kg"_qs,   u"XL"_qs,       u"Mix-كعك"_qs};
    PlainCatalog c;
    c.categories = categoryTable({
        {1, u"Drinks"_qs, std::nullopt},
        {2, u"Hot"_qs, 1},
        {3, u"Tea"_qs, 2},
        {4, u"مشروبات"_qs, std::nullopt},
        {5, u"عصائر"_qs, 4},
        {6, u"Bakery"_qs, std::nullopt},
        {7, u"Bread"_qs, 6},
        {8, u"Sale"_qs, std::nullopt},
        {9, u"Sale"_qs, 6},
        {10, u"Loop A"_qs, 11},
        {11, u"Loop B"_qs, 12},
        {12, u"Loop C"_qs, 10},
        {13, u"Orphan"_qs, 500},
        {14, u"حلويات"_qs, 8},
        {15, QString(), 1},
    });
    // Includes padded, empty and blank-only values, plus Misc, which the category table does not
    // have.
    const QStringList productCategories{u"Drinks"_qs, u"Hot"_qs,    u"Tea"_qs,    u" Tea "_qs,  u"عصائر"_qs,
                                        u"Bread"_qs,  u"Sale"_qs,   u"Loop B"_qs, u"Orphan"_qs, u"حلويات"_qs,
                                        u"Misc"_qs,   u"  Misc"_qs, QString(),    u"Bakery"_qs, u"  "_qs};
    for (int i = 0; i < 3000; ++i) {
        QStringList name;
        // Names have one to three words, so the same name can come up more than once.
        for (int w = 1 + random.bounded(3); w > 0; --w)
            name.append(pick(words));
        QString barcode;
        // Gives 0 to 13 digits, so with the one-in-five "AB-" prefix a barcode may be just "AB-"
        // or empty.
        const int digits = random.bounded(14);
        if (random.bounded(5) == 0)
            barcode = u"AB-"_qs;
        for (int d = 0; d < digits; ++d)
            barcode.append(QChar(u'0' + random.bounded(10)));
        // Ids start at 1, so every id is its position plus one.
        c.products.append(product(i + 1, name.join(u' '), barcode, pick(productCategories)));
    }
    return c;
}

} // namespace

class TestCatalogIndex : public QObject {
    Q_OBJECT

private slots:
    // Each row states one rule on smallCatalog, and the expected ids are listed in product order.
    void searchRules_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("nothing chosen") << QString() << QString() << QList<qint64>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("in names") << u"tea"_qs << QString() << QList<qint64>{2, 5, 7};
        // Green Tea and Tea end at "Tea", so only Tea Pot matches; the query is not trimmed.
        QTest::newRow("trailing blank kept") << u"tea "_qs << QString() << QList<qint64>{7};
        QTest::newRow("upper-case query and name") << u"CaKe"_qs << QString() << QList<qint64>{4};
        QTest::newRow("Arabic name") << u"كعكة"_qs << QString() << QList<qint64>{3};
        QTest::newRow("Arabic category") << u"حلو"_qs << QString() << QList<qint64>{3};
        QTest::newRow("barcode lower-cased") << u"tx-2"_qs << QString() << QList<qint64>{2};
        QTest::newRow("untrimmed category") << u" hot "_qs << QString() << QList<qint64>{2};
        // Espresso ends in "o" and its barcode starts with "1", yet "o1" finds nothing: each field
        // is matched on its own and a match never spans two fields.
        QTest::newRow("name then barcode") << u"o1"_qs << QString() << QList<qint64>{};
        QTest::newRow("barcode then category") << u"111d"_qs << QString() << QList<qint64>{};
        // A query that holds U+FFFF between the two parts still does not join name and barcode.
        QTest::newRow("across with the separator")
            << (u"espresso"_qs + QChar(0xFFFF) + u"111"_qs) << QString() << QList<qint64>{};
        // The Drinks family is Drinks plus Hot, and product 2's " Hot " counts once trimmed, so
        // the result is 1, 2, 7.
        QTest::newRow("family of a root") << QString() << u"Drinks"_qs << QList<qint64>{1, 2, 7};
        QTest::newRow("search in a family") << u"tea"_qs << u"Drinks"_qs << QList<qint64>{2, 7};
        // Loop A lies under Loop B, so Water (6) is found even though the parents form a cycle.
        QTest::newRow("family with a parent cycle") << QString() << u"Loop B"_qs << QList<qint64>{6};
        // A name that is not among categoryNames applies no category filter at all.
        QTest::newRow("not a chip: all") << QString() << u"Nowhere"_qs << QList<qint64>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("not a chip, with search") << u"555"_qs << u"Nowhere"_qs << QList<qint64>{5};
    }
    void searchRules() {
        QFETCH(QString, search);
        QFETCH(QString, category);
        const PlainCatalog c = smallCatalog();
        const CatalogIndex index(c.products, c.categories);
        QTEST(idsOf(c.products, index.filter(search, category)), "ids");
        // Running the table against PlainCatalog as well keeps the reference and the index bound
        // to the same rules.
        QTEST(idsOf(c.products, c.filter(search, category)), "ids"); // the reference agrees
    }

    void chipsAndCounts() {
        const PlainCatalog c = smallCatalog();
        const CatalogIndex index(c.products, c.categories);
        const QStringList names{u"Drinks"_qs, u"Hot"_qs,    u"حلويات"_qs,
                                u"Bakery"_qs, u"Loop A"_qs, u"Loop B"_qs};
        // The expected order lists each product category by first appearance, each followed by its
        // ancestors, with no repeats. Loop B enters only as Loop A's parent.
        QCOMPARE(index.categoryNames(), names);
        // Drinks counts 3 because the count covers its whole family. Nowhere counts 0, whereas
        // filtering by Nowhere returns every product.
        const QHash<QString, qsizetype> counts = index.categoryCounts(names + QStringList{u"Nowhere"_qs});
        const QHash<QString, qsizetype> expected{{u"Drinks"_qs, 3}, {u"Hot"_qs, 1},    {u"حلويات"_qs, 1},
                                                 {u"Bakery"_qs, 1}, {u"Loop A"_qs, 1}, {u"Loop B"_qs, 1},
                                                 {u"Nowhere"_qs, 0}};
        QCOMPARE(counts, expected);
    }

    // Keystroke by keystroke, across categories, the index answers what the plain scan
    // does; the order of the calls also drives the last-answer reuse and narrowing.
    void sameAsPlainScan() {
        const PlainCatalog c = generatedCatalog();
        const CatalogIndex index(c.products, c.categories);

        const QStringList names = c.names();
        QCOMPARE(index.categoryNames(), names);
        QVERIFY(names.contains(u"Loop C"_qs) && names.contains(u"Drinks"_qs));
        // Empty and unknown names must count the same way in both.
        QCOMPARE(index.categoryCounts(names + QStringList{u"Misc"_qs, u"Nowhere"_qs, QString()}),
                 c.counts(names + QStringList{u"Misc"_qs, u"Nowhere"_qs, QString()}));

        QStringList queries;
        // Each word is added one prefix at a time, so consecutive filter calls narrow the same
        // search. The words mix Arabic, hyphens, trailing blanks and case forms such as İ and ß,
        // which do not lower-case one to one.
        for (const QString& word : {u"chocolate cake"_qs, u"كعكة شاي"_qs, u"STRASSE"_qs, u"i̇zmir"_qs,
                                    u"ab-12"_qs, u"tea "_qs, u" sale"_qs, u"mix-كعك"_qs, u"500ml "_qs})
            for (qsizetype n = 1; n <= word.size(); ++n)
                queries.append(word.first(n)); // typed one key at a time
        QRandomGenerator random(7);
        for (int i = 0; i < 150; ++i) {
            // A piece of one field, sometimes upper-cased, sometimes running into the next.
            const Product& p = c.products.at(random.bounded(int(c.products.size())));
            // The fields are joined with no separator, so a piece can cross from name into barcode
            // or category.
            const QString joined = p.name + p.barcode + p.category;
            const int from = random.bounded(int(joined.size()));
            QString piece = joined.mid(from, 1 + random.bounded(6));
            if (random.bounded(3) == 0)
                piece = piece.toUpper();
            queries.append(piece);
        }
        // The empty query runs last, after the narrowed ones, within each category.
        queries.append(QString());

        QStringList categories = names;
        // Both the empty name and an unknown name mean "no category filter", which the reference
        // must confirm.
        categories += {QString(), u"Nowhere"_qs};
        qsizetype nonEmpty = 0;
        for (const QString& category : std::as_const(categories)) {
            for (const QString& q : std::as_const(queries)) {
                const QList<qsizetype> expected = c.filter(q, category);
                nonEmpty += expected.isEmpty() ? 0 : 1;
                const QList<qsizetype> got = index.filter(q, category);
                // The run stops at the first mismatch and reports both result sizes.
                if (got != expected)
                    QFAIL(qPrintable(u"search \"%1\" in \"%2\": %3 products, expected %4"_qs.arg(
                        q, category, QString::number(got.size()), QString::number(expected.size()))));
            }
        }
        // At least a quarter of the checks must be non-empty, so the test cannot pass with both
        // sides returning nothing.
        QVERIFY(nonEmpty > categories.size() * queries.size() / 4); // the queries do find things
    }

    // AppState answers for the catalog installed last, and its family rule is the index's.
    void stateFollowsTheCatalog() {
        QTemporaryDir dir;
        TillServer server;
        Till till(dir.filePath(u"offline_pos.db"_qs), server.baseUrl());
        server.http.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, kCategories));
        server.http.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        server.catalog(17, kFirstCatalog);
        till.signIn();
        AppState& state = till.state;
        awaitTask(state.selectSession(openSession(17)));
        QCOMPARE(state.products().size(), 2);
        // Hot comes first, then its parent Drinks, then Bakery, which has no parent entry.
        QCOMPARE(state.categoryNames(), (QStringList{u"Hot"_qs, u"Drinks"_qs, u"Bakery"_qs}));
        QCOMPARE(state.categoryCounts({u"Drinks"_qs}).value(u"Drinks"_qs), 1);
        // Tea is in Hot, which falls inside the Drinks family, so position 0 is returned.
        QCOMPARE(state.filteredProducts(QString(), u"Drinks"_qs), QList<qsizetype>{0});
        QCOMPARE(state.filteredProducts(u"b"_qs, QString()), QList<qsizetype>{1});

        server.catalog(17, kSecondCatalog);
        // The positions below refer to the new product list, so the answers must be rebuilt, not
        // reused from the first catalog.
        QVERIFY(awaitTask(state.loadCatalog()));
        QCOMPARE(state.categoryNames(), (QStringList{u"Bakery"_qs, u"Hot"_qs, u"Drinks"_qs}));
        QCOMPARE(state.filteredProducts(QString(), u"Drinks"_qs), QList<qsizetype>{1});
        QCOMPARE(state.filteredProducts(u"b"_qs, QString()), QList<qsizetype>{0});
        QCOMPARE(state.filteredProducts(QString(), QString()), (QList<qsizetype>{0, 1, 2}));
        QCOMPARE(state.categoryFamily(u"Drinks"_qs), (QSet<QString>{u"Drinks"_qs, u"Hot"_qs}));

        // New categories alone (the same product list) also reach the answers.
        server.http.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, kOtherCategories));
        // Same products, but the categories are fetched again: Bakery now falls under Food and Hot
        // has no parent.
        awaitTask(AppStateAccess::withCategories(state, state.products()));
        QCOMPARE(state.categoryNames(), (QStringList{u"Bakery"_qs, u"Food"_qs, u"Hot"_qs}));
        QCOMPARE(state.filteredProducts(QString(), u"Food"_qs), QList<qsizetype>{0});
        // Drinks is no longer a chip, so it filters nothing and every product comes back.
        QCOMPARE(state.filteredProducts(QString(), u"Drinks"_qs), (QList<qsizetype>{0, 1, 2}));
        till.settle();
    }
};

// Runs the tests on a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestCatalogIndex)
#include "test_catalog_index.moc"
