/*
 * Blocking HTTP helpers for tests that drive an in-process server on the same thread. DemoHttp
 * builds one QNetworkRequest per call and runs a local QEventLoop until the reply finishes, so the
 * server can answer in the meantime. It keeps one bearer token, which signIn sets and every later
 * call sends. RawConnection wraps a bare QTcpSocket for exchanges at the byte level and counts
 * complete answers by their Content-Length. httpRequest builds the raw request text that
 * RawConnection writes.
 */
#include "demo_http.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using talvora::Json;

HttpResult DemoHttp::get(const QString& pathAndQuery) {
    return send("GET", pathAndQuery, {}, {});
}

HttpResult DemoHttp::post(const QString& path, const Json& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers) {
    return send("POST", path, QByteArray::fromStdString(body.dump()), headers);
}

HttpResult DemoHttp::send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers) {
    // The path and query are appended verbatim after the port, so callers pass text that is
    // already encoded, such as "/x/?page_size=2".
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery)));
    request.setRawHeader("Content-Type", "application/json");
    // Without a token the Authorization header is left out. A header passed in can still set or
    // replace it, because the extra headers are applied afterwards.
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(30000);
    // The unique_ptr owns the reply and deletes it on return, after status, body and headers have
    // been copied out.
    std::unique_ptr<QNetworkReply> reply(m_manager.sendCustomRequest(request, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop runs only when the reply has not finished yet. Otherwise finished() would already
    // have fired before the connection was made, and the loop would never quit.
    if (!reply->isFinished())
        loop.exec();
    HttpResult r;
    r.error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused or dropped connection carries no status attribute. It is reported as status 0, and
    // the network error is kept in r.error.
    r.status = status.isValid() ? status.toInt() : 0;
    r.body = reply->readAll();
    // Names are lower-cased so tests can look a header up by one spelling, e.g. "content-length".
    for (const auto& [name, value] : reply->rawHeaderPairs())
        r.headers.insert(name.toLower(), value);
    // A body that is not JSON leaves r.json null instead of failing the call.
    if (auto parsed = talvora::parseJson(r.body))
        r.json = *parsed;
    return r;
}

HttpResult DemoHttp::signIn(const QString& user, const QString& password) {
    // The old token is dropped first so the login request goes out without Authorization. A
    // refused sign-in therefore leaves the client with no token.
    m_token.clear();
    HttpResult r = post(QStringLiteral("/api/accounts/auth/login/"),
                        Json{{"username", user.toStdString()}, {"password", password.toStdString()}});
    if (r.status == 200)
        m_token = QString::fromStdString(r.json["tokens"]["access"].get<std::string>());
    return r;
}

qint64 DemoHttp::openSession(qint64 warehouse, const QString& openingBalance) {
    const HttpResult r =
        post(QStringLiteral("/api/sales/pos/sessions/"),
             Json{{"warehouse", warehouse}, {"opening_balance", openingBalance.toStdString()}});
    // Any answer other than 201 gives 0, which callers read as "no session".
    return r.status == 201 ? r.json["id"].get<qint64>() : 0;
}

struct RawConnection::Impl {
    QTcpSocket socket;
    bool closed = false;
};

RawConnection::RawConnection(quint16 port)
    : d(new Impl) {
    // closed is set only when the socket disconnects; readAnswers and closedByPeer read it.
    QObject::connect(&d->socket, &QTcpSocket::disconnected, [this] { d->closed = true; });
    d->socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // connected() tells the outcome.
    (void)QTest::qWaitFor(
        [this] {
            return d->socket.state() == QAbstractSocket::ConnectedState ||
                   d->socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
}

RawConnection::~RawConnection() {
    // Signals are cut before deleting, so a socket that closes while it is being destroyed cannot
    // run the lambda above, which dereferences d.
    QObject::disconnect(&d->socket, nullptr, nullptr, nullptr);
    delete d;
}

bool RawConnection::connected() const {
    return d->socket.state() == QAbstractSocket::ConnectedState;
}

void RawConnection::write(const QByteArray& bytes) {
    d->socket.write(bytes);
    d->socket.flush();
}

// Counts answers that have fully arrived. Each head ends at a blank line, and its body is
// Content-Length bytes, or 0 when the header is absent. For example, heads announcing 2 and then 5
// bytes need end1+4+2 bytes before the second head can start, and end2+4+5 bytes in all.
static int completeAnswers(const QByteArray& data) {
    int count = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype end = data.indexOf("\r\n\r\n", at);
        if (end < 0)
            return count;
        const QByteArray head = data.mid(at, end - at).toLower();
        // 15 is the length of "content-length:", so the value starts right after the colon. The
        // head was lower-cased, so any capitalisation of the name matches.
        const qsizetype cl = head.indexOf("content-length:");
        const qsizetype length =
            cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
        // An answer without Content-Length counts as complete once its head is in, so its body is
        // caught only by later reads.
        if (data.size() < end + 4 + length)
            return count;
        ++count;
        at = end + 4 + length;
    }
}

QByteArray RawConnection::readAnswers(int count, int timeoutMs) {
    QByteArray data;
    // The caller judges what arrived; a time-out just ends the wait.
    (void)QTest::qWaitFor(
        [&] {
            // Each check of the condition drains the socket into data, so nothing read earlier is
            // lost.
            data += d->socket.readAll();
            return d->closed || completeAnswers(data) >= count;
        },
        timeoutMs);
    // One last read picks up bytes that arrived after the final check, such as a body sent without
    // Content-Length.
    data += d->socket.readAll();
    return data;
}

bool RawConnection::closedByPeer() const {
    return d->closed;
}

QByteArray httpRequest(const QByteArray& method, const QByteArray& target, const QByteArray& token,
                       const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers) {
    // The Host header is fixed to loopback. Content-Type and Content-Length are sent only with a
    // body, so a request without a body has neither.
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty())
        out += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty())
        out +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n" + body;
}
