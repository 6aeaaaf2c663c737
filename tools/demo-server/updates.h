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
    // What can go wrong with a release, to show how the till takes it.
    enum class Fault {
        none,
        wrongDigest,   // the feed's sha256 is not the installer's: the till refuses it
        missingDigest, // the feed names no sha256: refused as well
        cutDownload,   // the installer's answer stops halfway (its length still whole)
        unknownLength, // the installer comes without a Content-Length: no progress to show
    };
    void setFault(Fault fault) { m_fault = fault; }
    Fault fault() const { return m_fault; }
    // "none", "wrong-sha256", "missing-sha256", "cut-download", "unknown-length".
    static std::optional<Fault> faultNamed(const QString& name);
    static QString faultName(Fault fault);
    std::optional<QString> version() const { return m_version; }
    QString fileName() const;
    QByteArray installer() const;
    QByteArray sha256() const;

private:
    HttpResponse feed(const RouteContext& ctx);
    HttpResponse download(const RouteContext& ctx);

    std::optional<QString> m_version;
    QByteArray m_installer; // empty: a small generated placeholder
    Fault m_fault = Fault::none;
};

} // namespace talvora::demo
