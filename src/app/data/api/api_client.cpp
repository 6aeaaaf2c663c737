#include "data/api/api_client.h"

#include "data/async/off_thread.h"
#include "data/storage/token_storage.h"
#include "domain/i18n/app_lang.h"
#include "domain/models/json_readers.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>

namespace talvora {

namespace {

// Deleted from the event loop: the coroutine may resume inside the reply's own signal.
struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

QString joined(const Json& list, const QString& separator) {
    QStringList parts;
    for (const auto& element : list)
        parts.append(json_read::textOf(element));
    return parts.join(separator);
}

bool declaresJson(const QByteArray& contentType) {
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

struct DecodedBody {
    Json data;
    bool isJson = false;
    // JSON nested too deeply to be handled safely: no body at all.
    bool refused = false;
};

// JSON when the answer says so and the body is JSON; the text otherwise (a proxy's error
// page may well claim to be JSON).
DecodedBody decodeBody(const QByteArray& body, bool declaredJson) {
    if (declaredJson && !body.isEmpty()) {
        const std::string_view text(body.constData(), std::size_t(body.size()));
        if (auto decoded = parseJson(text))
            return {std::move(*decoded), true, false};
        // Refused for its depth (scanned again only on this rare path), or no JSON at all.
        if (!jsonDepthWithin(text))
            return {Json(), false, true};
    }
    return {Json(toUtf8(QString::fromUtf8(body))), false, false};
}

// A body joined and decoded on the thread pool.
struct DecodeBody {
    AnswerBody body;
    bool declaredJson = false;

    std::pair<DecodedBody, QByteArray> operator()() {
        QByteArray text = body.take();
        DecodedBody decoded = decodeBody(text, declaredJson);
        return {std::move(decoded), std::move(text)};
    }
};

// The most of an answer's body taken in at once on the UI thread: copying into fresh memory
// costs about 4 ms a megabyte on a slow machine.
constexpr qint64 kReadPiece = 256 * 1024;
// The most a reply holds unread. Unbounded, a backlog grows on the UI thread by copying
// (Qt's read buffer reallocates), megabytes at a time; bounded, the download waits for
// the pieces to be taken.
constexpr qint64 kReadBuffer = 1024 * 1024;

// An answer's body as it comes in.
struct Intake {
    AnswerBody body;
    bool tooLarge = false;
    // A call of takeIn is waiting in the event queue.
    bool scheduled = false;
};

void takeIn(QNetworkReply* reply, const std::shared_ptr<Intake>& intake);

// One piece is taken per turn of the event loop: a burst of arrivals queues many
// notifications, and taking a piece for each at once would add up to a long stretch.
void scheduleTakeIn(QNetworkReply* reply, const std::shared_ptr<Intake>& intake) {
    if (intake->scheduled)
        return;
    intake->scheduled = true;
    QTimer::singleShot(0, reply, [reply, intake] { takeIn(reply, intake); });
}

// Takes one piece of what has arrived, and comes back for the rest after the other events.
void takeIn(QNetworkReply* reply, const std::shared_ptr<Intake>& intake) {
    intake->scheduled = false;
    if (intake->tooLarge || !reply->isOpen())
        return;
    const qint64 available = reply->bytesAvailable();
    if (available > 0)
        intake->body.pieces.append(reply->read(std::min(available, kReadPiece)));
    if (reply->bytesAvailable() > 0)
        scheduleTakeIn(reply, intake);
}

// A server's message is shown in a notice: a page of text helps no one.
constexpr qsizetype kMaxMessageLength = 300;

QString shortened(const QString& text) {
    if (text.size() <= kMaxMessageLength)
        return text;
    qsizetype cut = kMaxMessageLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return text.left(cut) + QChar(0x2026);
}

QString encodedQuery(const QueryItems& query) {
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs.append(
            QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

} // namespace

qsizetype AnswerBody::size() const {
    qsizetype total = 0;
    for (const QByteArray& piece : pieces)
        total += piece.size();
    return total;
}

QByteArray AnswerBody::take() {
    if (pieces.size() == 1 && pieces.front().capacity() - pieces.front().size() >= kJsonPadding)
        return std::exchange(pieces, {}).front();
    QByteArray text;
    text.reserve(size() + kJsonPadding);
    for (QByteArray& piece : pieces)
        text.append(std::exchange(piece, {}));
    pieces.clear();
    return text;
}

ApiClient::ApiClient(TokenStorage& tokens, ApiTimeouts timeouts, ApiLimits limits)
    : m_tokens(tokens)
    , m_timeouts(timeouts)
    , m_limits(limits) {}

QCoro::Task<Json> ApiClient::get(QString path, QueryItems query) {
    auto response =
        co_await exchange("GET", std::move(path), std::move(query), std::nullopt, {}, false, Auth::bearer);
    co_return std::move(response.data);
}

QCoro::Task<Json> ApiClient::post(QString path, Json body, HeaderItems headers, bool transactional,
                                  Auth auth) {
    auto response = co_await exchange("POST", std::move(path), {}, std::move(body), std::move(headers),
                                      transactional, auth);
    co_return std::move(response.data);
}

QCoro::Task<ApiResponse> ApiClient::getResponse(QString path, QueryItems query) {
    return exchange("GET", std::move(path), std::move(query), std::nullopt, {}, false, Auth::bearer);
}

QCoro::Task<ApiResponse> ApiClient::postResponse(QString path, Json body, HeaderItems headers,
                                                 bool transactional, Auth auth) {
    return exchange("POST", std::move(path), {}, std::move(body), std::move(headers), transactional, auth);
}

QCoro::Task<ApiAnswer> ApiClient::getAnswer(QString path, QueryItems query) {
    return send("GET", std::move(path), std::move(query), std::nullopt, {}, false, Auth::bearer);
}

QCoro::Task<Json> ApiClient::postTo(QString baseUrl, QString path, Json body) {
    const QString base = TokenStorage::normalizedBaseUrl(std::move(baseUrl));
    auto response =
        co_await exchange("POST", std::move(path), {}, std::move(body), {}, false, Auth::none, base);
    co_return std::move(response.data);
}

QCoro::Task<ApiResponse> ApiClient::exchange(QByteArray method, QString path, QueryItems query,
                                             std::optional<Json> body, HeaderItems headers,
                                             bool transactional, Auth auth, std::optional<QString> baseUrl) {
    ApiAnswer answer = co_await send(std::move(method), path, std::move(query), std::move(body),
                                     std::move(headers), transactional, auth, std::move(baseUrl));
    const bool large = answer.body.size() > kOffThreadBytes;
    DecodeBody decode{std::move(answer.body), answer.declaresJson};
    std::pair<DecodedBody, QByteArray> decoded = co_await offThreadIf(large, std::move(decode));
    if (decoded.first.refused)
        _unreadable(path, transactional, "nested too deeply");
    co_return ApiResponse{answer.status, std::move(decoded.first.data), std::move(decoded.second),
                          decoded.first.isJson};
}

QCoro::Task<ApiAnswer> ApiClient::send(QByteArray method, QString path, QueryItems query,
                                       std::optional<Json> body, HeaderItems headers, bool transactional,
                                       Auth auth, std::optional<QString> baseUrl) {
    // Address and token are read for every request, so a new sign-in or server address
    // applies to the next request without restarting anything.
    QString base;
    if (baseUrl)
        base = *baseUrl;
    else
        base = co_await m_tokens.baseUrl();
    std::optional<QString> token;
    if (auth == Auth::bearer)
        token = co_await m_tokens.accessToken();

    QUrl url(base + path);
    if (!query.isEmpty())
        url.setQuery(encodedQuery(query));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(int(m_timeouts.transfer.count()));
    // The token is for the configured server only: a read follows a redirect within its
    // origin (scheme, host and port), never beyond; a POST could lose its body or be
    // repeated, so it never follows. A redirect not followed is an error answer (3xx).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         method == "GET" ? QNetworkRequest::SameOriginRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);

    ReplyPtr reply(method == "GET" ? m_network.get(request) : m_network.post(request, dumpJson(*body)));
    reply->setReadBufferSize(kReadBuffer);

    // The transfer time-out also runs while connecting; the connect time-out is shorter
    // and must be precise, so it is a timer of its own, stopped once the request is out.
    auto* connectTimer = new QTimer(reply.get());
    connectTimer->setSingleShot(true);
    connectTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(connectTimer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, connectTimer, [connectTimer](qint64 sent) {
        if (sent > 0)
            connectTimer->stop();
    });
    connectTimer->start(m_timeouts.connect);

    // The body is held in memory whole: refused once it is announced, or has arrived,
    // beyond the cap (the transfer time-out only covers silences). It is taken in piece by
    // piece as it arrives (takeIn): the UI thread never copies it whole.
    const auto intake = std::make_shared<Intake>();
    const qint64 cap = m_limits.maxAnswerBytes;
    QNetworkReply* const watched = reply.get();
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, intake, cap] {
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap && !intake->tooLarge) {
            intake->tooLarge = true;
            watched->abort();
        }
    });
    QObject::connect(watched, &QNetworkReply::readyRead, watched,
                     [watched, intake] { scheduleTakeIn(watched, intake); });
    QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                     [watched, intake, cap](qint64 received, qint64 total) {
                         if ((received > cap || total > cap) && !intake->tooLarge) {
                             intake->tooLarge = true;
                             watched->abort();
                         }
                     });

    co_await reply.get();
    connectTimer->stop();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // What is left, a piece at a time with the events between (an aborted reply is closed;
    // reading it would only warn).
    while (!intake->tooLarge && reply->isOpen() && reply->bytesAvailable() > 0) {
        intake->body.pieces.append(reply->read(std::min(reply->bytesAvailable(), kReadPiece)));
        if (reply->bytesAvailable() > 0) {
            const std::chrono::milliseconds afterTheOtherEvents{0};
            co_await QCoro::sleepFor(afterTheOtherEvents);
        }
    }
    if (!statusAttribute.isValid())
        throw _map(std::nullopt, std::nullopt, path, transactional);
    const int status = statusAttribute.toInt();
    const bool success = status >= 200 && status <= 299;
    if (intake->tooLarge) {
        if (success)
            _unreadable(path, transactional, "larger than the answer size cap");
        throw _map(status, std::nullopt, path, transactional);
    }
    // A success status whose body did not arrive whole tells nothing about the outcome:
    // it counts as no answer, so a transactional request is known to be in doubt.
    if (success && reply->error() != QNetworkReply::NoError)
        throw _map(std::nullopt, std::nullopt, path, transactional);
    const bool json = declaresJson(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (success)
        co_return ApiAnswer{status, std::move(intake->body), json};
    const bool large = intake->body.size() > kOffThreadBytes;
    DecodeBody decode{std::move(intake->body), json};
    std::pair<DecodedBody, QByteArray> decoded = co_await offThreadIf(large, std::move(decode));
    throw _map(status,
               decoded.first.refused ? std::nullopt : std::optional<Json>(std::move(decoded.first.data)),
               path, transactional);
}

void ApiClient::_unreadable(const QString& path, bool transactional, const char* why) {
    // The server answered, but what it did cannot be read: for a transactional request the
    // outcome is unknown, exactly as without an answer, so the work is retried under its key.
    if (transactional)
        throw _map(std::nullopt, std::nullopt, path, true);
    throw JsonShapeError("the answer to " + path.toStdString() + " cannot be read: " + why);
}

ApiException ApiClient::_map(std::optional<int> status, const std::optional<Json>& body, const QString& path,
                             bool transactional) {
    const bool answered = status.has_value();
    const bool bodyIsMap = body && body->is_object();
    if (status == 401 || (bodyIsMap && body->contains("code") && (*body)["code"] == "token_not_valid"))
        return ApiException(translate(u"انتهت جلستك. يرجى تسجيل الدخول مرة أخرى."_qs), 401, false);

    std::optional<QString> message;
    if (bodyIsMap) {
        for (const char* key : {"detail", "message", "error", "non_field_errors"}) {
            const auto it = body->find(key);
            if (it == body->end() || it->is_null())
                continue;
            message = it->is_array() ? joined(*it, u"\n"_qs) : json_read::textOf(*it);
            break;
        }
        if (!message) {
            QStringList entries;
            for (const auto& [key, value] : body->items())
                entries.append(QString::fromStdString(key) + u": "_qs +
                               (value.is_array() ? joined(value, u", "_qs) : json_read::textOf(value)));
            message = entries.join(u'\n');
        }
    } else if (body && body->is_string()) {
        const QString text = json_read::textOf(*body);
        // A web page (an HTML error page of a proxy) is no message for a cashier.
        bool page = false;
        for (const QChar c : text) {
            if (c.isSpace())
                continue;
            page = c == u'<';
            break;
        }
        if (!page)
            message = text;
    }

    if (message && !message->trimmed().isEmpty()) {
        message = shortened(*message);
    } else {
        const QString text = body && body->is_string() ? json_read::textOf(*body) : QString();
        if (status == 403 && body && body->is_string() &&
            (text.contains(u"<html"_qs) || text.toLower().contains(u"cloudflare"_qs))) {
            message = translate(
                u"تم حظر الطلب من قبل جدار الحماية. تحقق من عنوان الخادم أو تواصل مع مسؤول النظام."_qs);
        } else if (!answered) {
            message = translate(u"تعذر الاتصال بالخادم."_qs);
        } else {
            message = translate(u"تعذر إكمال الطلب."_qs) + u" (HTTP "_qs + QString::number(*status) + u' ' +
                      path + u')';
        }
    }
    return ApiException(*message, status, transactional && !answered);
}

} // namespace talvora
