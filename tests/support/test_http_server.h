#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace talvora::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as it went over the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray rawPath;                       // as sent, percent-encoding kept, without the query
    QString path;                             // percent-decoded
    QByteArray rawQuery;                      // the text after "?", as sent
    QList<std::pair<QString, QString>> query; // decoded; "+" stays a plus
    HeaderList headers;                       // in order, names as sent
    QByteArray body;

    // Case-insensitive header look-up.
    bool hasHeader(QByteArrayView name) const;
    QByteArray header(QByteArrayView name) const;
    bool hasQuery(const QString& name) const;
    QString queryValue(const QString& name) const;
};

// What the server does with one request. Built with the factories and the chainable setters:
//   ScriptedResponse::json(200, R"({"ok":true})").delayed(50ms)
struct ScriptedResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers;
    std::chrono::milliseconds delay{0};         // before the first byte of the answer (or the drop)
    bool drop = false;                          // close the connection without any answer
    qsizetype cutAfter = -1;                    // >= 0: announce the whole body, send this many bytes, close
    qsizetype chunkSize = 0;                    // > 0: send the body in pieces of this size...
    std::chrono::milliseconds chunkInterval{0}; // ...this far apart
    bool unsized = false;                       // no Content-Length: the body ends when the connection closes
    bool endless = false;                       // the body again and again, until the client goes

    static ScriptedResponse json(int status, QByteArray body);
    static ScriptedResponse text(int status, QByteArray body,
                                 QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedResponse html(int status, QByteArray body);
    static ScriptedResponse noAnswer();

    ScriptedResponse& delayed(std::chrono::milliseconds value);
    ScriptedResponse& cutOffAfter(qsizetype bytes);
    ScriptedResponse& trickled(qsizetype size, std::chrono::milliseconds interval);
    ScriptedResponse& withHeader(QByteArray name, QByteArray value);
    // Without Content-Length; the connection is closed after the body.
    ScriptedResponse& withoutLength();
    // Without Content-Length, the body sent in pieces (trickled) over and over, never ending.
    ScriptedResponse& endlessly(qsizetype size, std::chrono::milliseconds interval);
};

// A small HTTP/1.1 server on 127.0.0.1 for tests. Answers come from one-shot queues per
// method and path (consumed in order), then from standing routes, then from the fallback
// handler; anything else gets 404. Every request is recorded, dropped ones included.
// Lives on the thread that created it; answers while that thread's event loop runs.
class TestHttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Aborts the test run on failure.
    void listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const;

    // One answer for the next request to method + path (raw path, without the query).
    void enqueue(const QByteArray& method, const QByteArray& path, ScriptedResponse response);
    // The answer for every request to method + path once its queue is empty.
    void route(const QByteArray& method, const QByteArray& path, ScriptedResponse response);
    void setFallback(Handler handler);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests in total have arrived.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000);

    // Stops taking new connections; open connections go on being served.
    void stopAccepting();
    // The server is gone: the listener and every open connection are closed, so new
    // connections are refused.
    void stop();

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false; // an answer is under way; later requests wait in the buffer
    };
    void onNewConnection();
    void serveNext(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const ScriptedResponse& response);
    void sendPieces(QPointer<QTcpSocket> socket, QByteArray rest, const ScriptedResponse& response);
    void finishAnswer(QTcpSocket* socket, const ScriptedResponse& response);
    ScriptedResponse responseFor(const RecordedRequest& request);

    std::unique_ptr<QTcpServer> m_listener;
    quint16 m_port = 0;
    QHash<QByteArray, QList<ScriptedResponse>> m_queues;
    QHash<QByteArray, ScriptedResponse> m_routes;
    Handler m_fallback;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, Connection> m_connections;
};

// A port whose connections never complete: the listener's queue is full and it never
// accepts, so a client's connect hangs until its own time-out.
class StalledPort final {
public:
    StalledPort();
    ~StalledPort();
    quint16 port() const { return m_port; }
    QString baseUrl() const;

private:
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<QTcpSocket> m_filler;
    quint16 m_port = 0;
};

} // namespace talvora::test
