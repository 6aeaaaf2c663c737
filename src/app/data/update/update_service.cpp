/*
 * Checks the update feed, downloads the published installer, verifies its SHA-256 and hands it to
 * a launcher before ending the program. The constructor replaces each empty setting with its
 * built-in default. checkLatest fetches version.json under the feed base and keeps the release
 * only when it is newer than the running version. downloadAndInstall fixes the path, streams the
 * body into a QSaveFile through download, hashes it off the thread, awaits m_launch and then calls
 * m_exit. Failures of the feed, download, checksum and launch reach the caller as UpdateError or
 * UpdateHttpError.
 */
#include "data/update/update_service.h"

#include "data/async/off_thread.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace talvora {

namespace {

QString defaultTempFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // writableLocation may give an empty string; QDir::tempPath is used then.
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

void exitNow() {
    // At once: everything that must survive is already on disk.
    std::fflush(nullptr);
    // _Exit skips destructors and atexit handlers, so the fflush above is what writes out buffered
    // C stdio output.
    std::_Exit(0);
}

std::optional<int> statusOf(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived at all, as after a failed connection.
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

// An answer that is not a whole 2xx becomes the HTTP error of the update.
void requireSuccess(const QNetworkReply& reply) {
    const std::optional<int> status = statusOf(reply);
    // The status is tested first so that an answer like 503 keeps its code, as
    // UpdateHttpError(503, "HTTP 503"). The network error text is used, with no status, only when
    // no status came or the reply still reports an error.
    if (status && (*status < 200 || *status > 299))
        throw UpdateHttpError(status, QStringLiteral("HTTP %1").arg(*status));
    if (reply.error() != QNetworkReply::NoError || !status)
        throw UpdateHttpError(std::nullopt, reply.errorString());
}

QString hashFile(const QString& path) {
    return sha256OfFile(path);
}

} // namespace

// Each empty setting falls back on its own default: the built-in feed address, the temporary
// folder, _launchElevated and exitNow.
UpdateService::UpdateService(UpdateSettings settings)
    : m_feedBase(settings.feedBase.isEmpty() ? QUrl(QStringLiteral(TALVORA_UPDATE_FEED_URL))
                                             : settings.feedBase)
    , m_tempFolder(settings.tempFolder.isEmpty() ? defaultTempFolder() : settings.tempFolder)
    , m_launch(settings.launch ? std::move(settings.launch)
                               : InstallerLauncher(&UpdateService::_launchElevated))
    , m_exit(settings.exit ? std::move(settings.exit) : std::function<void()>(&exitNow)) {}

bool UpdateService::_isNewer(const QString& version) {
    return isNewerThan(version, kRunningVersion);
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkLatest() {
    // The time only defeats caches on the way.
    const QString address = m_feedBase.toString() + QStringLiteral("version.json?t=") +
                            QString::number(QDateTime::currentMSecsSinceEpoch());
    // "version.json" is appended to the base's text, so the base has to end in "/" for the file to
    // land inside its folder.
    const QNetworkRequest request{QUrl(address)};
    // The unique_ptr deletes the reply when the coroutine ends, also when requireSuccess or
    // readUpdateFeed throws.
    std::unique_ptr<QNetworkReply> reply(m_http.get(request));
    co_await reply.get();
    requireSuccess(*reply);
    const QByteArray body = reply->readAll();
    std::optional<UpdateInfo> published = readUpdateFeed(body, m_feedBase);
    // A feed naming no version or file and a release that is not newer both give none.
    if (!published || !_isNewer(published->version))
        co_return std::nullopt;
    co_return published;
}

QCoro::Task<> UpdateService::download(QUrl url, QString path, std::function<void(double)> onProgress) {
    // A file planted under the name (a link) is removed, not written through.
    QFile::remove(path);
    // Written beside and renamed when whole: a broken download never leaves the name behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    const QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply(m_http.get(request));
    QNetworkReply* watched = reply.get();
    bool writeFailed = false;
    // Each chunk is read out of the reply even after a failed write. On the first short write the
    // flag is set and the transfer aborted, which finishes the reply and ends the wait below.
    QObject::connect(watched, &QNetworkReply::readyRead, watched, [watched, &file, &writeFailed] {
        const QByteArray piece = watched->readAll();
        if (writeFailed)
            return;
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            watched->abort();
        }
    });
    // Only a size the server announced counts: at the end Qt reports the received size as
    // the total of an answer that had none.
    QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                     [watched, onProgress](qint64 received, qint64 total) {
                         // Example: with 2,000,000 bytes announced and 500,000 received,
                         // onProgress gets 0.25.
                         if (total > 0 && onProgress &&
                             watched->header(QNetworkRequest::ContentLengthHeader).isValid())
                             onProgress(double(received) / double(total));
                     });
    co_await reply.get();
    // The write flag is tested before the HTTP status because the abort would otherwise surface
    // only as a network error.
    if (writeFailed)
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    requireSuccess(*reply);
    // commit moves the written data onto the path. Without it, the QSaveFile discards the data
    // when it is destroyed.
    if (!file.commit())
        throw UpdateError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QCoro::Task<> UpdateService::downloadAndInstall(UpdateInfo info, std::function<void(double)> onProgress) {
    // The path is settled before any network work, so a version whose name would leave the folder
    // fails before downloading.
    const QString installer = installerPathIn(m_tempFolder, info.version);
    const QUrl url(info.url);
    // Only http and https are accepted, so a feed naming a local file or another scheme is refused
    // before anything is fetched.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        throw UpdateError(QStringLiteral("the installer address is not a web address: %1").arg(info.url));
    co_await download(url, installer, std::move(onProgress));

    auto hash = [installer] { return hashFile(installer); };
    QString digest;
    try {
        // Hashing runs off the calling thread. Any failure there removes the downloaded file
        // before the error is rethrown.
        digest = co_await offThread(std::move(hash));
    } catch (...) {
        QFile::remove(installer);
        throw;
    }
    // A feed without a digest never matches: nothing unchecked is run.
    if (info.sha256.isEmpty() || digest != info.sha256) {
        QFile::remove(installer);
        throw UpdateError(QStringLiteral("Installer checksum mismatch"));
    }
    // The log goes to the same temporary folder under a fixed name.
    const QString log = QDir(m_tempFolder).absoluteFilePath(QStringLiteral("TalvoraPOS-Update.log"));
    co_await m_launch(installer, log);
    // m_exit runs only when the launcher returned without raising.
    m_exit();
}

QCoro::Task<> UpdateService::_launchElevated(QString installerPath, QString logPath) {
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("powershell");
    const QStringList arguments = powerShellArguments(installerPath, logPath);
#else
    // Outside Windows, the downloaded file is made readable, writable and executable for its owner
    // only before pkexec runs it.
    QFile::setPermissions(installerPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString program = QStringLiteral("pkexec");
    const QStringList arguments = pkexecArguments(installerPath, logPath);
#endif
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    auto waiter = qCoro(process.get());
    // The process gets 30 seconds to start. A tool that cannot be found or run fails here with the
    // process's error text.
    const bool started = co_await waiter.waitForStarted(30000);
    if (!started)
        throw UpdateError(QStringLiteral("cannot start %1: %2").arg(program, process->errorString()));
    // Until the user has answered the prompt and the installer is on its way.
    co_await waiter.waitForFinished(-1);
    // Both commands start the installer in the background, so the unlimited wait above ends once
    // the prompt is answered. A crash or a non-zero exit code becomes UpdateError, carrying the
    // program's standard error or, when it wrote nothing, its name and exit code.
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        const QString error = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        throw UpdateError(error.isEmpty()
                              ? QStringLiteral("%1 ended with code %2").arg(program).arg(process->exitCode())
                              : error);
    }
}

} // namespace talvora
