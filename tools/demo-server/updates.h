#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvora::demo {

class Router;
struct HttpResponse;
struct RouteContext;

// The update feed under /updates/: "version.json" and the installer it names.
// By default it publishes the running version (so a till finds nothing newer);
// a newer version can be published at start or through the control endpoint.
class UpdateFeed {
public:
    UpdateFeed(QString version, QByteArray installer);

    void addRoutes(Router& router);

    // none: the feed answers 404, as a server with no release does.
    void publish(std::optional<QString> version);
    // A wrong digest in the feed, to show the till refusing a corrupt download.
    void setWrongDigest(bool wrong) { m_wrongDigest = wrong; }
    std::optional<QString> version() const { return m_version; }
    QString fileName() const;
    QByteArray installer() const;
    QByteArray sha256() const;

private:
    HttpResponse feed(const RouteContext& ctx);
    HttpResponse download(const RouteContext& ctx);

    std::optional<QString> m_version;
    QByteArray m_installer; // empty: a small generated placeholder
    bool m_wrongDigest = false;
};

} // namespace talvora::demo
