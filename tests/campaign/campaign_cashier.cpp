// The kill campaign's cashier: a whole till over one database that outlives every life of
// this program. Each start signs in (the secure store is in memory), resumes the open
// session with its stored open sales, and sells until it is killed: two products, cash,
// a retry of the unchanged sale when the till refuses, "New sale" once it is recorded.
// Before each sale it switches one fault of the demo server on at random.
//
//   campaign_cashier --folder DIR --server URL --control PORT --seed S --life K [--drain]
//
// --drain makes no sale: it waits until the sync service has delivered the whole queue,
// then ends with 0. Standard output says "ready" once selling (or draining) begins.

#include "campaign_faults.h"
#include "campaign_files.h"
#include "till_fixture.h"

#include "data/async/detached.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace talvora;
using namespace talvora::campaign;
using namespace std::chrono_literals;

namespace {

// Exit codes when the cashier ends by itself (a killed one has none).
enum Exit : int {
    kDrained = 0,
    kNoSignIn = 3,
    kSignedOut = 4,
    kNeverRecorded = 5,
    kQueueNotEmpty = 6,
    kWrongCart = 7,
    kNoProducts = 8,
    kNoFiles = 9,
};

// Named, not literals: g++ 12 cannot pass a string literal inside a co_await expression.
const char* const kAccepting = "/faults/accepting";

// The till's transfer time-out (the fixture's), and a delay of the server beyond it.
constexpr int kTransferTimeoutMs = 5000;
constexpr int kDelayPastTimeOutMs = kTransferTimeoutMs + 1500;
constexpr int kDelayPercent = 10;

class Cashier {
public:
    explicit Cashier(Options options)
        : m_options(std::move(options))
        , m_random(m_options.seed ^ (0x9E3779B9u * quint32(m_options.life)))
        , m_till(path(kTillDatabase), m_options.server, std::make_shared<MemorySecretStore>(),
                 {std::chrono::milliseconds(3000), std::chrono::milliseconds(kTransferTimeoutMs)}) {}

    QCoro::Task<int> run() {
        event(QStringLiteral("phase start-up"));
        if (!(co_await signIn()))
            co_return kNoSignIn;
        if (!chooseProducts())
            co_return kNoProducts;
        co_await m_till.sync.start();
        // The sync service runs by itself far more often than every 30 seconds here.
        QObject::connect(&m_syncTimer, &QTimer::timeout, [this] { runDetached(m_till.sync.syncNow()); });
        m_syncTimer.start(int(400 + m_random.bounded(600)));

        const std::optional<qint64> resumed = inspectRestoredSales();
        std::puts("ready");
        std::fflush(stdout);
        if (m_options.drain)
            co_return co_await drain();
        co_return co_await sell(resumed);
    }

private:
    QString path(const QString& name) const { return QDir(m_options.folder).filePath(name); }
    AppState& state() { return m_till.state; }

    void event(const QString& text) {
        appendLine(path(kEvents), QString::number(m_options.life) + u' ' + text, false);
    }

    [[noreturn]] void failFiles() {
        std::fprintf(stderr, "campaign_cashier: cannot write in %s\n", qPrintable(m_options.folder));
        std::_Exit(kNoFiles);
    }

    QCoro::Task<bool> signIn() {
        const QString user = u"cashier"_qs;
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (co_await state().login(user, user, m_options.server)) {
                if (co_await openOrResumeSession())
                    co_return true;
            }
            co_await QCoro::sleepFor(250ms);
        }
        std::fprintf(stderr, "campaign_cashier: no session: %s\n",
                     qPrintable(state().error().value_or(QString())));
        co_return false;
    }

    // Every life after the first resumes the one open session, which restores its open sales.
    QCoro::Task<bool> openOrResumeSession() {
        for (const PosSession& session : state().sessions())
            if (session.isOpen())
                co_return co_await state().selectSession(session) && !state().products().isEmpty();
        const QString openingBalance = u"100"_qs;
        co_return co_await state().openSession(1, openingBalance) && !state().products().isEmpty();
    }

    // Two products whose stock the till does not limit (none in stock: sold out, or below
    // zero after the campaign's sales), so any quantity can be sold.
    bool chooseProducts() {
        const QList<QStringList> stored = readWords(path(kProducts));
        if (stored.isEmpty()) {
            QList<qint64> chosen;
            for (const Product& p : state().products())
                if (!p.hasVariants && p.price > Decimal() && p.stock <= Decimal() && chosen.size() < 2)
                    chosen.append(p.id);
            if (chosen.size() < 2)
                return false;
            QSaveFile file(path(kProducts));
            if (!file.open(QIODevice::WriteOnly))
                failFiles();
            file.write(QByteArray::number(chosen[0]) + ' ' + QByteArray::number(chosen[1]) + '\n');
            if (!file.commit())
                failFiles();
            m_productA = chosen[0];
            m_productB = chosen[1];
        } else if (stored[0].size() == 2) {
            m_productA = stored[0][0].toLongLong();
            m_productB = stored[0][1].toLongLong();
        }
        for (const Product& p : state().products()) {
            if (p.id == m_productA)
                m_a = p;
            if (p.id == m_productB)
                m_b = p;
        }
        return m_a && m_b;
    }

    // The fingerprint of a restored sale, or none when it holds anything else.
    std::optional<Fingerprint> tabFingerprint(const SaleTab& tab) const {
        Fingerprint fp;
        for (const CartItemPtr& line : tab.items) {
            if (line->variantId)
                return std::nullopt;
            if (line->productId == m_productA)
                fp.a += line->quantity;
            else if (line->productId == m_productB)
                fp.b += line->quantity;
            else
                return std::nullopt;
        }
        return fp;
    }

    // What the restored open sales hold. A sale already recorded is back (reported, and the
    // cashier closes it); the unfinished sale of the last life is paid again, unchanged.
    std::optional<qint64> inspectRestoredSales() {
        std::map<Fingerprint, qint64> intended;
        qint64 lastIntent = -1;
        for (const QStringList& words : readWords(path(kIntent)))
            if (const auto sale = saleOf(words)) {
                intended[sale->second] = sale->first;
                lastIntent = std::max(lastIntent, sale->first);
                m_nextSale = std::max(m_nextSale, sale->first + 1);
            }
        for (const QStringList& words : readWords(path(kJournal)))
            if (const auto sale = saleOf(words))
                m_recorded.insert(sale->first, sale->second);

        std::optional<qint64> resumed;
        for (int i = int(state().tabs().size()) - 1; i >= 0; --i) {
            const SaleTab& tab = state().tabs().at(i);
            if (tab.items.isEmpty())
                continue;
            const std::optional<Fingerprint> fp = tabFingerprint(tab);
            const auto found = fp ? intended.find(*fp) : intended.end();
            QString kind;
            if (found == intended.end()) {
                kind = u"stray"_qs;
            } else if (m_recorded.contains(found->second)) {
                kind = u"resurrected"_qs;
            } else if (found->second == lastIntent && !resumed) {
                resumed = found->second;
                event(u"resumed %1"_qs.arg(found->second));
                continue;
            } else {
                kind = u"stray"_qs;
            }
            const qint64 n = found == intended.end() ? -1 : found->second;
            event(u"%1 %2 %3 tab %4"_qs.arg(kind).arg(n).arg(fp ? fp->text() : u"?"_qs).arg(tab.id()));
            if (!m_options.drain) {
                state().switchTab(i);
                state().closeTab(i);
            }
        }
        if (!resumed && lastIntent >= 0 && !m_recorded.contains(lastIntent))
            event(u"abandoned %1"_qs.arg(lastIntent));
        if (resumed && !m_options.drain) {
            for (int i = 0; i < int(state().tabs().size()); ++i)
                if (tabFingerprint(state().tabs().at(i)) == fingerprintOf(*resumed))
                    state().switchTab(i);
        }
        return resumed;
    }

    QCoro::Task<int> sell(std::optional<qint64> resumed) {
        for (;;) {
            qint64 n = 0;
            if (resumed) {
                n = *resumed;
                resumed.reset();
            } else {
                n = m_nextSale++;
                const Fingerprint fp = fingerprintOf(n);
                event(u"phase ringing-up %1"_qs.arg(n));
                if (!appendLine(path(kIntent), intentLine(n), true))
                    failFiles();
                // All at once, without returning to the event loop: no stored open sales can
                // hold half of it.
                for (qint64 i = 0; i < fp.a; ++i)
                    state().addProduct(*m_a);
                for (qint64 i = 0; i < fp.b; ++i)
                    state().addProduct(*m_b);
                if (tabFingerprint(state().currentTab()) != fp) {
                    std::fprintf(stderr, "campaign_cashier: sale %lld does not hold %s\n", n,
                                 qPrintable(fp.text()));
                    co_return kWrongCart;
                }
                // Counting the cash: long enough, now and then, for the sale to be stored.
                co_await think(800);
            }

            event(u"phase paying %1"_qs.arg(n));
            const int result = co_await pay(n);
            if (result != kDrained)
                co_return result;
            // The receipt page: printed and handed over, then "New sale". A kill may land
            // before that, or before the emptied sale is stored.
            event(u"phase receipt %1"_qs.arg(n));
            co_await think(1000);
            state().newSale();
            event(u"phase between"_qs);
            co_await think(500);
        }
    }

    QCoro::Task<int> pay(qint64 n) {
        const PaymentMethod cash{u"cash"_qs, u"Cash"_qs};
        co_await switchFault(pickFault(m_random, kDelayPercent), n);
        for (int attempt = 0;; ++attempt) {
            state().showPayment();
            const Decimal due = state().total();
            if (co_await state().checkout(cash, due, Decimal(), Decimal()))
                break;
            if (!state().session()) {
                std::fprintf(stderr, "campaign_cashier: signed out while paying sale %lld\n", n);
                co_return kSignedOut;
            }
            if (attempt >= 300) {
                std::fprintf(stderr, "campaign_cashier: sale %lld was never recorded: %s\n", n,
                             qPrintable(state().error().value_or(QString())));
                co_return kNeverRecorded;
            }
            event(u"retry %1 %2"_qs.arg(n).arg(state().error().value_or(QString()).left(60)));
            // The cashier reads the message and presses pay again.
            co_await QCoro::sleepFor(std::chrono::milliseconds(50 + m_random.bounded(200)));
        }
        const Receipt& receipt = *state().lastReceipt();
        const bool offline = receipt.json.value("offline", false);
        if (!appendLine(path(kJournal), journalLine(n, offline, receipt.number()), true))
            failFiles();
        co_return kDrained;
    }

    QCoro::Task<> think(int maxMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_random.bounded(maxMs)));
    }

    // The switch applies to the next checkout request, the till's or the sync service's.
    QCoro::Task<> switchFault(Fault fault, qint64 n) {
        event(u"fault %1 %2"_qs.arg(QLatin1String(faultName(fault))).arg(n));
        if (fault == Fault::Refused) {
            const Json refuse{{"accepting", false}};
            co_await control(kAccepting, refuse);
            m_till.client.clearConnectionCache();
            runDetached(acceptAgainAfter(std::chrono::milliseconds(200 + m_random.bounded(1300))));
            co_return;
        }
        const std::optional<FaultSwitch> rule = faultSwitch(fault, kDelayPastTimeOutMs);
        if (rule)
            co_await control(rule->path, rule->body);
    }

    QCoro::Task<> acceptAgainAfter(std::chrono::milliseconds wait) {
        co_await QCoro::sleepFor(wait);
        const Json accept{{"accepting", true}};
        co_await control(kAccepting, accept);
    }

    QCoro::Task<bool> control(const char* controlPath, Json body) {
        QNetworkRequest request(QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_options.control).arg(QLatin1String(controlPath))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(m_controlNetwork.post(request, dumpJson(body)));
        co_await reply.get();
        const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (!ok)
            std::fprintf(stderr, "campaign_cashier: control %s failed\n", controlPath);
        co_return ok;
    }

    // The whole queue delivered: nothing pending, nothing failed.
    QCoro::Task<int> drain() {
        for (int round = 0; round < 600; ++round) {
            co_await m_till.sync.syncNow();
            co_await m_till.sync.refreshCounts();
            if (m_till.sync.pendingCount() + m_till.sync.failedCount() == 0) {
                // Let a write of the open sales that is still due reach the disk.
                while (state().persistPending())
                    co_await QCoro::sleepFor(50ms);
                co_await QCoro::sleepFor(200ms);
                std::printf("drained\n");
                co_return kDrained;
            }
            co_await QCoro::sleepFor(200ms);
        }
        std::fprintf(stderr, "campaign_cashier: %d pending and %d failed sales left\n",
                     m_till.sync.pendingCount(), m_till.sync.failedCount());
        co_return kQueueNotEmpty;
    }

    Options m_options;
    QRandomGenerator m_random;
    test::Till m_till;
    QNetworkAccessManager m_controlNetwork;
    QTimer m_syncTimer;
    qint64 m_productA = 0;
    qint64 m_productB = 0;
    std::optional<Product> m_a;
    std::optional<Product> m_b;
    qint64 m_nextSale = 0;
    QHash<qint64, Fingerprint> m_recorded;
};

QCoro::Task<> runCashier(Cashier& cashier) {
    const int code = co_await cashier.run();
    std::fflush(stdout);
    // Everything that must survive is on disk already; no teardown is owed.
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> parsed = parseOptions(app, "campaign_cashier");
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    QDir().mkpath(QDir(options.folder).filePath(u"till"_qs));
    Cashier cashier(options);
    runDetached(runCashier(cashier), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "campaign_cashier: %s\n", e.what());
        }
        std::_Exit(1);
    });
    return QCoreApplication::exec();
}
