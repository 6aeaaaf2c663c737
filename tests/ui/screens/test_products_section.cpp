// The products section of the sales screen, driven like a cashier against a scripted
// server: barcode entry at scanner and at typing speed, look-up failures and notices,
// category chips, the grid's tiles and the pictures they ask for.

#include "app_fixture.h"
#include "memory_preferences.h"
#include "test_http_server.h"

#include "data/api/product_images.h"
#include "domain/json/json.h"
#include "ui/screens/pos/products_section.h"
#include "ui/screens/pos/variant_chooser.h"
#include "ui/shell/screen.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/category_tabs.h"
#include "ui/widgets/product_grid.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace talvora;
using test::RecordedRequest;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// Exercises the sales screen's products section end to end against a local scripted HTTP server,
// plus the grid model and view on their own. The Sales fixture routes config, session, category
// and catalog requests, answers barcode look-ups from whatever catalog it last served, logs in,
// selects session 17 and shows a Host holding the section. Typing speed is measured on a fake
// clock that the fixture injects and advances itself, so scanner detection does not depend on real
// timing. Tests then drive keys and clicks and check look-up requests, cart lines, notices, chips
// and tiles; the macro lets Product serve as a QTest data column.
Q_DECLARE_METATYPE(talvora::Product)

namespace {

// Both the fallback handler and lookups() match this path byte for byte, so a look-up posted
// anywhere else would be neither answered from the catalog nor counted.
const QByteArray kLookup = "/api/barcode/lookup/lookup/";

// Stands in for the sales screen: hosts the section and redraws it on every change.
class Host final : public Screen {
public:
    // The section receives this host as its Screen and as its Qt parent, so it is destroyed with
    // the host.
    explicit Host(AppContext& context)
        : Screen(context) {
        auto* layout = new QVBoxLayout(this);
        section = new ProductsSection(*this, context, this);
        layout->addWidget(section);
    }
    // section stays null until the ProductsSection constructor returns, so the check covers a
    // refresh that arrives before the assignment.
    void refresh() override {
        if (section)
            section->refresh();
    }
    ProductsSection* section = nullptr;
};

// Every product costs "10" and has an empty image_url, so tiles built from it ask for no picture;
// stock is a decimal string, "10" unless given.
Json product(qint64 id, const QString& name, const QString& barcode, const QString& category,
             const QString& stock = QStringLiteral("10")) {
    return Json{{"id", id},      {"name", name},   {"barcode", barcode}, {"category_name", category},
                {"price", "10"}, {"stock", stock}, {"image_url", ""}};
}

// Serialises a Json value into the byte body that ScriptedResponse expects.
QByteArray text(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

// Products: 1 Shirt A and 2 Shirt B (Shirts, below Clothing), 3 Apple (Food, barcode 12345),
// 4 Empty (Food, out of stock, barcode 55555), 5 Last one (Food, stock 1, barcode 6281000000012).
Json catalog(bool withFood = true) {
    Json list = Json::array();
    list.push_back(product(1, "Shirt A", "1001", "Shirts"));
    list.push_back(product(2, "Shirt B", "1002", "Shirts"));
    if (withFood) {
        list.push_back(product(3, "Apple", "12345", "Food"));
        Json empty = product(4, "Empty", "55555", "Food", "0");
        // Product 4 carries both a zero stock and the explicit out-of-stock flag.
        empty["is_out_of_stock"] = true;
        list.push_back(empty);
        list.push_back(product(5, "Last one", "6281000000012", "Food", "1"));
    }
    return list;
}

// Shirts names Clothing as its parent, which is why the Clothing chip counts the two shirt
// products although none is filed under Clothing itself.
const QByteArray kCategories =
    R"([{"id": 1, "name": "Clothing"}, {"id": 2, "name": "Shirts", "parent": 1}, {"id": 3, "name": "Food"}])";

// Members are destroyed in reverse order: host first, then images, app and finally server, so the
// widgets that use app->context and the image loader go before those objects do.
struct Sales {
    test::TestHttpServer server;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<ProductImages> images;
    std::unique_ptr<Host> host;
    // Returned to the section through setClock; typeBarcode adds each gap to it before a key, so
    // speed comes only from the chosen gaps.
    qint64 clock = 1000;

    // Setup order matters: the server must listen before baseUrl is read, routes exist before
    // restore fetches them, tokens are saved before restore, session 17 is selected so the catalog
    // route matches, and images is placed in the context before Host builds the section. Any
    // failed step ends the whole run with qFatal.
    explicit Sales(const Json& products = catalog()) {
        server.listen();
        server.route("GET", "/api/sales/pos/config/",
                     ScriptedResponse::json(200, R"({"currency_decimal_places": 2})"));
        server.route("GET", "/api/sales/pos/sessions/",
                     ScriptedResponse::json(200, R"([{"id": 17, "status": "open", "warehouse": {"id": 3,
                         "name": "Main"}, "opening_balance": "100.00"}])"));
        server.route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, kCategories));
        server.route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        setCatalog(products);
        // Looks a code up in the catalog the server holds now.
        server.setFallback([this](const RecordedRequest& request) {
            // Only unrouted requests reach this handler: any path other than the look-up gets a
            // 404, and a look-up reads "barcode" from the posted JSON and scans m_catalog. For
            // example, {"barcode": "12345"} returns product 3 wrapped under "product"; an unknown
            // code gets the 404 that produces the not-found notice.
            if (request.path.toUtf8() != kLookup)
                return ScriptedResponse::json(404, R"({"detail": "Not found."})");
            const std::string code = Json::parse(request.body.toStdString())["barcode"].get<std::string>();
            for (const Json& p : m_catalog)
                if (p["barcode"].get<std::string>() == code)
                    return ScriptedResponse::json(200, text(Json{{"product", p}}));
            return ScriptedResponse::json(404, R"({"detail": "Not found."})");
        });
        app = std::make_unique<test::AppFixture>(server.baseUrl());
        test::awaitTask(app->tokens.saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        test::awaitTask(app->state.restore());
        // sessions().value(0) yields a default session when the list is empty, and its selection
        // is then expected to fail into qFatal.
        if (!test::awaitTask(app->state.selectSession(app->state.sessions().value(0))))
            qFatal("no session");
        images = std::make_unique<ProductImages>(app->tokens);
        app->context.images = images.get();
        host = std::make_unique<Host>(app->context);
        host->resize(1000, 700);
        host->show();
        host->activateWindow();
        if (!QTest::qWaitForWindowActive(host.get()))
            qFatal("the window is not active");
        // Installed last, after the window is active, so every key the tests type is timed on this
        // clock.
        section()->setClock([this] { return clock; });
    }

    // Changes both what the catalog route serves and what the look-up fallback searches; the
    // section sees the new list only after reload().
    void setCatalog(const Json& products) {
        m_catalog = products;
        server.route("GET", "/api/sales/pos/sessions/17/catalog/",
                     ScriptedResponse::json(200, text(products)));
    }
    // True when the state's catalog load task completes successfully.
    bool reload() { return test::awaitTask(app->state.loadCatalog()); }

    ProductsSection* section() const { return host->section; }
    QLineEdit* barcode() const { return section()->barcodeField(); }
    // The timer is found by object name, so renaming it in the section breaks the speed tests.
    QTimer* scanTimer() const { return section()->findChild<QTimer*>(QStringLiteral("barcodeScanTimer")); }
    ProductGridModel* model() const { return section()->gridModel(); }
    // Every POST to the look-up path recorded so far, in arrival order.
    QList<RecordedRequest> lookups() const { return server.requestsTo("POST", kLookup); }
    static QString codeOf(const RecordedRequest& request) {
        return QString::fromStdString(Json::parse(request.body.toStdString())["barcode"].get<std::string>());
    }
    // Keys into the barcode field, each `gap` ms after the one before on the section's clock.
    void typeBarcode(const QString& code, const QList<int>& gaps) {
        for (qsizetype i = 0; i < code.size(); ++i) {
            // A missing gap reuses the last one, so {30} spaces every key 30 ms and {30, 30, 200,
            // 30, 30} puts a 200 ms pause before the third key; the clock also advances before the
            // first key.
            clock += gaps.value(i, gaps.value(gaps.size() - 1));
            // Any character, as a scanner in an Arabic keyboard layout types it.
            QTest::sendKeyEvent(QTest::Click, barcode(), Qt::Key_unknown, QString(code.at(i)),
                                Qt::NoModifier);
        }
    }
    // Empty when no snack bar is showing on the host.
    QString notice() const {
        SnackBar* bar = SnackBar::current(host.get());
        return bar ? bar->text() : QString();
    }
    QList<qint64> cartProducts() const {
        QList<qint64> ids;
        // Product ids of the current tab's lines, in cart order.
        for (const CartItemPtr& line : app->state.currentTab().items)
            ids.append(line->productId);
        return ids;
    }
    QStringList chipLabels() const {
        QStringList labels;
        for (QToolButton* chip : section()->categoryTabs()->chipButtons())
            labels.append(chip->text());
        return labels;
    }
    // Selected chips are joined with '|', so two highlighted chips would never equal a single
    // label.
    QString highlightedChip() const {
        QStringList on;
        for (QToolButton* chip : section()->categoryTabs()->chipButtons())
            if (chip->property("chipSelected").toBool())
                on.append(chip->text());
        return on.join(QLatin1Char('|'));
    }
    QList<qint64> shownProducts() const {
        QList<qint64> ids;
        for (int row = 0; row < model()->rowCount(); ++row)
            ids.append(model()->product(row).id);
        return ids;
    }
    // Waits until the tile has a laid-out rectangle, then clicks its centre in viewport
    // coordinates.
    void clickTile(int row) {
        ProductGridView* grid = section()->grid();
        QTRY_VERIFY(grid->visualRect(model()->index(row)).isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(model()->index(row)).center());
    }

private:
    // Read by the fallback lambda on every look-up; setCatalog replaces it.
    Json m_catalog;
};

// Expected chip text: the bidi-isolated category name followed by its product count in
// parentheses.
QString chip(const QString& name, int count) {
    return isolate(name) + QStringLiteral(" (%1)").arg(count);
}

// Always product 1, "Tea"; without an original price originalPrice keeps whatever test::product
// set.
Product tileProduct(const char* price, const char* stock, bool flagged, std::optional<const char*> original,
                    const QString& percent, bool outOfStock = false) {
    Product p = test::product(1, QStringLiteral("Tea"), price, stock);
    p.hasDiscount = flagged;
    if (original)
        p.originalPrice = test::dec(*original);
    p.discountPercent = percent;
    p.outOfStock = outOfStock;
    return p;
}

} // namespace

class TestProductsSection : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function; the expected notices and labels are the Arabic texts.
    void cleanup() { resetLanguageForTests(); }

    // Scanner speed is recognised by the gaps between edits: only a whole fast entry of at
    // least four characters is looked up without Enter, 120 ms after its last key; anything
    // else waits for Enter, which looks it up at once.
    void barcodeEntrySpeed_data() {
        // Each row gives a code, the per-key gaps and whether the scan timer alone should send it.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("scanner, 30 ms apart") << "12345" << QList<int>{30} << true;
        QTest::newRow("person, 200 ms apart") << "12345" << QList<int>{200} << false;
        QTest::newRow("fast but three characters") << "123" << QList<int>{30} << false;
        QTest::newRow("one pause stays slow") << "12345" << QList<int>{30, 30, 200, 30, 30} << false;
        // "12 " is typed fast, but trimmed it leaves two characters, below the four a scan needs.
        QTest::newRow("blanks do not count") << "12 " << QList<int>{10} << false;
    }
    // Right after typing no look-up has been sent; a fast entry waits for the 120 ms timer, while
    // a slow one still has none after 250 ms and goes out only on Return.
    void barcodeEntrySpeed() {
        QFETCH(QString, code);
        QFETCH(QList<int>, gaps);
        QFETCH(bool, automatic);
        Sales sales;
        sales.typeBarcode(code, gaps);
        QTimer* timer = sales.scanTimer();
        QCOMPARE(timer->isActive(), automatic);
        QVERIFY(sales.lookups().isEmpty());
        if (automatic) {
            QCOMPARE(timer->interval(), 120);
            QCOMPARE(timer->timerType(), Qt::PreciseTimer);
            QVERIFY(timer->isSingleShot());
            QTRY_COMPARE(sales.lookups().size(), 1);
        } else {
            QTest::qWait(250);
            QVERIFY(sales.lookups().isEmpty());
            QTest::keyClick(sales.barcode(), Qt::Key_Return);
            QTRY_COMPARE(sales.lookups().size(), 1);
        }
        // The posted code is the trimmed entry, so "12 " is sent as "12".
        QCOMPARE(Sales::codeOf(sales.lookups().first()), code.trimmed());
        QTRY_VERIFY(!sales.section()->scanning());
        QVERIFY(sales.barcode()->text().isEmpty());
        // Exactly one look-up: the timer does not fire again after the scan.
        QTest::qWait(200);
        QCOMPARE(sales.lookups().size(), 1);
        // Only 12345 belongs to a catalog product (Apple, id 3); the other codes get 404s.
        if (code == QLatin1String("12345"))
            QCOMPARE(sales.cartProducts(), QList<qint64>{3});
    }

    // A code entered while a look-up runs is cleared and never looked up.
    void enterDuringLookupDropsTheCode() {
        Sales sales;
        // The first look-up is held back 400 ms, so the section is still scanning while the second
        // code is typed; its answer is Apple, catalog()[2].
        sales.server.enqueue(
            "POST", kLookup,
            ScriptedResponse::json(200, text(Json{{"product", catalog()[2]}})).delayed(400ms));
        sales.typeBarcode(QStringLiteral("12345"), {30});
        QTRY_VERIFY(sales.section()->scanning());
        // 1001 is Shirt A's code; had it been looked up, product 1 would appear in the cart.
        sales.typeBarcode(QStringLiteral("1001"), {200});
        QTest::keyClick(sales.barcode(), Qt::Key_Return);
        // The field is emptied on Return itself, before the first look-up has answered.
        QVERIFY(sales.barcode()->text().isEmpty());
        QTRY_VERIFY(!sales.section()->scanning());
        QTest::qWait(200);
        QCOMPARE(sales.lookups().size(), 1);
        QCOMPARE(sales.cartProducts(), QList<qint64>{3});
    }

    // The look-up leaves "Product not found." for a 404; the focus goes back to the
    // barcode field, wherever it was.
    void unknownCodeShowsNotFoundAndRefocuses() {
        Sales sales;
        // Focus starts in the search field, so the final check proves the look-up moved it to the
        // barcode field.
        sales.section()->focusSearch();
        QTRY_COMPARE(QApplication::focusWidget(), sales.section()->searchField());
        // 99999 is in no catalog, so the fallback returns its 404.
        sales.typeBarcode(QStringLiteral("99999"), {200});
        QTest::keyClick(sales.barcode(), Qt::Key_Return);
        QTRY_COMPARE(sales.notice(), QStringLiteral("المنتج غير موجود."));
        QTRY_VERIFY(!sales.section()->scanning());
        QCOMPARE(QApplication::focusWidget(), sales.barcode());
        QVERIFY(sales.cartProducts().isEmpty());
    }

    // Digits as an Arabic keyboard or scanner types them are looked up as 0-9.
    void arabicIndicDigitsAreLookedUpAsAscii_data() {
        QTest::addColumn<QString>("typed");
        // Every row must come out as the code of product 5, as the look-up comparison checks.
        QTest::newRow("Arabic-Indic") << QStringLiteral("٦٢٨١٠٠٠٠٠٠٠١٢");
        QTest::newRow("Eastern Arabic-Indic") << QStringLiteral("۶۲۸۱۰۰۰۰۰۰۰۱۲");
        QTest::newRow("mixed") << QStringLiteral("62٨1۰00000012");
    }
    void arabicIndicDigitsAreLookedUpAsAscii() {
        QFETCH(QString, typed);
        Sales sales;
        // Thirteen keys 20 ms apart count as a scan, so no Enter is pressed.
        sales.typeBarcode(typed, {20});
        QTRY_COMPARE(sales.lookups().size(), 1);
        QCOMPARE(Sales::codeOf(sales.lookups().first()), QStringLiteral("6281000000012"));
        QTRY_COMPARE(sales.cartProducts(), QList<qint64>{5});
    }

    // Out of stock: a notice that waits for the one on screen, and nothing is added.
    void outOfStockScanQueuesItsNotice() {
        Sales sales;
        // A notice is already on screen when the scan starts; the QPointer is used later to close
        // it.
        QPointer<SnackBar> earlier = SnackBar::notify(sales.host.get(), QStringLiteral("earlier"));
        sales.typeBarcode(QStringLiteral("55555"), {200});
        QTest::keyClick(sales.barcode(), Qt::Key_Return);
        QTRY_VERIFY(!sales.section()->scanning());
        QCOMPARE(sales.lookups().size(), 1);
        // After the look-up has finished, the earlier notice is still the one showing; the stock
        // notice appears only once it is closed.
        QCOMPARE(sales.notice(), QStringLiteral("earlier"));
        earlier->close();
        QTRY_COMPARE(sales.notice(), QStringLiteral("المنتج غير متوفر في المخزون."));
        QVERIFY(sales.cartProducts().isEmpty());
    }

    // Tapping a tile adds its product; at the stock limit the quantity stays and the notice
    // says so; an out-of-stock tile does nothing, by mouse or by keyboard.
    void tilesAddTheirProduct() {
        Sales sales;
        const QList<qint64> shown = sales.shownProducts();
        // With "All" selected the grid keeps catalog order.
        QCOMPARE(shown, (QList<qint64>{1, 2, 3, 4, 5}));
        // Row 4 is product 5 with stock 1: the first click adds it, the second must hit the stock
        // limit.
        sales.clickTile(4); // "Last one", stock 1
        QCOMPARE(sales.cartProducts(), QList<qint64>{5});
        sales.clickTile(4);
        QTRY_COMPARE(sales.notice(), QStringLiteral("وصلت الكمية إلى حد المخزون المتاح."));
        QCOMPARE(sales.app->state.currentTab().items.first()->quantity, 1);
        // Row 3 is product 4, which is out of stock.
        sales.clickTile(3); // out of stock
        QTest::qWait(50);
        QCOMPARE(sales.cartProducts(), QList<qint64>{5});

        ProductGridView* grid = sales.section()->grid();
        grid->setFocus();
        // From row 0, each Right moves one row: row 1 (product 2) is added with Return, row 2
        // (product 3) with Space, and Return on row 3 (product 4) adds nothing.
        grid->setCurrentIndex(sales.model()->index(0));
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(sales.cartProducts(), (QList<qint64>{5, 2}));
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(sales.cartProducts(), (QList<qint64>{5, 2, 3}));
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 3);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(sales.cartProducts(), (QList<qint64>{5, 2, 3}));
    }

    // A product with variants opens the chooser; an out-of-stock variant cannot be chosen.
    void variantsAreChosenInTheDialog() {
        Json withVariants = catalog();
        // Shirt A, row 0, is marked as having variants, so tapping it loads product 1's variants
        // instead of adding it.
        withVariants[0]["has_variants"] = true;
        Sales sales(withVariants);
        sales.server.route("GET", "/api/sales/pos/products/1/variants/", ScriptedResponse::json(200, R"([
            {"id": 11, "name": "S", "price": "9.5", "stock": "0", "is_out_of_stock": true},
            {"id": 12, "name": "M", "price": "10", "stock": "4.50"}])"));
        sales.clickTile(0);
        VariantChooser* chooser = nullptr;
        // The chooser is looked up as a child of the section and must be visible before its
        // buttons are read.
        QTRY_VERIFY((chooser = sales.section()->findChild<VariantChooser*>()) && chooser->isVisible());
        const auto options = chooser->findChildren<QPushButton*>(QStringLiteral("variantOption"));
        QCOMPARE(options.size(), 2);
        // Variant S is flagged out of stock, so its button is disabled and clicking it leaves the
        // chooser open.
        QVERIFY(!options.at(0)->isEnabled());
        // Stock "4.50" is read out as the isolated "4.5".
        QVERIFY(options.at(1)->accessibleName().contains(QStringLiteral("المخزون: ") + isolate("4.5")));
        QTest::mouseClick(options.at(0), Qt::LeftButton);
        QVERIFY(chooser->isVisible());
        QTest::mouseClick(options.at(1), Qt::LeftButton);
        QTRY_COMPARE(sales.cartProducts(), QList<qint64>{1});
        // The cart line keeps product 1 and records the chosen variant M, id 12.
        QCOMPARE(sales.app->state.currentTab().items.first()->variantId, std::optional<qint64>(12));
    }

    // A category gets a chip for itself and for each ancestor; a parent counts its
    // children's products. A tap filters; a cart change neither rebuilds the chips nor
    // resets the grid.
    void chipsListCategoriesAndAncestors() {
        Sales sales;
        // "All" comes first with the total of 5, then Shirts, then its ancestor Clothing with the
        // same 2 products, then Food with 3.
        QCOMPARE(sales.chipLabels(),
                 (QStringList{"الكل (5)", chip("Shirts", 2), chip("Clothing", 2), chip("Food", 3)}));
        QCOMPARE(sales.highlightedChip(), QStringLiteral("الكل (5)"));
        // Guarded pointers read null if a chip is deleted, so a rebuilt chip row would fail the
        // identity comparison below.
        QList<QPointer<QToolButton>> before;
        for (QToolButton* button : sales.section()->categoryTabs()->chipButtons())
            before.append(button);

        QTest::mouseClick(sales.section()->categoryTabs()->chipButton(QStringLiteral("Clothing")),
                          Qt::LeftButton);
        QCOMPARE(sales.highlightedChip(), chip("Clothing", 2));
        QCOMPARE(sales.shownProducts(), (QList<qint64>{1, 2}));

        // The spy starts after the category tap, so only resets caused by later steps are counted.
        QSignalSpy resets(sales.model(), &QAbstractItemModel::modelReset);
        // The cart is changed through the state directly; the grid must not be reset and the chip
        // buttons must be the same objects.
        QVERIFY(sales.app->state.addProduct(sales.model()->product(0)));
        QCOMPARE(resets.size(), 0);
        const QList<QToolButton*> after = sales.section()->categoryTabs()->chipButtons();
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i), before.at(i).data());

        // The search narrows within the category, and resets the grid when the result changes.
        QTest::keyClicks(sales.section()->searchField(), QStringLiteral("b"));
        QCOMPARE(sales.shownProducts(), QList<qint64>{2});
        QCOMPARE(resets.size(), 1);
        // The query is now "bzz", which matches nothing, so the stack switches to the empty-result
        // label.
        QTest::keyClicks(sales.section()->searchField(), QStringLiteral("zz"));
        auto* stack = sales.section()->findChild<QStackedWidget*>();
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("noProductsLabel"));
        QCOMPARE(qobject_cast<QLabel*>(stack->currentWidget())->text(),
                 QStringLiteral("لا توجد منتجات مطابقة."));
    }

    // The choice is kept through a catalog without it ("All" shown) and comes back with it.
    void selectionSurvivesReloads() {
        Sales sales;
        QTest::mouseClick(sales.section()->categoryTabs()->chipButton(QStringLiteral("Food")),
                          Qt::LeftButton);
        QCOMPARE(sales.shownProducts(), (QList<qint64>{3, 4, 5}));

        // The new catalog has no Food products: the Food chip disappears, "All" is highlighted and
        // both shirts are shown, yet the section still holds Food as its selected category.
        sales.setCatalog(catalog(false));
        QVERIFY(sales.reload());
        QCOMPARE(sales.chipLabels(), (QStringList{"الكل (2)", chip("Shirts", 2), chip("Clothing", 2)}));
        QCOMPARE(sales.highlightedChip(), QStringLiteral("الكل (2)"));
        QCOMPARE(sales.shownProducts(), (QList<qint64>{1, 2}));
        QCOMPARE(sales.section()->selectedCategory(), QStringLiteral("Food"));

        // With Food back in the catalog, the held selection is highlighted again and filters once
        // more.
        sales.setCatalog(catalog());
        QVERIFY(sales.reload());
        QCOMPARE(sales.highlightedChip(), chip("Food", 3));
        QCOMPARE(sales.shownProducts(), (QList<qint64>{3, 4, 5}));
    }

    // While the catalog loads the grid area shows the progress indicator.
    void loadingShowsTheIndicator() {
        Sales sales;
        // The next catalog response is delayed 300 ms, and the load is started before the check so
        // the loading page can be seen.
        sales.server.enqueue("GET", "/api/sales/pos/sessions/17/catalog/",
                             ScriptedResponse::json(200, text(catalog())).delayed(300ms));
        auto task = sales.app->state.loadCatalog();
        auto* stack = sales.section()->findChild<QStackedWidget*>();
        QTRY_VERIFY(stack->currentWidget()->findChild<QWidget*>(QStringLiteral("catalogLoadingIndicator")));
        QVERIFY(test::awaitTask(std::move(task)));
        // Once loading finishes, the grid itself is the current page of the stack again.
        QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(sales.section()->grid()));
    }

    // Rounding goes half away from zero (33.5 gives 34, -12.5 gives -13), trailing zeros and
    // surrounding blanks are dropped, and text that is not a finite number, including empty, NaN
    // and the infinities, is returned as given.
    void wholePercent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("whole");
        QTest::newRow("half up") << "33.5"
                                 << "34";
        QTest::newRow("12.5") << "12.5"
                              << "13";
        QTest::newRow("negative half") << "-12.5"
                                       << "-13";
        QTest::newRow("trailing zeros") << "10.00"
                                        << "10";
        QTest::newRow("blanks") << " 7.4 "
                                << "7";
        QTest::newRow("not a number") << "abc"
                                      << "abc";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("NaN") << "NaN"
                             << "NaN";
        QTest::newRow("Infinity") << "Infinity"
                                  << "Infinity";
        QTest::newRow("-inf") << "-inf"
                              << "-inf";
    }
    void wholePercent() {
        QFETCH(QString, text);
        QFETCH(QString, whole);
        QCOMPARE(_wholePercent(text), whole);
    }

    // What a tile shows, from the model: the discount only when the original price lies
    // above the price; stock as a plain number, orange at 5 or less; "Out" when out of stock.
    void tileRules_data() {
        QTest::addColumn<Product>("product");
        QTest::addColumn<QString>("struck");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("dimmed");
        using Tone = ProductTile::StockTone;
        // Original 12.5 is above price 10, so it is struck through and percent "20.0" becomes the
        // badge "-20%"; stock "12.000" is shown as "12".
        QTest::newRow("discounted") << tileProduct("10", "12.000", true, "12.5", "20.0") << "12.5"
                                    << "-20%"
                                    << "12" << int(Tone::normal) << false;
        // Flagged and above the price but with no percent, the badge is the plain discount label.
        QTest::newRow("no percent") << tileProduct("10", "6", true, "12", "") << "12"
                                    << "خصم"
                                    << "6" << int(Tone::normal) << false;
        // Here and in the next two rows, an original price equal to or below the price, or a
        // product without the discount flag, shows neither a struck price nor a badge.
        QTest::newRow("original not above") << tileProduct("10", "6", true, "10", "0") << ""
                                            << ""
                                            << "6" << int(Tone::normal) << false;
        QTest::newRow("original below") << tileProduct("10", "6", true, "9", "5") << ""
                                        << ""
                                        << "6" << int(Tone::normal) << false;
        QTest::newRow("not flagged") << tileProduct("10", "6", false, "12", "5") << ""
                                     << ""
                                     << "6" << int(Tone::normal) << false;
        // The low tone starts at 5 inclusive: 5 and 2.50 are low, 5.5 is normal, and 2.50 is shown
        // as "2.5".
        QTest::newRow("stock 5") << tileProduct("10", "5", false, std::nullopt, "") << ""
                                 << ""
                                 << "5" << int(Tone::low) << false;
        QTest::newRow("stock 5.5") << tileProduct("10", "5.5", false, std::nullopt, "") << ""
                                   << ""
                                   << "5.5" << int(Tone::normal) << false;
        QTest::newRow("stock 2.50") << tileProduct("10", "2.50", false, std::nullopt, "") << ""
                                    << ""
                                    << "2.5" << int(Tone::low) << false;
        // Out of stock shows the "out" label instead of a number, the out tone and a dimmed tile.
        QTest::newRow("out of stock") << tileProduct("10", "0", false, std::nullopt, "", true) << ""
                                      << ""
                                      << "نفد" << int(Tone::out) << true;
    }
    void tileRules() {
        QFETCH(Product, product);
        QFETCH(QString, struck);
        QFETCH(QString, badge);
        QFETCH(QString, stock);
        QFETCH(int, tone);
        QFETCH(bool, dimmed);
        // Amounts are formatted with two decimals, so price "10" reads "10.00" and the expected
        // struck price goes through the same formatting.
        ProductGridModel model([](const Decimal& amount) { return amount.fixed(2); });
        // setProducts takes the products and the positions to show; it returns true when it
        // installs a new result.
        QVERIFY(model.setProducts({product}, {0}));
        const ProductTile tile = model.tile(0);
        QCOMPARE(tile.price, QStringLiteral("10.00"));
        QCOMPARE(tile.originalPrice.value_or(QString()),
                 struck.isEmpty() ? QString() : test::dec(qPrintable(struck)).fixed(2));
        QCOMPARE(tile.badge.value_or(QString()), badge);
        QCOMPARE(tile.stock, stock);
        QCOMPARE(int(tile.tone), tone);
        QCOMPARE(tile.dimmed, dimmed);
    }

    // The model is reset only when the result changes.
    void modelResetsOnlyForANewResult() {
        const QList<Product> products{test::product(1, "a", "1"), test::product(2, "b", "1")};
        ProductGridModel model([](const Decimal& amount) { return amount.plain(); });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The first call and the change of positions return true; resending the same list and
        // positions returns false without a reset.
        QVERIFY(model.setProducts(products, {0, 1}));
        QVERIFY(!model.setProducts(products, {0, 1}));
        QVERIFY(model.setProducts(products, {1}));
        // A freshly built list with equal products and the same positions still counts as a new
        // result, giving the third reset counted below.
        QVERIFY(model.setProducts(QList<Product>(products.begin(), products.end()), {1}));
        QCOMPARE(resets.size(), 3);
    }

    // Tiles ask for their pictures: the server's with the token, never another origin's.
    void tilesFetchOnlyTheServersPictures() {
        Sales sales;
        // A second server provides a different origin for one of the pictures.
        test::TestHttpServer other;
        other.listen();
        other.route("GET", "/p.png", ScriptedResponse::text(200, "x", "image/png"));
        sales.server.route("GET", "/media/products/1.png", ScriptedResponse::text(200, "x", "image/png"));
        Json products = catalog(false);
        // Product 1's picture lives on the app's server and product 2's on the other origin.
        products[0]["image_url"] = (sales.server.baseUrl() + "/media/products/1.png").toStdString();
        products[1]["image_url"] = (other.baseUrl() + "/p.png").toStdString();
        sales.setCatalog(products);
        QVERIFY(sales.reload());
        // The app's picture is fetched once, carrying the access token saved in the fixture's
        // constructor.
        QTRY_COMPARE(sales.server.requestsTo("GET", "/media/products/1.png").size(), 1);
        QCOMPARE(sales.server.requestsTo("GET", "/media/products/1.png").first().header("Authorization"),
                 QByteArray("Bearer token-1"));
        // Both tiles were drawn and settled: the foreign one without a request.
        QTRY_COMPARE(
            sales.images->status(QString::fromStdString(products[1]["image_url"].get<std::string>())),
            ProductImages::Status::failed);
        // The foreign picture is marked failed, and the other server has never been contacted.
        QVERIFY(other.requests().isEmpty());
    }

    // As many columns as fit, with less than one cell left over: the view lays out every
    // column the tile size was computed for.
    void gridFillsItsWidth_data() {
        QTest::addColumn<int>("width");
        for (int width : {320, 800, 1296, 1310, 1311, 1500})
            QTest::addRow("%d", width) << width;
    }
    void gridFillsItsWidth() {
        QFETCH(int, width);
        test::MemoryPreferences preferences;
        AppThemeController theme(preferences);
        QList<Product> products;
        QList<qsizetype> positions;
        // Forty products fill several rows at every tested width, so the first row is always
        // complete.
        for (int i = 0; i < 40; ++i) {
            products.append(test::product(i + 1, "p", "1"));
            positions.append(i);
        }
        ProductGridModel model([](const Decimal& amount) { return amount.plain(); });
        model.setProducts(products, positions);
        ProductGridView view(theme, nullptr);
        view.setGridModel(&model);
        view.resize(width, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A cell is one tile plus the fixed gap, and the view's grid size must equal it.
        const int cell = view.tileSize().width() + ProductGridView::kGap;
        QTRY_COMPARE(view.gridSize().width(), cell);
        QVERIFY(view.tileSize().width() <= ProductGridView::kMaxTileWidth);
        const int top = view.visualRect(model.index(0)).top();
        // Columns are counted by how many leading tiles share the first tile's top edge. For
        // example, with an 800 wide viewport and 200 wide cells, 4 columns leave 0 over; anything
        // from 0 up to one cell is accepted.
        int columns = 0;
        while (view.visualRect(model.index(columns)).top() == top)
            ++columns;
        const int leftOver = view.viewport()->width() - columns * cell;
        QVERIFY2(leftOver >= 0 && leftOver < cell,
                 qPrintable(QStringLiteral("%1 columns of %2 leave %3 of %4")
                                .arg(columns)
                                .arg(cell)
                                .arg(leftOver)
                                .arg(view.viewport()->width())));
    }

    // Wide: one row, the barcode field 250 wide after the search field; narrow: stacked.
    void fieldsFollowTheLayout() {
        Sales sales;
        ProductsSection* section = sales.section();
        // The fields' parent widgets are compared, since those are what the layout places.
        QWidget* search = section->searchField()->parentWidget();
        QWidget* barcode = section->barcodeField()->parentWidget();
        // In the wide layout the barcode box is 250 wide on the same row as the search box, which
        // takes the rest of the width.
        QTRY_COMPARE(barcode->width(), 250);
        QCOMPARE(barcode->y(), search->y());
        QVERIFY(search->width() > 250);
        // Stacked, the barcode box moves below the search box and takes its width.
        section->setStacked(true);
        QTRY_VERIFY(barcode->y() > search->y());
        QCOMPARE(barcode->width(), search->width());
        QVERIFY(!section->searchField()->accessibleName().isEmpty());
        // The barcode field's accessible name includes its F4 shortcut.
        QCOMPARE(section->barcodeField()->accessibleName(), QStringLiteral("باركود (F4)"));
    }
};

// Creates the application and runs each private slot as a test; the moc include is needed because
// the test class is declared in this source file.
QTEST_MAIN(TestProductsSection)
#include "test_products_section.moc"
