/*
 * Qt Test cases for AppState::checkout and what surrounds it. They cover amount checks, the exact
 * request body and its Idempotency-Key, and which failures queue a sale in pending_sales for the
 * sync service to deliver. They also cover how recorded sales leave the stored open sales, and how
 * tabs and pages behave around a payment. init starts a server with kConfig (15 % tax, split
 * payment, three methods), signs in and selects session 17 with an empty catalog, and routes the
 * full receipt R-7. simpleSale and richSale build carts whose totals the cases trace. RawDb reads
 * and alters the till's SQLite file directly.
 */
#include "app_state_access.h"
#include "raw_db.h"
#include "till_fixture.h"

#include "data/api/api_client.h"

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// Enables tax at 15 % with two currency decimals, manual discounts up to 20 % and split payment,
// and offers cash, card and split.
const QByteArray kConfig = R"({"currency_decimal_places": 2, "enable_tax": true, "tax_rate": "15",
    "allow_manual_discount": true, "max_discount_percent": "20", "supports_split_payment": true,
    "payment_methods": [{"code": "cash", "label": "Cash"}, {"code": "card", "label": "Card"},
    {"code": "split", "label": "Split"}]})";
const QByteArray kCheckout = "/api/sales/pos/sessions/17/checkout/";
// A confirmation whose receipt number R-7 leads the till to fetch kReceiptPath.
const QByteArray kConfirmed = R"({"success": true, "receipt_number": "R-7", "invoice_id": 55,
    "total_amount": "11.51", "paid_amount": "20.00", "change_amount": "8.49"})";
const QByteArray kReceiptPath = "/api/sales/pos/receipts/R-7/";
const QByteArray kFullReceipt = R"({"receipt_number": "R-7", "total_amount": "11.51", "items": []})";

const PaymentMethod kCash{u"cash"_qs, u"Cash"_qs};
const PaymentMethod kSplit{u"split"_qs, u"Split"_qs};

// Matches a lowercase version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
// b.
const QRegularExpression
    kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Sales waiting in the queue, read back through a connection of the test's own.
int queuedRows(const QString& path) {
    // Reading through a separate connection shows what was actually committed to the file.
    return RawDb(path).value("SELECT count(*) FROM pending_sales").toInt();
}

} // namespace

class TestCheckout : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;
    std::unique_ptr<TillServer> m_server;
    std::unique_ptr<Till> m_till;

    TestHttpServer& http() { return m_server->http; }
    AppState& state() { return m_till->state; }

    // Session 17 resumed, one line of 10.01 (due 11.5115 with 15 % tax), on the payment page.
    AppState& simpleSale() {
        // 10.01 plus 15 % tax is 11.5115. The due amount is not rounded to the two currency
        // decimals, and the cases compare against the full value.
        AppState& s = state();
        s.addProduct(product(1, u"Cake"_qs, "10.01"));
        s.showPayment();
        return s;
    }

    // Three lines: a variant with a percentage discount, a promoted product with a
    // percentage of 0, a fixed discount; customer 4. Due 40.96875.
    void richSale() {
        AppState& s = state();
        const Product tea = product(42, u"Tea"_qs, "10");
        Product cake = product(43, u"Cake"_qs, "10");
        cake.hasDiscount = true;
        cake.originalPrice = dec("12");
        // Adding the same variant twice makes one line of quantity 2, sent under the variant id 7
        // instead of the product id 42.
        s.addProduct(tea, ProductVariant{7, u"Large"_qs, dec("14.50"), dec("0"), false});
        s.addProduct(tea, ProductVariant{7, u"Large"_qs, dec("14.50"), dec("0"), false});
        s.addProduct(cake);
        const Product gum = product(44, u"Gum"_qs, "0.1");
        // The three adds merge into one Gum line of quantity 3, which is why items holds exactly
        // three lines.
        for (int i = 0; i < 3; ++i)
            s.addProduct(gum);
        const QList<CartItemPtr> lines = s.currentTab().items;
        // Tea: 2 × 14.50 = 29.00, less 12.5 % = 25.375.
        QCOMPARE(s.setLineDiscount(lines[0], u"percentage"_qs, dec("12.5")), std::nullopt);
        // A 0 % discount on the promoted Cake leaves 10 and is sent as discount type "none".
        QCOMPARE(s.setLineDiscount(lines[1], u"percentage"_qs, dec("0")), std::nullopt);
        // The fixed discount applies to the whole line: 3 × 0.1 = 0.30 − 0.05 = 0.25.
        QCOMPARE(s.setLineDiscount(lines[2], u"fixed"_qs, dec("0.05")), std::nullopt);
        awaitTask(s.setCustomer(Customer{4, u"Mona"_qs, {}, {}}));
        // Subtotal 25.375 + 10 + 0.25 = 35.625, plus 15 % tax of 5.34375, gives 40.96875.
        QCOMPARE((s.subtotal() + s.tax()).plain(), u"40.96875"_qs);
        s.showPayment();
    }

    QList<RecordedRequest> checkouts() { return http().requestsTo("POST", kCheckout); }

    void serverGone() {
        m_till->client.clearConnectionCache();
        // Dropping cached connections first keeps a kept-alive socket from reaching the server
        // after it stops.
        http().stop();
    }

private slots:
    void init() {
        m_server = std::make_unique<TillServer>(kConfig);
        m_server->catalog(17, "[]");
        // As in the catalog tests, the file is named per test and data row so each starts with an
        // empty store.
        m_till =
            std::make_unique<Till>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                                  QString::fromLatin1(QTest::currentDataTag()) + u".db"_qs),
                                   m_server->baseUrl());
        m_till->signIn();
        QVERIFY(awaitTask(state().selectSession(openSession(17))));
        // Every confirmed sale fetches its full receipt from this path unless a test re-routes it.
        http().route("GET", kReceiptPath, ScriptedResponse::json(200, kFullReceipt));
    }
    void cleanup() {
        m_till->settle();
        m_till.reset();
        m_server.reset();
    }

    // checkout takes the method, the amount paid, then the card part and the cash part. Split
    // parts must add up to the due amount at full precision, and cash needs paid of at least the
    // due amount.
    void amountChecks_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("message");
        const QString split = u"Split payment must equal the total due."_qs;
        const QString short_ = u"Amount paid is less than the total due."_qs;
        // 6 + 5.5115 = 11.5115, exactly the due amount.
        QTest::newRow("split exact") << "split"
                                     << "0"
                                     << "6"
                                     << "5.5115"
                                     << "";
        // 6 + 5.51 = 11.51: rounding the card part to currency precision falls short of 11.5115.
        QTest::newRow("split at currency precision") << "split"
                                                     << "0"
                                                     << "6"
                                                     << "5.51" << split;
        QTest::newRow("split over") << "split"
                                    << "0"
                                    << "6"
                                    << "5.51151" << split;
        // The split check uses only the parts, so paying 100 does not rescue parts that are 0.0001
        // over.
        QTest::newRow("split ignores paid") << "split"
                                            << "100"
                                            << "6"
                                            << "5.5116" << split;
        QTest::newRow("cash exact") << "cash"
                                    << "11.5115"
                                    << "0"
                                    << "0"
                                    << "";
        QTest::newRow("cash over") << "cash"
                                   << "20"
                                   << "0"
                                   << "0"
                                   << "";
        // 11.51 is 0.0015 under the unrounded due amount.
        QTest::newRow("cash short") << "cash"
                                    << "11.51"
                                    << "0"
                                    << "0" << short_;
        // A card payment ignores the split parts even though they sum to 2.
        QTest::newRow("card ignores parts") << "card"
                                            << "11.5115"
                                            << "1"
                                            << "1"
                                            << "";
    }
    void amountChecks() {
        QFETCH(QString, method);
        QFETCH(QString, paid);
        QFETCH(QString, cash);
        QFETCH(QString, card);
        QFETCH(QString, message);
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        AppState& s = simpleSale();
        QCOMPARE((s.subtotal() + s.tax()).plain(), u"11.5115"_qs);
        const bool answer = awaitTask(s.checkout(PaymentMethod{method, method}, dec(paid.toLatin1()),
                                                 dec(card.toLatin1()), dec(cash.toLatin1())));
        // Rejected amounts send no request and keep the payment page. Accepted ones end on the
        // receipt page after one request.
        QCOMPARE(answer, message.isEmpty());
        QCOMPARE(s.error().value_or(QString()), message);
        QCOMPARE(s.page(), message.isEmpty() ? AppPage::receipt : AppPage::payment);
        QCOMPARE(checkouts().size(), message.isEmpty() ? 1 : 0);
        QVERIFY(!s.checkingOut());
    }

    void requestBodyByteForByte() {
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        richSale();
        AppState& s = state();
        // Card part 20.96875 plus cash part 20 equals the 40.96875 due.
        QVERIFY(awaitTask(s.checkout(kSplit, dec("0"), dec("20.96875"), dec("20"))));
        QCOMPARE(checkouts().size(), 1);
        const RecordedRequest sent = checkouts().first();
        // Every transaction repeats the payment method, customer and split parts, and whole
        // amounts are written as floats such as 20.0.
        const QByteArray common = R"("payment_method":"split","customer":4,"split_cash_amount":20.0,)"
                                  R"("split_card_amount":20.96875})";
        QCOMPARE(sent.body,
                 QByteArray(R"({"transactions":[)"
                            R"({"product":7,"quantity":2,"unit_price":14.5,"discount_type":"percentage",)"
                            R"("discount_value":12.5,)" +
                            common +
                            R"(,{"product":43,"quantity":1,"unit_price":10.0,"discount_type":"none",)"
                            R"("discount_value":0.0,)" +
                            common +
                            R"(,{"product":44,"quantity":3,"unit_price":0.1,"discount_type":"fixed",)"
                            R"("discount_value":0.05,)" +
                            common + "]}"));
        const QString key = QString::fromLatin1(sent.header("Idempotency-Key"));
        QVERIFY2(kUuidV4.match(key).hasMatch(), qPrintable(key));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));

        QCOMPARE(s.page(), AppPage::receipt);
        // A confirmed sale shows the full receipt fetched from the server, not the confirmation.
        QCOMPARE(dumpJson(s.lastReceipt()->json), dumpJson(Json::parse(kFullReceipt.toStdString())));
        QCOMPARE(s.error(), std::nullopt);

        // A walk-in sale by cash sends no split parts; every attempt has its own key.
        s.newSale();
        QCOMPARE(s.currentTab().customer->id, qint64(4)); // the only tab keeps its customer
        // Clearing the customer makes the next sale a walk-in sale.
        awaitTask(s.setCustomer(std::nullopt));
        QVERIFY(s.addProduct(product(1, u"Cake"_qs, "10")));
        s.showPayment();
        // Paying 11.5 covers the 11.5 due on one Cake at 10 with 15 % tax.
        QVERIFY(awaitTask(s.checkout(kCash, dec("11.5"), dec("0"), dec("0"))));
        QCOMPARE(checkouts().last().body,
                 QByteArray(R"({"transactions":[{"product":1,"quantity":1,"unit_price":10.0,)"
                            R"("discount_type":"none","discount_value":0.0,"payment_method":"cash",)"
                            R"("customer":null,"split_cash_amount":null,"split_card_amount":null}]})"));
        // A new sale gets a new key.
        QVERIFY(checkouts().last().header("Idempotency-Key") != sent.header("Idempotency-Key"));
    }

    void refusedCheckoutsQueueNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Only a refusal proves nothing was booked; after any other failure the retry is the
        // same sale under the same key.
        QTest::addColumn<bool>("sameKey");
        // The expected messages come from ApiClient::_map with the same arguments, so the test
        // follows its wording.
        const QByteArray path = kCheckout;
        QTest::newRow("500")
            << 500 << QByteArray("{}")
            << ApiClient::_map(500, Json::object(), QString::fromLatin1(path), true).message() << true;
        QTest::newRow("400 with the server's text")
            << 400 << QByteArray(R"({"error": "Out of stock: Cake"})")
            << ApiClient::_map(400, Json{{"error", "Out of stock: Cake"}}, QString::fromLatin1(path), true)
                   .message()
            << false;
        QTest::newRow("not confirmed") << 200 << QByteArray(R"({"success": false})")
                                       << u"The server did not confirm the sale."_qs << false;
    }
    // A refused checkout queues nothing and keeps the cart untouched. The retry sends the same
    // body, and shares the key only where the data row says so.
    void refusedCheckoutsQueueNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, sameKey);
        http().route("POST", kCheckout, ScriptedResponse::json(status, body));
        AppState& s = simpleSale();
        const CartItemPtr line = s.currentTab().items.first();
        QVERIFY(!awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QTEST(s.error().value_or(QString()), "message");
        QCOMPARE(s.page(), AppPage::payment);
        QVERIFY(!s.checkingOut());
        // The same line object, still quantity 1, is the only item.
        QCOMPARE(s.currentTab().items, QList<CartItemPtr>{line});
        QCOMPARE(line->quantity, qint64(1));
        QCOMPARE(queuedRows(m_till->store->path()), 0);
        QCOMPARE(m_till->sync.pendingCount(), 0);

        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        QVERIFY(awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(checkouts().size(), 2);
        QCOMPARE(checkouts()[0].header("Idempotency-Key") == checkouts()[1].header("Idempotency-Key"),
                 sameKey);
        QCOMPARE(checkouts()[0].body, checkouts()[1].body);
    }

    // The key is the sale's: kept across failures of unknown outcome and a restart, new for
    // a changed sale.
    void retriesOfTheSameSaleKeepTheirKey() {
        // A 502 HTML page is an unknown outcome, so the sale is not queued and checkout returns
        // false.
        http().route("POST", kCheckout,
                     ScriptedResponse::html(502, "<html><body>502 Bad Gateway</body></html>"));
        simpleSale();
        QVERIFY(!awaitTask(state().checkout(kCash, dec("20"), dec("0"), dec("0"))));
        // The paid amount is not part of the body, so the second attempt is the same request.
        QVERIFY(!awaitTask(state().checkout(kCash, dec("30"), dec("0"), dec("0")))); // paid is not sent
        QCOMPARE(checkouts().size(), 2);
        const QByteArray key = checkouts()[0].header("Idempotency-Key");
        QVERIFY(kUuidV4.match(QString::fromLatin1(key)).hasMatch());
        QCOMPARE(checkouts()[1].header("Idempotency-Key"), key);

        // The till restarts before the cashier tries again.
        const QString path = m_till->store->path();
        // The till is destroyed and rebuilt on the same database file to simulate a restart.
        m_till.reset();
        m_till = std::make_unique<Till>(path, m_server->baseUrl());
        m_till->signIn();
        QVERIFY(awaitTask(state().selectSession(openSession(17))));
        QCOMPARE(state().currentTab().items.size(), 1);
        state().showPayment();
        QVERIFY(!awaitTask(state().checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(checkouts()[2].header("Idempotency-Key"), key);
        // The key survived the restart, so it was stored with the open sale. The rebuilt request
        // is identical.
        QCOMPARE(checkouts()[2].body, checkouts()[0].body);

        // A changed sale is another request: another key, then kept for it.
        state().increment(state().currentTab().items.first());
        // The increment above makes the sale two Cakes, a different request that needs a new key.
        QVERIFY(!awaitTask(state().checkout(kCash, dec("30"), dec("0"), dec("0"))));
        // Switching to split changes the body again and so changes the key. 10 + 13.023 = 23.023,
        // the due for 20.02 with tax.
        QVERIFY(!awaitTask(state().checkout(kSplit, dec("0"), dec("10"), dec("13.023"))));
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        QVERIFY(awaitTask(state().checkout(kSplit, dec("0"), dec("10"), dec("13.023"))));
        const auto attempts = checkouts();
        QCOMPARE(attempts.size(), 6);
        QVERIFY(attempts[3].header("Idempotency-Key") != key);
        QVERIFY(attempts[4].header("Idempotency-Key") != attempts[3].header("Idempotency-Key"));
        // Six attempts in all. The confirmed one reuses the key of the failed split attempt with
        // the same body.
        QCOMPARE(attempts[5].header("Idempotency-Key"), attempts[4].header("Idempotency-Key"));
    }

    // A recorded sale is no longer an open sale, even before "New sale": a crash or a
    // sign-out on the receipt page must not bring it back to be sold again.
    void recordedSaleLeavesTheStoredOpenSales_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("booked by the server") << true;
        QTest::newRow("queued on the device") << false;
    }
    void recordedSaleLeavesTheStoredOpenSales() {
        QFETCH(bool, online);
        if (online)
            http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        else
            http().route("POST", kCheckout, ScriptedResponse::noAnswer());
        // A second tab with Tea is opened, then tab 0 gets Cake through simpleSale and is paid.
        state().newTab();
        state().addProduct(product(2, u"Tea"_qs, "3"));
        state().switchTab(0);
        simpleSale();
        // noAnswer still counts as success here, because the sale is queued on the device.
        QVERIFY(awaitTask(state().checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(state().page(), AppPage::receipt);
        // Only the offline row leaves a queued sale. A sale booked by the server is not queued.
        QCOMPARE(queuedRows(m_till->store->path()), online ? 0 : 1);
        // Written at once: no debounce stands between the record and a crash.
        const Json stored = Json::parse(RawDb(m_till->store->path())
                                            .value("SELECT value FROM cache WHERE key = 'held_sales_17'")
                                            .toStdString());
        // The stored open sales hold only the Tea tab as soon as checkout returns, with no wait.
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]["items"][0]["name"].get<std::string>(), std::string("Tea"));

        // Killed on the receipt page: the restart finds only the other open sale.
        const QString path = m_till->store->path();
        m_till.reset();
        m_till = std::make_unique<Till>(path, m_server->baseUrl());
        m_till->signIn();
        QVERIFY(awaitTask(state().selectSession(openSession(17))));
        // After the restart a single tab comes back, and it holds Tea.
        QCOMPARE(state().tabs().size(), 1);
        QCOMPARE(state().currentTab().items.first()->name, u"Tea"_qs);
    }

    // The queued sale and the open sales without it are one write: when the second part
    // fails, neither happens and the sale stays open to be paid again.
    void queueAndOpenSalesAreOneTransaction() {
        http().route("POST", kCheckout, ScriptedResponse::noAnswer());
        simpleSale();
        // Persisting first puts the Cake sale in held_sales_17 before the trigger exists, so the
        // check below has a stored sale to find.
        awaitTask(AppStateAccess::persistTabs(state()));
        // The trigger aborts the open-sales write only while pending_sales already holds a row,
        // which is after the queue insert of the same write.
        RawDb(m_till->store->path())
            .exec(
                "CREATE TRIGGER test_fail_held BEFORE INSERT ON cache WHEN new.key = 'held_sales_17' "
                "AND (SELECT count(*) FROM pending_sales) > 0 BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        QVERIFY(!awaitTask(state().checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(state().error(), u"Could not save the sale on this device."_qs);
        // The abort rolled back the queue insert, so no sale is queued and the stored open sale
        // still holds Cake.
        QCOMPARE(queuedRows(m_till->store->path()), 0);
        QCOMPARE(state().page(), AppPage::payment);
        const Json stored = Json::parse(RawDb(m_till->store->path())
                                            .value("SELECT value FROM cache WHERE key = 'held_sales_17'")
                                            .toStdString());
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]["items"][0]["name"].get<std::string>(), std::string("Cake"));
    }

    void splitPartsMustNotBeNegative() {
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        simpleSale(); // due 11.5115
        // −8.4885 + 20 sums to the 11.5115 due, but a negative part is still rejected with the
        // split message.
        QVERIFY(!awaitTask(state().checkout(kSplit, dec("0"), dec("-8.4885"), dec("20"))));
        QCOMPARE(state().error(), u"Split payment must equal the total due."_qs);
        QVERIFY(!awaitTask(state().checkout(kSplit, dec("0"), dec("20"), dec("-8.4885"))));
        QVERIFY(checkouts().isEmpty());
        // A zero part is allowed when the other covers the whole due amount.
        QVERIFY(awaitTask(state().checkout(kSplit, dec("0"), dec("0"), dec("11.5115"))));
    }

    void unauthorizedCheckoutSignsOut() {
        http().route("POST", kCheckout, ScriptedResponse::json(401, "{}"));
        AppState& s = simpleSale();
        QVERIFY(!awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        // The sign-out is asynchronous. A 401 is a refusal, so nothing is queued.
        QVERIFY(QTest::qWaitFor([&] { return s.page() == AppPage::login; }, 3000));
        QCOMPARE(queuedRows(m_till->store->path()), 0);
    }

    void receiptFetchFailsAfterConfirmedSale() {
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        // The sale is confirmed but the receipt fetch gets no answer, so the till builds the
        // receipt from the confirmation and the cart.
        http().route("GET", kReceiptPath, ScriptedResponse::noAnswer());
        richSale();
        AppState& s = state();
        QVERIFY(awaitTask(s.checkout(kSplit, dec("0"), dec("20.96875"), dec("20"))));
        QCOMPARE(s.page(), AppPage::receipt);
        QCOMPARE(s.error(), std::optional(u"Sale succeeded, but the full receipt could not be loaded."_qs));
        // Totals come from the confirmation, with paid "20.00" written as "20". Tea: 2 × 14.5 less
        // 3.625 = 25.375. The items discount total is 3.625 + 0.05 = 3.675, and the subtotal
        // before discounts is 29 + 10 + 0.3 = 39.3.
        QCOMPARE(
            dumpJson(s.lastReceipt()->json),
            QByteArray(R"({"receipt_number":"R-7","invoice_id":55,"total_amount":"11.51",)"
                       R"("paid_amount":"20","change_amount":"8.49","items":[)"
                       R"({"name":"Tea - Large","quantity":2,"unit_price":"14.5","original_unit_price":null,)"
                       R"("discount_total":"3.625","line_total":"25.375"},)"
                       R"({"name":"Cake","quantity":1,"unit_price":"10","original_unit_price":"12",)"
                       R"("discount_total":"0","line_total":"10"},)"
                       R"({"name":"Gum","quantity":3,"unit_price":"0.1","original_unit_price":null,)"
                       R"("discount_total":"0.05","line_total":"0.25"}],)"
                       R"("items_discount_total":"3.675","subtotal_before_discounts":"39.3"})"));
        QCOMPARE(s.lastReceipt()->number(), u"R-7"_qs);
        // A confirmed sale is never queued, even when its receipt is missing.
        QCOMPARE(queuedRows(m_till->store->path()), 0);
        QVERIFY(!s.checkingOut());
    }

    void noAnswerQueuesAndSyncDeliversTheSameRequest() {
        // Every attempt is dropped, including Qt's own resend over a fresh connection.
        http().route("POST", kCheckout, ScriptedResponse::noAnswer());
        AppState& s = simpleSale();
        // With no answer the outcome is unknown, so the sale is queued and checkout succeeds
        // without an error.
        QVERIFY(awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(s.page(), AppPage::receipt);
        QCOMPARE(s.error(), std::nullopt);
        QVERIFY(!s.checkingOut());

        const QList<RecordedRequest> attempts = checkouts();
        QVERIFY(!attempts.isEmpty());
        const QByteArray key = attempts.first().header("Idempotency-Key");
        // All attempts, including any resend, carry the same key and body.
        for (const RecordedRequest& attempt : attempts) {
            QCOMPARE(attempt.header("Idempotency-Key"), key);
            QCOMPARE(attempt.body, attempts.first().body);
        }

        const QList<PendingSale> queued = awaitTask(m_till->store->pending());
        QCOMPARE(queued.size(), 1);
        const PendingSale& sale = queued.first();
        // The queued sale stores the key as its client UUID, and its total is the unrounded
        // 11.5115.
        QCOMPARE(sale.clientUuid.toLatin1(), key);
        QCOMPARE(sale.sessionId, qint64(17));
        QCOMPARE(sale.total, u"11.5115"_qs);
        // Wrapping the stored transactions gives back the exact body that was sent.
        QCOMPARE(QByteArray(R"({"transactions":)") + dumpJson(sale.transactions) + "}",
                 attempts.first().body);
        QCOMPARE(m_till->sync.pendingCount(), 1);
        QVERIFY(!m_till->sync.online());

        const QString number = sale.localReceipt();
        // The local receipt number starts with OFF- and the sale's creation date as yyyyMMdd.
        QVERIFY(number.startsWith(u"OFF-"_qs + sale.createdAt.date().toString(u"yyyyMMdd"_qs) + u"-"_qs));
        Json expected = Json::object();
        expected["receipt_number"] = number;
        expected["offline"] = true;
        expected["date_time"] = sale.createdAt.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
        // Tax 10.01 × 0.15 = 1.5015 and change 20 − 11.5115 = 8.4885.
        const QByteArray rest =
            R"({"subtotal":"10.01","tax_amount":"1.5015","total_amount":"11.5115",)"
            R"("paid_amount":"20","change_amount":"8.4885",)"
            R"("items":[{"name":"Cake","quantity":1,"unit_price":"10.01","line_total":"10.01"}]})";
        const Json tail = Json::parse(rest.toStdString());
        // Copies each field of the fixed part into expected, whose first three fields depend on
        // the queued sale.
        for (const auto& [k, v] : tail.items())
            expected[k] = v;
        QCOMPARE(dumpJson(s.lastReceipt()->json), dumpJson(expected));
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"_qs)
                    .match(s.lastReceipt()->dateTime())
                    .hasMatch());

        // The sync service sends the stored request unchanged, with the same key.
        http().route("POST", kCheckout,
                     ScriptedResponse::json(200, R"({"success": true, "receipt_number": "R-9"})"));
        http().clearRequests();
        // Sync resends the stored request unchanged under its key and empties the queue once the
        // server confirms it.
        awaitTask(m_till->sync.syncNow());
        QCOMPARE(checkouts().size(), 1);
        QCOMPARE(checkouts().first().header("Idempotency-Key"), key);
        QCOMPARE(checkouts().first().body, attempts.first().body);
        QCOMPARE(m_till->sync.pendingCount(), 0);
        QVERIFY(awaitTask(m_till->store->pending()).isEmpty());
    }

    void refusedConnectionQueuesWithSplitPaidAsDue() {
        AppState& s = simpleSale();
        serverGone();
        // A refused connection queues the sale just as a missing answer does.
        QVERIFY(awaitTask(s.checkout(kSplit, dec("0"), dec("5.5115"), dec("6"))));
        const Json& receipt = s.lastReceipt()->json;
        QCOMPARE(receipt.at("offline").dump(), "true");
        // The offline receipt shows the due amount as paid and no change, whatever the parts were.
        QCOMPARE(receipt.at("paid_amount").dump(), R"("11.5115")");
        QCOMPARE(receipt.at("change_amount").dump(), R"("0")");
        const QList<PendingSale> queued = awaitTask(m_till->store->pending());
        QCOMPARE(queued.size(), 1);
        // The queued transaction keeps the split parts as entered: card 5.5115 and cash 6.0.
        QCOMPARE(queued.first().transactions.at(0).at("split_card_amount").dump(), "5.5115");
        QCOMPARE(queued.first().transactions.at(0).at("split_cash_amount").dump(), "6.0");
    }

    void queueFailureKeepsTheSale() {
        http().route("POST", kCheckout, ScriptedResponse::noAnswer());
        AppState& s = simpleSale();
        // With the queue table renamed, writing the sale fails, and checkout must report the
        // failure instead of showing a receipt.
        RawDb(m_till->store->path()).exec("ALTER TABLE pending_sales RENAME TO away");
        QVERIFY(!awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(s.error(), std::optional(u"Could not save the sale on this device."_qs));
        QCOMPARE(s.page(), AppPage::payment);
        QVERIFY(!s.checkingOut());
        QCOMPARE(s.currentTab().items.size(), 1);
        QCOMPARE(s.lastReceipt(), std::nullopt);
    }

    void runningCheckoutBlocksTabsAndLeaving() {
        // The 400 ms delay keeps this checkout running while the calls below are tried.
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed).delayed(400ms));
        AppState& s = simpleSale();
        QVERIFY(s.newTab());
        QVERIFY(s.addProduct(product(2, u"Tea"_qs, "3")));
        s.switchTab(0);
        s.showPayment();
        auto running = s.checkout(kCash, dec("20"), dec("0"), dec("0"));
        QVERIFY(s.checkingOut());
        // While checkout runs, switching, cycling and closing tabs and cancelling the payment all
        // have no effect.
        s.switchTab(1);
        s.nextTab();
        s.closeTab(0);
        s.cancelPayment();
        QCOMPARE(s.activeTab(), 0);
        QCOMPARE(s.tabs().size(), 2);
        QCOMPARE(s.page(), AppPage::payment);
        // A second checkout is turned away and sends nothing. Only the running one reaches the
        // server.
        QVERIFY(!awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QVERIFY(awaitTask(std::move(running)));
        QCOMPARE(checkouts().size(), 1);
        QCOMPARE(s.page(), AppPage::receipt);

        // "New sale" closes the finished sale's tab.
        s.newSale();
        QCOMPARE(s.tabs().size(), 1);
        // Tab 0, id 1, held the finished sale and is closed. The Tea tab, id 2, remains.
        QCOMPARE(s.currentTab().id(), qint64(2));
        QCOMPARE(s.page(), AppPage::pos);
        QCOMPARE(s.lastReceipt(), std::nullopt);
        // On the pos page, cancelling the payment leaves the page unchanged.
        s.cancelPayment();
        QCOMPARE(s.page(), AppPage::pos);
    }

    void newSaleKeepsTheOnlyTab() {
        http().route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        // A 500 on the receipt leaves the sale confirmed but sets an error, which newSale must
        // clear.
        http().route("GET", kReceiptPath, ScriptedResponse::json(500, "{}"));
        AppState& s = simpleSale();
        awaitTask(s.setCustomer(Customer{4, u"Mona"_qs, {}, {}}));
        QVERIFY(awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QVERIFY(s.error().has_value());
        s.newSale();
        QCOMPARE(s.tabs().size(), 1);
        QCOMPARE(s.currentTab().id(), qint64(1));
        QVERIFY(s.currentTab().items.isEmpty());
        // The only tab is emptied and keeps its id and its customer.
        QCOMPARE(s.currentTab().customer->id, qint64(4));
        QCOMPARE(s.error(), std::nullopt);
        QCOMPARE(s.lastReceipt(), std::nullopt);
    }

    void showPaymentNeedsLinesAndAnOpenSession() {
        AppState& s = state();
        // With an empty cart the payment page does not open, and checkout fails without a message.
        s.showPayment();
        QCOMPARE(s.page(), AppPage::pos);
        QVERIFY(!awaitTask(s.checkout(kCash, dec("20"), dec("0"), dec("0"))));
        QCOMPARE(s.error(), std::nullopt);

        // The server answers the session request with status "Closed".
        http().route("POST", "/api/sales/pos/sessions/",
                     ScriptedResponse::json(201, R"({"id": 17, "status": "Closed", "warehouse": 3})"));
        QVERIFY(awaitTask(s.openSession(3, u"100"_qs)));
        QVERIFY(s.addProduct(product(1, u"Cake"_qs, "1")));
        s.showPayment();
        // Lines alone are not enough: the payment page still does not open, because the session is
        // not open.
        QCOMPARE(s.page(), AppPage::pos);
    }

    void paymentMethods_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("catalog");
        QTest::addColumn<QStringList>("codes");
        // The configuration's methods win over the catalog's.
        QTest::newRow("configuration's") << kConfig << QByteArray(R"({"payment_methods": [{"code": "x"}]})")
                                         << QStringList{u"cash"_qs, u"card"_qs, u"split"_qs};
        // With an empty configuration list the catalog's methods are used, and the entry with an
        // empty code is dropped.
        QTest::newRow("catalog's") << QByteArray(R"({"payment_methods": []})")
                                   << QByteArray(R"({"payment_methods": [{"code": ""}, {"code": "card"}]})")
                                   << QStringList{u"card"_qs};
        // With neither, cash alone is offered, labelled "Cash".
        QTest::newRow("cash alone") << QByteArray("{}") << QByteArray("[]") << QStringList{u"cash"_qs};
    }
    void paymentMethods() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, catalog);
        // Each row builds its own server and till so that a different configuration can be served.
        // The till is declared last and so is destroyed first.
        TillServer server(config);
        server.catalog(17, catalog);
        // The methods- prefix plus the data tag gives each row a file apart from the per-test one
        // made by init.
        Till till(m_dir.filePath(u"methods-"_qs + QString::fromLatin1(QTest::currentDataTag()) + u".db"_qs),
                  server.baseUrl());
        till.signIn();
        QVERIFY(awaitTask(till.state.selectSession(openSession(17))));
        QStringList codes;
        for (const PaymentMethod& method : till.state.paymentMethods())
            codes.append(method.code);
        QTEST(codes, "codes");
        if (codes == QStringList{u"cash"_qs})
            QCOMPARE(till.state.paymentMethods().first().label, u"Cash"_qs);
        // Lets pending work finish before the locals go out of scope.
        till.settle();
    }
};

QTEST_GUILESS_MAIN(TestCheckout)
#include "test_checkout.moc"
