/*
 * Drives AppState's recent-receipts loading against a scripted HTTP server and checks which
 * invoice pages it requests and what list it builds. Each test starts signed in with session 9
 * selected on a fresh database, and the request log is cleared so asked() sees only the test's own
 * requests. answer() scripts per-session invoice replies, and asked() reads back the (session,
 * page size) pairs that were requested. The data rows show the loader filling 20 receipts from the
 * current session, then the other sessions from highest id down, visiting at most five sessions.
 * Queued sales come before server receipts, and switching pages clears any message.
 */
#include "app_state_access.h"
#include "till_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using SessionPairs = QList<std::pair<qint64, int>>;
// The alias is needed because the comma inside the template argument would split the macro's
// argument; the metatype lets QTest data columns hold this list.
Q_DECLARE_METATYPE(SessionPairs)

using namespace talvora;
using namespace talvora::test;

namespace {

// Session 9 in use among 4, 9, 7, 12, 2, 5, 1.
const QByteArray kSessions =
    R"([{"id": 4, "status": "open"}, {"id": 9, "status": "open"}, {"id": 7, "status": "open"},
    {"id": 12, "status": "open"}, {"id": 2, "status": "open"}, {"id": 5, "status": "open"},
    {"id": 1, "status": "open"}, {"id": 7, "status": "open"}])";

QByteArray invoicesPath(qint64 session) {
    return "/api/sales/pos/sessions/" + QByteArray::number(session) + "/invoices/";
}

// -1: 404; -2: 500; else that many receipts "S<session>-<n>".
ScriptedResponse invoices(qint64 session, int answer) {
    if (answer == -1)
        return ScriptedResponse::json(404, R"({"detail": "Not found."})");
    if (answer == -2)
        return ScriptedResponse::json(500, "{}");
    Json results = Json::array();
    // The reply always holds `answer` receipts whatever page_size was requested, which is how the
    // "more than asked" row ends up with 23.
    for (int i = 1; i <= answer; ++i)
        results.push_back(Json{{"receipt_number", "S" + std::to_string(session) + "-" + std::to_string(i)}});
    Json page = Json::object();
    page["count"] = answer;
    page["results"] = std::move(results);
    return ScriptedResponse::json(200, dumpJson(page));
}

QStringList numbers(const QList<Receipt>& receipts) {
    QStringList list;
    for (const Receipt& r : receipts)
        list.append(r.number());
    return list;
}

} // namespace

class TestReceiptsState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    EnglishMessages m_english;
    std::unique_ptr<TillServer> m_server;
    std::unique_ptr<Till> m_till;

    TestHttpServer& http() { return m_server->http; }

    // (session, page size) of every invoices request, in order.
    QList<std::pair<qint64, int>> asked() {
        QList<std::pair<qint64, int>> list;
        for (const RecordedRequest& request : http().requests()) {
            // Only invoice requests are counted; any other request is skipped.
            if (!request.path.endsWith(u"/invoices/"_qs))
                continue;
            // Splitting "/api/sales/pos/sessions/9/invoices/" on '/' gives an empty section 0 from
            // the leading slash, so section 5 is "9".
            list.append(
                {request.path.section(u'/', 5, 5).toLongLong(), request.queryValue(u"page_size"_qs).toInt()});
        }
        return list;
    }

    void answer(const QList<std::pair<qint64, int>>& answers) {
        for (const auto& [session, count] : answers)
            http().route("GET", invoicesPath(session), invoices(session, count));
    }

    PendingSale queue(const char* uuid, const char* total) {
        return awaitTask(m_till->store->enqueue(QString::fromLatin1(uuid), 9, QString::fromLatin1(total),
                                                Json::array({Json{{"product", 1}}})));
    }

private slots:
    void init() {
        m_server = std::make_unique<TillServer>(QByteArray("{}"), kSessions);
        m_server->catalog(9, "[]");
        // The database file name joins the test function and the data tag, so every data row gets
        // its own file in the shared temporary folder.
        m_till =
            std::make_unique<Till>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                                  QString::fromLatin1(QTest::currentDataTag()) + u".db"_qs),
                                   m_server->baseUrl());
        m_till->signIn();
        QVERIFY(awaitTask(m_till->state.selectSession(openSession(9))));
        // The log is cleared after sign-in and session selection, so asked() only sees what the
        // test body causes.
        http().clearRequests();
    }
    void cleanup() {
        // settle() runs first, then the till is destroyed before the server it was talking to.
        m_till->settle();
        m_till.reset();
        m_server.reset();
    }

    void serverReceipts_data() {
        using Pairs = SessionPairs;
        QTest::addColumn<Pairs>("answers");
        QTest::addColumn<Pairs>("expectedAsks");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        // Session 9 gives 15, so session 12 is asked for 20 - 15 = 5; that fills the 20 and
        // nothing more is requested.
        QTest::newRow("15 then 5") << Pairs{{9, 15}, {12, 5}, {7, 5}} << Pairs{{9, 20}, {12, 5}} << 20
                                   << "S9-1";
        // A 404 is skipped without a message, and the next session is asked for the full 20.
        QTest::newRow("current 404, next 20")
            << Pairs{{9, -1}, {12, 20}, {7, 1}} << Pairs{{9, 20}, {12, 20}} << 20 << "S12-1";
        // Session 12 returns 8 though only 5 were asked for; all 8 are kept, giving 15 + 8 = 23.
        QTest::newRow("more than asked")
            << Pairs{{9, 15}, {12, 8}, {7, 1}} << Pairs{{9, 20}, {12, 5}} << 23 << "S9-1";
        // One receipt each lowers the page size by one per session (20, 19, ... 16), and sessions
        // 2 and 1 are never asked; the duplicate 7 in kSessions is asked only once.
        QTest::newRow("five sessions at most")
            << Pairs{{9, 1}, {12, 1}, {7, 1}, {5, 1}, {4, 1}, {2, 1}, {1, 1}}
            << Pairs{{9, 20}, {12, 19}, {7, 18}, {5, 17}, {4, 16}} << 5 << "S9-1";
        QTest::newRow("404 everywhere") << Pairs{{9, -1}, {12, -1}, {7, -1}, {5, -1}, {4, -1}}
                                        << Pairs{{9, 20}, {12, 20}, {7, 20}, {5, 20}, {4, 20}} << 0 << "";
        // The 500 on session 12 stops the walk, and the 3 receipts already read from session 9 are
        // dropped too.
        QTest::newRow("a failure ends it")
            << Pairs{{9, 3}, {12, -2}, {7, 1}} << Pairs{{9, 20}, {12, 17}} << 0 << "";
    }
    void serverReceipts() {
        using Pairs = SessionPairs;
        QFETCH(Pairs, answers);
        QFETCH(int, count);
        QFETCH(QString, first);
        answer(answers);
        AppState& state = m_till->state;
        awaitTask(state.loadRecentReceipts());
        QTEST(asked(), "expectedAsks");
        QCOMPARE(state.recentReceipts().size(), count);
        if (count > 0)
            QCOMPARE(state.recentReceipts().first().number(), first);
        // A failure with no queued sale to show leaves its message.
        QCOMPARE(state.error().has_value(), answers.contains({12, -2}));
        QVERIFY(!state.receiptsLoading());
    }

    void queuedSalesComeFirst() {
        const PendingSale one = queue("00000000-0000-4000-8000-000000000001", "12.50");
        queue("00000000-0000-4000-8000-000000000002", "3");
        const PendingSale three = queue("00000000-0000-4000-8000-000000000003", "4.75");
        const PendingSale four = queue("00000000-0000-4000-8000-000000000004", "1");
        // Three is failed and four is synced; only the synced one is missing from the list below,
        // so a failed sale still shows as queued.
        awaitTask(m_till->store->markFailed(three.id, u"refused"_qs));
        awaitTask(m_till->store->markSynced(four.id, u"R-4"_qs));
        answer({{9, 2}, {12, 0}, {7, 0}, {5, 0}, {4, 0}});
        AppState& state = m_till->state;

        awaitTask(state.loadRecentReceipts());
        const QString day = one.createdAt.date().toString(u"yyyyMMdd"_qs);
        // Queued sales come newest first, numbered OFF-<day>-<n> with n following the order they
        // were queued, ahead of the server's receipts in the order served.
        QCOMPARE(numbers(state.recentReceipts()),
                 (QStringList{u"OFF-%1-3"_qs.arg(day), u"OFF-%1-2"_qs.arg(day), u"OFF-%1-1"_qs.arg(day),
                              u"S9-1"_qs, u"S9-2"_qs}));
        const Receipt& oldest = state.recentReceipts()[2];
        Json expected = Json::object();
        expected["receipt_number"] = u"OFF-%1-1"_qs.arg(day);
        expected["offline"] = true;
        // The offline receipt's JSON carries the total as the exact string it was queued with, and
        // the creation time formatted without a zone.
        expected["date_time"] = one.createdAt.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
        expected["total_amount"] = "12.50";
        QCOMPARE(dumpJson(oldest.json), dumpJson(expected));

        // Server down: the device's own sales, and no message.
        m_till->client.clearConnectionCache();
        http().stop();
        awaitTask(state.loadRecentReceipts());
        // Three, not four: the synced sale stays out of the list even with no server.
        QCOMPARE(state.recentReceipts().size(), 3);
        QCOMPARE(state.error(), std::nullopt);

        // Nothing queued any more: an empty list and the connection message. (Only a pending
        // sale can be marked synced.)
        awaitTask(m_till->store->retryFailed());
        // This relies on the second queued sale having the id right after the first.
        for (qint64 id : {one.id, one.id + 1, three.id})
            awaitTask(m_till->store->markSynced(id, u"R"_qs));
        awaitTask(state.loadRecentReceipts());
        QVERIFY(state.recentReceipts().isEmpty());
        QCOMPARE(state.error(), std::optional(u"Could not connect to the server."_qs));
    }

    void unauthorizedSignsOut() {
        answer({{9, 1}, {12, 1}});
        // Registered after answer(), this 401 is the reply the test expects session 12 to get.
        http().route("GET", invoicesPath(12), ScriptedResponse::json(401, "{}"));
        AppState& state = m_till->state;
        awaitTask(state.showReceipts());
        // The return to the login page is polled for up to 3 seconds rather than checked as soon
        // as showReceipts() returns.
        QVERIFY(QTest::qWaitFor([&] { return state.page() == AppPage::login; }, 3000));
    }

    void pages() {
        answer({{9, 1}, {12, 0}, {7, 0}, {5, 0}, {4, 0}});
        AppState& state = m_till->state;
        // This stands in for a message left by another page, which showReceipts() is expected to
        // clear.
        AppStateAccess::setError(state, u"left by the sales page"_qs);
        QList<std::pair<AppPage, bool>> seen;
        connect(&state, &AppState::changed, this, [&] {
            seen.append({state.page(), state.receiptsLoading()});
        });
        awaitTask(state.showReceipts());
        // The first change already shows the receipts page with loading on; the last shows loading
        // off.
        QCOMPARE(seen.first(), std::pair(AppPage::receipts, true));
        QCOMPARE(seen.last(), std::pair(AppPage::receipts, false));
        QCOMPARE(state.error(), std::nullopt);
        QCOMPARE(state.recentReceipts().size(), 1);

        AppStateAccess::setError(state, u"x"_qs);
        state.closeReceipts();
        QCOMPARE(state.page(), AppPage::pos);
        QCOMPARE(state.error(), std::nullopt);
        QCOMPARE(state.recentReceipts().size(), 1); // kept when the page is left

        AppStateAccess::setError(state, u"left by the sales page"_qs);
        state.showReturns();
        QCOMPARE(state.page(), AppPage::returns);
        QCOMPARE(state.error(), std::nullopt);
        AppStateAccess::setError(state, u"x"_qs);
        state.closeReturns();
        QCOMPARE(state.page(), AppPage::pos);
        QCOMPARE(state.error(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestReceiptsState)
#include "test_receipts_state.moc"
