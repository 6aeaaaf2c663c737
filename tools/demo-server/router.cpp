/*
 * Matches a request's method and path against the registered patterns, segment by segment, and
 * collects the placeholder values; it also builds the absolute origin used for links. Patterns are
 * split on '/' when added, so a trailing slash leaves an empty last segment that the request path
 * must also have.
 */
#include "router.h"

namespace talvora::demo {

QString RouteContext::origin() const {
    const QByteArray host = request.header("host");
    return QStringLiteral("http://") +
           (host.isEmpty() ? QStringLiteral("127.0.0.1") : QString::fromLatin1(host));
}

void Router::add(const QByteArray& method, const QString& pattern, Access access, RouteHandler handler) {
    m_routes.append({method, pattern.split('/'), access, std::move(handler)});
}

Router::Match Router::match(const QByteArray& method, const QByteArray& rawPath) const {
    const QStringList segments = decodedSegments(rawPath);
    Match result;
    for (const Route& route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList params;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString& want = route.segments[i];
            const QString& got = segments[i];
            if (want == QLatin1String("{id}")) {
                // "{id}" accepts 1 to 18 ASCII digits, which always fit in a qint64: "0042"
                // passes, while "-1" and "" fail.
                bool digits = !got.isEmpty() && got.size() <= 18;
                for (QChar c : got)
                    digits = digits && c >= '0' && c <= '9';
                ok = digits;
                params << got;
            } else if (want == QLatin1String("{key}")) {
                ok = !got.isEmpty();
                params << got;
            } else {
                ok = want == got;
            }
        }
        if (!ok)
            continue;
        // A path that matches with the wrong method only sets pathKnown and the search goes on, so
        // a later route with the same path and the right method still wins.
        if (route.method != method) {
            result.pathKnown = true;
            continue;
        }
        result.route = &route;
        result.params = params;
        return result;
    }
    return result;
}

} // namespace talvora::demo
