#pragma once

#include "domain/json/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QString>

// A blocking HTTP client for the demo server's tests: each call runs the event
// loop until the answer is in, so an in-process server on the same thread works.
struct HttpResult {
    int status = 0; // 0: no HTTP answer at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    talvora::Json json;                    // null when the body is not JSON
    QHash<QByteArray, QByteArray> headers; // names in lower case

    bool replayed() const { return headers.value("idempotent-replayed") == "true"; }
};

class DemoHttp {
public:
    explicit DemoHttp(quint16 port)
        : m_port(port) {}

    HttpResult get(const QString& pathAndQuery);
    HttpResult post(const QString& path, const talvora::Json& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers = {});
    HttpResult send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers);

    // Signs in and keeps the access token for the following requests.
    HttpResult signIn(const QString& user = QStringLiteral("cashier"),
                      const QString& password = QStringLiteral("cashier"));
    void setToken(const QString& token) { m_token = token; }
    QString token() const { return m_token; }
    // Opens a session in the warehouse and answers its id (0 on failure).
    qint64 openSession(qint64 warehouse = 1, const QString& openingBalance = QStringLiteral("100"));

private:
    quint16 m_port;
    QString m_token;
    QNetworkAccessManager m_manager;
};

// A raw connection for what QNetworkAccessManager hides (pipelining, cut connections).
// Waits by running the event loop, never by blocking the thread.
class RawConnection {
public:
    explicit RawConnection(quint16 port);
    ~RawConnection();
    bool connected() const;
    void write(const QByteArray& bytes);
    // Reads until `count` answers are complete, the peer closes, or the time is up.
    QByteArray readAnswers(int count, int timeoutMs = 5000);
    bool closedByPeer() const;

private:
    struct Impl;
    Impl* d;
};

QByteArray httpRequest(const QByteArray& method, const QByteArray& target, const QByteArray& token,
                       const QByteArray& body = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {});
