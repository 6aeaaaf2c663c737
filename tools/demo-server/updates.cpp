/*
 * Serves the demo update feed: a JSON document naming the published version, the installer file
 * and its SHA-256, plus the installer download itself. Both routes read the current version and
 * fault at request time, so publish() and setFault() take effect on the next request. The digest
 * is computed over the same bytes the download sends, whether from a supplied installer or from
 * the generated text placeholder.
 */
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

namespace {

// faultNamed and faultName both scan this table, so a name not listed gives none and a fault not
// listed gives an empty string.
const std::pair<UpdateFeed::Fault, const char*> kFaultNames[] = {
    {UpdateFeed::Fault::none, "none"},
    {UpdateFeed::Fault::wrongDigest, "wrong-sha256"},
    {UpdateFeed::Fault::missingDigest, "missing-sha256"},
    {UpdateFeed::Fault::cutDownload, "cut-download"},
    {UpdateFeed::Fault::unknownLength, "unknown-length"},
};

} // namespace

std::optional<UpdateFeed::Fault> UpdateFeed::faultNamed(const QString& name) {
    for (const auto& [fault, text] : kFaultNames) {
        if (name == QLatin1String(text))
            return fault;
    }
    return std::nullopt;
}

QString UpdateFeed::faultName(Fault fault) {
    for (const auto& [known, text] : kFaultNames) {
        if (known == fault)
            return QLatin1String(text);
    }
    return {};
}

HttpResponse UpdateFeed::feed(const RouteContext&) {
    if (!m_version)
        throw ApiError::detail(404, QStringLiteral("No release published."));
    QByteArray digest = sha256();
    // Hashing the hex digest again gives a well-formed 64-character digest that no longer matches
    // the installer.
    if (m_fault == Fault::wrongDigest)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256).toHex();
    Json document{{"version", utf8(*m_version)}, {"file", utf8(fileName())}};
    if (m_fault != Fault::missingDigest)
        document["sha256"] = digest.toStdString();
    document["notes"] = "Demo release.";
    HttpResponse r = jsonResponse(200, document);
    r.addHeader("Cache-Control", "no-cache");
    return r;
}

HttpResponse UpdateFeed::download(const RouteContext& ctx) {
    // The requested name must equal fileName() exactly, so a link to an older version's file gets
    // 404 once a newer version is published.
    if (!m_version || ctx.params.value(0) != fileName())
        throw ApiError::notFound();
    HttpResponse r;
    r.contentType = "application/octet-stream";
    r.body = installer();
    if (m_fault == Fault::cutDownload)
        r.cutAfter = r.body.size() / 2;
    r.unknownLength = m_fault == Fault::unknownLength;
    r.addHeader("Content-Disposition", "attachment; filename=\"" + fileName().toUtf8() + "\"");
    return r;
}

} // namespace talvora::demo
