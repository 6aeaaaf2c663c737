/*
 * Qt Test cases for the catalog side of AppState: loading and caching the session catalog, filling
 * in category names, category families, barcode lookup, customer search and creation, and product
 * variants. Each test runs against a scripted HTTP server that init creates fresh. Each test also
 * gets its own SQLite file, named after the test function and data tag so that data rows never
 * share stored state. Most tests call resume to sign in and select session 17, then re-route
 * single endpoints and check products, categories, error, page and the recorded requests.
 * serverGone stops the server so the cached and offline paths can be tested.
 */
#include "app_state_access.h"
#include "raw_db.h"
#include "record_text.h"
#include "till_fixture.h"

#include "data/repositories/pos_repository.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Registering ScriptedResponse as a metatype is what lets it serve as a QTest data column, read
// back by QFETCH in categoryNamesFilledIn.
Q_DECLARE_METATYPE(talvora::test::ScriptedResponse)

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// Four products, in an order the tests index into: Espresso carries price and stock for the
// barcode test, Croissant brings its own category name, and Tea and Water have neither. The
// catalog also holds one customer and one payment method.
const QByteArray kCatalog = R"({"products": [
    {"id": 1, "name": "Espresso", "barcode": "111", "price": "7.50", "stock": 5},
    {"id": 2, "name": "Croissant", "barcode": "222", "price": "4", "category_name": "Bakery"},
    {"id": 3, "name": "Tea", "barcode": "333", "price": "3"},
    {"id": 4, "name": "Water", "barcode": "444", "price": "1"}],
  "customers": [{"id": 8, "name": "Ali"}],
  "payment_methods": [{"code": "cash", "label": "Cash"}]})";

// Keeps one entry per product in catalog order, empty strings included, so a comparison checks
// each product's category by position.
QStringList categoryNames(const QList<Product>& products) {
    QStringList names;
    for (const Product& p : products)
        names.append(p.category);
    return names;
}

// QSet iteration order is unspecified, so the set is sorted before it is compared with the
// expected list.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

class TestCatalogState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;
    // cleanup resets the till before the server, so the till can finish any requests while the
    // server still exists.
    std::unique_ptr<TillServer> m_server;
    std::unique_ptr<Till> m_till;

    // Signed in and resumed on session 17 with kCatalog (unless a test routes its own first).
    AppState& resume(const QByteArray& catalog = kCatalog) {
        // Registering the catalog answer before sign-in matters because selecting the session
        // loads the catalog at once. loadGuards sees four products straight after resume.
        m_server->catalog(17, catalog);
        m_till->signIn();
        awaitTask(m_till->state.selectSession(openSession(17)));
        return m_till->state;
    }
    TestHttpServer& http() { return m_server->http; }

    // Dropping cached connections first makes the next request open a new connection, which the
    // stopped server cannot answer, instead of reusing a kept-alive socket.
    void serverGone() {
        m_till->client.clearConnectionCache();
        m_server->http.stop();
    }

private slots:
    void init() {
        m_server = std::make_unique<TillServer>();
        // The data tag is appended so that each data row of a test gets a file of its own in the
        // shared temporary directory.
        m_till =
            std::make_unique<Till>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                                  QString::fromLatin1(QTest::currentDataTag()) + u".db"_qs),
                                   m_server->baseUrl());
    }
    void cleanup() {
        // settle runs before the reset so that tasks still in flight finish before the objects
        // they use are destroyed.
        m_till->settle();
        m_till.reset();
        m_server.reset();
    }

    // Without a session, loadCatalog fails at once, never sets the loading flag and emits no
    // change. With a session, a second load during a running one is turned away.
    void loadGuards() {
        AppState& state = m_till->state;
        QSignalSpy changed(&state, &AppState::changed);
        QVERIFY(!awaitTask(state.loadCatalog()));
        QVERIFY(!state.catalogLoading());
        QCOMPARE(changed.size(), 0);

        resume();
        QCOMPARE(state.products().size(), 4);
        // The 300 ms delay keeps the first load running while the second call is made.
        http().route("GET", "/api/sales/pos/sessions/17/catalog/",
                     ScriptedResponse::json(200, kCatalog).delayed(300ms));
        auto first = state.loadCatalog(false);
        QVERIFY(state.catalogLoading());
        // The overlapping load returns false straight away and leaves the running one's flag set.
        // It sends no request of its own.
        QVERIFY(!awaitTask(state.loadCatalog()));
        QVERIFY(state.catalogLoading());
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(!state.catalogLoading());
        // Two requests: one from resume and one from the first load. The turned-away call added
        // none.
        QCOMPARE(http().requestsTo("GET", "/api/sales/pos/sessions/17/catalog/").size(), 2);
    }

    // Category names come from the inventory categories and a product-to-category map, and fill in
    // only products that have no name yet. Neither request failing puts an error on the state.
    void categoryNamesFilledIn_data() {
        QTest::addColumn<ScriptedResponse>("categories");
        QTest::addColumn<ScriptedResponse>("productCategories");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("categoryCount");
        const QByteArray categories = R"({"results": [{"id": 1, "name": " Drinks "}, {"id": 2, "name": "Hot",
            "parent": 1}, {"id": 5, "name": "Bakery"}, {"id": 6, "name": "Old", "is_active": false}]})";
        // Croissant already has a name; the map disagrees and is ignored for it. Water maps
        // to a category that is not listed.
        const QByteArray map = R"([{"id": 1, "category": 2}, {"id": 2, "category": {"id": 1}},
            {"id": 4, "category": 6}])";
        // Espresso maps to 2, "Hot". Croissant keeps "Bakery" although the map says 1. Tea has no
        // entry. Water maps to 6, which is marked inactive and missing from the three categories
        // kept.
        QTest::newRow("filled") << ScriptedResponse::json(200, categories) << ScriptedResponse::json(200, map)
                                << QStringList{u"Hot"_qs, u"Bakery"_qs, QString(), QString()} << 3;
        // Without categories the map resolves nothing, so only Croissant's own name is left.
        QTest::newRow("no categories (404)")
            << ScriptedResponse::json(404, "{}") << ScriptedResponse::json(200, map)
            << QStringList{QString(), u"Bakery"_qs, QString(), QString()} << 0;
        // Categories still load, three of them, but with no map only the catalog's own name is
        // filled in.
        QTest::newRow("map fails") << ScriptedResponse::json(200, categories)
                                   << ScriptedResponse::json(500, "{}")
                                   << QStringList{QString(), u"Bakery"_qs, QString(), QString()} << 3;
        QTest::newRow("categories fail")
            << ScriptedResponse::json(502, "{}") << ScriptedResponse::json(200, map)
            << QStringList{QString(), u"Bakery"_qs, QString(), QString()} << 0;
    }
    void categoryNamesFilledIn() {
        QFETCH(ScriptedResponse, categories);
        QFETCH(ScriptedResponse, productCategories);
        http().route("GET", "/api/inventory/categories/", categories);
        http().route("GET", "/api/inventory/products/", productCategories);
        AppState& state = resume();
        QTEST(categoryNames(state.products()), "names");
        QTEST(int(state.categories().size()), "categoryCount");
        QCOMPARE(state.error(), std::nullopt);
        // " Drinks " is trimmed when it is stored under its id.
        if (!state.categories().isEmpty())
            QCOMPARE(state.categories().value(1).name, u"Drinks"_qs);
    }

    // A family is the named category plus every descendant. A parent may be given as a bare id or
    // as an object with an id, and the result is compared after sorting.
    void categoryFamily_data() {
        QTest::addColumn<QByteArray>("categories");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("family");
        const QByteArray tree = R"([{"id": 1, "name": "Drinks"}, {"id": 2, "name": "Hot", "parent": 1},
            {"id": 3, "name": "Tea", "parent": {"id": 2}}, {"id": 4, "name": "Food"}])";
        QTest::newRow("root") << tree << "Drinks" << QStringList{u"Drinks"_qs, u"Hot"_qs, u"Tea"_qs};
        QTest::newRow("middle") << tree << "Hot" << QStringList{u"Hot"_qs, u"Tea"_qs};
        QTest::newRow("leaf") << tree << "Tea" << QStringList{u"Tea"_qs};
        // An unknown name still yields itself.
        QTest::newRow("unknown name") << tree << "Toys" << QStringList{u"Toys"_qs};
        // Both categories named "Sale" are roots: A hangs under id 1, B under id 2 and C under B.
        // D is unrelated, and "Sale" appears once in the result.
        QTest::newRow("two of the same name")
            << QByteArray(R"([{"id": 1, "name": "Sale"}, {"id": 2, "name": "Sale"}, {"id": 3, "name": "A",
                "parent": 1}, {"id": 4, "name": "B", "parent": 2}, {"id": 5, "name": "C", "parent": 4},
                {"id": 6, "name": "D"}])")
            << "Sale" << QStringList{u"A"_qs, u"B"_qs, u"C"_qs, u"Sale"_qs};
        // X and Y are each other's parent and Z is a child of Y. The walk must stop and must not
        // take in the unrelated self-parented category.
        QTest::newRow("parent cycle")
            << QByteArray(R"([{"id": 1, "name": "X", "parent": 2}, {"id": 2, "name": "Y", "parent": 1},
                {"id": 3, "name": "Z", "parent": 2}, {"id": 4, "name": "Self", "parent": 4}])")
            << "X" << QStringList{u"X"_qs, u"Y"_qs, u"Z"_qs};
        QTest::newRow("self parent") << QByteArray(R"([{"id": 4, "name": "Self", "parent": 4}])") << "Self"
                                     << QStringList{u"Self"_qs};
    }
    void categoryFamily() {
        QFETCH(QByteArray, categories);
        QFETCH(QString, name);
        http().route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, categories));
        // An empty product map keeps product categories out of the family computation.
        http().route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        AppState& state = resume();
        QTEST(sorted(state.categoryFamily(name)), "family");
    }

    // A failed reload keeps the shown catalog and reports an error without leaving the pos page. A
    // later good load replaces the catalog and clears the error.
    void failedLoadKeepsTheCatalog() {
        AppState& state = resume();
        QCOMPARE(state.products().size(), 4);
        // A 500 on the catalog path replaces the answer resume used.
        http().route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(500, "{}"));
        QVERIFY(!awaitTask(state.loadCatalog()));
        QCOMPARE(state.products().size(), 4);
        QVERIFY(state.error().has_value());
        QVERIFY(!state.catalogLoading());
        QCOMPARE(state.page(), AppPage::pos);

        // The next good load clears the message.
        http().route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(200, "[]"));
        QVERIFY(awaitTask(state.loadCatalog()));
        QCOMPARE(state.products().size(), 0);
        QCOMPARE(state.error(), std::nullopt);

        // Served from the cache of this session when the server is gone.
        serverGone();
        // The cached answer is the last good one, the empty list, so the offline load succeeds
        // with zero products.
        QVERIFY(awaitTask(state.loadCatalog()));
        QCOMPARE(state.products().size(), 0);
    }

    // Fresh or stored, an answer is read by the same path into the same records: odd
    // values, the nlohmann reading of what simdjson refuses, and answers that are no catalog.
    void cachedCatalogReadsAsTheFreshOne_data() {
        QTest::addColumn<QByteArray>("catalog");
        QTest::addColumn<int>("products");
        // Five entries, one a bare string, so four products are expected. Ids, prices and stock
        // arrive as strings or numbers and names may be duplicated or null.
        const QByteArray odd =
            R"({"payment_methods": [{"code": "cash", "label": "Cash"}, {"label": "no code"},
            {"value": "card", "name": "Card"}],
          "products": [
            {"id": "1", "name": "شاي", "price": "12.50", "stock": "4.500", "category": 3},
            {"product_id": 2, "name": null, "product_name": "Bun", "pos_price": 9.0, "price": 8,
             "category": {"id": 5, "name": " Bakery "}, "warehouse_stock": -0.0, "is_out_of_stock": null},
            {"id": 3, "name": "Cup", "barcode": 9300000000001, "price": 1e2, "variants_count": "2",
             "original_price": 1.10, "promotion_id": "7", "has_discount": "true"},
            "not a product",
            {"id": 4, "name": "Tea", "name": "Green tea", "unit_price": "3", "category_name": ["x"]}]})";
        QTest::newRow("odd values") << odd << 4;
        QByteArray big = odd;
        // Swaps the 13-digit barcode for a 23-digit integer that no 64-bit type holds. The catalog
        // must still read as four products.
        big.replace("9300000000001", "93000000000000000000001");
        QTest::newRow("an integer beyond 64 bits") << big << 4;
        QTest::newRow("a bare list") << QByteArray(R"([{"id": 1, "price": "2.50"}, {"id": 2}])") << 2;
        // A null "products" falls back to "results".
        QTest::newRow("results") << QByteArray(R"({"products": null, "results": [{"id": 1}]})") << 1;
        // An answer that is not JSON yields an empty catalog, and the load is still treated as a
        // success.
        QTest::newRow("no JSON") << QByteArray("<html>maintenance</html>") << 0;
    }
    void cachedCatalogReadsAsTheFreshOne() {
        QFETCH(QByteArray, catalog);
        // Categories and map give Tea (id 3) the category "Drinks" and product 1 the category
        // "Hot", so fresh and cached reads both go through the category fill-in.
        http().route("GET", "/api/inventory/categories/",
                     ScriptedResponse::json(200, R"([{"id": 3, "name": "Drinks"}, {"id": 4, "name": "Hot",
                         "parent": 3}])"));
        http().route("GET", "/api/inventory/products/",
                     ScriptedResponse::json(200, R"([{"id": 1, "category": 4}, {"id": 3, "category": 3}])"));
        AppState& state = resume(catalog);
        QTEST(int(state.products().size()), "products");
        const QStringList fresh = describeAll(state.products());
        const QStringList freshMethods = describeAll(state.repository().catalogPaymentMethods());
        // Products, the repository's payment methods and the category chips are captured after the
        // fresh load so the offline reload can be compared with them.
        const QStringList freshChips = state.categoryNames();
        // The answer is kept as the server sent it.
        const QString stored =
            RawDb(m_till->store->path()).value("SELECT value FROM cache WHERE key = 'catalog:17'");
        // The HTML answer is stored as a quoted JSON string. Every other answer is stored byte for
        // byte.
        if (catalog.startsWith('<'))
            QCOMPARE(stored, u"\"<html>maintenance</html>\""_qs);
        else
            QCOMPARE(stored.toUtf8(), catalog);

        serverGone();
        // With the server gone, the load is served from the cache row read above and must produce
        // the same descriptions and no error.
        QVERIFY(awaitTask(state.loadCatalog()));
        QCOMPARE(state.error(), std::nullopt);
        QCOMPARE(describeAll(state.products()), fresh);
        QCOMPARE(describeAll(state.repository().catalogPaymentMethods()), freshMethods);
        QCOMPARE(state.categoryNames(), freshChips);
    }

    // Between the categories and the products of a reload, the grid goes on with the index
    // of the catalog it shows (no index of old products and new categories is built on the
    // UI thread); the reload then installs its own.
    void reloadKeepsTheShownIndexUntilItEnds() {
        // The first load maps Tea (id 3) to "Hot" under "Drinks", and Croissant brings "Bakery".
        http().route("GET", "/api/inventory/categories/",
                     ScriptedResponse::json(200, R"([{"id": 1, "name": "Drinks"}, {"id": 2, "name": "Hot",
                         "parent": 1}])"));
        http().route("GET", "/api/inventory/products/",
                     ScriptedResponse::json(200, R"([{"id": 3, "category": 2}])"));
        AppState& state = resume();
        const QStringList before{u"Bakery"_qs, u"Hot"_qs, u"Drinks"_qs};
        QCOMPARE(state.categoryNames(), before);
        // Index 2 is Tea. Its category "Hot" lies in the "Drinks" family.
        QCOMPARE(state.filteredProducts(QString(), u"Drinks"_qs), QList<qsizetype>{2});

        http().route("GET", "/api/inventory/categories/",
                     ScriptedResponse::json(200, R"([{"id": 2, "name": "Tea"}])"));
        // The 400 ms delay holds the reload between its category answer and its product map, so
        // the checks below run in that gap.
        http().route("GET", "/api/inventory/products/",
                     ScriptedResponse::json(200, R"([{"id": 4, "category": 2}])").delayed(400ms));
        auto reload = state.loadCatalog();
        // Waits until the new categories, id 2 alone, are installed while the reload is still
        // running.
        QVERIFY(QTest::qWaitFor(
            [&] { return state.categories().contains(2) && state.categories().size() == 1; }));
        QVERIFY(state.catalogLoading());
        // The chips and the filter still reflect the old index, although the category table has
        // already changed.
        QCOMPARE(state.categoryNames(), before);
        QCOMPARE(state.filteredProducts(QString(), u"Drinks"_qs), QList<qsizetype>{2});

        QVERIFY(awaitTask(std::move(reload)));
        QCOMPARE(state.categoryNames(), (QStringList{u"Bakery"_qs, u"Tea"_qs}));
        // After the reload, category 2 is named "Tea" and Water (id 4, index 3) maps to it, while
        // Tea's old mapping is gone.
        QCOMPARE(state.filteredProducts(QString(), u"Tea"_qs), QList<qsizetype>{3});
    }

    void unauthorizedLoadSignsOut() {
        AppState& state = resume();
        http().route("GET", "/api/sales/pos/sessions/17/catalog/", ScriptedResponse::json(401, "{}"));
        QVERIFY(!awaitTask(state.loadCatalog()));
        // The sign-out follows asynchronously, so the test waits up to 3 s for the login page. The
        // catalog is kept.
        QVERIFY(QTest::qWaitFor([&] { return state.page() == AppPage::login; }, 3000));
        QCOMPARE(state.error(), std::optional(u"Your session expired. Please sign in again."_qs));
        QCOMPARE(state.products().size(), 4);
    }

    void barcodes() {
        AppState& state = resume();
        // Barcode lookup posts the trimmed code. The answer is matched against the catalog by
        // product id.
        const QByteArray lookup = "/api/barcode/lookup/lookup/";

        // The trimmed code; the catalog's copy of a known product.
        http().enqueue(
            "POST", lookup,
            ScriptedResponse::json(200, R"({"product": {"id": 1, "name": "Espresso", "price": "9"}})"));
        std::optional<Product> found = awaitTask(state.scanBarcode(u"  111 \t"_qs));
        QVERIFY(found);
        // The server said 9, but the catalog's copy with price 7.50 and stock 5 is returned.
        QCOMPARE(found->price.plain(), u"7.5"_qs);
        QCOMPARE(found->stock.plain(), u"5"_qs);
        QCOMPARE(http().requestsTo("POST", lookup).last().body, QByteArray(R"({"barcode":"111"})"));

        // A product the catalog does not hold is answered as found.
        http().enqueue("POST", lookup,
                       ScriptedResponse::json(200, R"({"id": 99, "name": "New", "price": "2"})"));
        found = awaitTask(state.scanBarcode(u"999"_qs));
        QVERIFY(found);
        // A product id the catalog lacks is returned from the server's answer as it stands.
        QCOMPARE(found->id, qint64(99));

        // Unknown to the server.
        http().enqueue("POST", lookup, ScriptedResponse::json(404, R"({"detail": "nope"})"));
        QCOMPARE(awaitTask(state.scanBarcode(u"000"_qs)).has_value(), false);
        QCOMPARE(state.error(), std::optional(u"Product not found."_qs));

        // A 401 leaves its message and does not sign out.
        http().enqueue("POST", lookup, ScriptedResponse::json(401, "{}"));
        QCOMPARE(awaitTask(state.scanBarcode(u"000"_qs)).has_value(), false);
        QCOMPARE(state.error(), std::optional(u"Your session expired. Please sign in again."_qs));
        // Waits briefly to show that a 401 from a lookup, unlike one from a catalog load, leaves
        // the cashier on the pos page.
        QTest::qWait(100);
        QCOMPARE(state.page(), AppPage::pos);

        // Without an answer the catalog's barcodes still serve, exactly.
        serverGone();
        // Clears the error first so that the next check proves an offline match sets none.
        AppStateAccess::setError(state, std::nullopt);
        found = awaitTask(state.scanBarcode(u" 333 "_qs));
        QVERIFY(found);
        QCOMPARE(found->name, u"Tea"_qs);
        QCOMPARE(state.error(), std::nullopt);
        // Offline matching is exact: "33" is a prefix of Tea's barcode but finds nothing, and the
        // error is the connection message.
        QCOMPARE(awaitTask(state.scanBarcode(u"33"_qs)).has_value(), false);
        QCOMPARE(state.error(), std::optional(u"Could not connect to the server."_qs));
    }

    void customers() {
        // Whitespace-only queries are trimmed to blank and answered from the session catalog's
        // customers without a search request.
        AppState& state = resume();
        // Blank: the session catalog's customers (from the cached catalog answer or the server).
        QList<Customer> found = awaitTask(state.findCustomers(u"   "_qs));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].name, u"Ali"_qs);

        http().route("GET", "/api/customers/customers/search/",
                     ScriptedResponse::json(200, R"([{"id": 4, "name": "Mona"}])"));
        found = awaitTask(state.findCustomers(u" mo "_qs));
        QCOMPARE(found.size(), 1);
        // The query is trimmed before it is sent as q.
        QCOMPARE(http().requestsTo("GET", "/api/customers/customers/search/").last().queryValue(u"q"_qs),
                 u"mo"_qs);

        http().route(
            "POST", "/api/sales/pos/customers/quick/",
            ScriptedResponse::json(200, R"({"customer": {"id": 12, "name": "Sara", "phone": "055"}})"));
        // Name and phone are trimmed and the blank third field is left out of the body. The new
        // customer is not put on the current tab.
        const Customer added = awaitTask(state.addCustomer(u" Sara "_qs, u" 055 "_qs, u"  "_qs));
        QCOMPARE(added.id, qint64(12));
        QCOMPARE(http().requestsTo("POST", "/api/sales/pos/customers/quick/").last().body,
                 QByteArray(R"({"name":"Sara","phone":"055"})"));
        QCOMPARE(state.currentTab().customer, std::nullopt);

        // Failures go to the caller; the state keeps no message.
        http().route("GET", "/api/customers/customers/search/", ScriptedResponse::json(500, "{}"));
        // A failed search throws ApiException to the caller and puts no error on the state.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(state.findCustomers(u"x"_qs)));
        QCOMPARE(state.error(), std::nullopt);
    }

    // Each setCustomer call reloads the catalog with the customer's id as a query value, or
    // without the query for a walk-in sale.
    void customerReloadsTheCatalog() {
        AppState& state = resume();
        const QByteArray path = "/api/sales/pos/sessions/17/catalog/";
        http().clearRequests();
        awaitTask(state.setCustomer(Customer{4, u"Mona"_qs, {}, {}}));
        QCOMPARE(http().requestsTo("GET", path).size(), 1);
        QCOMPARE(http().requestsTo("GET", path)[0].queryValue(u"customer"_qs), u"4"_qs);
        QCOMPARE(state.currentTab().customer->id, qint64(4));

        awaitTask(state.setCustomer(std::nullopt));
        awaitTask(state.setCustomer(std::nullopt)); // a walk-in sale still reloads
        // One request for Mona plus one for each of the two walk-in calls makes three. The third
        // carries no customer query.
        QCOMPARE(http().requestsTo("GET", path).size(), 3);
        QVERIFY(!http().requestsTo("GET", path)[2].hasQuery(u"customer"_qs));

        // During a running load the customer changes, without a reload of its own.
        http().route("GET", path, ScriptedResponse::json(200, kCatalog).delayed(300ms));
        // The delayed route keeps this load running while the customer changes.
        auto load = state.loadCatalog();
        awaitTask(state.setCustomer(Customer{5, u"Omar"_qs, {}, {}}));
        QCOMPARE(state.currentTab().customer->id, qint64(5));
        QVERIFY(awaitTask(std::move(load)));
        // Only the running load adds a request, which brings the count to four. setCustomer during
        // it sends none.
        QCOMPARE(http().requestsTo("GET", path).size(), 4);
    }

    void variants() {
        AppState& state = resume();
        const QByteArray path = "/api/sales/pos/products/3/variants/";
        http().route("GET", path,
                     ScriptedResponse::json(200, R"([{"id": 31, "name": "Large", "price": "5"}])"));
        const auto found = awaitTask(state.getVariants(product(3, u"Tea"_qs, "3")));
        QVERIFY(found);
        QCOMPARE(found->size(), 1);
        // The variants request carries warehouse 3 as a query value.
        QCOMPARE(http().requestsTo("GET", path).last().queryValue(u"warehouse"_qs), u"3"_qs);

        http().route("GET", path, ScriptedResponse::json(500, "{}"));
        QSignalSpy changed(&state, &AppState::changed);
        QCOMPARE(awaitTask(state.getVariants(product(3, u"Tea"_qs, "3"))), std::nullopt);
        QVERIFY(state.error().has_value());
        // A failed variants call returns nullopt, sets an error and emits changed exactly once.
        QCOMPARE(changed.size(), 1);
    }

    void variantsWithoutASession() {
        AppState& state = m_till->state;
        // Without a selected session the call fails with the generic message.
        QCOMPARE(awaitTask(state.getVariants(product(3, u"Tea"_qs, "3"))), std::nullopt);
        QCOMPARE(state.error(), std::optional(u"An unexpected error occurred."_qs));
    }
};

QTEST_GUILESS_MAIN(TestCatalogState)
#include "test_catalog_state.moc"
