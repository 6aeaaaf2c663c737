/*
 * Loads product pictures by address and keeps them in a size-bounded cache. image() answers from
 * the cache or queues the address. pump() starts the newest queued addresses, up to the parallel
 * limit. start() reads the server address and token, request() checks the origin and sends a
 * size-capped GET, and finished() hands the body to a worker-thread decode. settle() records each
 * outcome, emits settled and pumps again, so the queue drains as fetches end; image() never queues
 * an address that is cached, failed or already active.
 */
#include "data/api/product_images.h"

#include "data/storage/token_storage.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace talvora {

namespace {

// A picture larger than this in either direction is not decoded at all.
constexpr int kMaxSourceSide = 8192;
// The failed addresses are forgotten past this many, so a long run cannot grow without end.
constexpr qsizetype kMaxFailed = 20000;

// Fills in the scheme's usual port when the address names none, so an http address with no port
// and the same one with :80 compare equal in sameOrigin.
int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// When either read throws, ok is false and the other fields are not used.
struct ReadCredentials {
    QString serverAddress;
    std::optional<QString> token;
    bool ok = false;
};

// Reads the server address and the token for one fetch, as the API client does for every
// request, so a new sign-in applies at once. Never throws.
QCoro::Task<ReadCredentials> readCredentials(TokenStorage& tokens) {
    ReadCredentials out;
    try {
        out.serverAddress = co_await tokens.baseUrl();
        out.token = co_await tokens.accessToken();
        out.ok = true;
    } catch (...) {
        out.ok = false;
    }
    co_return out;
}

} // namespace

ProductImages::ProductImages(TokenStorage& tokens, QObject* parent)
    : ProductImages(tokens, Limits{}, parent) {}

// The cache budget is counted in KiB: the default 48 MiB gives a maximum cost of 49152, and
// settle() charges each image its byte size divided by 1024.
ProductImages::ProductImages(TokenStorage& tokens, Limits limits, QObject* parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_limits(limits) {
    // Costs in KiB.
    m_cache.setMaxCost(qsizetype(m_limits.cacheBytes / 1024));
}

ProductImages::~ProductImages() = default;

// Returns the address as a URL, resolved against the server when it is a bare path. Returns
// nothing when the server is not http(s) with a host, or when the address differs in scheme, host
// (case ignored) or effective port, or carries user info. Example: against an https server, the
// same host written with :443 passes, while the same host over http fails on scheme.
std::optional<QUrl> ProductImages::sameOrigin(const QString& address, const QString& serverAddress) {
    const QUrl server(serverAddress);
    const QString scheme = server.scheme();
    if (!server.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        server.host().isEmpty())
        return std::nullopt;
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict parsing makes malformed input an invalid URL instead of repairing it, so such an
    // address fails here.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // A path without scheme and host ("/media/1.png") lies on the server itself; a
    // scheme-relative one ("//host/x") names a host and is judged like a full address.
    if (url.scheme().isEmpty() && url.host().isEmpty() && trimmed.startsWith(QLatin1Char('/')) &&
        !trimmed.startsWith(QLatin1String("//")))
        url = server.resolved(url);
    if (url.scheme() != scheme || url.host().compare(server.host(), Qt::CaseInsensitive) != 0 ||
        defaultPort(url) != defaultPort(server) || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// Reads only the header's size first, so an unreadable picture or one over 8192 pixels a side is
// rejected before any pixels are decoded. A larger picture is scaled while it is read. Example:
// 1600×900 with maxSide 320 is read as 320×180. It touches no member, so it can run on a pool
// thread.
QImage ProductImages::decode(const QByteArray& bytes, int maxSide) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSourceSide || size.height() > kMaxSourceSide)
        return {};
    if (size.width() > maxSide || size.height() > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Only reports; unlike image(), it never queues a fetch.
ProductImages::Status ProductImages::status(const QString& address) const {
    if (m_cache.contains(address))
        return Status::ready;
    if (m_failed.contains(address))
        return Status::failed;
    if (m_active.contains(address) || m_waiting.contains(address))
        return Status::loading;
    return Status::unknown;
}

QImage ProductImages::image(const QString& address) {
    if (const QImage* cached = m_cache.object(address))
        return *cached;
    // An empty address is never queued, and a failed one stays failed until settle() clears the
    // failed set.
    if (address.isEmpty() || m_failed.contains(address) || m_active.contains(address))
        return {};
    // The newest wish goes last and is served first: it is what the cashier sees now.
    m_waiting.removeOne(address);
    m_waiting.append(address);
    // Example: with maxWaiting 256, a 257th distinct address drops the one that was asked for
    // longest ago.
    while (m_waiting.size() > m_limits.maxWaiting)
        m_waiting.removeFirst();
    pump();
    return {};
}

void ProductImages::pump() {
    // Takes from the back, so the latest request starts first; it stops once the parallel limit of
    // fetches is active.
    while (m_active.size() < m_limits.parallel && !m_waiting.isEmpty())
        start(m_waiting.takeLast());
}

void ProductImages::start(const QString& address) {
    m_active.insert(address);
    // The address counts as active while the credentials are read asynchronously; a failed read
    // settles it as failed.
    QCoro::connect(readCredentials(m_tokens), this, [this, address](const ReadCredentials& read) {
        if (!read.ok) {
            settle(address, {});
            return;
        }
        request(address, Credentials{read.serverAddress, read.token});
    });
}

void ProductImages::request(const QString& address, const Credentials& credentials) {
    // The check uses the server address read for this very fetch, so after a server change the old
    // addresses fail.
    const std::optional<QUrl> url = sameOrigin(address, credentials.serverAddress);
    if (!url) {
        settle(address, {});
        return;
    }
    QNetworkRequest request(*url);
    if (credentials.token)
        request.setRawHeader("Authorization", "Bearer " + credentials.token->toUtf8());
    // The token stays with the server: never follow a redirect elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A transfer that sees no data for 20000 ms is aborted, finishes with an error and settles as
    // failed.
    request.setTransferTimeout(20000);
    QNetworkReply* reply = m_network.get(request);
    // The flag is shared by both size checks and the finished handler, so a size abort is reported
    // as tooLarge, and only once.
    const auto tooLarge = std::make_shared<bool>(false);
    const qint64 cap = m_limits.maxBytes;
    // A declared length over maxBytes aborts before the body arrives; for example, 5 MiB against
    // the default 4 MiB. The progress check below also catches bodies that declare no length or
    // too small a one.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, cap](qint64 received, qint64) {
        if (received > cap && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, address, tooLarge] { finished(reply, address, *tooLarge); });
}

void ProductImages::finished(QNetworkReply* reply, const QString& address, bool tooLarge) {
    // deleteLater keeps the reply usable for the rest of this handler.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A size abort, a network error or a status outside 200–299 counts as failed; a missing status
    // reads as 0 and fails too.
    if (tooLarge || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        settle(address, {});
        return;
    }
    const QByteArray bytes = reply->readAll();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, address] {
        watcher->deleteLater();
        settle(address, watcher->result());
    });
    // The decode runs on the global thread pool. The watcher, a child of this object, delivers the
    // result through its finished signal, whose connection has this object as context.
    watcher->setFuture(QtConcurrent::run(&ProductImages::decode, bytes, m_limits.maxSide));
}

void ProductImages::settle(const QString& address, const QImage& image) {
    m_active.remove(address);
    if (image.isNull()) {
        // When the set reaches 20000 it is emptied whole, so every earlier failure may be tried
        // again.
        if (m_failed.size() >= kMaxFailed)
            m_failed.clear();
        m_failed.insert(address);
    } else {
        // Cost is the size in KiB, at least 1. Example: a 320×180 ARGB32 image is 230400 bytes,
        // which gives a cost of 225.
        m_cache.insert(address, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    // Emitted before pump(), so viewers redraw; pump() then fills the slot this fetch freed.
    emit settled(address);
    pump();
}

} // namespace talvora
