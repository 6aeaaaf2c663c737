#pragma once

#include "data/update/update_rules.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace talvora {

// Starts the verified installer with administrator rights; raises with the reason when it
// could not (the user refused the prompt, no elevation tool).
using InstallerLauncher = std::function<QCoro::Task<>(QString installerPath, QString logPath)>;

struct UpdateSettings {
    // The feed's folder, ending in "/"; empty: the address the program was built with.
    QUrl feedBase;
    // Where the installer and its log go; empty: the user's temporary folder.
    QString tempFolder;
    // Empty: _launchElevated.
    InstallerLauncher launch;
    // Ends the program once the installer runs; empty: at once, with exit code 0.
    std::function<void()> exit;
};

// The update feed, the installer download and its launch. It has its own HTTP client: no
// base address of the server, no token, no time-outs of its own.
class UpdateService final {
public:
    explicit UpdateService(UpdateSettings settings = {});

    // The newer release published on the feed, or none. Raises UpdateHttpError when the feed
    // cannot be fetched, UpdateError when it is not a JSON object.
    QCoro::Task<std::optional<UpdateInfo>> checkLatest();
    // Downloads the installer into the temporary folder, checks its SHA-256, launches it and
    // ends the program: it returns only by raising (or, with another exit set, after it).
    // onProgress gets the fraction received while the size is known.
    QCoro::Task<> downloadAndInstall(UpdateInfo info, std::function<void(double)> onProgress);

    QUrl feedBase() const { return m_feedBase; }
    QString tempFolder() const { return m_tempFolder; }

    // powershell Start-Process ... -Verb RunAs on Windows; pkexec elsewhere.
    static QCoro::Task<> _launchElevated(QString installerPath, QString logPath);

private:
    static bool _isNewer(const QString& version);
    QCoro::Task<> download(QUrl url, QString path, std::function<void(double)> onProgress);

    QUrl m_feedBase;
    QString m_tempFolder;
    InstallerLauncher m_launch;
    std::function<void()> m_exit;
    QNetworkAccessManager m_http;
};

} // namespace talvora
