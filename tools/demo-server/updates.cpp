#include "updates.h"

#include "router.h"
#include "wire.h"

#include <QCryptographicHash>

namespace talvora::demo {

UpdateFeed::UpdateFeed(QString version, QByteArray installer)
    : m_version(std::move(version))
    , m_installer(std::move(installer)) {}

void UpdateFeed::addRoutes(Router& router) {
    router.add("GET", "/updates/version.json", Access::Public, [this](auto& c) { return feed(c); });
    router.add("GET", "/updates/{key}", Access::Public, [this](auto& c) { return download(c); });
}

void UpdateFeed::publish(std::optional<QString> version) {
    m_version = std::move(version);
}

QString UpdateFeed::fileName() const {
    return QStringLiteral("TalvoraPOS-Setup-%1.exe").arg(m_version.value_or(QString()));
}

QByteArray UpdateFeed::installer() const {
    if (!m_installer.isEmpty())
        return m_installer;
    // Not a program: the demo has no real installer to hand out.
    return "Talvora POS demo installer " + m_version.value_or(QString()).toUtf8() +
           "\nThis file only stands in for a release; it installs nothing.\n";
}

QByteArray UpdateFeed::sha256() const {
    return QCryptographicHash::hash(installer(), QCryptographicHash::Sha256).toHex();
}

HttpResponse UpdateFeed::feed(const RouteContext&) {
    if (!m_version)
        throw ApiError::detail(404, QStringLiteral("No release published."));
    QByteArray digest = sha256();
    if (m_wrongDigest)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256).toHex();
    HttpResponse r = jsonResponse(200, Json{{"version", utf8(*m_version)},
                                            {"file", utf8(fileName())},
                                            {"sha256", digest.toStdString()},
                                            {"notes", "Demo release."}});
    r.addHeader("Cache-Control", "no-cache");
    return r;
}

HttpResponse UpdateFeed::download(const RouteContext& ctx) {
    if (!m_version || ctx.params.value(0) != fileName())
        throw ApiError::notFound();
    HttpResponse r;
    r.contentType = "application/octet-stream";
    r.body = installer();
    r.addHeader("Content-Disposition", "attachment; filename=\"" + fileName().toUtf8() + "\"");
    return r;
}

} // namespace talvora::demo
