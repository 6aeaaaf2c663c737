#pragma once

#include "data/api/api_exception.h"
#include "domain/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace talvora {

class NetworkThread;
class TokenStorage;

using QueryItems = QList<std::pair<QString, QString>>;
using HeaderItems = QList<std::pair<QByteArray, QByteArray>>;

struct ApiTimeouts {
    // Until the request is on the wire: our own precise timer.
    std::chrono::milliseconds connect{15000};
    // Sending and receiving: the longest silence between two pieces of the transfer.
    std::chrono::milliseconds transfer{25000};
};

// The largest answer body taken in, far above the largest real one (a catalog of 100,000
// products is about 36 MB): a server that never stops sending must not exhaust memory.
inline constexpr qint64 kMaxAnswerBytes = qint64(256) * 1024 * 1024;

struct ApiLimits {
    qint64 maxAnswerBytes = kMaxAnswerBytes;
};

// Whether a request carries the stored access token. Only the sign-in goes without: an old
// token must not travel with new credentials.
enum class Auth { bearer, none };

// An answer's body in the pieces it arrived in. Joining a large body touches as much fresh
// memory as it is long, which costs the UI thread more than a frame: take() is for the
// thread pool.
struct AnswerBody {
    QList<QByteArray> pieces;

    qsizetype size() const;
    // The body in one text, with kJsonPadding spare bytes of capacity for the fast parser;
    // the pieces are freed as they are copied (a single piece that has the room is taken as
    // it is).
    QByteArray take();
};

// A success answer (status 200 to 299) that arrived whole, not read yet: for answers that
// the caller reads itself, off the UI thread.
struct ApiAnswer {
    int status = 0;
    AnswerBody body;
    // The answer says its body is JSON (it may still not be).
    bool declaresJson = false;
};

// A success answer (status 200 to 299) that arrived whole.
struct ApiResponse {
    int status = 0;
    // The body decoded from JSON when the answer declares a JSON content type, else its text.
    Json data;
    // The body exactly as received.
    QByteArray body;
    bool isJson = false;
};

// The one door to the server. Every request goes to the stored server address plus its
// path and carries the stored access token unless the caller says Auth::none; both are
// read again for each request. Every failure of the exchange becomes an ApiException.
// The token stays with the server's origin: only reads follow redirects, and only within
// it. An answer beyond ApiLimits or nested too deeply (kMaxJsonDepth) is not taken in.
class ApiClient final {
public:
    explicit ApiClient(TokenStorage& tokens, ApiTimeouts timeouts = {}, ApiLimits limits = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    QCoro::Task<Json> get(QString path, QueryItems query = {});
    QCoro::Task<Json> post(QString path, Json body, HeaderItems headers = {}, bool transactional = false,
                           Auth auth = Auth::bearer);

    // The same exchanges, with the body as received (the cache keeps the server's text).
    QCoro::Task<ApiResponse> getResponse(QString path, QueryItems query = {});
    // A GET whose body the caller reads: nothing is decoded here. Size and nesting caps are
    // the caller's to apply when it reads (readJsonText).
    QCoro::Task<ApiAnswer> getAnswer(QString path, QueryItems query = {});
    QCoro::Task<ApiResponse> postResponse(QString path, Json body, HeaderItems headers = {},
                                          bool transactional = false, Auth auth = Auth::bearer);
    // A POST without the token to a server address the caller gives instead of the stored
    // one: the sign-in, whose address is stored only once it succeeded.
    QCoro::Task<Json> postTo(QString baseUrl, QString path, Json body);

    // The error for a failed exchange. status and body are none when no answer arrived;
    // path is the request's path without address and query.
    static ApiException _map(std::optional<int> status, const std::optional<Json>& body, const QString& path,
                             bool transactional);

    // Closes the kept-alive connections (before a server goes away); returns once done.
    void clearConnectionCache();

private:
    // A success answer that cannot be read safely: JsonShapeError, or for a transactional
    // request the ApiException of no answer (the outcome is unknown). Always throws.
    [[noreturn]] static void _unreadable(const QString& path, bool transactional, const char* why);
    // Bodies are decoded from JSON off the UI thread: an answer can be large.
    QCoro::Task<ApiResponse> exchange(QByteArray method, QString path, QueryItems query,
                                      std::optional<Json> body, HeaderItems headers, bool transactional,
                                      Auth auth, std::optional<QString> baseUrl = std::nullopt);
    // The exchange up to a success answer, its body not decoded; every failure raised.
    QCoro::Task<ApiAnswer> send(QByteArray method, QString path, QueryItems query, std::optional<Json> body,
                                HeaderItems headers, bool transactional, Auth auth,
                                std::optional<QString> baseUrl = std::nullopt);

    TokenStorage& m_tokens;
    ApiTimeouts m_timeouts;
    ApiLimits m_limits;
    // Every exchange runs there; only its outcome comes back to the caller's thread.
    std::unique_ptr<NetworkThread> m_network;
};

} // namespace talvora
