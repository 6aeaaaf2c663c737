// Sign-in, sign-out and the POS session lifecycle of the application state.

#include "raw_db.h"
#include "test_http_server.h"
#include "till_fixture.h"

#include "data/api/api_exception.h"
#include "data/storage/token_claims.h"

#include <QSignalSpy>
#include <QTest>

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// Configuration the server answers once signed in; tests read tenantName from it to confirm it was
// loaded.
const QByteArray kConfig = R"({"tenant_name": "Dukkan", "currency_symbol": "SAR", "decimal_places": 2})";
// One open session, id 11, whose warehouse is a nested object; kTwoSessions gives the warehouse as
// a bare id, and the tests need both shapes to parse.
const QByteArray kOneSession = R"([{"id": 11, "warehouse": {"id": 3, "name": "Main"}, "status": "open",)"
                               R"( "opening_balance": "100.00"}])";
const QByteArray kTwoSessions =
    R"([{"id": 11, "warehouse": 3, "status": "open", "opening_balance": "100.00"},)"
    R"( {"id": 21, "warehouse": 3, "status": "open", "opening_balance": "5"}])";
// Expected error texts, compared word for word with state().error(). kNotSynced is for a close
// refused over unsynced sales, kUnexpected for failures with no better message, and kExpired for
// answers with status 401.
const QString kNotSynced = u"هناك طلبات لم تتم مزامنتها"_qs;
const QString kUnexpected = u"حدث خطأ غير متوقع."_qs;
const QString kExpired = u"انتهت جلستك. يرجى تسجيل الدخول مرة أخرى."_qs;

// Base64url without '=' padding, so an encoded length can end up 0, 2 or 3 modulo 4, matching the
// token pieces.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A token around a payload text, padded with blanks (still the same JSON) until its
// Base64url form has the wanted length modulo 4.
QString tokenWithPayload(QByteArray json, int lengthMod4 = -1) {
    // JSON ignores trailing blanks, so each added space changes only the encoded length. Whole
    // bytes give lengths of 0, 2 or 3 modulo 4, reached within three spaces. Only those values can
    // be asked for; a wanted value of 1 is never reached.
    while (lengthMod4 >= 0 && base64Url(json).size() % 4 != lengthMod4)
        json += ' ';
    // The header and signature pieces are fixed; the rows below vary only the middle piece, which
    // carries the claims.
    return u"eyJhbGciOiJIUzI1NiJ9."_qs + base64Url(json) + u".c2ln"_qs;
}

// Builds session 11 in warehouse 3 from JSON text with the status and opening balance substituted
// unescaped. Both must keep the JSON valid, since the parse result is dereferenced unchecked.
PosSession sessionWith(const char* status, const char* openingBalance = "100.00") {
    return PosSession::fromJson(*parseJson(QStringLiteral(R"({"id": 11, "warehouse": 3, "status": "%1",)"
                                                          R"( "opening_balance": "%2"})")
                                               .arg(QLatin1String(status), QLatin1String(openingBalance))
                                               .toUtf8()));
}

// An error body in the {"detail": ...} shape. The message is inserted without escaping, so it must
// hold no quote or backslash.
QByteArray detailAnswerOf(const QString& message) {
    return R"({"detail": ")" + message.toUtf8() + R"("})";
}

} // namespace

// init and cleanup give every test a new HTTP server and a new FolderTill, so scripted answers,
// recorded requests and stored secrets do not carry over between tests.
class TestAppStateSession : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<FolderTill> m_app;

    AppState& state() { return m_app->state; }
    // Reads a key from the till's secret store; nullopt means the key is not stored.
    std::optional<QString> secret(const QString& key) { return awaitTask(m_app->secrets->read(key)); }

    // Only the login answer is enqueued; the configuration and session list are routed, so later
    // fetches made by the state during or after sign-in also get answers.
    void scriptSignIn(const QByteArray& loginAnswer) {
        m_server->enqueue("POST", "/api/accounts/auth/login/", ScriptedResponse::json(200, loginAnswer));
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, kConfig));
        m_server->route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kOneSession));
    }

    // Signed in with a stored token, on the sessions page.
    void signedIn() {
        // Tokens and address are written straight into storage, so restore signs in without any
        // login request.
        awaitTask(m_app->tokens.setBaseUrl(m_server->baseUrl()));
        awaitTask(m_app->tokens.saveTokens(u"access-1"_qs, u"refresh-1"_qs));
        awaitTask(m_app->tokens.saveUserDisplayName(u"Layla"_qs));
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, kConfig));
        // Enqueued rather than routed: restore fetches the session list once, and tests can script
        // a different list for a later reload.
        m_server->enqueue("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kOneSession));
        awaitTask(state().restore());
        QCOMPARE(state().page(), AppPage::sessions);
        // Clearing the recorded requests lets each test count only the requests made by its own
        // steps.
        m_server->clearRequests();
    }

    // Signed in and selling in session 11.
    void inSession(const char* openingBalance = "100.00") {
        signedIn();
        // Resuming loads the session's catalog: an empty one.
        m_server->route("GET", "/api/sales/pos/sessions/11/catalog/", ScriptedResponse::json(200, "[]"));
        m_server->route("GET", "/api/inventory/categories/", ScriptedResponse::json(200, "[]"));
        m_server->route("GET", "/api/inventory/products/", ScriptedResponse::json(200, "[]"));
        // Selecting an open session loads its catalog from the three routes above, each answered
        // with an empty list.
        QVERIFY(awaitTask(state().selectSession(sessionWith("open", openingBalance))));
        QCOMPARE(state().error(), std::nullopt);
        QCOMPARE(state().page(), AppPage::pos);
        QCOMPARE(state().session()->id, 11);
        m_server->clearRequests();
    }

    // Signing out must clear the page, user name, configuration and session in memory, and delete
    // the access, refresh and display-name secrets from the store.
    void verifySignedOut() {
        QCOMPARE(state().page(), AppPage::login);
        QCOMPARE(state().userName(), std::nullopt);
        QVERIFY(!state().config());
        QVERIFY(!state().session());
        QCOMPARE(secret(TokenStorage::kAccessKey), std::nullopt);
        QCOMPARE(secret(TokenStorage::kRefreshKey), std::nullopt);
        QCOMPARE(secret(TokenStorage::kDisplayNameKey), std::nullopt);
    }

private slots:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        // No address typed yet goes to a closed port.
        m_app = std::make_unique<FolderTill>(u"http://127.0.0.1:9"_qs);
    }
    // The till is released before the server it was pointed at.
    void cleanup() {
        m_app.reset();
        m_server.reset();
    }

    // --- login ---

    void loginSignsIn_data() {
        // Rows: a typed name is trimmed before it is sent. A blank typed name sends an empty
        // username, and the display name comes from the account's email, trimmed. With no name
        // typed and "user" null there is no display name.
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QByteArray>("accountUser");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("displayName"); // empty: none
        QTest::newRow("typed name") << u"  cashier1 "_qs << QByteArray(R"({"email": "c@shop.example"})")
                                    << u"cashier1"_qs << u"cashier1"_qs;
        QTest::newRow("blank name, the account's")
            << u"   "_qs << QByteArray(R"({"email": " c@shop.example "})") << u""_qs << u"c@shop.example"_qs;
        QTest::newRow("no name at all") << u""_qs << QByteArray("null") << u""_qs << u""_qs;
    }
    void loginSignsIn() {
        QFETCH(QString, typedName);
        QFETCH(QByteArray, accountUser);
        QFETCH(QString, sentName);
        QFETCH(QString, displayName);
        // accountUser is spliced into the answer as raw JSON, so the "null" row gives "user":
        // null.
        scriptSignIn(R"({"tokens": {"access": "A-1", "refresh": "R-1"}, "user": )" + accountUser + "}");

        // The password keeps its blanks. The address is stripped of blanks and trailing slashes
        // before it is used and stored, as the base-URL check below shows.
        const bool ok =
            awaitTask(state().login(typedName, u" p@ss "_qs, u"  "_qs + m_server->baseUrl() + u"///  "_qs));

        QVERIFY(ok);
        QCOMPARE(state().page(), AppPage::sessions);
        QVERIFY(!state().busy());
        QCOMPARE(state().error(), std::nullopt);
        QCOMPARE(state().config()->tenantName, u"Dukkan"_qs);
        QCOMPARE(state().sessions().size(), 1);
        QCOMPARE(secret(TokenStorage::kAccessKey), u"A-1"_qs);
        QCOMPARE(secret(TokenStorage::kRefreshKey), u"R-1"_qs);
        QCOMPARE(secret(TokenStorage::kBaseUrlKey), m_server->baseUrl());
        const std::optional<QString> expectedName =
            displayName.isEmpty() ? std::nullopt : std::optional(displayName);
        QCOMPARE(state().userName(), expectedName);
        QCOMPARE(secret(TokenStorage::kDisplayNameKey), expectedName);
        const auto sent = m_server->requestsTo("POST", "/api/accounts/auth/login/");
        QCOMPARE(sent.size(), 1);
        // The body is compared byte for byte: key order, no spaces, and the password exactly as
        // typed.
        QCOMPARE(sent[0].body, R"({"username":")" + sentName.toUtf8() + R"(","password":" p@ss "})");
    }

    void loginWithoutAddressKeepsTheStoredOne_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << u""_qs;
        QTest::newRow("blanks") << u" \t "_qs;
    }
    // A blank or whitespace-only address falls back to the stored base URL and leaves it
    // unchanged. The one recorded login request shows the request went to that stored server.
    void loginWithoutAddressKeepsTheStoredOne() {
        QFETCH(QString, address);
        awaitTask(m_app->tokens.setBaseUrl(m_server->baseUrl()));
        scriptSignIn(R"({"access_token": "A-1", "refresh_token": "R-1"})");

        QVERIFY(awaitTask(state().login(u"cashier1"_qs, u"pw"_qs, address)));

        QCOMPARE(secret(TokenStorage::kBaseUrlKey), m_server->baseUrl());
        QCOMPARE(m_server->requestsTo("POST", "/api/accounts/auth/login/").size(), 1);
    }

    void loginFailure_data() {
        // Status 0 stops the server after its address is read, so the sign-in meets a closed port.
        QTest::addColumn<int>("status"); // 0: the server is down
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // A 200 answer with an empty access token is still a failure.
        QTest::newRow("no access token")
            << 200 << QByteArray(R"({"tokens": {"access": "", "refresh": "R-1"}})")
            << u"لم يُرجع الخادم رمز دخول صالحًا."_qs;
        QTest::newRow("wrong password")
            << 400 << detailAnswerOf(u"بيانات الدخول غير صحيحة"_qs) << u"بيانات الدخول غير صحيحة"_qs;
        QTest::newRow("server down") << 0 << QByteArray() << u"تعذر الاتصال بالخادم."_qs;
        // A JSON array where an object is needed falls back to the generic kUnexpected text.
        QTest::newRow("not an object") << 200 << QByteArray("[]") << kUnexpected;
    }
    void loginFailure() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        m_server->enqueue("POST", "/api/accounts/auth/login/", ScriptedResponse::json(status, answer));
        const QString address = m_server->baseUrl();
        if (status == 0)
            m_server->stop();
        // Spying starts before the call, so both changed emissions of the login are counted.
        QSignalSpy changed(&state(), &AppState::changed);

        QVERIFY(!awaitTask(state().login(u"cashier1"_qs, u"wrong"_qs, address)));

        QCOMPARE(state().error(), error);
        QCOMPARE(state().page(), AppPage::login);
        QVERIFY(!state().busy());
        QCOMPARE(state().userName(), std::nullopt);
        QCOMPARE(secret(TokenStorage::kAccessKey), std::nullopt);
        QCOMPARE(changed.size(), 2); // busy on, then the failure
    }

    // The typed address is tried, and stored only after a successful sign-in: a failure
    // leaves the stored server and its token as they were.
    void failedSignInKeepsTheStoredServerAndToken_data() { loginFailure_data(); }
    void failedSignInKeepsTheStoredServerAndToken() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        // The stored address differs from the typed one, so any overwrite by the failed sign-in
        // would show.
        const QString stored = u"http://127.0.0.1:7"_qs;
        awaitTask(m_app->tokens.setBaseUrl(stored));
        awaitTask(m_app->tokens.saveTokens(u"old-access"_qs, u"old-refresh"_qs));
        m_server->enqueue("POST", "/api/accounts/auth/login/", ScriptedResponse::json(status, answer));
        const QString typed = m_server->baseUrl();
        if (status == 0)
            m_server->stop();
        else
            m_server->clearRequests();

        QVERIFY(!awaitTask(state().login(u"cashier1"_qs, u"wrong"_qs, typed)));

        QCOMPARE(state().error(), error);
        // With the server stopped nothing is recorded, so the request count is checked only when
        // the server answered.
        if (status != 0)
            QCOMPARE(m_server->requestsTo("POST", "/api/accounts/auth/login/").size(), 1);
        QCOMPARE(secret(TokenStorage::kBaseUrlKey), stored);
        QCOMPARE(secret(TokenStorage::kAccessKey), u"old-access"_qs);
        QCOMPARE(secret(TokenStorage::kRefreshKey), u"old-refresh"_qs);
    }

    void loginWhileBusyAnswersFalseAndKeepsTheError() {
        signedIn();
        m_server->enqueue("POST", "/api/accounts/auth/login/",
                          ScriptedResponse::json(400, detailAnswerOf(u"بيانات الدخول غير صحيحة"_qs)));
        // This first login fails with the server's detail message; the empty address falls back to
        // the stored one.
        QVERIFY(!awaitTask(state().login(u"cashier1"_qs, u"wrong"_qs, QString())));
        // The 200 ms delay keeps the warehouse load running, and the state busy, across the next
        // login.
        m_server->route("GET", "/api/inventory/warehouses/",
                        ScriptedResponse::json(200, R"([{"id": 3, "name": "Main"}])").delayed(200ms));
        // Started but not awaited, so the state is still busy when the second login is made.
        QCoro::Task<> warehouses = state().loadWarehouses();
        QVERIFY(state().busy());

        // A login while busy answers false at once; it neither sends a request nor replaces the
        // earlier error.
        QVERIFY(!awaitTask(state().login(u"cashier1"_qs, u"right"_qs, QString())));

        QCOMPARE(state().error(), u"بيانات الدخول غير صحيحة"_qs);
        QCOMPARE(m_server->requestsTo("POST", "/api/accounts/auth/login/").size(), 1);
        awaitTask(std::move(warehouses));
        QVERIFY(!state().busy());
        QCOMPARE(state().warehouses().size(), 1);
        // The finished warehouse load clears the error left by the first login.
        QCOMPARE(state().error(), std::nullopt);
    }

    // --- the name in the token ---

    void claimFromAccessToken_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name"); // empty: none
        // The rows set the order of claims: email, then username, then preferred_username, then
        // user_email. A claim that is blank after trimming, or not text, is skipped; name and sub
        // are never used.
        QTest::newRow("email first") << tokenWithPayload(R"({"username": "u1", "email": " e@x.example "})")
                                     << u"e@x.example"_qs;
        QTest::newRow("blank email, username")
            << tokenWithPayload(R"({"email": "  ", "username": "u1", "preferred_username": "p1"})")
            << u"u1"_qs;
        QTest::newRow("username not a text, preferred_username")
            << tokenWithPayload(R"({"username": 42, "preferred_username": "p1", "user_email": "ue"})")
            << u"p1"_qs;
        QTest::newRow("user_email last")
            << tokenWithPayload(R"({"name": "n", "user_email": "ue@x"})") << u"ue@x"_qs;
        QTest::newRow("no claim") << tokenWithPayload(R"({"name": "n", "sub": "7"})") << u""_qs;
        QTest::newRow("Arabic name") << tokenWithPayload(R"({"username": "ليلى"})") << u"ليلى"_qs;
        // ">>>", "???" and "~~~" give "-" and "_" in the URL-safe alphabet.
        QTest::newRow("url alphabet, length mod 4 = 0")
            << tokenWithPayload(R"({"username": "x>>>???~~~"})", 0) << u"x>>>???~~~"_qs;
        QTest::newRow("url alphabet, length mod 4 = 2")
            << tokenWithPayload(R"({"username": "x>>>???~~~"})", 2) << u"x>>>???~~~"_qs;
        QTest::newRow("url alphabet, length mod 4 = 3")
            << tokenWithPayload(R"({"username": "x>>>???~~~"})", 3) << u"x>>>???~~~"_qs;
        // Whole bytes never encode to a length of 1 modulo 4, so one extra character makes the
        // payload undecodable and gives no name.
        QTest::newRow("length mod 4 = 1")
            << tokenWithPayload(R"({"username": "u1"})", 0).replace(u".c2ln"_qs, u"A.c2ln"_qs) << u""_qs;
        // Two pieces still give a name because the signature is not needed. A single piece has no
        // payload piece and gives none.
        QTest::newRow("two pieces") << u"h."_qs + base64Url(R"({"email": "e@x"})") << u"e@x"_qs;
        QTest::newRow("one piece") << base64Url(R"({"email": "e@x"})") << u""_qs;
        QTest::newRow("empty") << u""_qs << u""_qs;
        // '*' is outside the Base64url alphabet, so the payload cannot be decoded.
        QTest::newRow("bad Base64") << u"h.e30*.s"_qs << u""_qs;
        // The bytes decode, but they are not valid UTF-8, so no name is taken.
        QTest::newRow("bad UTF-8") << u"h."_qs + base64Url("{\"email\": \"\xff\xfe\"}") + u".s"_qs << u""_qs;
        QTest::newRow("bad JSON") << tokenWithPayload(R"({"email": "e@x")") << u""_qs;
        QTest::newRow("not an object") << tokenWithPayload(R"(["e@x"])") << u""_qs;
    }
    void claimFromAccessToken() {
        QFETCH(QString, token);
        QFETCH(QString, name);
        // Confirms the URL-alphabet rows really contain '-' and '_', so they exercise URL-safe
        // decoding rather than plain Base64.
        if (QByteArrayView(QTest::currentDataTag()).startsWith("url alphabet")) {
            const QString payload = token.section(u'.', 1, 1);
            QVERIFY(payload.contains(u'-') && payload.contains(u'_'));
        }
        QCOMPARE(userNameFromAccessToken(token), name.isEmpty() ? std::nullopt : std::optional(name));
    }

    // --- 401 ---

    void unauthorizedSignsOutAfterTheOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("loadSessions") << u"loadSessions"_qs;
        QTest::newRow("restore") << u"restore"_qs;
        QTest::newRow("login") << u"login"_qs;
        QTest::newRow("loadWarehouses") << u"loadWarehouses"_qs;
        QTest::newRow("failure") << u"failure"_qs;
    }
    void unauthorizedSignsOutAfterTheOperation() {
        QFETCH(QString, operation);
        // The 401 answer is routed, so every later request to these paths gets it too, including
        // any reload after the sign-out.
        const auto expired = ScriptedResponse::json(401, R"({"detail": "Given token not valid"})");
        // For restore, the configuration loads but the session list answers 401.
        if (operation == u"restore") {
            awaitTask(m_app->tokens.setBaseUrl(m_server->baseUrl()));
            awaitTask(m_app->tokens.saveTokens(u"access-1"_qs, u"refresh-1"_qs));
            m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, kConfig));
            m_server->route("GET", "/api/sales/pos/sessions/", expired);
            awaitTask(state().restore());
        } else if (operation == u"login") {
            scriptSignIn(R"({"access_token": "A-1", "refresh_token": "R-1"})");
            m_server->route("GET", "/api/sales/pos/sessions/", expired);
            // The sign-in itself succeeded; the sign-out follows it.
            QVERIFY(awaitTask(state().login(u"cashier1"_qs, u"pw"_qs, m_server->baseUrl())));
        } else {
            signedIn();
            m_server->route("GET", "/api/sales/pos/sessions/", expired);
            m_server->route("GET", "/api/inventory/warehouses/", expired);
            if (operation == u"loadSessions") {
                awaitTask(state().loadSessions());
            } else if (operation == u"loadWarehouses") {
                awaitTask(state().loadWarehouses());
            } else {
                // Calling failure directly with a 401 ApiException returns its message and starts
                // the sign-out.
                const QString message =
                    state().failure(std::make_exception_ptr(ApiException(kExpired, 401, false)));
                QCOMPARE(message, kExpired);
                // Not yet: the sign-out is started, not awaited.
                QCOMPARE(state().page(), AppPage::sessions);
            }
        }
        if (operation != u"login" && operation != u"failure")
            QCOMPARE(state().error(), kExpired);

        // The sign-out runs asynchronously, so the page is polled until it turns to login.
        QTRY_COMPARE(state().page(), AppPage::login);
        verifySignedOut();
        // It stays signed out: nothing of the operation came after the sign-out.
        QTest::qWait(50);
        // A short wait, then the page is checked again, so nothing finishing late can bring back a
        // signed-in page.
        QCOMPARE(state().page(), AppPage::login);
    }

    // --- sessions ---

    void openSessionSendsTheBalanceAsTyped() {
        signedIn();
        m_server->enqueue(
            "POST", "/api/sales/pos/sessions/",
            ScriptedResponse::json(
                201, R"({"id": 21, "warehouse": 3, "status": "open", "opening_balance": "100.50"})"));

        // The opening balance is passed as the text typed, and a successful open moves straight to
        // the pos page on the new session 21.
        QVERIFY(awaitTask(state().openSession(3, u"100.50"_qs)));

        QCOMPARE(state().page(), AppPage::pos);
        QCOMPARE(state().session()->id, 21);
        QVERIFY(!state().busy());
        const auto sent = m_server->requestsTo("POST", "/api/sales/pos/sessions/");
        QCOMPARE(sent.size(), 1);
        // The warehouse goes out as a number and the balance as the unchanged string "100.50".
        QCOMPARE(sent[0].body, QByteArray(R"({"warehouse":3,"opening_balance":"100.50"})"));
    }

    void openSessionRefused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("invalid balance") << 400 << u"الرصيد الافتتاحي غير صالح"_qs;
        QTest::newRow("signed out") << 401 << kExpired;
    }
    void openSessionRefused() {
        QFETCH(int, status);
        QFETCH(QString, error);
        signedIn();
        // Both rows get the same detail message; the 401 row shows the state replaces it with
        // kExpired.
        m_server->enqueue("POST", "/api/sales/pos/sessions/",
                          ScriptedResponse::json(status, detailAnswerOf(u"الرصيد الافتتاحي غير صالح"_qs)));
        // A reload of the session list is scripted. A 400 uses it, and a 401 must leave it unused.
        m_server->enqueue("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kTwoSessions));

        QVERIFY(!awaitTask(state().openSession(3, u"abc"_qs)));

        QCOMPARE(state().error(), error);
        QVERIFY(!state().busy());
        QVERIFY(!state().session());
        if (status == 401) {
            // No reload; the sign-out follows.
            QVERIFY(m_server->requestsTo("GET", "/api/sales/pos/sessions/").isEmpty());
            QTRY_COMPARE(state().page(), AppPage::login);
            verifySignedOut();
        } else {
            // After a refusal the list is fetched again, and now holds the two sessions of
            // kTwoSessions.
            QCOMPARE(state().sessions().size(), 2); // reloaded
            QCOMPARE(state().page(), AppPage::sessions);
            // After a short wait the access token is still stored, so a 400 does not sign out.
            QTest::qWait(20);
            QCOMPARE(secret(TokenStorage::kAccessKey), u"access-1"_qs);
        }
    }

    // The rows show the status is compared without regard to case.
    void selectSessionTakesOnlyAnOpenSession_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("open");
        QTest::newRow("closed") << u"closed"_qs << false;
        QTest::newRow("CLOSED") << u"CLOSED"_qs << false;
        QTest::newRow("Closed") << u"Closed"_qs << false;
        QTest::newRow("OPEN") << u"OPEN"_qs << true;
        QTest::newRow("Open") << u"Open"_qs << true;
    }
    void selectSessionTakesOnlyAnOpenSession() {
        QFETCH(QString, status);
        QFETCH(bool, open);
        signedIn();
        QSignalSpy changed(&state(), &AppState::changed);

        const bool taken = awaitTask(state().selectSession(sessionWith(status.toLatin1().constData())));

        if (open) {
            QCOMPARE(state().session()->id, 11);
            QCOMPARE(state().page(), AppPage::pos);
        } else {
            QVERIFY(!taken);
            QVERIFY(!state().session());
            QCOMPARE(state().page(), AppPage::sessions);
            // A closed session is turned down before anything happens: no changed signal and no
            // catalog request.
            QCOMPARE(changed.size(), 0);
            QVERIFY(m_server->requests().isEmpty());
        }
    }

    void closeSessionRefusedWhileSalesAreNotSynced_data() {
        QTest::addColumn<bool>("failed");
        QTest::newRow("pending") << false;
        QTest::newRow("failed") << true;
    }
    void closeSessionRefusedWhileSalesAreNotSynced() {
        QFETCH(bool, failed);
        inSession();
        // A sale queued for session 11 stays pending because nothing syncs it; in the failed row
        // it is marked failed as well.
        const PendingSale sale =
            awaitTask(m_app->store->enqueue(u"6f1c1c9e-0000-4000-8000-000000000001"_qs, 11, u"10"_qs,
                                            *parseJson(QByteArray(R"([{"product_id": 1}])"))));
        if (failed)
            awaitTask(m_app->store->markFailed(sale.id, u"refused"_qs));

        // Either a pending or a failed sale blocks the close.
        QVERIFY(!awaitTask(state().closeSession(u"250"_qs)));

        QCOMPARE(state().error(), kNotSynced);
        QCOMPARE(m_app->sync.pendingCount() + m_app->sync.failedCount(), 1);
        // The refusal comes before any request to the server.
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(state().session()->id, 11);
        QCOMPARE(state().page(), AppPage::pos);
        QVERIFY(!state().busy());
    }

    void closeSessionRefusedWhenTheQueueCannotBeRead() {
        inSession();
        // Dropping the queue's table makes the count of unsynced sales fail. The close is then
        // refused with kUnexpected rather than treated as an empty queue.
        RawDb(m_app->store->path()).exec("DROP TABLE pending_sales");

        QVERIFY(!awaitTask(state().closeSession(u"250"_qs)));

        QCOMPARE(state().error(), kUnexpected);
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(state().session()->id, 11);
        QCOMPARE(state().page(), AppPage::pos);
    }

    void closeSessionEndsItAndForgetsItsOpenSales() {
        inSession();
        // Held sales for session 11 are cached under a key built from the session id.
        awaitTask(m_app->store->saveCache(u"held_sales_11"_qs,
                                          *parseJson(QByteArray(R"([{"id": 1, "items": []}])"))));
        m_server->enqueue("POST", "/api/sales/pos/sessions/11/close/", ScriptedResponse::json(200, "{}"));
        m_server->enqueue("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, kTwoSessions));

        QVERIFY(awaitTask(state().closeSession(u"250.750"_qs)));

        QCOMPARE(state().page(), AppPage::sessions);
        QVERIFY(!state().session());
        QVERIFY(!state().busy());
        QCOMPARE(state().sessions().size(), 2);
        const auto sent = m_server->requestsTo("POST", "/api/sales/pos/sessions/11/close/");
        QCOMPARE(sent.size(), 1);
        // The closing balance is sent as the text typed, keeping all three places of 250.750.
        QCOMPARE(sent[0].body, QByteArray(R"({"closing_balance":"250.750"})"));
        // After a successful close the held-sales cache for the session reads back as an empty
        // array.
        QCOMPARE(awaitTask(m_app->store->loadCache(u"held_sales_11"_qs)), Json::array());
    }

    void closeSessionFailureKeepsTheSession_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << 400 << u"الرصيد الختامي مطلوب"_qs;
        // Unlike other operations, a 401 on closing shows kExpired but does not sign out. The wait
        // and the still-stored access token below confirm this.
        QTest::newRow("401 does not sign out") << 401 << kExpired;
    }
    void closeSessionFailureKeepsTheSession() {
        QFETCH(int, status);
        QFETCH(QString, error);
        inSession();
        const Json held = *parseJson(QByteArray(R"([{"id": 1, "items": []}])"));
        awaitTask(m_app->store->saveCache(u"held_sales_11"_qs, held));
        m_server->enqueue("POST", "/api/sales/pos/sessions/11/close/",
                          ScriptedResponse::json(status, detailAnswerOf(u"الرصيد الختامي مطلوب"_qs)));

        // Even an empty closing balance is sent; the server's refusal is what fails the close.
        QVERIFY(!awaitTask(state().closeSession(u""_qs)));

        QCOMPARE(state().error(), error);
        QVERIFY(!state().busy());
        QTest::qWait(50);
        QCOMPARE(state().page(), AppPage::pos);
        QCOMPARE(state().session()->id, 11);
        QCOMPARE(secret(TokenStorage::kAccessKey), u"access-1"_qs);
        // A failed close keeps the session's held sales.
        QCOMPARE(awaitTask(m_app->store->loadCache(u"held_sales_11"_qs)), held);
    }

    void suggestedClosingBalance_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("detailAnswer");
        QTest::addColumn<QByteArray>("openingBalance");
        QTest::addColumn<QString>("suggested");
        // The suggestion is expected_balance from the session detail, written without trailing
        // zeros. When it is missing or null, or the request fails with 500 or 404, the opening
        // balance is used instead: 150.50 gives 150.5 and 0.00 gives 0.
        QTest::newRow("expected balance") << 200 << QByteArray(R"({"id": 11, "expected_balance": "320.40"})")
                                          << QByteArray("100.00") << u"320.4"_qs;
        QTest::newRow("no expected balance")
            << 200 << QByteArray(R"({"id": 11})") << QByteArray("100.00") << u"100"_qs;
        QTest::newRow("null expected balance")
            << 200 << QByteArray(R"({"expected_balance": null})") << QByteArray("150.50") << u"150.5"_qs;
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"detail": "boom"})") << QByteArray("150.50") << u"150.5"_qs;
        QTest::newRow("zero opening balance") << 404 << QByteArray("{}") << QByteArray("0.00") << u"0"_qs;
    }
    void suggestedClosingBalance() {
        QFETCH(int, status);
        QFETCH(QByteArray, detailAnswer);
        QFETCH(QByteArray, openingBalance);
        QFETCH(QString, suggested);
        inSession(openingBalance.constData());
        m_server->enqueue("GET", "/api/sales/pos/sessions/11/", ScriptedResponse::json(status, detailAnswer));

        QCOMPARE(awaitTask(state().suggestedClosingBalance()), suggested);
        // A failed lookup falls back quietly and sets no error.
        QCOMPARE(state().error(), std::nullopt);
        // Exactly one request: the detail fetch of session 11.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void suggestedClosingBalanceWithoutSessionIsEmpty() {
        signedIn();
        // With no session selected nothing is fetched and the answer is empty text.
        QCOMPARE(awaitTask(state().suggestedClosingBalance()), QString());
        QVERIFY(m_server->requests().isEmpty());
    }
};

QTEST_MAIN(TestAppStateSession)
#include "test_app_state_session.moc"
