#pragma once

#include "http_message.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace talvora::demo {

class HttpConnection;

// One request waiting for its answer. It may be answered later (a delay), or the
// connection may be dropped without any answer. An exchange that is forgotten
// without either answers 500, so a client never hangs on a bug of ours.
class HttpExchange {
public:
    HttpExchange(HttpConnection* connection, HttpRequest request);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    const HttpRequest& request() const { return m_request; }
    void respond(const HttpResponse& response);
    // Closes the connection at once (TCP reset); the client gets no answer at all.
    void drop();
    bool finished() const { return m_finished; }

private:
    QPointer<HttpConnection> m_connection;
    HttpRequest m_request;
    bool m_finished = false;
};

using HttpHandler = std::function<void(std::shared_ptr<HttpExchange>)>;

// A small HTTP/1.1 server on 127.0.0.1 with keep-alive and pipelining (answers in
// order, one request at a time per connection). Written over QTcpServer rather than
// QHttpServer so that a handler can delay an answer, drop a connection after the
// work is done, or stop the listener altogether.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(HttpHandler handler) { m_handler = std::move(handler); }
    // Listens on 127.0.0.1 only; port 0 picks a free one. False when the port is taken.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // false: closes the listener and resets every open connection, so that new
    // connections are refused and kept-alive ones are gone. true: listens again on
    // the same port.
    bool setAccepting(bool accepting);
    bool accepting() const;
    void close();
    int connectionCount() const { return int(m_connections.size()); }

private:
    friend class HttpConnection;
    void onNewConnection();
    void dispatch(std::shared_ptr<HttpExchange> exchange);
    void forget(HttpConnection* connection);

    QTcpServer* m_listener = nullptr;
    HttpHandler m_handler;
    QSet<HttpConnection*> m_connections;
    quint16 m_port = 0;
    QString m_error;
};

class HttpConnection final : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer* server);
    ~HttpConnection() override;

    void send(const HttpResponse& response, bool keepAlive);
    void abortNow();

private:
    void onReadyRead();
    void processBuffer();
    void failAndClose(int status, const QByteArray& message);
    void finishExchange(bool keepAlive);

    friend class HttpExchange;
    QTcpSocket* m_socket;
    HttpServer* m_server;
    QTimer* m_idleTimer;
    QByteArray m_buffer;
    bool m_busy = false;     // an exchange is waiting for its answer
    bool m_keepAlive = true; // of the exchange in flight
    bool m_closing = false;
    bool m_continueSent = false; // "100 Continue" already sent for the request being read
};

} // namespace talvora::demo
