#pragma once

#include "http_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace talvora::demo {

struct Account;

struct RouteContext {
    const HttpRequest& request;
    QStringList params;               // the "{...}" segments, decoded
    const Account* account = nullptr; // the signed-in user of a protected route

    qint64 id(int index) const { return params.value(index).toLongLong(); }
    // "http://host:port" as the client addressed us, for absolute links.
    QString origin() const;
};

using RouteHandler = std::function<HttpResponse(const RouteContext&)>;

enum class Access { Public, SignedIn };

// Paths are matched segment by segment and must end with "/" where the pattern
// does. "{id}" takes a decimal number, "{key}" any non-empty segment.
class Router {
public:
    struct Route {
        QByteArray method;
        QStringList segments;
        Access access;
        RouteHandler handler;
    };
    struct Match {
        const Route* route = nullptr;
        QStringList params;
        bool pathKnown = false; // some route has this path, with another method
    };

    void add(const QByteArray& method, const QString& pattern, Access access, RouteHandler handler);
    Match match(const QByteArray& method, const QByteArray& rawPath) const;

private:
    QList<Route> m_routes;
};

} // namespace talvora::demo
