#include "test_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace talvora::test {

namespace {

// The key is method and raw path only, e.g. "GET /api/items", so a route matches any query string.
QByteArray routeKey(const QByteArray& method, const QByteArray& path) {
    return method + ' ' + path;
}

// Codes not listed get the phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses one complete request from the front of buffer and removes it; false while the
// request is still incomplete.
bool takeRequest(QByteArray& buffer, RecordedRequest& out) {
    // Until the blank line after the headers arrives nothing is parsed; if the body is still
    // short, the headers are parsed again on the next call.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting on '\n' leaves each line's '\r', which the later trimmed() calls remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (!request.rawQuery.isEmpty()) {
        // Pairs without '=' get an empty value; pairs keep their order and duplicates.
        for (const QByteArray& pair : request.rawQuery.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            const QByteArray name = eq < 0 ? pair : pair.left(eq);
            const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            request.query.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
        }
    }
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // Without a Content-Length header the body is taken as empty.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // Headers ending at offset 100 plus the 4 separator bytes and a length of 10 need 114 bytes; a
    // 110-byte buffer waits.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (buffer.size() < total)
        return false;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    // Bytes past this request stay for the next pipelined one.
    buffer.remove(0, total);
    out = std::move(request);
    return true;
}

} // namespace

// Names compare case-insensitively; header() answers the first match and an empty value when
// absent, which hasHeader tells apart from an empty header.
bool RecordedRequest::hasHeader(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Query names compare exactly, after percent-decoding.
bool RecordedRequest::hasQuery(const QString& name) const {
    for (const auto& [key, value] : query)
        if (key == name)
            return true;
    return false;
}

QString RecordedRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return {};
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::text(int status, QByteArray body, QByteArray contentType) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

ScriptedResponse ScriptedResponse::html(int status, QByteArray body) {
    return text(status, std::move(body), "text/html; charset=utf-8");
}

// The connection is closed with nothing written.
ScriptedResponse ScriptedResponse::noAnswer() {
    ScriptedResponse r;
    r.drop = true;
    return r;
}

// Each modifier returns *this, so they chain on a factory result.
ScriptedResponse& ScriptedResponse::delayed(std::chrono::milliseconds value) {
    delay = value;
    return *this;
}

ScriptedResponse& ScriptedResponse::cutOffAfter(qsizetype bytes) {
    cutAfter = bytes;
    return *this;
}

ScriptedResponse& ScriptedResponse::trickled(qsizetype size, std::chrono::milliseconds interval) {
    chunkSize = size;
    chunkInterval = interval;
    return *this;
}

ScriptedResponse& ScriptedResponse::withHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

ScriptedResponse& ScriptedResponse::withoutLength() {
    unsized = true;
    return *this;
}

// Endless implies unsized: no length is promised and the body repeats in pieces.
ScriptedResponse& ScriptedResponse::endlessly(qsizetype size, std::chrono::milliseconds interval) {
    unsized = true;
    endless = true;
    return trickled(size, interval);
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent) {}

TestHttpServer::~TestHttpServer() {
    stop();
}

// Port 0 lets the system choose; serverPort() gives the real port used by baseUrl().
void TestHttpServer::listen(quint16 port) {
    m_listener = std::make_unique<QTcpServer>();
    connect(m_listener.get(), &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    if (!m_listener->listen(QHostAddress::LocalHost, port))
        qFatal("test server cannot listen on 127.0.0.1:%u: %s", unsigned(port),
               qPrintable(m_listener->errorString()));
    m_port = m_listener->serverPort();
}

QString TestHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Queued responses are used once each, in order, per route; route() replaces any standing response
// for its key.
void TestHttpServer::enqueue(const QByteArray& method, const QByteArray& path, ScriptedResponse response) {
    m_queues[routeKey(method, path)].append(std::move(response));
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, ScriptedResponse response) {
    m_routes.insert(routeKey(method, path), std::move(response));
}

void TestHttpServer::setFallback(Handler handler) {
    m_fallback = std::move(handler);
}

QList<RecordedRequest> TestHttpServer::requestsTo(const QByteArray& method, const QByteArray& path) const {
    QList<RecordedRequest> found;
    for (const auto& request : m_requests)
        if (request.method == method && request.rawPath == path)
            found.append(request);
    return found;
}

// Counts every request since the server started, not only those after this call.
bool TestHttpServer::waitForRequests(qsizetype count, int timeoutMs) {
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void TestHttpServer::stopAccepting() {
    if (m_listener)
        m_listener->close();
}

void TestHttpServer::stop() {
    stopAccepting();
    // Keys are copied and the map cleared first, so pending delayed answers and trickle steps find
    // no entry and stop.
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket* socket : sockets) {
        // Cuts this server's handlers so abort() does not re-enter the disconnected lambda.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void TestHttpServer::onNewConnection() {
    // One signal may stand for several connections, so all pending ones are taken.
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Parenting to the server deletes any leftover socket with it.
        socket->setParent(this);
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            auto it = m_connections.find(socket);
            if (it == m_connections.end())
                return;
            it->buffer += socket->readAll();
            serveNext(socket);
        });
        // Removal here makes later delayed answers and trickle steps on this socket do nothing.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

ScriptedResponse TestHttpServer::responseFor(const RecordedRequest& request) {
    const QByteArray key = routeKey(request.method, request.rawPath);
    auto queue = m_queues.find(key);
    if (queue != m_queues.end() && !queue->isEmpty())
        return queue->takeFirst();
    auto standing = m_routes.constFind(key);
    if (standing != m_routes.cend())
        return *standing;
    if (m_fallback)
        return m_fallback(request);
    return ScriptedResponse::json(404, R"({"detail":"Not found."})");
}

void TestHttpServer::serveNext(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    // Only one answer per connection at a time; later requests wait in the buffer until
    // finishAnswer.
    if (it == m_connections.end() || it->busy)
        return;
    RecordedRequest request;
    if (!takeRequest(it->buffer, request))
        return;
    it->busy = true;
    // Recorded before answering, so waitForRequests and requestsTo see requests that are dropped
    // or delayed.
    m_requests.append(request);
    const ScriptedResponse response = responseFor(request);
    if (response.delay.count() > 0) {
        // During the delay the socket may be deleted or dropped, hence both the QPointer and the
        // map check.
        QTimer::singleShot(response.delay, this, [this, guard = QPointer<QTcpSocket>(socket), response] {
            if (guard && m_connections.contains(guard))
                answer(guard, response);
        });
    } else {
        answer(socket, response);
    }
}

void TestHttpServer::answer(QTcpSocket* socket, const ScriptedResponse& response) {
    if (response.drop) {
        // Removed first, so finishAnswer and trickle steps for this socket stop.
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // With no length, only the close marks the end of the body.
    if (response.unsized) {
        head += "Connection: close\r\n";
    } else {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: keep-alive\r\n";
    }
    // Extra headers follow the standard ones and may repeat them.
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    // A negative cutAfter turns this off; with 0 only the head is sent. The advertised
    // Content-Length stays the full size, so the client sees a short body.
    if (response.cutAfter >= 0) {
        socket->write(response.body.left(response.cutAfter));
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    if (response.chunkSize > 0) {
        sendPieces(socket, response.body, response);
        return;
    }
    socket->write(response.body);
    finishAnswer(socket, response);
}

// The socket is held as a QPointer by value so each timed step checks it is still alive.
void TestHttpServer::sendPieces(QPointer<QTcpSocket> socket, QByteArray rest,
                                const ScriptedResponse& response) {
    if (!socket || !m_connections.contains(socket))
        return;
    // A 10-byte body in chunks of 4 goes out as 4, 4 and 2 bytes, then finishes.
    socket->write(rest.left(response.chunkSize));
    rest.remove(0, response.chunkSize);
    // An endless body is refilled whenever it runs out, so it ends only when the connection leaves
    // the map.
    if (rest.isEmpty() && response.endless)
        rest = response.body;
    if (rest.isEmpty()) {
        finishAnswer(socket, response);
        return;
    }
    QTimer::singleShot(response.chunkInterval, this, [this, socket, rest = std::move(rest), response] {
        sendPieces(socket, rest, response);
    });
}

void TestHttpServer::finishAnswer(QTcpSocket* socket, const ScriptedResponse& response) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (response.unsized) {
        // The close is what ends the body.
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    // Clearing busy lets the next buffered request be served at once.
    it->busy = false;
    serveNext(socket);
}

// Keeps a listening port that accepts TCP handshakes but never answers, so clients wait until
// their own timeouts.
StalledPort::StalledPort()
    : m_listener(std::make_unique<QTcpServer>())
    , m_filler(std::make_unique<QTcpSocket>()) {
    // With a backlog of 0 the kernel completes one handshake into the accept queue; the
    // filler takes that place and, as nothing is ever accepted, later connects hang.
    m_listener->setListenBacklogSize(0);
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        qFatal("stalled port cannot listen: %s", qPrintable(m_listener->errorString()));
    // With accepting paused, no connection is ever taken from the queue.
    m_listener->pauseAccepting();
    m_port = m_listener->serverPort();
    m_filler->connectToHost(QHostAddress::LocalHost, m_port);
    // Blocks up to 2 seconds so the queue is full before any test connects.
    if (!m_filler->waitForConnected(2000))
        qFatal("stalled port: the filler connection failed");
}

StalledPort::~StalledPort() = default;

QString StalledPort::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace talvora::test
