#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace talvora::demo {

// One parsed HTTP/1.1 request.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // as sent: path and query, still encoded
    QByteArray rawPath;                    // the path part of the target, still encoded
    QUrlQuery query;                       // decoded; "+" already turned into a blank
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    QString queryValue(const QString& name) const;
    bool hasQuery(const QString& name) const { return query.hasQueryItem(name); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Only this many bytes of the body follow the headers (which still give its whole
    // length), then the connection closes: a download cut off midway. -1: all of it.
    qsizetype cutAfter = -1;
    // No Content-Length: the body ends when the connection closes.
    bool unknownLength = false;

    void addHeader(const QByteArray& name, const QByteArray& value) {
        headers.append(qMakePair(name, value));
    }

    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& contentType = "text/plain; charset=utf-8");
};

// The path split at "/" with every segment percent-decoded on its own, so an
// encoded "/" inside a receipt number stays inside its segment.
QStringList decodedSegments(const QByteArray& rawPath);

QByteArray reasonPhrase(int status);

} // namespace talvora::demo
