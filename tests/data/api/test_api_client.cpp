/*
 * Tests an HTTP API client against local test servers, covering how each server answer or missing
 * answer turns into a decoded result or an ApiException, and which requests, headers, paths and
 * queries reach the wire. Each test slot gets a fresh TestHttpServer, a TokenStorage pointed at it
 * and a client built on that storage, all torn down in reverse order afterwards. Data-driven slots
 * fill a QTest table in their _data twin and run once per row. OneAnswerServer is a raw-socket
 * server on its own thread, used where the client must keep reading while the test thread does not
 * serve events.
 */
#include "await_task.h"
#include "small_stack.h"
#include "test_http_server.h"

#include "data/api/api_client.h"
#include "data/api/api_endpoints.h"
#include "data/storage/token_storage.h"
#include "domain/i18n/app_lang.h"
#include "domain/models/json_readers.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

// Lets ScriptedResponse be a QTest column type and travel through QFETCH in largeBodies.
Q_DECLARE_METATYPE(talvora::test::ScriptedResponse)

using namespace talvora;
using namespace talvora::test;
using namespace std::chrono_literals;

namespace {

// The English message that every no-answer and unknown-outcome case below is expected to end with.
const QString kConnectionFailed = u"Could not connect to the server."_qs;

// What a failed request reported, copied out of the ApiException so that tests can compare it
// after the task is gone.
struct Failure {
    QString message;
    // Empty when no HTTP status came back: refused, dropped, timed out or cut short.
    std::optional<int> statusCode;
    // Set by the client only for transactional requests whose outcome is unknown, as the
    // expectations below show.
    bool offline = false;
};

// The ApiException a task ends with; fails the test when it ends otherwise.
template <typename T> Failure failureOf(QCoro::Task<T> task, int timeoutMs = 10000) {
    // Only ApiException is caught; any other exception from the task, such as JsonShapeError,
    // passes through to the test unchanged.
    try {
        awaitTask(std::move(task), timeoutMs);
    } catch (const ApiException& e) {
        return {e.message(), e.statusCode(), e.offline()};
    }
    // Reached when the task finished with a value, which the test must treat as a failure.
    throw std::runtime_error("the request did not fail with an ApiException");
}

// Answers one request with a fixed answer from a thread of its own, with a small send
// buffer: it can finish writing only while the client keeps taking the body in.
class OneAnswerServer {
public:
    // Binds the loopback address with port zero, so the kernel picks a free port, and reads the
    // chosen port back with getsockname; the serving thread starts only after the port is known.
    explicit OneAnswerServer(QByteArray answer)
        : m_answer(std::move(answer)) {
        // The socket result is not checked here; a bad descriptor makes bind fail, which throws
        // below.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A listen backlog of one is enough because the server accepts only a single connection.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting the listener down makes an accept that is still blocked return an error, so serve
    // ends and the join below cannot hang when no request came.
    ~OneAnswerServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QString baseUrl() const { return u"http://127.0.0.1:"_qs + QString::number(m_port); }
    // Both flags are atomics because serve writes them on its own thread while the test polls
    // them.
    bool requestSeen() const { return m_requestSeen; }
    bool allWritten() const { return m_allWritten; }

private:
    // Reads until the blank line that ends the headers, and reads no request body. It then writes
    // the whole answer in a blocking loop and half-closes the connection. Finally it drains input
    // until the client closes, so that unread incoming data cannot make the close reset the
    // connection and throw away answer bytes the client has not read yet.
    void serve() {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        // A 64 KiB send buffer keeps the kernel from taking a large answer in at once, so send
        // blocks until the client reads.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        QByteArray request;
        char chunk[4096];
        // Stops early when the peer closes or fails; the request still counts as seen below.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, n);
        }
        m_requestSeen = true;
        qsizetype sent = 0;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE
        // that would end the test process.
        while (sent < m_answer.size()) {
            const ssize_t n =
                ::send(connection, m_answer.constData() + sent, size_t(m_answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // False when send failed before the last byte, for example because the client went away.
        m_allWritten = sent == m_answer.size();
        ::shutdown(connection, SHUT_WR);
        while (::recv(connection, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(connection);
    }

    QByteArray m_answer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_requestSeen{false};
    std::atomic<bool> m_allWritten{false};
    std::thread m_thread;
};

} // namespace

// Each test slot runs between init and cleanup, so every slot starts with a clean server, empty
// tokens and default timeouts.
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<TokenStorage> m_tokens;
    std::unique_ptr<ApiClient> m_client;

    // The first timeout is the connect timer and the second the transfer timer, as the time-out
    // cases below rely on. Replacing m_client destroys the previous client.
    void makeClient(ApiTimeouts timeouts) { m_client = std::make_unique<ApiClient>(*m_tokens, timeouts); }

    // Rows with inEnglish set to false expect the Arabic texts, so a single toggle from the
    // starting language gives English. cleanup resets the language for the next slot.
    void english() {
        AppLang lang;
        lang.toggle();
    }

private slots:
    // Both timeouts are 2000 ms unless a test rebuilds the client.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_server->listen();
        // The token storage is the source of the base URL, so pointing it at the server is what
        // makes the client talk to it.
        m_tokens = std::make_unique<TokenStorage>(std::make_shared<MemorySecretStore>(), m_server->baseUrl());
        makeClient({2000ms, 2000ms});
    }
    // The client is destroyed first because it was built on a reference to *m_tokens; the server
    // goes last so no request is still pointed at a live client.
    void cleanup() {
        m_client.reset();
        m_tokens.reset();
        m_server.reset();
        resetLanguageForTests();
    }

    // Each row gives a server answer and the message and status the client must report for it.
    // Rows cover JSON keys in priority order, lists, unknown field maps, plain text, HTML pages
    // and empty bodies.
    void errorMapping_data() {
        QTest::addColumn<bool>("inEnglish");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("statusCode");

        const QByteArray json = "application/json";
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray plain = "text/plain";
        const QString config = u"/api/sales/pos/config/"_qs;

        // The server's text is passed through even when the interface is in English.
        QTest::newRow("detail text, as sent, untranslated")
            << true << 400 << json << QByteArray(R"({"detail":"رصيد غير كاف"})") << config
            << u"رصيد غير كاف"_qs << 400;
        // Although "message" comes first in the body, "detail" wins, so priority goes by key and
        // not by position.
        QTest::newRow("keys in order: detail before message")
            << false << 400 << json << QByteArray(R"({"message":"second","detail":"first"})") << config
            << u"first"_qs << 400;
        QTest::newRow("null detail skipped, message taken")
            << false << 400 << json << QByteArray(R"({"detail":null,"message":"from message"})") << config
            << u"from message"_qs << 400;
        QTest::newRow("error as a number")
            << false << 409 << json << QByteArray(R"({"error":42})") << config << u"42"_qs << 409;
        QTest::newRow("non_field_errors list on lines")
            << false << 400 << json << QByteArray(R"({"non_field_errors":["one","two"]})") << config
            << u"one\ntwo"_qs << 400;
        // Unknown keys keep the order they have in the body: each key becomes a line, and a list
        // under a key is joined with commas.
        QTest::newRow("unknown keys: every entry in order")
            << false << 400 << json
            << QByteArray(R"({"phone":["too short","digits only"],"name":"required"})") << config
            << u"phone: too short, digits only\nname: required"_qs << 400;
        // Nothing readable gives the generic form with the status and the request path, here 400
        // and the config path.
        QTest::newRow("empty map: HTTP form")
            << true << 400 << json << QByteArray("{}") << config
            << u"Could not complete the request. (HTTP 400 "_qs + config + u")"_qs << 400;
        QTest::newRow("plain text body as it came")
            << false << 403 << plain << QByteArray("  Forbidden by policy\n") << config
            << u"  Forbidden by policy\n"_qs << 403;
        // A 403 answered with an HTML page is treated as a firewall block, whatever the page says.
        QTest::newRow("403 web page: firewall")
            << true << 403 << html << QByteArray("\n <html><body>Access denied</body></html>") << config
            << u"The request was blocked by a firewall. Check the server URL or contact your administrator."_qs
            << 403;
        // The page is still recognised without an opening <html tag, from its HTML doctype.
        QTest::newRow("403 Cloudflare page without <html")
            << true << 403 << html << QByteArray("<!DOCTYPE HTML><title>Attention | CloudFlare</title>")
            << config
            << u"The request was blocked by a firewall. Check the server URL or contact your administrator."_qs
            << 403;
        QTest::newRow("403 firewall in Arabic")
            << false << 403 << html << QByteArray("<html></html>") << config
            << u"تم حظر الطلب من قبل جدار الحماية. تحقق من عنوان الخادم أو تواصل مع مسؤول النظام."_qs << 403;
        // HTML on statuses other than 403 gives the generic form and not the firewall text.
        QTest::newRow("502 web page: HTTP form with the path")
            << true << 502 << html << QByteArray("<html><body>Bad gateway</body></html>") << config
            << u"Could not complete the request. (HTTP 502 /api/sales/pos/config/)"_qs << 502;
        QTest::newRow("502 in Arabic") << false << 502 << html << QByteArray("<html></html>") << config
                                       << u"تعذر إكمال الطلب. (HTTP 502 /api/sales/pos/config/)"_qs << 502;
        QTest::newRow("blank text: HTTP form")
            << true << 500 << plain << QByteArray(" \n ") << config
            << u"Could not complete the request. (HTTP 500 "_qs + config + u")"_qs << 500;
        // The declared content type is not trusted: when the body fails to parse, its raw text is
        // the message.
        QTest::newRow("JSON declared but not JSON: the text")
            << false << 500 << json << QByteArray("Internal error") << config << u"Internal error"_qs << 500;
        QTest::newRow("401 whatever the body")
            << true << 401 << json << QByteArray(R"({"detail":"Given token not valid"})") << config
            << u"Your session expired. Please sign in again."_qs << 401;
        // A token_not_valid code overrides the HTTP status, so the reported status becomes 401.
        QTest::newRow("token_not_valid on a 500 is a 401")
            << true << 500 << json << QByteArray(R"({"code":"token_not_valid","detail":"expired"})") << config
            << u"Your session expired. Please sign in again."_qs << 401;
        // Media types with a +json suffix are parsed as JSON.
        QTest::newRow("problem+json is JSON")
            << false << 422 << QByteArray("application/problem+json") << QByteArray(R"({"detail":"bad"})")
            << config << u"bad"_qs << 422;
    }
    // Each row runs twice: as a GET with a query string and as a transactional POST. Both must
    // give the same message and status, so mapping does not depend on the method or on the
    // transactional flag.
    void errorMapping() {
        QFETCH(bool, inEnglish);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(int, statusCode);
        if (inEnglish)
            english();
        // Both methods are routed because the loop below sends each of them once.
        m_server->route("GET", path.toUtf8(), ScriptedResponse::text(status, body, contentType));
        m_server->route("POST", path.toUtf8(), ScriptedResponse::text(status, body, contentType));

        for (bool transactional : {false, true}) {
            const Failure failure = transactional
                                        ? failureOf(m_client->post(path, Json::object(), {}, true))
                                        : failureOf(m_client->get(path, {{u"page_size"_qs, u"5"_qs}}));
            QCOMPARE(failure.message, message);
            QCOMPARE(failure.statusCode, std::optional<int>(statusCode));
            // An answer arrived: never offline, transactional or not.
            QVERIFY(!failure.offline);
        }
    }

    // Five ways of getting no usable answer, each tried as GET, POST and transactional POST, which
    // makes 15 rows.
    void noAnswer_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("transactional");
        for (const char* kind :
             {"refused", "dropped", "receive time-out", "cut-off 200", "connect time-out"}) {
            QTest::addRow("%s, GET", kind) << QString::fromLatin1(kind) << QByteArray("GET") << false;
            QTest::addRow("%s, POST", kind) << QString::fromLatin1(kind) << QByteArray("POST") << false;
            QTest::addRow("%s, transactional POST", kind)
                << QString::fromLatin1(kind) << QByteArray("POST") << true;
        }
    }
    // Whatever the cause, the client must report the connection-failed message with no status.
    // Only the transactional POST may be marked offline, because a sale the server might have
    // recorded is in doubt.
    void noAnswer() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, method);
        QFETCH(bool, transactional);
        english();
        const QByteArray path = "/api/sales/pos/sessions/12/checkout/";
        // Declared outside the branches so the stalled port outlives the request made below.
        std::unique_ptr<StalledPort> stalled;
        if (kind == u"refused") {
            // With the test server stopped, nothing listens on its port, so the connection is
            // refused.
            m_server->stop();
        } else if (kind == u"dropped") {
            m_server->route(method, path, ScriptedResponse::noAnswer());
        } else if (kind == u"receive time-out") {
            // A 300 ms transfer timer against a 3 s delay makes the transfer timer end the request
            // long before the server answers.
            makeClient({2000ms, 300ms});
            m_server->route(method, path, ScriptedResponse::json(200, "{}").delayed(3s));
        } else if (kind == u"cut-off 200") {
            // The status arrived but the body did not: the outcome is unknown.
            m_server->route(
                method, path,
                ScriptedResponse::json(200, R"({"success":true,"receipt_number":"R-1"})").cutOffAfter(10));
        } else if (kind == u"connect time-out") {
            // Only the connect timer can end this within the wait below.
            makeClient({300ms, 60000ms});
            // Pointing the storage at the stalled port's URL moves the client there, because the
            // base URL is read for each request.
            stalled = std::make_unique<StalledPort>();
            awaitTask(m_tokens->setBaseUrl(stalled->baseUrl()));
        }
        const QString p = QString::fromLatin1(path);
        // An 8000 ms wait is longer than any timer set above except the 60000 ms transfer timer,
        // which the connect timer ends first.
        const Failure failure = method == "GET"
                                    ? failureOf(m_client->get(p), 8000)
                                    : failureOf(m_client->post(p, Json::object(), {}, transactional), 8000);
        QCOMPARE(failure.message, kConnectionFailed);
        QCOMPARE(failure.statusCode, std::nullopt);
        QCOMPARE(failure.offline, transactional);
    }

    // The expected column is the dump of the decoded value. Text bodies decode to a JSON string,
    // an empty body decodes to an empty string, and JSON keeps its key order.
    void successBodies_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // dump of the decoded value
        QTest::newRow("JSON object keeps key order")
            << QByteArray("application/json; charset=utf-8") << 200 << QByteArray(R"({"b":1,"a":"12.50"})")
            << QByteArray(R"({"b":1,"a":"12.50"})");
        QTest::newRow("JSON array") << QByteArray("application/json") << 201 << QByteArray("[1,2]")
                                    << QByteArray("[1,2]");
        QTest::newRow("text stays text")
            << QByteArray("text/plain") << 200 << QByteArray(R"({"a":1})") << QByteArray("\"{\\\"a\\\":1}\"");
        QTest::newRow("no content") << QByteArray() << 204 << QByteArray() << QByteArray(R"("")");
        QTest::newRow("a web page on 200 is text, not an error")
            << QByteArray("text/html") << 200 << QByteArray("<html></html>")
            << QByteArray(R"("<html></html>")");
    }
    // Also checks that the raw body and the status are kept beside the decoded value.
    void successBodies() {
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        m_server->route("GET", "/x/", ScriptedResponse::text(status, body, contentType));
        const ApiResponse response = awaitTask(m_client->getResponse(u"/x/"_qs));
        QCOMPARE(QByteArray::fromStdString(response.data.dump()), expected);
        QCOMPARE(response.body, body);
        QCOMPARE(response.status, status);
    }

    // A large body is taken in whole, however it comes, with room after it for the parser.
    // An announced length is its room from the start: one text, never copied to be joined.
    void largeBodies_data() {
        // The body is a JSON array of 40000 objects, far larger than a single network read.
        QTest::addColumn<ScriptedResponse>("response");
        QTest::addColumn<bool>("announced");
        QByteArray body = "[";
        for (int i = 0; i < 40000; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i) + ",\"name\":\"p" +
                    QByteArray::number(i * 7) + "\"}";
        body += "]";
        QTest::newRow("announced") << ScriptedResponse::json(200, body) << true;
        // Sent without a Content-Length header, so the client cannot size its buffer in advance
        // and must join pieces.
        QTest::newRow("unannounced") << ScriptedResponse::json(200, body).withoutLength() << false;
        // Still announced, so it must end as one piece even though it arrives slowly in parts.
        QTest::newRow("trickled") << ScriptedResponse::json(200, body).trickled(100000, 2ms) << true;
    }
    // The first request checks how the raw answer was gathered; the second decodes the same body
    // through getResponse.
    void largeBodies() {
        QFETCH(ScriptedResponse, response);
        QFETCH(bool, announced);
        m_server->route("GET", "/big/", response);
        ApiAnswer answer = awaitTask(m_client->getAnswer(u"/big/"_qs));
        QVERIFY(answer.declaresJson);
        QCOMPARE(answer.body.size(), response.body.size());
        if (announced)
            QCOMPARE(answer.body.pieces.size(), 1);
        // Read before take() so the test can tell whether take returned the same storage or a
        // joined copy.
        const char* const first = answer.body.pieces.front().constData();
        const QByteArray text = answer.body.take();
        QVERIFY(answer.body.pieces.isEmpty());
        QCOMPARE(text, response.body);
        // The parser needs kJsonPadding spare bytes past the end of the text, so take must leave
        // that room.
        QVERIFY(text.capacity() - text.size() >= kJsonPadding);
        // Only an announced length was read into one buffer, so only then may the taken text be
        // the first piece itself.
        QCOMPARE(text.constData() == first, announced);

        const ApiResponse decoded = awaitTask(m_client->getResponse(u"/big/"_qs));
        QCOMPARE(decoded.body, response.body);
        QVERIFY(decoded.isJson);
        QCOMPARE(decoded.data.size(), std::size_t(40000));
        // The last element has id 39999, so its name is "p" followed by 39999 × 7 = 279993.
        QCOMPARE(decoded.data.back().value("name", std::string()), std::string("p279993"));
    }

    // The bearer header follows the stored token at the moment of each request: none, then tok-1,
    // none for Auth::none, then tok-2, then none after the tokens are cleared.
    void authorizationHeader() {
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, "{}"));
        m_server->route("POST", "/api/sales/pos/config/", ScriptedResponse::json(200, "{}"));
        m_server->route("POST", "/api/accounts/auth/login/", ScriptedResponse::json(200, "{}"));

        awaitTask(m_client->get(u"/api/sales/pos/config/"_qs));
        QVERIFY(!m_server->requests().last().hasHeader("Authorization"));

        awaitTask(m_tokens->saveTokens(u"tok-1"_qs, u"ref"_qs));
        awaitTask(m_client->get(u"/api/sales/pos/config/"_qs));
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-1"));

        // The sign-in request never carries the old token.
        awaitTask(m_client->post(u"/api/accounts/auth/login/"_qs, Json{{"username", "a"}, {"password", "b"}},
                                 {}, false, Auth::none));
        QVERIFY(!m_server->requests().last().hasHeader("Authorization"));

        // Read again for each request: a new token applies at once.
        awaitTask(m_tokens->saveTokens(u"tok-2"_qs, u""_qs));
        awaitTask(m_client->post(u"/api/sales/pos/config/"_qs, Json::object()));
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-2"));

        awaitTask(m_tokens->clearTokens());
        awaitTask(m_client->get(u"/api/sales/pos/config/"_qs));
        QVERIFY(!m_server->requests().last().hasHeader("Authorization"));
    }

    // Checks what a transactional POST and a GET with a query actually put on the wire: method,
    // headers and body bytes.
    void requestOnTheWire() {
        m_server->route("POST", "/api/sales/pos/sessions/3/checkout/", ScriptedResponse::json(200, "{}"));
        m_server->route("GET", "/api/customers/customers/search/", ScriptedResponse::json(200, "[]"));

        Json body = Json::object();
        body["transactions"] = Json::array({Json{{"z", "1.50"}, {"a", 2}}});
        body["note"] = "ملاحظة";
        // The extra header list is passed through as given, here an idempotency key.
        awaitTask(m_client->post(ApiEndpoints::checkout(3), body, {{"Idempotency-Key", "k-1"}}, true));
        const RecordedRequest post = m_server->requests().last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.header("Idempotency-Key"), QByteArray("k-1"));
        // The nested object keeps z before a, and the Arabic note is sent as raw UTF-8 without
        // escaping.
        QCOMPARE(post.body, QByteArray(R"({"transactions":[{"z":"1.50","a":2}],"note":"ملاحظة"})"));

        // A query value reaches the server exactly: "+" is not a blank, "&" and "=" stay inside.
        const QString search = u"+966 5&x=1/ب"_qs;
        awaitTask(m_client->get(u"/api/customers/customers/search/"_qs, {{u"q"_qs, search}}));
        const RecordedRequest get = m_server->requests().last();
        // The GET carries a JSON Content-Type as well, even without a body.
        QCOMPARE(get.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(get.query.size(), 1);
        QCOMPARE(get.queryValue(u"q"_qs), search);
        // The plus sign is percent-encoded, so the server cannot read it as a space.
        QVERIFY(get.rawQuery.contains("%2B966"));
    }

    // Checks the receipt endpoint builder and that the server gets the same path back. Slash,
    // space, ? and # are percent-encoded and non-ASCII is sent as percent-encoded UTF-8, while
    // !~*'() stay literal.
    void receiptPathEncoding() {
        const QString number = u"OFF-2024/1 ?#ب!~*'()"_qs;
        const QByteArray encoded = "/api/sales/pos/receipts/OFF-2024%2F1%20%3F%23%D8%A8!~*'()/";
        QCOMPARE(ApiEndpoints::receipt(number).toLatin1(), encoded);
        m_server->route("GET", encoded, ScriptedResponse::json(200, R"({"receipt_number":"x"})"));
        awaitTask(m_client->get(ApiEndpoints::receipt(number)));
        // The raw path shows what was sent, and the decoded path must rebuild the original receipt
        // number.
        QCOMPARE(m_server->requests().last().rawPath, encoded);
        QCOMPARE(m_server->requests().last().path, u"/api/sales/pos/receipts/"_qs + number + u"/"_qs);
    }

    // Switches servers between two requests without rebuilding the client, proving the base URL is
    // read for each request.
    void baseUrlReadPerRequest() {
        TestHttpServer second;
        second.listen();
        second.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, R"({"server":2})"));
        m_server->route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, R"({"server":1})"));
        QVERIFY(awaitTask(m_client->get(u"/api/sales/pos/config/"_qs))["server"] == 1);
        // The trailing double slash must not end up in the request path, since the second server
        // only answers the exact config route.
        awaitTask(m_tokens->setBaseUrl(second.baseUrl() + u"//"_qs));
        QVERIFY(awaitTask(m_client->get(u"/api/sales/pos/config/"_qs))["server"] == 2);
    }

    // A redirect to another origin is never followed for any method, so the token cannot leak. A
    // same-origin redirect is followed for a GET only.
    void redirectsStayOnTheServer() {
        english();
        awaitTask(m_tokens->saveTokens(u"tok-1"_qs, u""_qs));
        TestHttpServer other;
        other.listen();
        other.setFallback(
            [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"from":"other"})"); });
        // An absolute URL on the other server, used as the Location of the cross-origin redirects.
        const QByteArray elsewhere = other.baseUrl().toUtf8() + "/api/sales/pos/config/";

        // Another origin: not followed, so the token never reaches it; the 302 is the answer.
        m_server->route("GET", "/api/sales/pos/config/",
                        ScriptedResponse::text(302, "", "").withHeader("Location", elsewhere));
        m_server->route("POST", "/api/sales/pos/sessions/3/checkout/",
                        ScriptedResponse::text(307, "", "").withHeader("Location", elsewhere));
        // The unfollowed 302 is reported like any error answer without a readable body.
        const Failure read = failureOf(m_client->get(u"/api/sales/pos/config/"_qs));
        QCOMPARE(read.message, u"Could not complete the request. (HTTP 302 /api/sales/pos/config/)"_qs);
        QCOMPARE(read.statusCode, std::optional<int>(302));
        const Failure sale = failureOf(
            m_client->post(ApiEndpoints::checkout(3), Json::object(), {{"Idempotency-Key", "k"}}, true));
        QCOMPARE(sale.statusCode, std::optional<int>(307));
        // A 307 is a real answer, so even a transactional write is not in doubt.
        QVERIFY(!sale.offline);
        QVERIFY(other.requests().isEmpty());

        // The same origin: a read follows, carrying the token; a write never follows.
        m_server->route(
            "GET", "/moved/",
            ScriptedResponse::text(301, "", "").withHeader("Location", "/api/sales/pos/sessions/"));
        m_server->route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, R"([{"id":4}])"));
        m_server->route(
            "POST", "/moved/",
            ScriptedResponse::text(307, "", "").withHeader("Location", "/api/sales/pos/sessions/"));
        // The GET to /moved/ comes back with the sessions list, so the 301 was followed.
        QCOMPARE(dumpJson(awaitTask(m_client->get(u"/moved/"_qs))), dumpJson(Json::array({Json{{"id", 4}}})));
        QCOMPARE(m_server->requests().last().rawPath, QByteArray("/api/sales/pos/sessions/"));
        QCOMPARE(m_server->requests().last().header("Authorization"), QByteArray("Bearer tok-1"));
        // The POST to the same path gets the 307 as its error and is not sent again to the new
        // location.
        QCOMPARE(failureOf(m_client->post(u"/moved/"_qs, Json::object())).statusCode,
                 std::optional<int>(307));
        QVERIFY(m_server->requestsTo("POST", "/api/sales/pos/sessions/").isEmpty());
        QVERIFY(other.requests().isEmpty());
    }

    // Four routes cover nesting: an error body, a GET success, a transactional POST success, and
    // one at exactly the allowed depth.
    void deeplyNestedAnswers() {
        // Each level costs a stack frame wherever the value is copied or written, so a
        // deep answer is refused before parsing, on a stack as small as Windows gives.
        english();
        // 100000 levels, far beyond the limit, while deepest sits exactly at kMaxJsonDepth.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        const QByteArray deepest = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        Failure error;
        Failure sale;
        bool readRefused = false;
        QByteArray deepestRead;
        // Everything, the server included, is built inside the small-stack run, so parsing and
        // copying happen on that stack; results are copied out through the captured references.
        runOnSmallStack([&] {
            TestHttpServer server;
            server.listen();
            server.route("GET", "/api/sales/pos/config/",
                         ScriptedResponse::json(400, "{\"detail\":" + deep + "}"));
            server.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, deep));
            server.route("POST", "/api/sales/pos/sessions/3/checkout/", ScriptedResponse::json(201, deep));
            server.route("GET", "/api/inventory/warehouses/", ScriptedResponse::json(200, deepest));
            TokenStorage tokens(std::make_shared<MemorySecretStore>(), server.baseUrl());
            // A local client and storage are used instead of the members, so no member is touched
            // from inside the small-stack run.
            ApiClient client(tokens, {2000ms, 2000ms});

            error = failureOf(client.get(u"/api/sales/pos/config/"_qs));
            try {
                awaitTask(client.get(u"/api/sales/pos/sessions/"_qs));
            } catch (const JsonShapeError&) {
                readRefused = true;
            }
            sale = failureOf(
                client.post(ApiEndpoints::checkout(3), Json::object(), {{"Idempotency-Key", "k"}}, true));
            deepestRead = dumpJson(awaitTask(client.get(u"/api/inventory/warehouses/"_qs)));
        });
        // An error answer without a readable body.
        QCOMPARE(error.message, u"Could not complete the request. (HTTP 400 /api/sales/pos/config/)"_qs);
        QCOMPARE(error.statusCode, std::optional<int>(400));
        // A success that cannot be read: unreadable, not an ApiException...
        QVERIFY(readRefused);
        // ...except for a transactional request, whose outcome is then unknown.
        QCOMPARE(sale.message, kConnectionFailed);
        QCOMPARE(sale.statusCode, std::nullopt);
        QVERIFY(sale.offline);
        // Depth at the limit is accepted and dumps back byte for byte.
        QCOMPARE(deepestRead, deepest);
    }

    // Three ways to go over the size cap, each tried as a GET and as a transactional POST, which
    // makes six rows.
    void answersBeyondTheSizeCap_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("transactional");
        for (const char* kind : {"announced", "streamed without end", "error answer"}) {
            QTest::addRow("%s, GET", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, transactional POST", kind) << QString::fromLatin1(kind) << true;
        }
    }
    // With a 64 KiB cap, a success that is too large becomes JsonShapeError for a read and an
    // unknown outcome for a transactional write. An oversized error answer keeps its status but
    // drops its text.
    void answersBeyondTheSizeCap() {
        QFETCH(QString, kind);
        QFETCH(bool, transactional);
        english();
        constexpr qint64 cap = 64 * 1024;
        m_client = std::make_unique<ApiClient>(*m_tokens, ApiTimeouts{2000ms, 2000ms}, ApiLimits{cap});
        const QByteArray path = "/api/sales/pos/sessions/12/checkout/";
        const QByteArray method = transactional ? "POST" : "GET";
        // One byte for "[", 65536 × 2 bytes for the repeated "0,", and two for "0]": 131075 bytes,
        // about twice the cap.
        const QByteArray big = '[' + QByteArray("0,").repeated(cap) + "0]";
        if (kind == u"announced")
            m_server->route(method, path, ScriptedResponse::json(200, big));
        else if (kind == u"streamed without end")
            m_server->route(
                method, path,
                ScriptedResponse::json(200, QByteArray("0,").repeated(2048)).endlessly(4096, 1ms));
        else
            m_server->route(method, path, ScriptedResponse::text(500, QByteArray(2 * cap, 'x')));

        const QString p = QString::fromLatin1(path);
        // Builds a fresh task each time it is called; every branch below calls it once.
        auto request = [&] {
            return transactional ? m_client->post(p, Json::object(), {{"Idempotency-Key", "k"}}, true)
                                 : m_client->get(p);
        };
        if (kind == u"error answer") {
            // The server refused: its status stands, its oversized text is no message.
            const Failure failure = failureOf(request(), 5000);
            QCOMPARE(failure.statusCode, std::optional<int>(500));
            QCOMPARE(failure.message, u"Could not complete the request. (HTTP 500 "_qs + p + u")"_qs);
            QVERIFY(!failure.offline);
        } else if (transactional) {
            // A success cut short: the outcome is unknown, as without an answer.
            const Failure failure = failureOf(request(), 5000);
            QCOMPARE(failure.statusCode, std::nullopt);
            QCOMPARE(failure.message, kConnectionFailed);
            QVERIFY(failure.offline);
        } else {
            // A read cut short: unreadable.
            QVERIFY_THROWS_EXCEPTION(JsonShapeError, awaitTask(request(), 5000));
        }
    }

    // The body is 1 + 999 × 2 + 2 = 2001 bytes, and the cap is set to that same size. A body of
    // exactly the cap must be read, whether it arrives without a length or in small pieces.
    void answerUpToTheCapIsRead() {
        const QByteArray body = '[' + QByteArray("0,").repeated(999) + "0]";
        m_client =
            std::make_unique<ApiClient>(*m_tokens, ApiTimeouts{2000ms, 2000ms}, ApiLimits{body.size()});
        m_server->route("GET", "/x/", ScriptedResponse::json(200, body).withoutLength());
        m_server->route("GET", "/y/", ScriptedResponse::json(200, body).trickled(100, 1ms));
        QCOMPARE(awaitTask(m_client->get(u"/x/"_qs)).size(), std::size_t(1000));
        QCOMPARE(awaitTask(m_client->get(u"/y/"_qs)).size(), std::size_t(1000));
    }

    // Server messages are cut to 300 UTF-16 units plus an ellipsis. The cut counts the whole
    // joined message and never splits a surrogate pair.
    void longServerMessagesAreShortened_data() {
        QTest::addColumn<QByteArray>("body"); // JSON text
        QTest::addColumn<QString>("message");
        const QString a300(300, u'a');
        const QString arabic = u"رصيد غير كاف "_qs.repeated(40);
        const QString ellipsis = u"\u2026"_qs;
        QTest::newRow("300 characters stay whole") << dumpJson(Json{{"detail", a300}}) << a300;
        QTest::newRow("301 are cut to 300 and an ellipsis")
            << dumpJson(Json{{"detail", a300 + u"b"_qs}}) << a300 + ellipsis;
        QTest::newRow("a long text body")
            << dumpJson(Json(QString(5000, u'x'))) << QString(300, u'x') + ellipsis;
        QTest::newRow("Arabic") << dumpJson(Json{{"detail", arabic}}) << arabic.left(300) + ellipsis;
        QTest::newRow("a long list joined on lines")
            << dumpJson(Json{{"non_field_errors", Json::array({a300, a300})}}) << a300 + ellipsis;
        QTest::newRow("every entry of a map")
            << dumpJson(Json{{"name", a300}}) << u"name: "_qs + a300.left(294) + ellipsis;
        QTest::newRow("a character outside the BMP is not split")
            << dumpJson(Json{{"detail", QString(299, u'a') + u"\U0001F600tail"_qs}})
            << QString(299, u'a') + ellipsis;
    }
    void longServerMessagesAreShortened() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Calls the mapping function directly with a parsed body, with no server involved. The
        // final argument is false, as for a non-transactional request.
        const ApiException e = ApiClient::_map(400, parseJson(body), u"/x/"_qs, false);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode(), 400);
    }

    // The connect timer and the transfer timer each cover only their own phase, so slow answers
    // within both limits succeed.
    void slowAnswersWithinTheirTimeOuts() {
        // The connect timer stops once the request is out: an answer slower than it is fine.
        makeClient({200ms, 5000ms});
        m_server->route("GET", "/slow/", ScriptedResponse::json(200, R"({"ok":true})").delayed(600ms));
        QVERIFY(awaitTask(m_client->get(u"/slow/"_qs))["ok"] == true);

        // The transfer time-out is the silence between pieces, not the whole answer.
        makeClient({2000ms, 400ms});
        // 101 bytes holding 50 zeros, trickled in pieces.
        const QByteArray big = "[" + QByteArray("0,").repeated(49) + "0]";
        m_server->route("GET", "/trickle/", ScriptedResponse::json(200, big).trickled(10, 100ms));
        QCOMPARE(awaitTask(m_client->get(u"/trickle/"_qs)).size(), std::size_t(50));
    }

    // The test thread does not serve events between sending the request and awaiting it; only the
    // busy-wait loop below runs.
    void largeAnswerTakenInWhileTheCallerIsBusy() {
        // The caller's thread handles no event from the moment the request is out: the
        // whole answer is still taken in (a reply on the caller's thread would stop reading
        // once its buffer is full), and reaches the caller whole.
        const QByteArray body = '[' + QByteArray("0,").repeated(4 * 1024 * 1024) + "0]";
        OneAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        awaitTask(m_tokens->setBaseUrl(server.baseUrl()));
        auto task = m_client->getAnswer(u"/big/"_qs);
        // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it waits, which lets the request go
        // out. After that, the loop below blocks the thread with plain sleeps.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestSeen(), 5000);
        const QDeadlineTimer deadline(20000);
        // Waits for the server to finish writing, up to 20 s, without running the event loop.
        while (!server.allWritten() && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(server.allWritten());
        ApiAnswer answer = awaitTask(std::move(task));
        QCOMPARE(answer.body.take(), body);
    }

    // A delayed transactional POST is made, and the client is destroyed once the server has
    // recorded the request. The pending task must still end as an unknown outcome within 2 s.
    void clientGoneMidExchange() {
        // The exchange runs elsewhere: closing the till while it is out ends it as no
        // answer (a sale in doubt stays in doubt), never as a hang or a crash.
        english();
        // The 3 s delay keeps the exchange open long after the client is gone.
        m_server->route("POST", "/api/sales/pos/returns/", ScriptedResponse::json(201, "{}").delayed(3s));
        auto task =
            m_client->post(u"/api/sales/pos/returns/"_qs, Json::object(), {{"Idempotency-Key", "r"}}, true);
        // Destroying the client before the request arrives would test a different case, so the
        // test waits until the server has seen it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo("POST", "/api/sales/pos/returns/").isEmpty(), 2000);
        m_client.reset();
        const Failure failure = failureOf(std::move(task), 2000);
        QCOMPARE(failure.message, kConnectionFailed);
        QCOMPARE(failure.statusCode, std::nullopt);
        QVERIFY(failure.offline);
    }

    // The same body and key are expected on every recorded copy of the request, however many the
    // server saw.
    void transactionalNoAnswerKeepsItsKey() {
        // Qt may send the request again on a fresh connection: every copy carries the same key.
        m_server->route("POST", "/api/sales/pos/returns/", ScriptedResponse::noAnswer());
        const Failure failure = failureOf(m_client->post(
            u"/api/sales/pos/returns/"_qs, Json{{"invoice_id", 5}}, {{"Idempotency-Key", "r-9"}}, true));
        QVERIFY(failure.offline);
        const auto sent = m_server->requestsTo("POST", "/api/sales/pos/returns/");
        QVERIFY(!sent.isEmpty());
        for (const auto& request : sent)
            QCOMPARE(request.header("Idempotency-Key"), QByteArray("r-9"));
    }
};

// Runs the tests on a QCoreApplication, without a GUI, which the event loops and network code used
// here need.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
