// What start-up makes of a stored sign-in: restore, then the sync service's start.

#include "test_http_server.h"
#include "till_fixture.h"

#include <QTest>

using namespace talvora;
using namespace talvora::test;

namespace {

const QByteArray kConfig = R"({"tenant_name": "Dukkan", "currency_symbol": "SAR", "decimal_places": 2})";
const QByteArray kSessions = R"([{"id": 11, "warehouse": {"id": 3, "name": "Main"}, "status": "open",)"
                             R"( "opening_balance": "100.00"},)"
                             R"( {"id": 12, "warehouse": 4, "status": "closed", "opening_balance": "0"}])";

// A token whose payload names the cashier; the signature is not checked on this side.
QString tokenFor(const QByteArray& payload) {
    // The token has three dot-separated parts as in a JWT; only the middle one varies, encoded as
    // base64url without padding.
    return u"eyJhbGciOiJIUzI1NiJ9."_qs +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           u".c2ln"_qs;
}

// The payload holds a subject and an email; with no stored name, start-up takes the email as the
// user name.
const QString kToken = tokenFor(R"({"sub": "7", "email": "cashier@shop.example"})");

// Controls whether serverDown() is called before start-up.
enum class Server { up, down };

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<FolderTill> m_app;

    // Reads what TokenStorage left in the secret store, to check whether the sign-in was kept or
    // wiped.
    std::optional<QString> secret(const QString& key) { return awaitTask(m_app->secrets->read(key)); }

    void storeSignIn(const QString& displayName) {
        awaitTask(m_app->tokens.saveTokens(kToken, u"refresh-1"_qs));
        // An empty name stores nothing, so start-up has to fall back to the token.
        if (!displayName.isEmpty())
            awaitTask(m_app->tokens.saveUserDisplayName(displayName));
    }

    // Connections refused from now on.
    void serverDown() {
        // Cached connections are dropped before the stop, so no connection opened earlier is
        // reused.
        m_app->client.clearConnectionCache();
        m_server->stop();
    }

    // Restore, then the sync service starts and runs its first pass, as at start-up.
    void startUp() {
        awaitTask(m_app->state.restore());
        awaitTask(m_app->sync.start());
        // QTRY_VERIFY keeps the event loop running until the first pass ends, up to QTest's
        // default timeout.
        QTRY_VERIFY(!m_app->sync.syncing());
    }

private slots:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        m_app = std::make_unique<FolderTill>(m_server->baseUrl());
    }
    void cleanup() {
        m_app.reset();
        m_server.reset();
    }

    void outcomes_data() {
        QTest::addColumn<bool>("tokenStored");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<Server>("server");
        QTest::addColumn<int>("configStatus");
        QTest::addColumn<int>("sessionsStatus");
        QTest::addColumn<AppPage>("page");
        QTest::addColumn<bool>("signInKept");
        QTest::addColumn<QString>("userName"); // empty: none
        QTest::addColumn<int>("sessionCount");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<int>("requests");

        // With no token, start-up goes to login without sending a single request.
        QTest::newRow("no token") << false << u""_qs << Server::up << 200 << 200 << AppPage::login << false
                                  << u""_qs << 0 << u""_qs << 0;
        // The stored name is shown trimmed ("  Layla  " becomes "Layla") but is kept in storage
        // untouched; the config and sessions requests make 2.
        QTest::newRow("stored name") << true << u"  Layla  "_qs << Server::up << 200 << 200
                                     << AppPage::sessions << true << u"Layla"_qs << 2 << u""_qs << 2;
        QTest::newRow("name from the token")
            << true << u""_qs << Server::up << 200 << 200 << AppPage::sessions << true
            << u"cashier@shop.example"_qs << 2 << u""_qs << 2;
        // With the server down, start-up goes back to login, but the sign-in and name are kept,
        // and the stopped server logs no request.
        QTest::newRow("server down, nothing cached")
            << true << u"Layla"_qs << Server::down << 0 << 0 << AppPage::login << true << u"Layla"_qs << 0
            << u""_qs << 0;
        // A 401 on config wipes the sign-in and stops before the sessions request, hence 1
        // request.
        QTest::newRow("token rejected") << true << u"Layla"_qs << Server::up << 401 << 200 << AppPage::login
                                        << false << u""_qs << 0 << u""_qs << 1;
        // A 500 on config ends the same way as a 401.
        QTest::newRow("server error") << true << u"Layla"_qs << Server::up << 500 << 200 << AppPage::login
                                      << false << u""_qs << 0 << u""_qs << 1;
        // A failing session list keeps the sessions page and config, lists no sessions, and shows
        // the response's detail text as the error.
        QTest::newRow("session list fails")
            << true << u"Layla"_qs << Server::up << 200 << 500 << AppPage::sessions << true << u"Layla"_qs
            << 0 << u"قاعدة البيانات متوقفة"_qs << 2;
    }
    void outcomes() {
        QFETCH(bool, tokenStored);
        QFETCH(QString, storedName);
        QFETCH(Server, server);
        QFETCH(int, configStatus);
        QFETCH(int, sessionsStatus);
        QFETCH(AppPage, page);
        QFETCH(bool, signInKept);
        QFETCH(QString, userName);
        QFETCH(int, sessionCount);
        QFETCH(QString, error);
        QFETCH(int, requests);
        if (tokenStored)
            storeSignIn(storedName);
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(configStatus, kConfig));
        m_server->route(
            "GET", "/api/sales/pos/sessions/",
            sessionsStatus == 200
                ? ScriptedResponse::json(200, kSessions)
                : ScriptedResponse::json(sessionsStatus, R"({"detail": "قاعدة البيانات متوقفة"})"));
        if (server == Server::down)
            serverDown();

        startUp();

        QCOMPARE(m_app->state.page(), page);
        QCOMPARE(m_app->state.userName(), userName.isEmpty() ? std::nullopt : std::optional(userName));
        QCOMPARE(m_app->state.sessions().size(), sessionCount);
        QCOMPARE(m_app->state.error(), error.isEmpty() ? std::nullopt : std::optional(error));
        // In every row, config is present exactly when start-up reaches the sessions page.
        QCOMPARE(m_app->state.config().has_value(), page == AppPage::sessions);
        if (m_app->state.config())
            QCOMPARE(m_app->state.config()->tenantName, u"Dukkan"_qs);
        // The counts include the sync service's first pass, which adds no requests in these rows.
        QCOMPARE(m_server->requests().size(), requests);
        if (signInKept) {
            QCOMPARE(secret(TokenStorage::kAccessKey), kToken);
            QCOMPARE(secret(TokenStorage::kRefreshKey), u"refresh-1"_qs);
            // A name read from the token is stored; a stored one is left as it was.
            QCOMPARE(secret(TokenStorage::kDisplayNameKey),
                     storedName.isEmpty() ? std::optional(userName) : std::optional(storedName));
        } else {
            QCOMPARE(secret(TokenStorage::kAccessKey), std::nullopt);
            QCOMPARE(secret(TokenStorage::kRefreshKey), std::nullopt);
            QCOMPARE(secret(TokenStorage::kDisplayNameKey), std::nullopt);
        }
        // No row leaves the state busy once start-up is done.
        QVERIFY(!m_app->state.busy());
    }

    void serverDownWithCachedAnswersShowsTheSessions() {
        storeSignIn(u"Layla"_qs);
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, kConfig));
        m_server->route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kSessions));
        // An earlier run cached the answers.
        awaitTask(m_app->state.restore());
        QCOMPARE(m_app->state.page(), AppPage::sessions);
        serverDown();

        // A second AppState on the same repository, store, sync service and tokens stands for a
        // restart after the server has gone down.
        AppState restarted(m_app->repository, *m_app->store, m_app->sync, m_app->tokens);
        awaitTask(restarted.restore());

        // All of this comes from what the first restore cached: the page, the config, both
        // sessions in server order, the name, and no error.
        QCOMPARE(restarted.page(), AppPage::sessions);
        QCOMPARE(restarted.config()->tenantName, u"Dukkan"_qs);
        QCOMPARE(restarted.sessions().size(), 2);
        QCOMPARE(restarted.sessions()[0].id, 11);
        QCOMPARE(restarted.error(), std::nullopt);
        QCOMPARE(restarted.userName(), u"Layla"_qs);
        QCOMPARE(secret(TokenStorage::kAccessKey), kToken);
    }
};

QTEST_MAIN(TestStartUp)
#include "test_start_up.moc"
