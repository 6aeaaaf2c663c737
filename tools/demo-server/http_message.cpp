/*
 * Small helpers for the request and response types: query lookup, a plain response builder, path
 * segment decoding and the reason phrase of a status line.
 */
#include "http_message.h"

#include <QUrl>

namespace talvora::demo {

// Returns the fully decoded value. A missing name gives an empty string, so use hasQuery to tell
// an absent item from an empty one.
QString HttpRequest::queryValue(const QString& name) const {
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// A leading "/" yields an empty first segment; for example, "/r/A%2F1" gives "", "r", "A/1".
QStringList decodedSegments(const QByteArray& rawPath) {
    QStringList out;
    const QList<QByteArray> parts = rawPath.split('/');
    for (const QByteArray& p : parts)
        out << QUrl::fromPercentEncoding(p);
    return out;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Statuses not listed get a generic phrase by class: 207 gives "OK", 418 gives "Error".
        return status < 400 ? "OK" : "Error";
    }
}

} // namespace talvora::demo
