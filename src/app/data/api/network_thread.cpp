#include "data/api/network_thread.h"

#include "data/async/off_thread.h"

#include <QCoroFuture>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace talvora {

namespace {

// The most a reply holds unread: the download waits for the body to be taken in rather
// than growing a backlog.
constexpr qint64 kReadBuffer = 1024 * 1024;

// One exchange in flight, held only by the network thread's side: when the manager goes
// first, the unfinished promise is dropped with it, which cancels the awaited future.
struct PendingExchange {
    QPromise<void> promise;
    ExchangeOutcome outcome;
    // Handed over to the awaiting coroutine when the exchange ends.
    std::shared_ptr<std::optional<ExchangeOutcome>> result;
};

// Takes in what has arrived. An announced length is the room of the first piece, so that
// the body usually arrives in one text with room after it for the parser, never copied.
void takeIn(QNetworkReply* reply, ExchangeOutcome& outcome) {
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    if (!outcome.body.pieces.isEmpty()) {
        QByteArray& last = outcome.body.pieces.back();
        const qsizetype at = last.size();
        if (last.capacity() - at >= available) {
            last.resize(at + available);
            const qint64 read = reply->read(last.data() + at, available);
            last.resize(at + std::max<qint64>(read, 0));
            return;
        }
    }
    outcome.body.pieces.append(reply->read(available));
}

void finish(QNetworkReply* reply, const std::shared_ptr<PendingExchange>& pending) {
    ExchangeOutcome& outcome = pending->outcome;
    // An aborted reply is closed: reading it would only warn.
    if (!outcome.tooLarge && reply->isOpen())
        takeIn(reply, outcome);
    if (outcome.tooLarge)
        outcome.body = {};
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    outcome.error = reply->error();
    outcome.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    *pending->result = std::move(outcome);
    reply->disconnect();
    reply->deleteLater();
    pending->promise.finish();
}

// On the network thread.
void start(QNetworkAccessManager* network, const ExchangeRequest& exchange,
           const std::shared_ptr<PendingExchange>& pending) {
    QNetworkReply* const reply = exchange.method == "GET" ? network->get(exchange.request)
                                                          : network->post(exchange.request, exchange.body);
    reply->setReadBufferSize(kReadBuffer);

    // The transfer time-out also runs while connecting; the connect time-out is shorter
    // and must be precise, so it is a timer of its own, stopped once the request is out.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    connectTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(connectTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::uploadProgress, connectTimer, [connectTimer](qint64 sent) {
        if (sent > 0)
            connectTimer->stop();
    });
    connectTimer->start(exchange.connectTimeout);

    // The body is held in memory whole: refused once it is announced, or has arrived,
    // beyond the cap (the transfer time-out only covers silences).
    const qint64 cap = exchange.maxAnswerBytes;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, pending, cap] {
        ExchangeOutcome& outcome = pending->outcome;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || outcome.tooLarge)
            return;
        if (length.toLongLong() > cap) {
            outcome.tooLarge = true;
            reply->abort();
        } else if (outcome.body.pieces.isEmpty() && length.toLongLong() > 0) {
            QByteArray room;
            room.reserve(qsizetype(length.toLongLong()) + kJsonPadding);
            outcome.body.pieces.append(std::move(room));
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, pending] {
        if (!pending->outcome.tooLarge)
            takeIn(reply, pending->outcome);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, pending, cap](qint64 received, qint64 total) {
                         if ((received > cap || total > cap) && !pending->outcome.tooLarge) {
                             pending->outcome.tooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, pending] { finish(reply, pending); });
}

// A plain function: g++ 12 mishandles lambdas inside coroutines.
void post(QNetworkAccessManager* network, ExchangeRequest exchange,
          std::shared_ptr<PendingExchange> pending) {
    QMetaObject::invokeMethod(
        network,
        [network, exchange = std::move(exchange), pending = std::move(pending)] {
            start(network, exchange, pending);
        },
        Qt::QueuedConnection);
}

} // namespace

NetworkThread::NetworkThread() {
    m_thread.setObjectName(QStringLiteral("talvora-network"));
    m_network = new QNetworkAccessManager;
    m_network->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_network, &QObject::deleteLater);
    m_thread.start();
    // Below the UI thread, like the thread pool: on a machine with few cores, a download
    // must not keep the UI thread waiting for one. Qt's own HTTP thread, started from this
    // one, inherits its priority.
    QMetaObject::invokeMethod(
        m_network, [] { detail::runInBackground(); }, Qt::QueuedConnection);
}

NetworkThread::~NetworkThread() {
    // Replies still in flight go with the manager; their awaiting coroutines see no answer.
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<ExchangeOutcome> NetworkThread::run(ExchangeRequest request) {
    auto result = std::make_shared<std::optional<ExchangeOutcome>>();
    auto pending = std::make_shared<PendingExchange>();
    pending->result = result;
    pending->promise.start();
    QFuture<void> done = pending->promise.future();
    post(m_network, std::move(request), std::move(pending));
    co_await done;
    if (!*result) {
        // The manager went before the exchange ended: no answer.
        ExchangeOutcome none;
        none.error = QNetworkReply::OperationCanceledError;
        co_return none;
    }
    co_return std::move(**result);
}

void NetworkThread::clearConnectionCache() {
    QNetworkAccessManager* const network = m_network;
    QMetaObject::invokeMethod(
        network, [network] { network->clearConnectionCache(); }, Qt::BlockingQueuedConnection);
}

} // namespace talvora
