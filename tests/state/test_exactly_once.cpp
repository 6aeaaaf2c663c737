// Sales against the demo server with its faults switched on: every sale the till
// reports as recorded is booked by the server exactly once, none is missing, whatever
// the connection did (refused, an error status, booked and then cut).

#include "raw_db.h"
#include "till_fixture.h"

#include "demo_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

using namespace talvora;
using namespace talvora::test;
using talvora::demo::DemoServer;
using talvora::demo::DemoServerOptions;

namespace {

// The star stands for any session id, so a fault aimed at this pattern hits the checkout of
// whichever session the till opened.
const char* const kCheckoutPattern = "/api/sales/pos/sessions/*/checkout/";

// (product id as sent, quantity), sorted: what one sale books.
using Lines = QList<std::pair<qint64, qint64>>;

// Rows of a SQLite file, read through a connection of the test's own.
QList<QStringList> rows(const QString& path, const char* sql) {
    // A fresh RawDb per call, so each read sees what the other side has committed at that moment.
    return RawDb(path).rows(sql);
}

// What the server booked: receipt number -> lines.
std::map<QString, Lines> bookedSales(const QString& databasePath) {
    std::map<QString, Lines> booked;
    // The first pass enters every invoice with an empty line list, so an invoice without items
    // still counts towards size().
    for (const QStringList& row : rows(databasePath, "SELECT receipt_number FROM invoices"))
        booked[row[0]];
    for (const QStringList& row :
         rows(databasePath, "SELECT i.receipt_number, t.product_id, t.quantity FROM invoice_items t "
                            "JOIN invoices i ON i.id = t.invoice_id")) {
        // Several item rows of one invoice collect under the same receipt number.
        booked[row[0]].append({row[1].toLongLong(), row[2].toLongLong()});
    }
    // Sorted like Intended::lines, so two bookings compare equal whatever the row order;
    // (7,2),(3,1) becomes (3,1),(7,2).
    for (auto& [number, lines] : booked)
        std::sort(lines.begin(), lines.end());
    return booked;
}

} // namespace

// Fixture for the two tests below; cleanup resets m_till before m_server, so the till never
// outlives the server it talks to, and startTill rebuilds both for each test.
class TestExactlyOnce : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<Till> m_till;
    // A manager used only for the fault control port, apart from the till's own client.
    QNetworkAccessManager m_control;

    // A request to the fault control endpoint; fails the test unless it answers 200.
    void control(const char* path, const Json& body = Json::object()) {
        QNetworkRequest request(QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->controlPort()).arg(QLatin1String(path))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The unique_ptr deletes the reply on every return from this helper, including an early
        // return from a failed QVERIFY.
        std::unique_ptr<QNetworkReply> reply(m_control.post(request, dumpJson(body)));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    // Reads the server's request log and keeps only POSTs whose path ends in /checkout/; a timeout
    // or an unparsable answer gives an empty list, which the caller's size check then rejects.
    QList<Json> loggedCheckouts() {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/requests").arg(m_server->controlPort())));
        std::unique_ptr<QNetworkReply> reply(m_control.get(request));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
            return {};
        QList<Json> checkouts;
        for (const Json& entry : parseJson(reply->readAll()).value_or(Json::array()))
            if (entry["method"] == "POST" && QString::fromStdString(entry["path"]).endsWith(u"/checkout/"_qs))
                checkouts.append(entry);
        return checkouts;
    }

    AppState& state() { return m_till->state; }

    // The demo server on ephemeral ports with its data in a folder of its own, and a till
    // signed in as the cashier with a new session.
    void startTill() {
        DemoServerOptions options;
        // Port 0 lets the system choose a free port; the real ones are read back through port()
        // and controlPort().
        options.port = 0;
        options.controlPort = 0;
        // Named after the test function, so the two tests never share server data inside the one
        // temporary folder.
        options.dataDir = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"-server"_qs);
        m_server = std::make_unique<DemoServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());
        m_till = std::make_unique<Till>(
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".db"_qs), url,
            std::make_shared<MemorySecretStore>(),
            ApiTimeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(5000)});
        // Both tests pick their goods from the loaded catalog, so an empty product list fails here
        // rather than later.
        QVERIFY(awaitTask(state().login(u"cashier"_qs, u"cashier"_qs, url)));
        QVERIFY(awaitTask(state().openSession(1, u"100"_qs)));
        QCOMPARE(state().error(), std::nullopt);
        QVERIFY(!state().products().isEmpty());
    }

    // Syncs until nothing waits; fails the test when a sale is refused for good.
    int syncUntilEmpty() {
        int passes = 0;
        do {
            // The loop runs at least once even with an empty queue, and stops after 20 passes; the
            // count returned lets a test demand a single pass.
            awaitTask(m_till->sync.syncNow(), 30000);
            ++passes;
        } while (m_till->sync.pendingCount() > 0 && passes < 20);
        return passes;
    }

private slots:
    void cleanup() {
        // settle() runs before the resets so the till's outstanding work finishes while the server
        // is still up.
        if (m_till)
            m_till->settle();
        m_till.reset();
        m_server.reset();
    }

    void bookedThenCutIsQueuedAndDeliveredOnce() {
        startTill();
        AppState& s = state();
        const Product& first = s.products().first();
        QVERIFY(s.addProduct(first));
        s.showPayment();
        // Booked, then the connection is cut: for the first attempt and Qt's own resends.
        control("/faults/drop", Json{{"path", kCheckoutPattern}, {"times", 5}});
        QVERIFY(
            awaitTask(s.checkout(PaymentMethod{u"cash"_qs, u"Cash"_qs}, s.total(), Decimal(), Decimal())));
        QVERIFY(s.lastReceipt()->number().startsWith(u"OFF-"_qs));
        QCOMPARE(s.page(), AppPage::receipt);
        const QList<PendingSale> queued = awaitTask(m_till->store->pending());
        QCOMPARE(queued.size(), 1);
        // The server booked the sale before the cut, so one invoice already exists while the till
        // still holds the sale in its queue.
        QCOMPARE(bookedSales(m_server->databasePath()).size(), std::size_t(1));

        control("/faults/reset");
        // Exactly one pass: the resend with the same idempotency key must be answered without a
        // second invoice.
        QCOMPARE(syncUntilEmpty(), 1);
        const auto booked = bookedSales(m_server->databasePath());
        QCOMPARE(booked.size(), std::size_t(1));
        QCOMPARE(booked.begin()->second, (Lines{{first.id, 1}}));
        const QList<QStringList> synced =
            rows(m_till->store->path(), "SELECT status, server_receipt, client_uuid FROM pending_sales");
        QCOMPARE(synced.size(), 1);
        QCOMPARE(synced[0][0], u"synced"_qs);
        // The queue row records the server's receipt number, linking the offline sale to the
        // invoice booked before the cut.
        QCOMPARE(synced[0][1], booked.begin()->first);

        // Every sending, the till's own and the sync service's, carried the same key and body.
        const QList<Json> sent = loggedCheckouts();
        // At least two sendings: the attempt during checkout and the one from syncNow.
        QVERIFY(sent.size() >= 2);
        for (const Json& entry : sent) {
            QCOMPARE(QString::fromStdString(entry["headers"]["idempotency-key"]), queued[0].clientUuid);
            QCOMPARE(dumpJson(entry["body"]), dumpJson(sent.first()["body"]));
        }
        QCOMPARE(dumpJson(sent.first()["body"]["transactions"]), dumpJson(queued[0].transactions));
    }

    void everySaleBookedExactlyOnceUnderFaults() {
        startTill();
        AppState& s = state();
        // TALVORA_TEST_SEED replays a run.
        bool fixedSeed = false;
        // An unset or non-numeric variable leaves fixedSeed false, so a random seed is drawn; it
        // is logged so a failing run can be replayed.
        const quint32 chosen = qEnvironmentVariable("TALVORA_TEST_SEED").toUInt(&fixedSeed);
        const quint32 seed = fixedSeed ? chosen : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);

        // Plain products with a price and at least 10 in stock; one sale adds at most 9 units (3
        // lines of up to 3).
        QList<Product> goods;
        for (const Product& p : s.products())
            if (!p.hasVariants && p.price > Decimal() && p.stock >= Decimal(10))
                goods.append(p);
        QVERIFY(goods.size() >= 10);
        // The first product with variants; its sizes also need stock of at least 10.
        const Product& sized = *std::find_if(s.products().cbegin(), s.products().cend(),
                                             [](const Product& p) { return p.hasVariants; });
        QList<ProductVariant> sizes;
        for (const ProductVariant& v : awaitTask(s.getVariants(sized)).value_or(QList<ProductVariant>()))
            if (v.stock >= Decimal(10))
                sizes.append(v);
        QVERIFY(!sizes.isEmpty());

        constexpr int kSales = 200;
        // A recorded sale fills exactly one of receipt or queuedId, depending on whether the
        // server confirmed it during checkout.
        struct Intended {
            Lines lines;
            QString receipt;     // the server's number, for a sale confirmed at once
            qint64 queuedId = 0; // the queue row, for a sale queued offline
        };
        QList<Intended> intended;
        std::map<QString, int> faults;
        std::map<QString, qint64> checkoutMs;
        int retries = 0;
        int midwaySyncs = 0;

        for (int n = 0; n < kSales; ++n) {
            // The sale: one to three lines, now and then a size, a discount, a split.
            const int lineCount = 1 + int(random.bounded(3));
            for (int i = 0; i < lineCount; ++i) {
                const qint64 quantity = 1 + random.bounded(3);
                for (qint64 q = 0; q < quantity; ++q) {
                    // Sales 3, 10, 17 and so on start with a size.
                    if (i == 0 && n % 7 == 3)
                        s.addProduct(sized, sizes[random.bounded(int(sizes.size()))]);
                    else
                        s.addProduct(goods[int(random.bounded(int(goods.size())))]);
                }
            }
            // Sales 1, 6, 11 and so on get 5% off the first line; the comparison holds only ids
            // and quantities, so the discount changes nothing expected.
            if (n % 5 == 1)
                QCOMPARE(s.setLineDiscount(s.currentTab().items.first(), u"percentage"_qs, Decimal(5)),
                         std::nullopt);
            Intended sale;
            for (const CartItemPtr& line : s.currentTab().items)
                sale.lines.append({line->variantId.value_or(line->productId), line->quantity});
            std::sort(sale.lines.begin(), sale.lines.end());
            s.showPayment();
            QCOMPARE(s.page(), AppPage::payment);

            const Decimal due = s.total();
            const bool split = n % 4 == 2;
            // For a split, cash is the due rounded to a whole number less one: 12.40 gives 11,
            // leaving 1.40 as due - cash; 0.30 gives -1 and is raised to 0.
            Decimal cash = split ? due.rounded(0) - Decimal(1) : Decimal();
            if (cash.isNegative())
                cash = Decimal();
            const PaymentMethod method =
                split ? PaymentMethod{u"split"_qs, u"Split"_qs} : PaymentMethod{u"cash"_qs, u"Cash"_qs};

            // The fault of this sale.
            const int dice = int(random.bounded(100));
            QString fault = u"none"_qs;
            if (dice < 15) {
                fault = u"refused"_qs;
                control("/faults/accepting", Json{{"accepting", false}});
                // Drops cached connections so the checkout has to open a new connection while the
                // server refuses them.
                m_till->client.clearConnectionCache();
            } else if (dice < 30) {
                fault = u"500"_qs;
                control("/faults/status", Json{{"path", kCheckoutPattern}, {"status", 500}, {"times", 1}});
            } else if (dice < 45) {
                fault = u"booked, then cut once"_qs;
                control("/faults/drop", Json{{"path", kCheckoutPattern}, {"times", 1}});
            } else if (dice < 55) {
                fault = u"booked, then cut always"_qs;
                control("/faults/drop", Json{{"path", kCheckoutPattern}, {"times", 5}});
            }
            ++faults[fault];

            QElapsedTimer took;
            took.start();
            bool recorded = awaitTask(s.checkout(method, due, due - cash, cash), 30000);
            checkoutMs[fault] += took.elapsed();
            // Faults end after the first attempt, so retries and later sales start clean.
            control("/faults/reset");
            // A refusal leaves the sale in its tab; the cashier tries again (a new key).
            while (!recorded && retries < 100) {
                QVERIFY(s.error().has_value());
                QCOMPARE(s.page(), AppPage::payment);
                ++retries;
                recorded = awaitTask(s.checkout(method, due, due - cash, cash), 30000);
            }
            QVERIFY(recorded);
            QCOMPARE(s.page(), AppPage::receipt);
            const QString number = s.lastReceipt()->number();
            // An offline receipt carries its queue row id after the second dash;
            // number.section(u'-', 2) reads it.
            if (s.lastReceipt()->json.value("offline", false))
                sale.queuedId = number.section(u'-', 2).toLongLong();
            else
                sale.receipt = number;
            QVERIFY(!number.isEmpty());
            intended.append(sale);
            s.newSale();

            // Now and then the sync service runs between sales, faults or not.
            if (random.bounded(5) == 0) {
                awaitTask(m_till->sync.syncNow(), 30000);
                ++midwaySyncs;
            }
        }

        control("/faults/reset");
        const int passes = syncUntilEmpty();
        QCOMPARE(m_till->sync.pendingCount(), 0);
        QCOMPARE(m_till->sync.failedCount(), 0);

        // Queue rows to the server's numbers.
        std::map<qint64, QString> delivered;
        // Every queue row must have synced; the map links each row id to the receipt the server
        // gave it.
        for (const QStringList& row :
             rows(m_till->store->path(), "SELECT id, status, server_receipt FROM pending_sales")) {
            QCOMPARE(row[1], u"synced"_qs);
            delivered[row[0].toLongLong()] = row[2];
        }

        const std::map<QString, Lines> booked = bookedSales(m_server->databasePath());
        std::map<QString, int> claimed;
        int queuedCount = 0;
        // Each sale resolves to a server number: directly, or through its queue row.
        for (const Intended& sale : intended) {
            QString number = sale.receipt;
            if (sale.queuedId) {
                ++queuedCount;
                QVERIFY(delivered.count(sale.queuedId));
                number = delivered[sale.queuedId];
            }
            const auto found = booked.find(number);
            QVERIFY2(found != booked.end(), qPrintable(u"sale %1 is missing"_qs.arg(number)));
            QCOMPARE(found->second, sale.lines);
            // claimed catches two sales resolving to one invoice; the size check below catches an
            // invoice no sale claims, such as a duplicate.
            QCOMPARE(++claimed[number], 1);
        }
        QCOMPARE(booked.size(), std::size_t(intended.size()));

        QString faultText;
        // Each key in faults was counted at least once, so count is never zero in the division.
        for (const auto& [kind, count] : faults)
            faultText +=
                u"%1: %2 (%3 ms per checkout); "_qs.arg(kind).arg(count).arg(checkoutMs[kind] / count);
        qInfo("%d sales, all booked exactly once; faults %s%d retried after a refusal, %d queued offline, "
              "%d syncs between sales, %d passes at the end",
              int(intended.size()), qPrintable(faultText), retries, queuedCount, midwaySyncs, passes);
    }
};

// Runs the tests with an application object but no GUI.
QTEST_GUILESS_MAIN(TestExactlyOnce)
#include "test_exactly_once.moc"
