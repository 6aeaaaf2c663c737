/*
 * Serves HTTP/1.1 over Qt sockets on the loopback address. HttpServer accepts sockets and wraps
 * each one in an HttpConnection. The connection buffers bytes, parses the head, waits for a
 * Content-Length body and hands the request to the handler as a shared HttpExchange. A connection
 * handles one exchange at a time: m_busy stays set until the exchange answers or drops, and only
 * then are pipelined requests in the buffer read. The server tracks live connections in a set that
 * each connection leaves on its way out, so that close and setAccepting can reset them all.
 */
#include "http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace talvora::demo {

namespace {

// A head still without its blank line past 64 KiB is refused with 431, and a declared body over 16
// MiB with 413. A connection idle for five minutes with nothing in flight is reset.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kIdleTimeoutMs = 5 * 60 * 1000;

struct ParsedHead {
    HttpRequest request;
    qsizetype contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
};

// Parses the request line and headers; an empty optional means "answer 400".
std::optional<ParsedHead> parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    // The request line must be exactly method, target and an HTTP/1.x version; the target must
    // then start with "/".
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    ParsedHead out;
    out.request.method = first[0];
    out.request.target = first[1];
    if (!out.request.target.startsWith('/'))
        return std::nullopt;
    const bool http10 = first[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at '\n' and trimming drops the '\r' at the end of each CRLF line.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with an empty name, makes the whole request a 400.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = out.request.headers.find(name);
        // Repeated headers are joined with ", " into one value.
        if (it == out.request.headers.end())
            out.request.headers.insert(name, value);
        else
            it.value() += ", " + value;
    }
    const QByteArray connection = out.request.header("connection").toLower();
    // HTTP/1.0 keeps the connection only on an explicit keep-alive; 1.1 keeps it unless the
    // request says close.
    out.keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    out.expectContinue = out.request.header("expect").toLower() == "100-continue";

    const qsizetype q = out.request.target.indexOf('?');
    out.request.rawPath = q < 0 ? out.request.target : out.request.target.left(q);
    if (q >= 0) {
        // Form decoding, as web frameworks do: "+" in a query is a blank.
        QByteArray query = out.request.target.mid(q + 1);
        query.replace('+', "%20");
        out.request.query.setQuery(QString::fromLatin1(query));
    }
    // A missing Content-Length means an empty body; a value that is not a number, or is negative,
    // gives a 400.
    if (out.request.headers.contains("content-length")) {
        bool ok = false;
        out.contentLength = out.request.header("content-length").toLongLong(&ok);
        if (!ok || out.contentLength < 0)
            return std::nullopt;
    }
    return out;
}

} // namespace

// ---- HttpExchange -------------------------------------------------------------------

HttpExchange::HttpExchange(HttpConnection* connection, HttpRequest request)
    : m_connection(connection)
    , m_request(std::move(request)) {}

// An exchange released without an answer or a drop still answers, with a JSON 500, when its last
// shared owner lets it go.
HttpExchange::~HttpExchange() {
    if (!m_finished)
        respond(HttpResponse::text(500, "{\"detail\": \"Internal server error.\"}", "application/json"));
}

void HttpExchange::respond(const HttpResponse& response) {
    // Only the first answer or drop counts, and later calls do nothing.
    if (m_finished)
        return;
    m_finished = true;
    // If the connection is already gone, the QPointer is null and the answer is discarded, but the
    // exchange still counts as finished. The keep-alive choice is that of the request in flight.
    if (m_connection)
        m_connection->send(response, m_connection->m_keepAlive);
}

void HttpExchange::drop() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_connection)
        m_connection->abortNow();
}

// ---- HttpServer ---------------------------------------------------------------------

HttpServer::HttpServer(QObject* parent)
    : QObject(parent) {}

HttpServer::~HttpServer() {
    close();
    // Connections are children: delete them while m_connections still exists, since
    // each one leaves the set on its way out.
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(quint16 port) {
    // Calling listen again replaces the previous listener. serverPort then reports the port
    // actually bound, so port 0 yields the chosen one.
    delete m_listener;
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        m_error = m_listener->errorString();
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    m_port = m_listener->serverPort();
    return true;
}

bool HttpServer::setAccepting(bool accepting) {
    // This also covers a server that never listened: asked to stop, it reports success and does
    // nothing.
    if (accepting == this->accepting())
        return true;
    if (!accepting) {
        m_listener->close();
        // The set is copied first, because abortNow removes each connection from m_connections
        // during the loop.
        const auto connections = m_connections;
        for (HttpConnection* c : connections)
            c->abortNow();
        return true;
    }
    // Reopening needs an earlier successful listen, since it reuses that port.
    if (!m_listener || m_port == 0)
        return false;
    if (!m_listener->listen(QHostAddress::LocalHost, m_port)) {
        m_error = m_listener->errorString();
        return false;
    }
    return true;
}

bool HttpServer::accepting() const {
    return m_listener && m_listener->isListening();
}

void HttpServer::close() {
    if (m_listener)
        m_listener->close();
    const auto connections = m_connections;
    for (HttpConnection* c : connections)
        c->abortNow();
}

void HttpServer::onNewConnection() {
    // Drains all pending sockets, since one newConnection signal may cover several.
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        auto* c = new HttpConnection(socket, this);
        m_connections.insert(c);
    }
}

void HttpServer::dispatch(std::shared_ptr<HttpExchange> exchange) {
    // Without a handler, every request gets a 503 text answer.
    if (m_handler)
        m_handler(std::move(exchange));
    else
        exchange->respond(HttpResponse::text(503, "no handler"));
}

void HttpServer::forget(HttpConnection* connection) {
    m_connections.remove(connection);
}

// ---- HttpConnection -----------------------------------------------------------------

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer* server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
    , m_idleTimer(new QTimer(this)) {
    // The socket becomes a child, so it is deleted with the connection.
    m_socket->setParent(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleTimeoutMs);
    // The idle timer resets only a connection with no exchange in flight, so a long delayed answer
    // is not cut off by it.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_busy)
            abortNow();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_server->forget(this);
        deleteLater();
    });
    m_idleTimer->start();
    // Bytes may have arrived before readyRead was connected, and they would otherwise raise no
    // signal.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

HttpConnection::~HttpConnection() {
    // Removing an absent entry from the set does nothing, so this may follow an earlier forget.
    m_server->forget(this);
}

void HttpConnection::abortNow() {
    // m_closing makes the abort happen once, and it also stops further reading and sending on this
    // connection.
    if (m_closing)
        return;
    m_closing = true;
    m_server->forget(this);
    // abort resets the TCP connection at once and discards unsent bytes; deletion waits for the
    // event loop.
    m_socket->abort();
    deleteLater();
}

void HttpConnection::onReadyRead() {
    if (m_closing)
        return;
    m_buffer += m_socket->readAll();
    m_idleTimer->start();
    processBuffer();
}

void HttpConnection::processBuffer() {
    // Loops so that several buffered requests are read one by one, but stops as soon as one is in
    // flight or the connection is closing.
    while (!m_busy && !m_closing) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Without the blank line the head is still incomplete; a buffer past 64 KiB is
            // answered with 431 and closed.
            if (m_buffer.size() > kMaxHeaderBytes)
                failAndClose(431, "request headers too large");
            return;
        }
        std::optional<ParsedHead> head = parseHead(m_buffer.left(end));
        if (!head) {
            failAndClose(400, "malformed request");
            return;
        }
        // Transfer encodings are refused, since the body length comes only from Content-Length.
        if (head->request.headers.contains("transfer-encoding")) {
            failAndClose(501, "transfer encodings are not supported; send Content-Length");
            return;
        }
        if (head->contentLength > kMaxBodyBytes) {
            failAndClose(413, "request body too large");
            return;
        }
        // Example: a head ending at offset 100 with Content-Length 20 needs 100+4+20 = 124 bytes
        // buffered before the request is taken.
        const qsizetype total = end + 4 + head->contentLength;
        if (m_buffer.size() < total) {
            // A client that sent Expect: 100-continue may wait for this before sending its body;
            // it is sent once per request.
            if (head->expectContinue && !m_continueSent) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_continueSent = true;
            }
            return;
        }
        head->request.body = m_buffer.mid(end + 4, head->contentLength);
        m_continueSent = false;
        m_buffer.remove(0, total);
        // m_busy is set before dispatch because the handler may answer at once, and finishExchange
        // clears it again.
        m_busy = true;
        m_keepAlive = head->keepAlive;
        m_server->dispatch(std::make_shared<HttpExchange>(this, std::move(head->request)));
    }
}

void HttpConnection::send(const HttpResponse& response, bool keepAlive) {
    if (m_closing)
        return;
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Server: talvora-demo-server\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    // Without a length, or cut short, only closing the connection ends the body.
    const bool cut = response.cutAfter >= 0 && response.cutAfter < response.body.size();
    if (cut || response.unknownLength)
        keepAlive = false;
    // Content-Length states the whole body even when cutAfter sends less. Example: a 1000-byte
    // body with cutAfter 300 announces 1000, writes 300 bytes and closes.
    if (!response.unknownLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // Extra headers are written as given, after the standard ones, with no check for duplicates.
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    m_socket->write(out);
    m_socket->write(cut ? response.body.left(response.cutAfter) : response.body);
    finishExchange(keepAlive);
}

void HttpConnection::failAndClose(int status, const QByteArray& message) {
    m_keepAlive = false;
    // m_busy stops processBuffer from reading further requests on a connection that is about to
    // close.
    m_busy = true;
    // The error body is the JSON object {"detail": message}, with the message inserted as it is.
    send(HttpResponse::text(status, "{\"detail\": \"" + message + "\"}", "application/json"), false);
}

// Runs after every answer and restarts the idle timer. It then either closes or resumes reading;
// the next buffered request is read from the event loop through a zero timer, not inside the
// handler's call to respond.
void HttpConnection::finishExchange(bool keepAlive) {
    m_busy = false;
    m_idleTimer->start();
    if (!keepAlive) {
        m_closing = true;
        m_server->forget(this);
        // disconnectFromHost closes once pending writes are sent; the disconnected signal then
        // deletes the connection.
        m_socket->disconnectFromHost();
        return;
    }
    // A pipelined request may already wait in the buffer.
    if (!m_buffer.isEmpty())
        QTimer::singleShot(0, this, &HttpConnection::processBuffer);
}

} // namespace talvora::demo
