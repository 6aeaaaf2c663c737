#include "data/api/api_client.h"

#include "data/api/network_thread.h"
#include "data/async/off_thread.h"
#include "data/storage/token_storage.h"
#include "domain/i18n/app_lang.h"
#include "domain/models/json_readers.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

namespace talvora {

namespace {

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
    , m_limits(limits)
    , m_network(std::make_unique<NetworkThread>()) {}

ApiClient::~ApiClient() = default;

void ApiClient::clearConnectionCache() {
    m_network->clearConnectionCache();
}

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

    ExchangeRequest exchange{method, std::move(request), method == "GET" ? QByteArray() : dumpJson(*body),
                             m_timeouts.connect, m_limits.maxAnswerBytes};
    ExchangeOutcome outcome = co_await m_network->run(std::move(exchange));
    const QVariant& statusAttribute = outcome.status;
    if (!statusAttribute.isValid())
        throw _map(std::nullopt, std::nullopt, path, transactional);
    const int status = statusAttribute.toInt();
    const bool success = status >= 200 && status <= 299;
    if (outcome.tooLarge) {
        if (success)
            _unreadable(path, transactional, "larger than the answer size cap");
        throw _map(status, std::nullopt, path, transactional);
    }
    // A success status whose body did not arrive whole tells nothing about the outcome:
    // it counts as no answer, so a transactional request is known to be in doubt.
    if (success && outcome.error != QNetworkReply::NoError)
        throw _map(std::nullopt, std::nullopt, path, transactional);
    const bool json = declaresJson(outcome.contentType);
    if (success)
        co_return ApiAnswer{status, std::move(outcome.body), json};
    const bool large = outcome.body.size() > kOffThreadBytes;
    DecodeBody decode{std::move(outcome.body), json};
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
