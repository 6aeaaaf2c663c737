// The demo server's own rules, driven over real HTTP on loopback. The server runs
// in-process on an ephemeral port; its answers are also read with the client's own
// record readers, so a shape the till cannot read fails here.
#include "demo_http.h"
#include "demo_server.h"

#include "domain/models/catalog.h"
#include "domain/models/json_readers.h"
#include "domain/models/sales.h"
#include "domain/models/session.h"

#include <QCryptographicHash>
#include <QDate>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using talvora::Decimal;
using talvora::Json;
using talvora::demo::DemoServer;
using talvora::demo::DemoServerOptions;
namespace jr = talvora::json_read;

// nlohmann values compared through their JSON text, which QTest can print.
#define JSON_COMPARE(actual, expected)                                                                       \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// Known demo data (the seed is fixed): product 1 costs 28.50 and product 2 22.00;
// product 43 has size variants, the first of which has id 201.
constexpr qint64 kCoffee = 1;
constexpr qint64 kTurkishCoffee = 2;
constexpr qint64 kShirt = 43;
// Variant ids are numbered apart from product ids, so 201 is sold and scanned on its own, while 43
// itself is refused at checkout.
constexpr qint64 kShirtSmall = 201;

// Builds one checkout line with every field the endpoint reads: no discount, no customer and no
// split parts. Tests change fields in place when a case needs them.
Json line(qint64 product, qint64 quantity, double price, const char* method = "cash") {
    return Json{{"product", product},      {"quantity", quantity},         {"unit_price", price},
                {"discount_type", "none"}, {"discount_value", 0.0},        {"payment_method", method},
                {"customer", nullptr},     {"split_cash_amount", nullptr}, {"split_card_amount", nullptr}};
}

// Aborts the whole run with qFatal instead of failing one test, because a literal that does not
// parse is a mistake in the test data itself.
Json parse(const QString& text) {
    auto value = talvora::parseJson(text.toUtf8());
    if (!value)
        qFatal("test JSON does not parse: %s", qPrintable(text));
    return *value;
}

// A fresh UUID per call, so each checkout or return sent with newKey() books a new record. Reusing
// a key asks for a replay instead.
QByteArray newKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
}

Decimal money(const Json& value) {
    return jr::moneyOf(value);
}

Decimal dec(const char* text) {
    return *Decimal::parse(std::string_view(text));
}

} // namespace

// Each test function gets its own server through init and cleanup. Tests talk to it through the
// client port as the till would, and through the control port to read counters and switch faults.
class TestDemoServer : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoServer> m_server;

    // Both ports are forced to 0, so every start takes free ports whatever the options say. Any
    // earlier server is destroyed when m_server is replaced. A failed start aborts the run, since
    // nothing after it could work.
    DemoServer& startServer(DemoServerOptions options = {}) {
        options.port = 0;
        options.controlPort = 0;
        m_server = std::make_unique<DemoServer>(options);
        if (!m_server->start())
            qFatal("demo server did not start: %s", qPrintable(m_server->errorString()));
        return *m_server;
    }
    // Each call returns a new client with no token, so a test signs in on the client it keeps.
    // control() talks to the control port and is used without signing in.
    DemoHttp client() { return DemoHttp(m_server->port()); }
    DemoHttp control() { return DemoHttp(m_server->controlPort()); }
    Json stats() { return control().get(QStringLiteral("/stats")).json; }

    // The Idempotency-Key header is sent only for a non-empty key, which lets a refusal case post
    // without one.
    HttpResult checkout(DemoHttp& http, qint64 session, const Json& lines, const QByteArray& key) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!key.isEmpty())
            headers.append({"Idempotency-Key", key});
        return http.post(QStringLiteral("/api/sales/pos/sessions/%1/checkout/").arg(session),
                         Json{{"transactions", lines}}, headers);
    }

    // Reads stock through the session's catalog, as the till does. The run aborts when the product
    // is missing, since every caller asks for a seeded product.
    Decimal stockOf(DemoHttp& http, qint64 session, qint64 productId) {
        const HttpResult r = http.get(QStringLiteral("/api/sales/pos/sessions/%1/catalog/").arg(session));
        for (const Json& p : jr::asList(r.json["products"]))
            if (jr::intOf(p["id"]) == productId)
                return jr::stockOf(p);
        qFatal("product %lld not in the catalog", productId);
    }

private slots:
    // init and cleanup run around every test function, so each test starts with a new server and
    // fresh data. Tests that need options call startServer again, which replaces it.
    void init() { startServer(); }
    void cleanup() { m_server.reset(); }

    // ---- sign-in and tokens ------------------------------------------------------------

    void signInGivesAnEmailClaimAndReadableAnswer() {
        DemoHttp http = client();
        const HttpResult r = http.signIn();
        QCOMPARE(r.status, 200);
        // The answer is read through the till's own AuthResponse reader. It must yield a refresh
        // token and a user whose display name is the account's email.
        const auto auth = talvora::AuthResponse::fromJson(r.json);
        QVERIFY(!auth.refresh.isEmpty());
        QVERIFY(auth.user);
        QCOMPARE(auth.user->displayName, QStringLiteral("cashier@talvora.example"));
        // The access token must have three dot-separated parts. The middle one is decoded as
        // base64url without padding and read as JSON to find the email claim.
        const QList<QByteArray> parts = auth.access.toLatin1().split('.');
        QCOMPARE(parts.size(), 3);
        const auto payload = talvora::parseJson(
            QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QVERIFY(payload);
        QCOMPARE((*payload)["email"].get<std::string>(), std::string("cashier@talvora.example"));
        // The token opens a protected path, and a second account can then sign in on the same
        // client.
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);
        QCOMPARE(http.signIn(QStringLiteral("manager"), QStringLiteral("manager")).status, 200);
    }

    // The field column names the key the 400 body must hold: non_field_errors for wrong
    // credentials, or the field's own name when it is missing or empty. "names are exact" shows
    // that a user name differing only in case is refused.
    void signInRefused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("field");
        QTest::newRow("wrong password") << R"({"username": "cashier", "password": "nope"})"
                                        << "non_field_errors";
        QTest::newRow("unknown user") << R"({"username": "nobody", "password": "cashier"})"
                                      << "non_field_errors";
        QTest::newRow("names are exact") << R"({"username": "Cashier", "password": "cashier"})"
                                         << "non_field_errors";
        QTest::newRow("no password") << R"({"username": "cashier"})"
                                     << "password";
        QTest::newRow("empty user name") << R"({"username": "", "password": "cashier"})"
                                         << "username";
    }
    void signInRefused() {
        QFETCH(QString, body);
        QFETCH(QString, field);
        const HttpResult r = client().post(QStringLiteral("/api/accounts/auth/login/"), parse(body));
        // 400, not 401: the till reads 401 as an expired session.
        QCOMPARE(r.status, 400);
        QVERIFY2(r.json.contains(field.toStdString()), r.body.constData());
        QVERIFY(!r.json.contains("tokens"));
    }

    void protectedPathsNeedAValidToken_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<bool>("tokenNotValid");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("not a token") << "Bearer abc" << true;
        QTest::newRow("not bearer") << "Basic Y2FzaGllcjpjYXNoaWVy" << true;
        QTest::newRow("signature changed") << "TAMPER" << true;
        QTest::newRow("signed with another secret") << "FOREIGN" << true;
    }
    void protectedPathsNeedAValidToken() {
        QFETCH(QString, authorization);
        QFETCH(bool, tokenNotValid);
        DemoHttp http = client();
        QCOMPARE(http.signIn().status, 200);
        // TAMPER and FOREIGN are markers that are replaced below by a real token, either altered
        // or issued by another server. Other rows send their text as it is, and "none" sends no
        // header at all.
        QString header = authorization;
        if (authorization == QLatin1String("TAMPER")) {
            QString token = http.token();
            // Swaps the second-to-last character between A and B. The token keeps its shape but no
            // longer matches its signature.
            token[token.size() - 2] = token[token.size() - 2] == 'A' ? 'B' : 'A';
            header = QStringLiteral("Bearer ") + token;
        } else if (authorization == QLatin1String("FOREIGN")) {
            // A second server started here issues its own token, which the server under test must
            // refuse. It lives only until the end of this block, after its token has been taken.
            DemoServerOptions ephemeral;
            ephemeral.port = 0;
            DemoServer other(ephemeral);
            QVERIFY(other.start());
            DemoHttp otherHttp(other.port());
            QCOMPARE(otherHttp.signIn().status, 200);
            header = QStringLiteral("Bearer ") + otherHttp.token();
        }
        // Clears the stored token so that send() carries only the Authorization header chosen for
        // the row.
        http.setToken({});
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!header.isEmpty())
            headers.append({"Authorization", header.toLatin1()});
        const HttpResult r = http.send("GET", QStringLiteral("/api/sales/pos/sessions/"), {}, headers);
        QCOMPARE(r.status, 401);
        // A missing header still gets 401, but only a bad token that was actually presented
        // carries code token_not_valid.
        QCOMPARE(r.json.value("code", std::string()) == "token_not_valid", tokenNotValid);
    }

    void usersReplaceTheDemoAccounts() {
        DemoServerOptions options;
        // Each entry is split at its first colon only, so anna's password is "s3cret:with-colon".
        // The built-in cashier account no longer exists once users are given.
        options.users = {QStringLiteral("anna:s3cret:with-colon"), QStringLiteral("omar:pw")};
        startServer(options);
        DemoHttp http = client();
        QCOMPARE(http.signIn().status, 400);
        QCOMPARE(http.signIn(QStringLiteral("anna"), QStringLiteral("s3cret")).status, 400);
        const HttpResult r = http.signIn(QStringLiteral("anna"), QStringLiteral("s3cret:with-colon"));
        QCOMPARE(r.status, 200);
        // The email is built from the user name.
        QCOMPARE(r.json["user"]["email"].get<std::string>(), std::string("anna@talvora.example"));
        QCOMPARE(http.signIn(QStringLiteral("omar"), QStringLiteral("pw")).status, 200);

        // An entry without a colon makes start() fail, and the error text names the expected
        // NAME:PASSWORD form.
        DemoServerOptions bad;
        bad.users = {QStringLiteral("no-password")};
        DemoServer refused(bad);
        QVERIFY(!refused.start());
        QVERIFY(refused.errorString().contains(QStringLiteral("NAME:PASSWORD")));
    }

    void accessTokensExpire() {
        DemoServerOptions options;
        // Tokens live one second. The 2100 ms wait passes that with margin, and a fresh sign-in
        // then works again.
        options.tokenTtlSeconds = 1;
        startServer(options);
        DemoHttp http = client();
        QCOMPARE(http.signIn().status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);
        QTest::qWait(2100);
        const HttpResult r = http.get(QStringLiteral("/api/sales/pos/config/"));
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json["code"].get<std::string>(), std::string("token_not_valid"));
        QCOMPARE(http.signIn().status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);
    }

    // ---- configuration and catalog ----------------------------------------------------

    void configurationAsTheTillReadsIt() {
        DemoHttp http = client();
        http.signIn();
        const auto config =
            talvora::PosConfig::fromJson(http.get(QStringLiteral("/api/sales/pos/config/")).json);
        // These are the seeded configuration values: 15 % tax, 2 decimal places, manual discounts
        // up to 10 %, and split payment offered beside cash and card.
        QVERIFY(config.taxEnabled);
        QCOMPARE(config.taxRate, Decimal(15));
        QCOMPARE(config.decimalPlaces, qint64(2));
        QVERIFY(!config.currencySymbol.isEmpty());
        QVERIFY(config.allowManualDiscount);
        QCOMPARE(config.maxDiscountPercent, Decimal(10));
        QVERIFY(config.supportsSplitPayment);
        QStringList codes;
        for (const auto& m : config.paymentMethods)
            codes << m.code;
        QVERIFY(codes.contains("cash") && codes.contains("card") && codes.contains("split"));

        const auto warehouses =
            jr::readList<talvora::Warehouse>(http.get(QStringLiteral("/api/inventory/warehouses/")).json);
        QCOMPARE(warehouses.size(), 2);
        // page_size=1000 asks for every category in one answer. The list must include nested
        // categories (with a parent id) and at least one inactive category. A category counts as
        // inactive only where is_active is a real boolean set to false.
        const HttpResult categories = http.get(QStringLiteral("/api/inventory/categories/?page_size=1000"));
        const auto list = jr::readList<talvora::ProductCategory>(categories.json);
        QVERIFY(list.size() >= 10);
        QVERIFY(std::any_of(list.cbegin(), list.cend(), [](auto& c) { return c.parentId.has_value(); }));
        bool inactive = false;
        for (const Json& c : jr::asList(categories.json))
            inactive = inactive || (c["is_active"].is_boolean() && !c["is_active"].get<bool>());
        QVERIFY(inactive);
    }

    void catalogHasTheDemoVariety() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const HttpResult r = http.get(QStringLiteral("/api/sales/pos/sessions/%1/catalog/").arg(session));
        QCOMPARE(r.status, 200);
        const auto products = jr::readList<talvora::Product>(r.json["products"]);
        // The catalog holds exactly the default product count. The counters check that the seed
        // mixes variants, out-of-stock items, real discounts (original price above price), names
        // with Arabic script and names without it.
        QCOMPARE(products.size(), DemoServer::kDefaultProducts);
        int variants = 0, outOfStock = 0, discounted = 0, images = 0, arabic = 0, latinOnly = 0;
        QSet<QString> barcodes;
        for (const auto& p : products) {
            variants += p.hasVariants;
            outOfStock += p.outOfStock;
            discounted += p.hasDiscount && p.originalPrice && *p.originalPrice > p.price;
            images += !p.imageUrl.isEmpty();
            const bool hasArabic = std::any_of(p.name.cbegin(), p.name.cend(),
                                               [](QChar c) { return c.script() == QChar::Script_Arabic; });
            arabic += hasArabic;
            latinOnly += !hasArabic;
            QVERIFY2(!p.category.isEmpty(), qPrintable(p.name));
            barcodes.insert(p.barcode);
        }
        // Barcodes must be unique: any repeat would make the set smaller than the list.
        QCOMPARE(barcodes.size(), products.size());
        QVERIFY(variants > 0 && outOfStock > 0 && discounted > 0 && arabic > 0 && latinOnly > 0);
        // Some products have images and some do not, so the till's path for a missing image is
        // exercised too.
        QVERIFY(images > 0 && images < products.size());
        QVERIFY(!talvora::json_read::readList<talvora::Customer>(r.json["customers"]).isEmpty());
        QVERIFY(!jr::readList<talvora::PaymentMethod>(r.json["payment_methods"]).isEmpty());

        const auto withImage =
            std::find_if(products.cbegin(), products.cend(), [](auto& p) { return !p.imageUrl.isEmpty(); });
        // Only the path of the image URL is requested, because DemoHttp adds its own host and
        // port. The body must start with the PNG signature bytes.
        const HttpResult image = http.get(QUrl(withImage->imageUrl).path());
        QCOMPARE(image.status, 200);
        QVERIFY(image.body.startsWith("\x89PNG"));

        // Product 43 in warehouse 1 has four variants; the first has id 201, and the third costs
        // more than the first. Without the warehouse parameter the request is refused with 400.
        const auto variantList = jr::readList<talvora::ProductVariant>(
            http.get(QStringLiteral("/api/sales/pos/products/%1/variants/?warehouse=1").arg(kShirt)).json);
        QCOMPARE(variantList.size(), 4);
        QCOMPARE(variantList[0].id, kShirtSmall);
        QVERIFY(variantList[2].price > variantList[0].price);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/products/%1/variants/").arg(kShirt)).status, 400);

        // Despite the variable's name, this reads the inventory product list. page_size=5000 takes
        // it whole, and each product's category is an object with an id.
        const HttpResult categories = http.get(QStringLiteral("/api/inventory/products/?page_size=5000"));
        QCOMPARE(jr::asList(categories.json).size(), std::size_t(DemoServer::kDefaultProducts));
        QVERIFY(jr::intOf(jr::asList(categories.json)[0]["category"]["id"]) > 0);
    }

    void wholesaleCustomersSeeTheirPrices() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        qint64 wholesale = 0;
        // Keeps the id of the last customer matching "Horizon". The test needs at least one match.
        for (const Json& c : http.get(QStringLiteral("/api/customers/customers/search/?q=Horizon")).json)
            wholesale = jr::intOf(c["id"]);
        QVERIFY(wholesale > 0);
        const HttpResult r = http.get(
            QStringLiteral("/api/sales/pos/sessions/%1/catalog/?customer=%2").arg(session).arg(wholesale));
        // The first catalog product is coffee. With this customer's prices it costs 28.50 × 0.95 =
        // 27.075, rounded half away from zero to 27.08.
        const auto coffee = talvora::Product::fromJson(jr::asList(r.json["products"])[0]);
        QCOMPARE(coffee.price, dec("27.08")); // 95 % of 28.50
        // The till may keep the walk-in price of a line added before the customer was set.
        Json lines = Json::array({line(kCoffee, 1, 27.08), line(kTurkishCoffee, 1, 22.0)});
        // Each line names the wholesale customer. The Turkish coffee line stays at the walk-in
        // price of 22.00, and the sale is still accepted.
        for (Json& l : lines)
            l["customer"] = wholesale;
        QCOMPARE(checkout(http, session, lines, newKey()).status, 201);
        // An unknown customer id for the catalog's prices is refused with 400, not ignored.
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/sessions/%1/catalog/?customer=99999").arg(session))
                     .status,
                 400);
    }

    void barcodesAndCustomers() {
        DemoHttp http = client();
        http.signIn();
        const QString path = QStringLiteral("/api/barcode/lookup/lookup/");
        // Blanks around a scanned code are trimmed before the lookup.
        HttpResult r = http.post(path, Json{{"barcode", " 6280000000017 "}});
        QCOMPARE(r.status, 200);
        QCOMPARE(talvora::Product::fromJson(r.json["product"]).id, kCoffee);
        // A variant's barcode answers with the variant as a product of its own: id 201, no further
        // variants, and the size appended to the name.
        r = http.post(path, Json{{"barcode", "6280000002011"}});
        const auto variant = talvora::Product::fromJson(r.json["product"]);
        QCOMPARE(variant.id, kShirtSmall);
        QVERIFY(!variant.hasVariants);
        QVERIFY(variant.name.endsWith(QStringLiteral(" - S")));
        // An unknown code gives 404; a code that is blank after trimming is refused with 400.
        QCOMPARE(http.post(path, Json{{"barcode", "0000000000000"}}).status, 404);
        QCOMPARE(http.post(path, Json{{"barcode", "  "}}).status, 400);

        const QString search = QStringLiteral("/api/customers/customers/search/?q=%1");
        QCOMPARE(jr::readList<talvora::Customer>(http.get(search.arg("sarah")).json).size(), 1);
        const QString quick = QStringLiteral("/api/sales/pos/customers/quick/");
        // The name is stored trimmed, and a search by phone finds the same record.
        r = http.post(quick, Json{{"name", "  Noor Saleh  "}, {"phone", "0551239876"}});
        QCOMPARE(r.status, 201);
        const auto created = talvora::Customer::fromJson(r.json["customer"]);
        QCOMPARE(created.name, QStringLiteral("Noor Saleh"));
        QCOMPARE(jr::readList<talvora::Customer>(http.get(search.arg("0551239876")).json).value(0), created);
        // A second customer with a phone that is already taken is refused, and the error text
        // names that phone.
        r = http.post(quick, Json{{"name", "Someone Else"}, {"phone", "0551239876"}});
        QCOMPARE(r.status, 400);
        JSON_COMPARE(r.json["success"], false);
        QVERIFY(r.json["error"].get<std::string>().find("0551239876") != std::string::npos);
        // A customer without a name, or with a malformed email, is refused; a name alone is
        // enough.
        QCOMPARE(http.post(quick, Json{{"phone", "0550000001"}}).status, 400);
        QCOMPARE(http.post(quick, Json{{"name", "Mail Only"}, {"email", "not-an-address"}}).status, 400);
        QCOMPARE(http.post(quick, Json{{"name", "Name Only"}}).status, 201);
    }

    // ---- sessions ----------------------------------------------------------------------

    void openSessionChecksItsFields_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("field");
        // A string balance with one decimal place and a plain number both pass. More than two
        // places, a negative value, text or a missing balance are refused on opening_balance, and
        // warehouse 9 is refused as unknown.
        QTest::newRow("ok") << R"({"warehouse": 2, "opening_balance": "150.5"})" << 201 << "";
        QTest::newRow("number") << R"({"warehouse": 1, "opening_balance": 0})" << 201 << "";
        QTest::newRow("unknown warehouse")
            << R"({"warehouse": 9, "opening_balance": "0"})" << 400 << "warehouse";
        QTest::newRow("three places")
            << R"({"warehouse": 1, "opening_balance": "1.555"})" << 400 << "opening_balance";
        QTest::newRow("negative") << R"({"warehouse": 1, "opening_balance": "-1"})" << 400
                                  << "opening_balance";
        QTest::newRow("text") << R"({"warehouse": 1, "opening_balance": "abc"})" << 400 << "opening_balance";
        QTest::newRow("missing") << R"({"warehouse": 1})" << 400 << "opening_balance";
    }
    void openSessionChecksItsFields() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, field);
        DemoHttp http = client();
        http.signIn();
        const HttpResult r = http.post(QStringLiteral("/api/sales/pos/sessions/"), parse(body));
        QCOMPARE(r.status, status);
        // For a refused row only the key naming the field is checked.
        if (!field.isEmpty()) {
            QVERIFY2(r.json.contains(field.toStdString()), r.body.constData());
            return;
        }
        const auto session = talvora::PosSession::fromJson(r.json);
        QVERIFY(session.isOpen());
        // The stored balance equals the posted value read as money, so "150.5" comes back as
        // 150.50.
        QCOMPARE(session.openingBalance, jr::moneyOf(parse(body)["opening_balance"]));
        QVERIFY(!session.warehouseName.isEmpty());
        // The cashier lists exactly one session, the one just opened.
        const auto listed =
            jr::readList<talvora::PosSession>(http.get(QStringLiteral("/api/sales/pos/sessions/")).json);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].id, session.id);
    }

    void sessionsBelongToTheirCashier() {
        DemoHttp cashier = client();
        cashier.signIn();
        const qint64 session = cashier.openSession();
        DemoHttp manager = client();
        manager.signIn(QStringLiteral("manager"), QStringLiteral("manager"));
        // The manager sees none of the cashier's sessions. Detail and checkout on that session
        // both answer 404, as if it did not exist, and nothing is booked.
        QVERIFY(jr::asList(manager.get(QStringLiteral("/api/sales/pos/sessions/")).json).empty());
        QCOMPARE(manager.get(QStringLiteral("/api/sales/pos/sessions/%1/").arg(session)).status, 404);
        QCOMPARE(checkout(manager, session, Json::array({line(kCoffee, 1, 28.5)}), newKey()).status, 404);
        JSON_COMPARE(stats()["invoices"], 0);
    }

    void closingASession() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession(1, QStringLiteral("100"));
        // Two coffees are 57.00; 15 % tax adds 8.55, for a total of 65.55 paid in cash.
        QCOMPARE(checkout(http, session, Json::array({line(kCoffee, 2, 28.5)}), newKey()).status, 201);
        const QString close = QStringLiteral("/api/sales/pos/sessions/%1/close/").arg(session);
        // A closing balance that is not a number is refused, and the session stays open.
        QCOMPARE(http.post(close, Json{{"closing_balance", "abc"}}).status, 400);
        const HttpResult closed = http.post(close, Json{{"closing_balance", "160"}});
        QCOMPARE(closed.status, 200);
        JSON_COMPARE(closed.json["status"], "closed");
        QCOMPARE(money(closed.json["expected_balance"]), dec("165.55")); // 100 + 57 + 15 % tax
        QCOMPARE(money(closed.json["difference"]), dec("-5.55"));
        // A closed session cannot be closed again, and a later sale in it is refused, so the
        // invoice count stays at one.
        QCOMPARE(http.post(close, Json{{"closing_balance", "160"}}).status, 400);
        const HttpResult late = checkout(http, session, Json::array({line(kCoffee, 1, 28.5)}), newKey());
        QCOMPARE(late.status, 400);
        JSON_COMPARE(stats()["invoices"], 1);
    }

    // ---- checkout ----------------------------------------------------------------------

    void checkoutTotals_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("total");
        // Exact totals are rounded once, half away from zero; the tax is what the
        // rounded total adds to the rounded subtotal.
        QTest::newRow("one line") << R"([{"product": 1, "quantity": 3, "unit_price": 28.5}])"
                                  << "85.50"
                                  << "12.83"
                                  << "98.33";
        // 85.50 less 10 % is 76.95; × 1.15 gives 88.4925, rounded to 88.49, so the tax is 88.49 −
        // 76.95 = 11.54.
        QTest::newRow("percentage") << R"([{"product": 1, "quantity": 3, "unit_price": 28.5,
                                           "discount_type": "percentage", "discount_value": 10.0}])"
                                    << "76.95"
                                    << "11.54"
                                    << "88.49";
        // Two at 22.00 make 44.00. A fixed 4.40 off is exactly 10 % of the line, the largest
        // allowed, leaving 39.60; × 1.15 gives 45.54, and the tax is 5.94.
        QTest::newRow("fixed at the limit") << R"([{"product": 2, "quantity": 2, "unit_price": 22.0,
                                                   "discount_type": "fixed", "discount_value": 4.4}])"
                                            << "39.60"
                                            << "5.94"
                                            << "45.54";
        // 28.50 + 44.00 = 72.50; × 1.15 gives 83.375, rounded half away from zero to 83.38, and
        // the tax is 10.88.
        QTest::newRow("two lines") << R"([{"product": 1, "quantity": 1, "unit_price": 28.5},
                                          {"product": 2, "quantity": 2, "unit_price": 22.0}])"
                                   << "72.50"
                                   << "10.88"
                                   << "83.38";
        // Variant 203 is sold at its own price of 50.00; its tax is exactly 7.50.
        QTest::newRow("a variant") << R"([{"product": 203, "quantity": 1, "unit_price": 50.0}])"
                                   << "50.00"
                                   << "7.50"
                                   << "57.50";
        // A zero percentage is treated as no discount: 28.50 × 1.15 = 32.775 rounds to 32.78, and
        // the tax is 4.28.
        QTest::newRow("zero percent is no discount")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "discount_type": "percentage",
                    "discount_value": 0.0}])"
            << "28.50"
            << "4.28"
            << "32.78";
    }
    // Each row's lines get a cash payment and no customer before posting. The answer must be paid
    // in full with no change, and the receipt fetched by number must show the three totals as
    // exact two-place strings. For "one line": 3 × 28.50 = 85.50, × 1.15 = 98.325, rounded to
    // 98.33, so the tax is 12.83.
    void checkoutTotals() {
        QFETCH(QString, lines);
        QFETCH(QString, subtotal);
        QFETCH(QString, tax);
        QFETCH(QString, total);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        Json body = parse(lines);
        for (Json& l : body) {
            l["payment_method"] = "cash";
            l["customer"] = nullptr;
        }
        const HttpResult r = checkout(http, session, body, newKey());
        QCOMPARE(r.status, 201);
        const auto answer = talvora::CheckoutResponse::fromJson(r.json);
        QVERIFY(answer.success);
        QCOMPARE(answer.totalAmount, dec(total.toLatin1()));
        QCOMPARE(answer.paidAmount, answer.totalAmount);
        QCOMPARE(answer.changeAmount, Decimal(0));

        const HttpResult full =
            http.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(answer.receiptNumber));
        QCOMPARE(full.status, 200);
        const auto receipt = talvora::Receipt::fromJson(full.json);
        QCOMPARE(receipt.number(), answer.receiptNumber);
        // Compared as JSON text, so "85.50" must come back as that string, not as a number or as
        // "85.5".
        JSON_COMPARE(full.json["subtotal"], subtotal.toStdString());
        JSON_COMPARE(full.json["tax_amount"], tax.toStdString());
        JSON_COMPARE(full.json["total_amount"], total.toStdString());
        QCOMPARE(receipt.items().size(), qsizetype(body.size()));
        // The receipt's line totals, after discounts, must add up to the subtotal.
        Decimal lineSum(0);
        for (const Json& item : receipt.items())
            lineSum += money(item["line_total"]);
        QCOMPARE(lineSum, dec(subtotal.toLatin1()));
        QVERIFY(!receipt.paymentMethod().isEmpty());
    }

    void checkoutRefusals_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("message");
        // ok is a valid line, used by the "no key" and "lines disagree" rows. The message column
        // is a fragment of the 400 body, matched without regard to case.
        const QString ok = R"({"product": 1, "quantity": 1, "unit_price": 28.5, "payment_method": "cash",
                               "customer": null})";
        QTest::newRow("no key") << "[" + ok + "]" << false << "Idempotency-Key";
        QTest::newRow("no lines") << "[]" << true << "empty";
        QTest::newRow("unknown product") << R"([{"product": 999999, "quantity": 1, "unit_price": 1.0,
                                              "payment_method": "cash"}])"
                                         << true << "does not exist";
        // Product 43 has variants, so a line must name one of them instead of the product itself.
        QTest::newRow("product with variants")
            << R"([{"product": 43, "quantity": 1, "unit_price": 45.0, "payment_method": "cash"}])" << true
            << "variant";
        // Quantities must be whole and positive: 0 and 1.5 are both refused.
        QTest::newRow("quantity zero") << R"([{"product": 1, "quantity": 0, "unit_price": 28.5,
                                             "payment_method": "cash"}])"
                                       << true << "quantity";
        QTest::newRow("quantity with a fraction") << R"([{"product": 1, "quantity": 1.5, "unit_price": 28.5,
                                                        "payment_method": "cash"}])"
                                                  << true << "quantity";
        // For a sale without a customer, the unit price must match the catalog's 28.50.
        QTest::newRow("price not the catalog's") << R"([{"product": 1, "quantity": 1, "unit_price": 20.0,
                                                       "payment_method": "cash"}])"
                                                 << true << "price";
        // The limit is 10 %. 10.5 % is above it, and so is a fixed 2.86, since 10 % of 28.50 is
        // 2.85.
        QTest::newRow("percentage above the limit")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "discount_type": "percentage",
                    "discount_value": 10.5, "payment_method": "cash"}])"
            << true << "exceeds";
        QTest::newRow("fixed above the limit")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "discount_type": "fixed",
                    "discount_value": 2.86, "payment_method": "cash"}])"
            << true << "exceeds";
        QTest::newRow("unknown discount type")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "discount_type": "coupon",
                    "discount_value": 1.0, "payment_method": "cash"}])"
            << true << "discount_type";
        QTest::newRow("unknown payment method")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "payment_method": "cheque"}])" << true
            << "payment method";
        // The exact total is 28.50 × 1.15 = 32.775. The parts 10.00 + 22.77 = 32.77 reach neither
        // 32.775 nor the rounded 32.78.
        QTest::newRow("split short of the total")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "payment_method": "split",
                    "split_cash_amount": 10.0, "split_card_amount": 22.77}])"
            << true << "add up";
        // Split amounts are refused on a sale paid in cash, even when they add up to the rounded
        // total: 10.00 + 22.78 = 32.78.
        QTest::newRow("split parts on a cash sale")
            << R"([{"product": 1, "quantity": 1, "unit_price": 28.5, "payment_method": "cash",
                    "split_cash_amount": 10.0, "split_card_amount": 22.78}])"
            << true << "split";
        // All lines of one sale must name the same payment method.
        QTest::newRow("lines disagree on the payment")
            << "[" + ok + R"(, {"product": 2, "quantity": 1, "unit_price": 22.0, "payment_method": "card"}])"
            << true << "same payment";
        QTest::newRow("unknown customer") << R"([{"product": 1, "quantity": 1, "unit_price": 28.5,
                                              "payment_method": "cash", "customer": 4242}])"
                                          << true << "Customer";
    }
    void checkoutRefusals() {
        QFETCH(QString, lines);
        QFETCH(bool, withKey);
        QFETCH(QString, message);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        // Stock is read before and after the post. A refusal must leave both the stock and the
        // invoice count untouched.
        const Decimal before = stockOf(http, session, kCoffee);
        const HttpResult r = checkout(http, session, parse(lines), withKey ? newKey() : QByteArray());
        QCOMPARE(r.status, 400);
        QVERIFY2(QString::fromUtf8(r.body).contains(message, Qt::CaseInsensitive), r.body.constData());
        JSON_COMPARE(stats()["invoices"], 0);
        QCOMPARE(stockOf(http, session, kCoffee), before);
    }

    void checkoutIsIdempotent() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const Decimal before = stockOf(http, session, kCoffee);
        const QByteArray key = newKey();
        const Json lines = Json::array({line(kCoffee, 2, 28.5)});
        const HttpResult first = checkout(http, session, lines, key);
        QCOMPARE(first.status, 201);
        QVERIFY(!first.replayed());
        // Same key and same body: the stored answer comes back byte for byte, marked by the
        // idempotent-replayed header.
        const HttpResult again = checkout(http, session, lines, key);
        QCOMPARE(again.status, 201);
        QCOMPARE(again.body, first.body);
        QVERIFY(again.replayed());
        // A key names one sale, whatever is sent with it later.
        const HttpResult changed = checkout(http, session, Json::array({line(kTurkishCoffee, 5, 22.0)}), key);
        QCOMPARE(changed.body, first.body);
        JSON_COMPARE(stats()["invoices"], 1);
        // Only the first post moved stock: two coffees, not four, and none of the five Turkish
        // coffees in the changed body.
        QCOMPARE(stockOf(http, session, kCoffee), before - Decimal(2));
        const HttpResult invoices =
            http.get(QStringLiteral("/api/sales/pos/sessions/%1/invoices/").arg(session));
        QCOMPARE(jr::asList(invoices.json).size(), std::size_t(1));

        // A new key with the same lines books a second, separate sale under a new receipt number.
        const HttpResult other = checkout(http, session, lines, newKey());
        QCOMPARE(other.status, 201);
        QVERIFY(other.json["receipt_number"] != first.json["receipt_number"]);
        JSON_COMPARE(stats()["invoices"], 2);
    }

    void splitPaymentsMatchTheExactOrRoundedTotal() {
        DemoHttp http = client();
        http.signIn();
        // The opening balance is 0, so the drawer later holds only the cash parts of the sales.
        const qint64 session = http.openSession(1, QStringLiteral("0"));
        // 3 × 28.50 + 15 % = 98.325 exactly, 98.33 rounded.
        Json exact = Json::array({line(kCoffee, 3, 28.5, "split")});
        // 50.00 + 48.325 is exactly 98.325, the unrounded total.
        exact[0]["split_cash_amount"] = 50.0;
        exact[0]["split_card_amount"] = 48.325;
        // The exact total is accepted as the amount paid, with nothing to give back.
        const HttpResult r = checkout(http, session, exact, newKey());
        QCOMPARE(r.status, 201);
        QCOMPARE(money(r.json["paid_amount"]), dec("98.325"));
        QCOMPARE(money(r.json["change_amount"]), Decimal(0));
        Json rounded = exact;
        // 50.00 + 48.33 = 98.33, the rounded total, is accepted too.
        rounded[0]["split_card_amount"] = 48.33;
        QCOMPARE(checkout(http, session, rounded, newKey()).status, 201);
        // Only the cash parts are in the drawer.
        const HttpResult detail = http.get(QStringLiteral("/api/sales/pos/sessions/%1/").arg(session));
        // Two sales each took 50.00 in cash, so 0 + 50 + 50 = 100.
        QCOMPARE(money(detail.json["expected_balance"]), Decimal(100));
    }

    void receiptsAndInvoicesFollowTheSales() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession(1, QStringLiteral("50"));
        QStringList numbers;
        Decimal cash(0);
        // Sales of 1, 2 and 3 Turkish coffees. Prepending keeps numbers newest first, which is the
        // order the invoice list uses.
        for (int i = 1; i <= 3; ++i) {
            const HttpResult r =
                checkout(http, session, Json::array({line(kTurkishCoffee, i, 22.0)}), newKey());
            QCOMPARE(r.status, 201);
            const auto answer = talvora::CheckoutResponse::fromJson(r.json);
            numbers.prepend(answer.receiptNumber);
            cash += answer.totalAmount;
            // A receipt can be fetched by its invoice number as well as by its receipt number.
            const HttpResult byInvoice =
                http.get(QStringLiteral("/api/sales/pos/receipts/%1/")
                             .arg(QString::fromStdString(r.json["invoice_number"].get<std::string>())));
            QCOMPARE(talvora::Receipt::fromJson(byInvoice.json).number(), answer.receiptNumber);
            QCOMPARE(money(byInvoice.json["total_amount"]), answer.totalAmount);
        }
        const QString invoices = QStringLiteral("/api/sales/pos/sessions/%1/invoices/?page_size=%2");
        // With page size 2 and 3 invoices, count still shows 3, the page holds the newest two, and
        // next is a full URL to the rest.
        HttpResult page = http.get(invoices.arg(session).arg(2));
        JSON_COMPARE(page.json["count"], 3);
        auto listed = jr::readList<talvora::Receipt>(page.json);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].number(), numbers[0]); // newest first
        QCOMPARE(listed[1].number(), numbers[1]);
        QVERIFY(page.json["next"].is_string());
        // DemoHttp takes only a path and query, so scheme and host are cut from the next link
        // before it is followed.
        page = http.get(QUrl(QString::fromStdString(page.json["next"].get<std::string>()))
                            .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        listed = jr::readList<talvora::Receipt>(page.json);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].number(), numbers[2]);
        QCOMPARE(jr::asList(http.get(invoices.arg(session).arg(20)).json).size(), std::size_t(3));

        // Receipt numbers match regardless of their case.
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(numbers[0].toLower())).status,
                 200);
        // "-" is passed as a byte to encode, so the hyphens become %2D. The lookup still succeeds,
        // so the server decodes the path before matching the number.
        QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(numbers[0], {}, "-"));
        QVERIFY(encoded.contains(QStringLiteral("%2D")));
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(encoded)).status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/receipts/RCP-0000-999999/")).status, 404);

        const HttpResult detail = http.get(QStringLiteral("/api/sales/pos/sessions/%1/").arg(session));
        // All three sales were cash, so the drawer holds the opening 50 plus every total.
        QCOMPARE(money(detail.json["expected_balance"]), Decimal(50) + cash);
        JSON_COMPARE(detail.json["sales_count"], 3);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/sessions/9999/invoices/")).status, 404);
    }

    // ---- returns -----------------------------------------------------------------------

    void returnsStopAtTheReturnableQuantity() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession(1, QStringLiteral("0"));
        const Decimal stock = stockOf(http, session, kCoffee);
        const HttpResult sale = checkout(http, session, Json::array({line(kCoffee, 3, 28.5)}), newKey());
        const QString receipt = QString::fromStdString(sale.json["receipt_number"].get<std::string>());
        const QString lookup = QStringLiteral("/api/sales/pos/returns/lookup/?q=%1");

        // Leading blanks and lower case still find the receipt.
        HttpResult found = http.get(lookup.arg(QStringLiteral("  ") + receipt.toLower()));
        QCOMPARE(found.status, 200);
        auto invoice = talvora::ReturnInvoice::fromJson(found.json);
        QCOMPARE(invoice.receiptNumber(), receipt);
        QCOMPARE(invoice.items().size(), 1);
        const auto line0 = invoice.items()[0];
        QCOMPARE(line0.sold(), Decimal(3));
        QCOMPARE(line0.returnable(), Decimal(3));
        QCOMPARE(line0.unitPrice(), dec("32.78")); // 98.325 / 3, tax included
        JSON_COMPARE(found.json["default_refund_method"], "cash");
        QCOMPARE(http.get(lookup.arg(QStringLiteral("RCP-0000-424242"))).status, 404);

        // Posts a return of the sale's only line, dated today. The quantity is sent as a string,
        // and the key decides whether this is a new return or a replay.
        auto create = [&](const char* quantity, const QByteArray& key) {
            return http.post(QStringLiteral("/api/sales/pos/returns/"),
                             Json{{"invoice_id", invoice.invoiceId()},
                                  {"return_date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                                  {"items", Json::array({Json{{"invoice_item_id", line0.invoiceItemId()},
                                                              {"quantity", quantity}}})}},
                             {{"Idempotency-Key", key}});
        };
        // 3.5 is more than the three units sold, so it is refused and no return is recorded.
        HttpResult refused = create("3.5", newKey());
        QCOMPARE(refused.status, 400);
        JSON_COMPARE(refused.json["success"], false);
        JSON_COMPARE(stats()["returns"], 0);

        const QByteArray key = newKey();
        const HttpResult first = create("2", key);
        QCOMPARE(first.status, 201);
        const auto made = talvora::SalesReturn::fromJson(first.json);
        // 2 × 32.78 = 65.56, refunded in cash, the sale's own payment method.
        QCOMPARE(made.refundAmount(), QStringLiteral("65.56"));
        QCOMPARE(made.method(), QStringLiteral("cash"));
        const HttpResult again = create("2", key);
        QCOMPARE(again.body, first.body);
        QVERIFY(again.replayed());
        JSON_COMPARE(stats()["returns"], 1);

        invoice = talvora::ReturnInvoice::fromJson(http.get(lookup.arg(receipt)).json);
        QCOMPARE(invoice.items()[0].returned(), Decimal(2));
        QCOMPARE(invoice.items()[0].returnable(), Decimal(1));
        // Only one unit is left, so 1.5 is refused.
        QCOMPARE(create("1.5", newKey()).status, 400);
        // The last unit takes what is left of the sale: 98.33 - 65.56.
        const HttpResult last = create("1", newKey());
        QCOMPARE(last.status, 201);
        QCOMPARE(talvora::SalesReturn::fromJson(last.json).refundAmount(), QStringLiteral("32.77"));
        // Nothing is returnable any more, so even 0.001 is refused.
        QCOMPARE(create("0.001", newKey()).status, 400);
        JSON_COMPARE(stats()["returns"], 2);
        // Returned units go back to stock, so it is back at its level before the sale.
        QCOMPARE(stockOf(http, session, kCoffee), stock);
        const HttpResult full = http.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(receipt));
        JSON_COMPARE(full.json["status"], "returned");
        // Everything taken was given back in cash.
        const HttpResult detail = http.get(QStringLiteral("/api/sales/pos/sessions/%1/").arg(session));
        // The opening 0, plus the 98.33 sold, minus refunds of 65.56 and 32.77, gives 0.
        QCOMPARE(money(detail.json["expected_balance"]), Decimal(0));
    }

    void returnRefusals_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("message");
        // INVOICE, LINE and TODAY are filled in by the test.
        QTest::newRow("no key") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                       "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                << false << "Idempotency-Key";
        QTest::newRow("unknown invoice") << R"({"invoice_id": 777, "return_date": "TODAY",
                                               "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                         << true << "does not exist";
        QTest::newRow("line of another invoice") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                                       "items": [{"invoice_item_id": 999, "quantity": "1"}]})"
                                                 << true << "does not belong";
        QTest::newRow("no items") << R"({"invoice_id": INVOICE, "return_date": "TODAY", "items": []})" << true
                                  << "at least one";
        QTest::newRow("zero") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                    "items": [{"invoice_item_id": LINE, "quantity": "0"}]})"
                              << true << "Invalid quantity";
        QTest::newRow("not a number") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                            "items": [{"invoice_item_id": LINE, "quantity": "1..5"}]})"
                                      << true << "Invalid quantity";
        // The sale had one unit. Two items naming the same invoice line add up to 2, so they are
        // refused.
        QTest::newRow("twice the same line") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                                   "items": [{"invoice_item_id": LINE, "quantity": "1"},
                                                             {"invoice_item_id": LINE, "quantity": "1"}]})"
                                             << true << "only 1";
        // A return date in the future, or before the day of the sale, is refused. The date must be
        // written year-month-day.
        QTest::newRow("future date") << R"({"invoice_id": INVOICE, "return_date": "2999-01-01",
                                           "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                     << true << "future";
        QTest::newRow("before the sale") << R"({"invoice_id": INVOICE, "return_date": "2020-01-01",
                                              "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                         << true << "before the sale";
        QTest::newRow("not a date") << R"({"invoice_id": INVOICE, "return_date": "15/01/2025",
                                          "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                    << true << "YYYY-MM-DD";
        QTest::newRow("unknown refund method") << R"({"invoice_id": INVOICE, "return_date": "TODAY",
                                                     "payment_method": "gold",
                                                     "items": [{"invoice_item_id": LINE, "quantity": "1"}]})"
                                               << true << "refund method";
    }
    void returnRefusals() {
        QFETCH(QString, body);
        QFETCH(bool, withKey);
        QFETCH(QString, message);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const HttpResult sale =
            checkout(http, session, Json::array({line(kTurkishCoffee, 1, 22.0)}), newKey());
        const HttpResult found =
            http.get(QStringLiteral("/api/sales/pos/returns/lookup/?q=%1")
                         .arg(QString::fromStdString(sale.json["receipt_number"].get<std::string>())));
        const auto invoice = talvora::ReturnInvoice::fromJson(found.json);
        // Fills the placeholders with the sale's real invoice and line ids and today's date in ISO
        // form.
        body.replace(QStringLiteral("INVOICE"), QString::number(invoice.invoiceId()))
            .replace(QStringLiteral("LINE"), QString::number(invoice.items()[0].invoiceItemId()))
            .replace(QStringLiteral("TODAY"), QDate::currentDate().toString(Qt::ISODate));
        QList<QPair<QByteArray, QByteArray>> headers;
        if (withKey)
            headers.append({"Idempotency-Key", newKey()});
        const HttpResult r = http.post(QStringLiteral("/api/sales/pos/returns/"), parse(body), headers);
        QCOMPARE(r.status, 400);
        QVERIFY2(QString::fromUtf8(r.body).contains(message, Qt::CaseInsensitive), r.body.constData());
        // No refusal records a return.
        JSON_COMPARE(stats()["returns"], 0);
    }

    // ---- update feed -------------------------------------------------------------------

    void updateFeed() {
        DemoHttp http = client();
        // The feed answers even with a query attached to its path.
        HttpResult feed = http.get(QStringLiteral("/updates/version.json?t=1700000000000"));
        QCOMPARE(feed.status, 200);
        // Before any change, the feed announces the version the build defines.
        JSON_COMPARE(feed.json["version"], TALVORA_DEMO_VERSION);
        const QString file = QString::fromStdString(feed.json["file"].get<std::string>());
        HttpResult installer = http.get(QStringLiteral("/updates/") + file);
        QCOMPARE(installer.status, 200);
        // The SHA-256 of the downloaded file, in lower-case hex, must match the one the feed
        // announces.
        QCOMPARE(QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex().toStdString(),
                 feed.json["sha256"].get<std::string>());

        DemoHttp ctl = control();
        // After 1.3.0 is published from the control port, the feed names a new file. The old file
        // now gives 404, and the new one is served.
        QCOMPARE(ctl.post(QStringLiteral("/update"), Json{{"version", "1.3.0"}}).status, 200);
        feed = http.get(QStringLiteral("/updates/version.json"));
        JSON_COMPARE(feed.json["version"], "1.3.0");
        QCOMPARE(http.get(QStringLiteral("/updates/") + file).status, 404);
        installer = http.get(QStringLiteral("/updates/") +
                             QString::fromStdString(feed.json["file"].get<std::string>()));
        QCOMPARE(installer.status, 200);

        // wrong_sha256 keeps the file but announces a hash that does not match it.
        ctl.post(QStringLiteral("/update"), Json{{"wrong_sha256", true}});
        feed = http.get(QStringLiteral("/updates/version.json"));
        QVERIFY(QCryptographicHash::hash(installer.body, QCryptographicHash::Sha256).toHex().toStdString() !=
                feed.json["sha256"].get<std::string>());
        // A null version withdraws the release, and the feed itself answers 404.
        ctl.post(QStringLiteral("/update"), Json{{"version", nullptr}});
        QCOMPARE(http.get(QStringLiteral("/updates/version.json")).status, 404);
    }

    // The release's faults, as the till sees them on the wire.
    void updateFeedFaults() {
        DemoHttp http = client();
        DemoHttp ctl = control();
        // The feed has no sha256 while the file still downloads whole. That full body is the
        // reference for the faults below.
        QCOMPARE(ctl.post(QStringLiteral("/update"), Json{{"version", "1.3.0"}, {"fault", "missing-sha256"}})
                     .status,
                 200);
        HttpResult feed = http.get(QStringLiteral("/updates/version.json"));
        QVERIFY(feed.json.is_object() && !feed.json.contains("sha256"));
        const QByteArray file = QByteArray::fromStdString(feed.json["file"].get<std::string>());
        const HttpResult whole = http.get(QStringLiteral("/updates/") + QString::fromUtf8(file));
        QCOMPARE(whole.status, 200);

        // cut-download is read over a raw socket: the answer announces the full length, sends the
        // first half (size divided by 2, rounded down) and closes.
        ctl.post(QStringLiteral("/update"), Json{{"fault", "cut-download"}});
        {
            RawConnection raw(m_server->port());
            QVERIFY(raw.connected());
            raw.write(httpRequest("GET", "/updates/" + file, {}));
            const QByteArray answer = raw.readAnswers(1);
            QVERIFY(raw.closedByPeer());
            QVERIFY2(answer.contains("Content-Length: " + QByteArray::number(whole.body.size())), answer);
            // The body is everything after the first blank line of the answer.
            const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
            QCOMPARE(body, whole.body.left(whole.body.size() / 2));
        }

        // With unknown-length there is no Content-Length and the body ends with the connection,
        // yet the client still receives all of it.
        ctl.post(QStringLiteral("/update"), Json{{"fault", "unknown-length"}});
        const HttpResult unsized = http.get(QStringLiteral("/updates/") + QString::fromUtf8(file));
        QCOMPARE(unsized.status, 200);
        QVERIFY(!unsized.headers.contains("content-length"));
        QCOMPARE(unsized.body, whole.body);

        // An unknown fault name is refused, and "none" brings the hash back.
        QCOMPARE(ctl.post(QStringLiteral("/update"), Json{{"fault", "sideways"}}).status, 400);
        ctl.post(QStringLiteral("/update"), Json{{"fault", "none"}});
        QVERIFY(http.get(QStringLiteral("/updates/version.json")).json.contains("sha256"));
    }

    // ---- fault switches ----------------------------------------------------------------

    void statusSwitch() {
        DemoHttp http = client();
        http.signIn();
        DemoHttp ctl = control();
        // The first rule matches one GET path, once, with its own HTML body. The second matches
        // every session's checkout through the * wildcard, for POST only, with no count, so it
        // keeps applying.
        QCOMPARE(ctl.post(QStringLiteral("/faults/status"), Json{{"path", "/api/sales/pos/config/"},
                                                                 {"status", 502},
                                                                 {"body", "<html>gateway</html>"},
                                                                 {"times", 1}})
                     .status,
                 200);
        QCOMPARE(
            ctl.post(
                   QStringLiteral("/faults/status"),
                   Json{{"path", "/api/sales/pos/sessions/*/checkout/"}, {"method", "POST"}, {"status", 500}})
                .status,
            200);
        HttpResult r = http.get(QStringLiteral("/api/sales/pos/config/"));
        QCOMPARE(r.status, 502);
        QCOMPARE(r.body, QByteArray("<html>gateway</html>"));
        // The single use is spent, so the same path answers normally again.
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);

        const qint64 session = http.openSession();
        // Both attempts fail with the injected JSON detail and book nothing.
        for (int i = 0; i < 2; ++i) {
            r = checkout(http, session, Json::array({line(kCoffee, 1, 28.5)}), newKey());
            QCOMPARE(r.status, 500);
            JSON_COMPARE(r.json["detail"], "Injected fault.");
        }
        JSON_COMPARE(stats()["invoices"], 0);
        // The catalog GET of the same session is unaffected, because the rule covers checkout
        // posts only.
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/sessions/%1/catalog/").arg(session)).status, 200);
        // A rule without a path is refused.
        QCOMPARE(ctl.post(QStringLiteral("/faults/status"), Json{{"status", 500}}).status, 400);
    }

    void delaySwitch() {
        DemoHttp http = client();
        http.signIn();
        control().post(QStringLiteral("/faults/delay"),
                       Json{{"path", "/api/sales/pos/config/"}, {"ms", 400}});
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);
        // Allows 10 ms below the configured 400 ms delay.
        QVERIFY2(timer.elapsed() >= 390, qPrintable(QString::number(timer.elapsed())));
    }

    void dropAfterBookingBooksOnceAndAnswersNothing() {
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const QString path = QStringLiteral("/api/sales/pos/sessions/%1/checkout/").arg(session);
        // This session's checkout is dropped once. The post goes over a raw socket so the test can
        // see that no byte comes back and the connection is closed.
        control().post(QStringLiteral("/faults/drop"), Json{{"path", path.toStdString()}, {"times", 1}});
        const QByteArray key = newKey();
        const QByteArray body =
            QByteArray::fromStdString(Json{{"transactions", Json::array({line(kCoffee, 1, 28.5)})}}.dump());

        RawConnection raw(m_server->port());
        QVERIFY(raw.connected());
        raw.write(
            httpRequest("POST", path.toLatin1(), http.token().toLatin1(), body, {{"Idempotency-Key", key}}));
        const QByteArray answer = raw.readAnswers(1);
        QVERIFY(raw.closedByPeer());
        QVERIFY2(answer.isEmpty(), answer.constData());
        // The sale was booked even though no answer came back.
        JSON_COMPARE(stats()["invoices"], 1);

        // Sent again with its key (the till's queue), the sale is not booked twice.
        const HttpResult again = checkout(http, session, Json::array({line(kCoffee, 1, 28.5)}), key);
        // The retry gets the booked sale's answer, marked as a replay, and the count stays at one.
        QCOMPARE(again.status, 201);
        QVERIFY(again.replayed());
        JSON_COMPARE(stats()["invoices"], 1);
    }

    // Booked, then the answer is lost behind a proxy's error page or arrives unreadable; the
    // same key sent again gets the real answer and books nothing more.
    void bookedThenAWrongAnswer_data() {
        QTest::addColumn<QByteArray>("switchPath");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bodyStart"); // empty: the first half of the real answer
        // The status-after rows send an HTML page, either the default or one given in the options.
        // The unreadable rows either cut the real success short (empty bodyStart) or replace it
        // with "OK".
        QTest::newRow("502 after booking") << QByteArray("/faults/status-after") << u"{}"_qs << 502
                                           << QByteArray("text/html") << QByteArray("<html>");
        QTest::newRow("503 after booking, own page")
            << QByteArray("/faults/status-after") << u"{\"status\": 503, \"body\": \"<p>busy</p>\"}"_qs << 503
            << QByteArray("text/html") << QByteArray("<p>busy</p>");
        QTest::newRow("success cut short") << QByteArray("/faults/unreadable") << u"{}"_qs << 200
                                           << QByteArray("application/json") << QByteArray();
        QTest::newRow("success that is no JSON")
            << QByteArray("/faults/unreadable") << u"{\"body\": \"OK\"}"_qs << 200
            << QByteArray("application/json") << QByteArray("OK");
    }
    void bookedThenAWrongAnswer() {
        QFETCH(QByteArray, switchPath);
        QFETCH(QString, options);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bodyStart);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const Json lines = Json::array({line(kCoffee, 3, 28.5)});
        // The row's options get the checkout path of any session and a single use.
        Json rule = parse(options);
        rule["path"] = "/api/sales/pos/sessions/*/checkout/";
        rule["times"] = 1;
        DemoHttp ctl = control();
        const HttpResult switched = ctl.post(QString::fromLatin1(switchPath), rule);
        QCOMPARE(switched.status, 200);
        // The switch answers with the list of rules, which holds just this one.
        QCOMPARE(switched.json["rules"].size(), std::size_t(1));

        const QByteArray key = newKey();
        const HttpResult first = checkout(http, session, lines, key);
        QCOMPARE(first.status, status);
        QVERIFY2(first.headers.value("content-type").startsWith(contentType),
                 first.headers.value("content-type").constData());
        // The first answer is not JSON, yet the sale is booked, and the single-use rule is gone
        // afterwards.
        QVERIFY(talvora::parseJson(first.body) == std::nullopt);
        JSON_COMPARE(stats()["invoices"], 1);
        QVERIFY(ctl.get(QStringLiteral("/faults")).json["rules"].empty());

        const HttpResult again = checkout(http, session, lines, key);
        QCOMPARE(again.status, 201);
        QVERIFY(again.replayed());
        const auto answer = talvora::CheckoutResponse::fromJson(again.json);
        QVERIFY(answer.success);
        // The replay carries the real sale: 3 × 28.50 × 1.15 = 98.325, rounded to 98.33.
        QCOMPARE(money(again.json["total_amount"]), dec("98.33"));
        // For a cut success, the first body must be a non-empty, strictly shorter prefix of the
        // replayed answer. Otherwise it must begin with the row's text.
        if (bodyStart.isEmpty()) {
            QVERIFY(!first.body.isEmpty());
            QVERIFY(again.body.startsWith(first.body));
            QVERIFY(again.body.size() > first.body.size());
        } else {
            QVERIFY2(first.body.startsWith(bodyStart), first.body.constData());
        }
        JSON_COMPARE(stats()["invoices"], 1);
        // The switch applied once: the next sale is answered as it should be.
        const HttpResult next = checkout(http, session, lines, newKey());
        QCOMPARE(next.status, 201);
        QVERIFY(!next.replayed());
        JSON_COMPARE(stats()["invoices"], 2);
    }

    void stopAcceptingRefusesAndCutsConnections() {
        DemoHttp http = client();
        QCOMPARE(http.signIn().status, 200);
        // kept is an idle open connection. Turning accepting off must close it from the server
        // side within two seconds.
        RawConnection kept(m_server->port());
        QVERIFY(kept.connected());
        DemoHttp ctl = control();
        JSON_COMPARE(
            ctl.post(QStringLiteral("/faults/accepting"), Json{{"accepting", false}}).json["accepting"],
            false);
        QVERIFY(QTest::qWaitFor([&] { return kept.closedByPeer(); }, 2000));
        const HttpResult refused = http.get(QStringLiteral("/api/sales/pos/config/"));
        // New connections are refused, which shows up as status 0 with ConnectionRefusedError.
        QCOMPARE(refused.status, 0);
        QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(ctl.post(QStringLiteral("/faults/accepting"), Json{{"accepting", true}}).status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);

        ctl.post(QStringLiteral("/faults/accepting"), Json{{"accepting", false}});
        // Reset must undo both switches at once: accepting turns back on and every rule is
        // removed, so the next request is answered without the 5-second delay.
        ctl.post(QStringLiteral("/faults/delay"), Json{{"path", "*"}, {"ms", 5000}});
        const HttpResult reset = ctl.post(QStringLiteral("/faults/reset"), Json::object());
        JSON_COMPARE(reset.json["accepting"], true);
        QVERIFY(reset.json["rules"].empty());
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config/")).status, 200);
    }

    void expireTokensSwitch() {
        DemoHttp http = client();
        http.signIn();
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/sessions/")).status, 200);
        // The switch invalidates tokens already issued; signing in again gives a token that works.
        control().post(QStringLiteral("/faults/expire-tokens"), Json::object());
        const HttpResult r = http.get(QStringLiteral("/api/sales/pos/sessions/"));
        QCOMPARE(r.status, 401);
        JSON_COMPARE(r.json["code"], "token_not_valid");
        QCOMPARE(http.signIn().status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/sessions/")).status, 200);
    }

    // A sale booked from the control port lands in the cashier's open session, at catalog
    // prices, and can be looked up for a return like any other.
    void controlSaleBooksInTheOpenSession() {
        // With no open session, the control port cannot book a sale and answers 409.
        QCOMPARE(control()
                     .post(QStringLiteral("/sales"), Json{{"items", Json::array({Json{{"product", 1}}})}})
                     .status,
                 409);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        QVERIFY(session > 0);
        // Two units at the catalog price are booked into the session the cashier just opened, and
        // the invoice count becomes 1.
        const HttpResult booked = control().post(
            QStringLiteral("/sales"), Json{{"items", Json::array({Json{{"product", 1}, {"quantity", 2}}})}});
        QCOMPARE(booked.status, 201);
        JSON_COMPARE(booked.json["session_id"], session);
        JSON_COMPARE(stats()["invoices"], 1);
        const QString receipt = QString::fromStdString(booked.json["receipt_number"].get<std::string>());
        const HttpResult found = http.get(QStringLiteral("/api/sales/pos/returns/lookup/?q=") + receipt);
        QCOMPARE(found.status, 200);
        // Quantities come back as strings with three decimal places.
        JSON_COMPARE(found.json["items"][0]["quantity_returnable"], "2.000");
        // Product 0 does not exist, so the sale is refused with 400.
        QCOMPARE(control()
                     .post(QStringLiteral("/sales"), Json{{"items", Json::array({Json{{"product", 0}}})}})
                     .status,
                 400);
    }

    void requestLogKeepsNoSecrets() {
        DemoHttp http = client();
        http.signIn();
        // The query holds both a "+" and a "%20".
        http.get(QStringLiteral("/api/customers/customers/search/?q=a+b%20c"));
        const HttpResult log = control().get(QStringLiteral("/requests"));
        QVERIFY(!log.body.contains("\"password\":\"cashier\""));
        QVERIFY(!log.body.contains(http.token().toLatin1()));
        const Json& entries = log.json;
        // The log has exactly two entries, the sign-in and the search; the control requests are
        // not logged.
        QCOMPARE(entries.size(), std::size_t(2));
        // The login password is masked and the bearer token replaced, so neither appears anywhere
        // in the log text.
        JSON_COMPARE(entries[0]["body"]["password"], "(hidden)");
        JSON_COMPARE(entries[1]["headers"]["authorization"], "Bearer (token)");
        JSON_COMPARE(entries[1]["query"], "q=a b c"); // "+" is a blank in a query, as on the server
    }

    // ---- HTTP layer --------------------------------------------------------------------

    void httpLayer() {
        RawConnection raw(m_server->port());
        // Two requests in one write: both answered, in order, on the kept-alive connection.
        raw.write(httpRequest("GET", "/api/health/", {}) + httpRequest("GET", "/api/nothing/", {}));
        QByteArray answers = raw.readAnswers(2);
        QVERIFY2(answers.startsWith("HTTP/1.1 200 OK\r\n"), answers.constData());
        QVERIFY(answers.indexOf("HTTP/1.1 404 Not Found\r\n") > 0);
        // Both answers came back, in order, and the connection is still open.
        QVERIFY(!raw.closedByPeer());
        raw.write(httpRequest("DELETE", "/api/sales/pos/config/", {}));
        // A path that exists, asked with a method it does not take, gives 405, not 404.
        QVERIFY(raw.readAnswers(1).startsWith("HTTP/1.1 405 "));
        // With Connection: close, the request gets its answer and then the server closes the
        // connection.
        raw.write(httpRequest("GET", "/api/health/", {}, {}, {{"Connection", "close"}}));
        QVERIFY(raw.readAnswers(1).startsWith("HTTP/1.1 200 "));
        QVERIFY(QTest::qWaitFor([&] { return raw.closedByPeer(); }, 2000));

        RawConnection bad(m_server->port());
        // A request line that is not HTTP gets 400 and a closed connection.
        bad.write("NONSENSE\r\n\r\n");
        QVERIFY(bad.readAnswers(1).startsWith("HTTP/1.1 400 "));
        QVERIFY(QTest::qWaitFor([&] { return bad.closedByPeer(); }, 2000));

        DemoHttp http = client();
        http.signIn();
        QCOMPARE(http.get(QStringLiteral("/api/sales/pos/config")).status, 404); // paths end with "/"
        // A form-encoded login is refused with 415, and a JSON body that does not parse gets 400.
        const HttpResult form = http.send("POST", QStringLiteral("/api/accounts/auth/login/"),
                                          "username=cashier&password=cashier",
                                          {{"Content-Type", "application/x-www-form-urlencoded"}});
        QCOMPARE(form.status, 415);
        QCOMPARE(http.send("POST", QStringLiteral("/api/accounts/auth/login/"), "{not json", {}).status, 400);
    }

    // ---- persistence -------------------------------------------------------------------

    void aRestartKeepsTheDay() {
        QTemporaryDir dir;
        DemoServerOptions options;
        // Data kept in a temporary folder survives destroying the server and starting a new one on
        // the same folder.
        options.dataDir = dir.path();
        startServer(options);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const HttpResult sale = checkout(http, session, Json::array({line(kCoffee, 2, 28.5)}), newKey());
        const QString receipt = QString::fromStdString(sale.json["receipt_number"].get<std::string>());
        // Stock after the sale, compared again after the restart.
        const Decimal stock = stockOf(http, session, kCoffee);
        const QString token = http.token();
        m_server.reset();

        startServer(options);
        DemoHttp after = client();
        after.setToken(token); // same data folder, same signing secret
        QCOMPARE(after.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(receipt)).status, 200);
        const auto sessions =
            jr::readList<talvora::PosSession>(after.get(QStringLiteral("/api/sales/pos/sessions/")).json);
        QCOMPARE(sessions.size(), 1);
        QVERIFY(sessions[0].isOpen());
        QCOMPARE(stockOf(after, session, kCoffee), stock);
        // The open session still takes sales, and the invoice count includes the sale made before
        // the restart.
        QCOMPARE(checkout(after, session, Json::array({line(kCoffee, 2, 28.5)}), newKey()).status, 201);
        JSON_COMPARE(stats()["invoices"], 2);
        m_server.reset();

        // Starting on a folder that already holds a catalog, with a different product count,
        // fails; the error text mentions 200 products.
        options.products = 500;
        DemoServer other(options);
        QVERIFY(!other.start());
        QVERIFY(other.errorString().contains(QStringLiteral("200 products")));
    }

    void productsOptionSizesANewCatalog() {
        DemoServerOptions options;
        options.products = 1500;
        startServer(options);
        DemoHttp http = client();
        http.signIn();
        const qint64 session = http.openSession();
        const HttpResult r = http.get(QStringLiteral("/api/sales/pos/sessions/%1/catalog/").arg(session));
        const Json& products = r.json["products"];
        QCOMPARE(products.size(), std::size_t(1500));
        // Ids run from 1 upward, so the last of 1500 products has id 1500, and the count field
        // agrees.
        QCOMPARE(jr::intOf(products[1499]["id"]), 1500);
        JSON_COMPARE(r.json["count"], 1500);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDemoServer)
#include "test_demo_server.moc"
