// The sync button and the sync banner over a real sync service, its queue in a database
// file and a scripted server: what each shows in every state of the queue, and which
// delivery each starts.

#include "await_task.h"
#include "memory_preferences.h"
#include "test_http_server.h"

#include "data/async/detached.h"
#include "data/storage/secret_store.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/storage/token_storage.h"
#include "data/sync/connectivity.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "domain/json/json.h"
#include "state/till_services.h"
#include "ui/widgets/sync_banner.h"
#include "ui/widgets/sync_button.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>

using namespace talvora;
using test::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

// Connectivity whose start does nothing, so the service hears about the network only when a test
// calls report with a list of kinds.
class TestConnectivity final : public Connectivity {
public:
    void start() override {}
    void report(const QStringList& kinds) { emit reported(kinds); }
};

// Session 17 is the one fill enqueues every sale under, so every delivery in these tests posts to
// this path.
const QByteArray kCheckout = "/api/sales/pos/sessions/17/checkout/";
// A successful checkout answer; the constructor routes it for every checkout, so each delivered
// sale leaves the queue.
const QByteArray kConfirmed = R"({"success": true, "receipt_number": "R-1", "invoice_id": 9})";

// The banner's detail line expected in every shown state except offline with an empty queue.
const QString kSecondLine =
    QStringLiteral("تبقى الطلبات محفوظة على الجهاز أثناء الانقطاع، وتظهر في لوحة التحكم بعد إتمام المزامنة. "
                   "لا تعتمد على أرقام لوحة التحكم قبل اكتمال المزامنة.");
// The banner's title when the network is gone and nothing is queued.
const QString kOffline =
    QStringLiteral("لا يوجد اتصال بالإنترنت. يمكنك متابعة البيع، وستُحفظ الطلبات على الجهاز.");

// A signed-in till's queue with the two indicators in a window.
struct Queue {
    // Members are destroyed in reverse order, so the window and its indicators go before the till
    // they watch, and the till and its database file go before the server, the connectivity and
    // the temporary folder.
    QTemporaryDir dir;
    test::TestHttpServer server;
    TestConnectivity connectivity;
    std::unique_ptr<TillServices> till;
    test::MemoryPreferences preferences;
    // Built from preferences, which must therefore be declared above it.
    AppThemeController theme{preferences};
    AppLang lang;
    QWidget window;
    // Owned by window through Qt parenting; the raw pointers stay valid for the Queue's lifetime.
    SyncButton* button;
    SyncBanner* banner;
    // A widget placed after the banner, so its y shows whether the hidden banner still takes room.
    QWidget* below;

    // The server must listen before its base URL goes into the settings, and tokens are saved
    // after the till opens so the queue belongs to a signed-in till.
    Queue() {
        server.listen();
        server.route("POST", kCheckout, ScriptedResponse::json(200, kConfirmed));
        TillSettings settings;
        settings.databasePath = dir.filePath(QStringLiteral("offline_pos.db"));
        settings.defaultServerUrl = server.baseUrl();
        settings.secrets = std::make_shared<MemorySecretStore>();
        settings.connectivity = &connectivity;
        till = test::awaitTask(TillServices::open(settings));
        test::awaitTask(till->tokens().saveTokens(QStringLiteral("token-1"), QStringLiteral("refresh-1")));
        auto* layout = new QVBoxLayout(&window);
        // With no margins and no spacing, a hidden banner leaves below directly under the button,
        // which statesOfTheQueue checks to the pixel.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        button = new SyncButton(sync(), lang, &window);
        banner = new SyncBanner(sync(), theme, lang, &window);
        below = new QWidget(&window);
        below->setMinimumHeight(100);
        layout->addWidget(button);
        layout->addWidget(banner);
        layout->addWidget(below, 1);
        // Shown so that isVisible on the banner and the retry button reflects their own state
        // rather than a hidden parent.
        window.resize(900, 400);
        window.show();
    }

    // A pass under way ends before the till goes away.
    ~Queue() {
        // Waits up to 5 s for a pass to end and only warns, so a pass that hangs does not fail the
        // test from a destructor.
        if (!QTest::qWaitFor([this] { return !sync().syncing(); }, 5000))
            qWarning("the sync pass did not end");
    }

    SyncService& sync() { return till->sync(); }
    // Queues `pending` + `failed` sales, then sets the last `failed` of them aside. Answers
    // the ids in queue order.
    QList<qint64> fill(int pending, int failed) {
        // Example: fill(3, 2) enqueues five sales as uuid-0 to uuid-4, product ids 1 to 5, and
        // marks ids[3] and ids[4] failed. The counts are then refreshed, because the indicators
        // read the service's counts, not the store.
        QList<qint64> ids;
        for (int i = 0; i < pending + failed; ++i) {
            const PendingSale sale = test::awaitTask(
                till->store().enqueue(QStringLiteral("uuid-%1").arg(i), 17, QStringLiteral("10"),
                                      Json::array({Json{{"product_id", i + 1}, {"quantity", 1}}})));
            ids.append(sale.id);
        }
        for (int i = pending; i < pending + failed; ++i)
            test::awaitTask(till->store().markFailed(ids.at(i), QStringLiteral("refused")));
        test::awaitTask(sync().refreshCounts());
        return ids;
    }
    // A pass that stays under way: the server holds its first answer back.
    void startSlowPass() {
        // A queued, delayed answer is taken ahead of the route, so the first checkout takes 1500
        // ms and the pass stays under way long enough to inspect.
        server.enqueue("POST", kCheckout, ScriptedResponse::json(200, kConfirmed).delayed(1500ms));
        // runDetached does not wait, and QTRY_VERIFY polls the event loop until the pass has
        // actually begun.
        runDetached(sync().syncNow());
        QTRY_VERIFY(sync().syncing());
    }
    void goOffline() {
        // Any pass that start begins is allowed to end before "none" is reported, so the offline
        // report reaches an idle service.
        test::awaitTask(sync().start());
        QTRY_VERIFY(!sync().syncing());
        connectivity.report({QStringLiteral("none")});
    }
};

// True when the image has a strongly drawn pixel of about this colour.
bool hasInk(const QImage& image, const QColor& color) {
    // Scans every pixel. Example: a pixel (250, 250, 250) at alpha 255 is within 11 of each of
    // white's channels and counts; alpha 200 or less never counts, so anti-aliased edges are
    // ignored.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && qAbs(pixel.red() - color.red()) < 12 &&
                qAbs(pixel.green() - color.green()) < 12 && qAbs(pixel.blue() - color.blue()) < 12)
                return true;
        }
    }
    return false;
}

} // namespace

class TestSyncIndicators : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so a language toggled by one test does not carry over into
    // the next.
    void cleanup() { resetLanguageForTests(); }

    // Each state of the queue, by the first rule that applies to each element.
    void statesOfTheQueue_data() {
        // Rules the rows encode: failed beats pending beats offline for the button's look, and a
        // pass turns the look to syncing. The label counts pending plus failed. The banner keeps
        // failed over syncing.
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<int>("look");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("secondLine");
        QTest::addColumn<bool>("retry");
        using L = SyncButton::Look;
        using K = SyncBanner::Kind;
        // With nothing queued and the network up, the banner has no kind and the title and retry
        // columns are never read.
        QTest::newRow("empty, online")
            << 0 << 0 << false << false << int(L::online) << "مزامنة" << int(K::none) << "" << false << false;
        QTest::newRow("empty, offline") << 0 << 0 << false << true << int(L::offline) << "مزامنة"
                                        << int(K::offline) << kOffline << false << false;
        QTest::newRow("3 pending") << 3 << 0 << false << false << int(L::pending) << "مزامنة (3)"
                                   << int(K::pending) << "3 طلبات بانتظار المزامنة" << true << true;
        // Queued sales outrank being offline: the look and the banner stay pending, with retry
        // offered.
        QTest::newRow("3 pending, offline") << 3 << 0 << false << true << int(L::pending) << "مزامنة (3)"
                                            << int(K::pending) << "3 طلبات بانتظار المزامنة" << true << true;
        // The label counts all five sales (3 + 2), while the banner's title counts only the 2
        // failed ones.
        QTest::newRow("2 failed, 3 pending") << 3 << 2 << false << false << int(L::failed) << "مزامنة (5)"
                                             << int(K::failed) << "2 طلبات فشلت مزامنتها" << true << true;
        QTest::newRow("pass with pending") << 3 << 0 << true << false << int(L::syncing) << "مزامنة (3)"
                                           << int(K::syncing) << "جارٍ مزامنة الطلبات…" << true << false;
        // During a pass with failed sales, the button spins but the banner still shows the
        // failure; retry is hidden because a pass is already under way.
        QTest::newRow("pass with failed") << 3 << 2 << true << false << int(L::syncing) << "مزامنة (5)"
                                          << int(K::failed) << "2 طلبات فشلت مزامنتها" << true << false;
    }
    // Offline is set before filling, so a pass that start may begin finds an empty queue rather
    // than delivering the sales about to be checked.
    void statesOfTheQueue() {
        QFETCH(int, pending);
        QFETCH(int, failed);
        QFETCH(bool, syncing);
        QFETCH(bool, offline);
        QFETCH(int, look);
        QFETCH(QString, label);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(bool, secondLine);
        QFETCH(bool, retry);
        Queue queue;
        if (offline)
            queue.goOffline();
        queue.fill(pending, failed);
        if (syncing)
            queue.startSlowPass();

        SyncButton* button = queue.button;
        QCOMPARE(int(button->look()), look);
        QCOMPARE(button->text(), label);
        QCOMPARE(button->accessibleName(), label);
        // The button accepts no clicks while a pass is under way.
        QCOMPARE(button->isEnabled(), !syncing);
        // The icon is rendered at the spinner's size so its drawn colours can be sampled.
        const QImage icon = button->icon().pixmap(SyncButton::kSpinnerSize).toImage();
        switch (SyncButton::Look(look)) {
        case SyncButton::Look::failed:
            QVERIFY(hasInk(icon, SyncButton::kFailedColor));
            break;
        case SyncButton::Look::pending:
            QVERIFY(hasInk(icon, SyncButton::kPendingColor));
            break;
        case SyncButton::Look::online:
            QVERIFY(hasInk(icon, SyncButton::kOnlineColor));
            break;
        case SyncButton::Look::syncing:
        // Syncing and offline both draw in white, and neither may show the online colour.
        case SyncButton::Look::offline:
            QVERIFY(hasInk(icon, Qt::white));
            QVERIFY(!hasInk(icon, SyncButton::kOnlineColor));
            break;
        }

        SyncBanner* banner = queue.banner;
        QCOMPARE(int(banner->kind()), kind);
        // The banner is visible exactly when it has a kind.
        QCOMPARE(banner->isVisible(), kind != int(SyncBanner::Kind::none));
        if (kind == int(SyncBanner::Kind::none)) {
            // No space at all: what comes after the banner follows the button directly.
            QTRY_COMPARE(queue.below->y(), button->geometry().bottom() + 1);
            return;
        }
        QCOMPARE(banner->title(), title);
        // The offline row expects no detail at all; every other shown row expects the fixed second
        // line.
        QCOMPARE(banner->detail(), secondLine ? kSecondLine : QString());
        QCOMPARE(banner->retryButton()->isVisible(), retry);
        QCOMPARE(banner->retryButton()->text(), QStringLiteral("إعادة المحاولة"));
        const ThemeColors& colors = queue.theme.theme().colors();
        // Only the failed kind uses the error container; pending, syncing and offline share the
        // tertiary container.
        QCOMPARE(banner->targetBackground(),
                 kind == int(SyncBanner::Kind::failed) ? colors.errorContainer : colors.tertiaryContainer);
        // Polls until the fade has ended and a pixel near the corner shows the target colour.
        QTRY_COMPARE(banner->grab().toImage().pixelColor(2, 2), banner->targetBackground());
    }

    // The labels follow the language.
    void englishLabels() {
        Queue queue;
        // One pending and two failed: the label should count 3 and the title 2.
        queue.fill(1, 2);
        // The labels are read right after the toggle with no waiting, so they must update
        // synchronously.
        queue.lang.toggle();
        QCOMPARE(queue.button->text(), QStringLiteral("Sync (3)"));
        QCOMPARE(queue.banner->title(), QStringLiteral("2 orders failed to sync"));
        QCOMPARE(queue.banner->retryButton()->text(), QStringLiteral("Retry"));
    }

    // With failed sales the action turns them back to pending and delivers all of them;
    // without, it delivers the pending ones. Neither waits: the indicators follow the pass.
    void actionsDeliverTheQueue_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("fromBanner");
        // With failed sales, the number of posts must equal pending plus failed, which shows the
        // failed ones were delivered too.
        QTest::newRow("retry with failed") << 3 << 2 << true;
        QTest::newRow("button with failed") << 1 << 2 << false;
        QTest::newRow("retry, pending only") << 3 << 0 << true;
        QTest::newRow("button, pending only") << 2 << 0 << false;
    }
    // A 300 ms delay on the first answer keeps the pass open long enough to see the syncing state
    // after the click.
    void actionsDeliverTheQueue() {
        QFETCH(int, pending);
        QFETCH(int, failed);
        QFETCH(bool, fromBanner);
        Queue queue;
        queue.fill(pending, failed);
        queue.server.enqueue("POST", kCheckout, ScriptedResponse::json(200, kConfirmed).delayed(300ms));
        if (fromBanner)
            QTest::mouseClick(queue.banner->retryButton(), Qt::LeftButton);
        else
            QTest::mouseClick(queue.button, Qt::LeftButton);
        // The click returns at once; the indicators follow the pass under way.
        QVERIFY(queue.server.requestsTo("POST", kCheckout).isEmpty());
        // The pass starts after the click has returned, so its start is polled for.
        QTRY_VERIFY(queue.sync().syncing());
        QVERIFY(!queue.button->isEnabled());
        // Retry hides during the pass, as in the table's syncing rows.
        QVERIFY(!queue.banner->retryButton()->isVisible());
        // Delivered, counted again, and shown.
        QTRY_COMPARE(queue.button->text(), QStringLiteral("مزامنة"));
        // Zero failed afterwards means the failed sales were turned back to pending and delivered.
        QCOMPARE(queue.sync().failedCount(), 0);
        QCOMPARE(queue.sync().pendingCount(), 0);
        QVERIFY(!queue.sync().syncing());
        // One post per sale. Example: the first row posts 3 + 2 = 5 times.
        QCOMPARE(queue.server.requestsTo("POST", kCheckout).size(), pending + failed);
        // Empty and online, the banner has no kind and hides.
        QVERIFY(!queue.banner->isVisible());
    }

    // The background moves to the new colour over 200 ms rather than jumping.
    void bannerColourIsAnimated() {
        Queue queue;
        // A single pending sale puts the banner in the pending kind with the tertiary background.
        const QList<qint64> ids = queue.fill(1, 0);
        const ThemeColors& colors = queue.theme.theme().colors();
        QCOMPARE(queue.banner->background(), colors.tertiaryContainer);
        test::awaitTask(queue.till->store().markFailed(ids.first(), QStringLiteral("x")));
        test::awaitTask(queue.sync().refreshCounts());
        QCOMPARE(queue.banner->kind(), SyncBanner::Kind::failed);
        QCOMPARE(queue.banner->targetBackground(), colors.errorContainer);
        // Right after the kind changes, only the target has moved; the painted background has not
        // yet reached it.
        QVERIFY(queue.banner->background() != colors.errorContainer);
        // From the old colour to the new over 200 ms (read from the animation itself: a
        // sample in the middle would depend on the machine's speed).
        auto* fade = queue.banner->findChild<QVariantAnimation*>();
        // The fade is found as the banner's first child animation.
        QVERIFY(fade);
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        // kColorMs is the 200 ms this test's comment describes.
        QCOMPARE(fade->duration(), SyncBanner::kColorMs);
        QCOMPARE(fade->startValue().value<QColor>(), colors.tertiaryContainer);
        QCOMPARE(fade->endValue().value<QColor>(), colors.errorContainer);
        // Once the fade runs out, the background settles on the error colour.
        QTRY_COMPARE(queue.banner->background(), colors.errorContainer);
    }
};

// QTEST_MAIN creates the application and runs each private slot, calling cleanup after each one.
QTEST_MAIN(TestSyncIndicators)
#include "test_sync_indicators.moc"
