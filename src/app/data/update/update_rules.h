#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace talvora {

// The version this program is; the feed is compared with it and the update button shows it.
inline const QString kRunningVersion = QStringLiteral(TALVORA_VERSION);

// A newer release found on the feed.
struct UpdateInfo {
    QString version; // without a leading "v"
    QString url;     // the installer's address, resolved against the feed's base
    QString sha256;  // lower case; empty when the feed gave none
};

// Any failure of an update other than an HTTP one (a feed that is not an object, the
// checksum, the launch, a file). The text is shown after "Update failed: ".
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& text)
        : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// The feed or the installer download failed at the HTTP level: no answer (status none), or
// an answer that is not a success.
class UpdateHttpError : public std::runtime_error {
public:
    UpdateHttpError(std::optional<int> status, const QString& detail)
        : std::runtime_error(detail.toStdString())
        , m_status(status) {}
    std::optional<int> status() const { return m_status; }

private:
    std::optional<int> m_status;
};

// Whether `published` is newer than `running`: the parts before the first "+" are compared
// by their first three dot-separated numbers (a piece that is not a whole number, or a
// missing one, counts as 0); a fourth piece never counts.
bool isNewerThan(const QString& published, const QString& running);

// Reads the feed document: the release it publishes, or none when it names no version or
// no file. Whether that release is newer is the caller's question. Throws UpdateError when
// the body is not a JSON object (an empty body is taken as "{}").
std::optional<UpdateInfo> readUpdateFeed(const QByteArray& body, const QUrl& feedBase);

// "TalvoraPOS-Setup-<version>.exe" with every character that is not a plain ASCII letter,
// digit, ".", "-", "_" or "+" replaced by "_": no separator, drive or reserved character can
// take the file out of its folder.
QString installerFileName(const QString& version);
// The installer's path directly inside `folder`; throws UpdateError should it lie elsewhere.
QString installerPathIn(const QString& folder, const QString& version);

// The installer's switches for a silent update, the log switch quoted for the Windows
// command line.
QString installerSwitches(const QString& logPath);
// A PowerShell single-quoted string: quotes around, every quote inside doubled.
QString powerShellQuoted(const QString& text);
// The arguments of `powershell` that start the installer elevated without waiting for it.
QStringList powerShellArguments(const QString& installerPath, const QString& logPath);
// Elsewhere: the arguments of `pkexec`, which runs a shell that starts the installer with
// the same switches in the background and ends, as Start-Process does. The paths travel as
// arguments, never inside the script.
QStringList pkexecArguments(const QString& installerPath, const QString& logPath);

// 64 lower-case hexadecimal digits; throws UpdateError when the file cannot be read.
QString sha256OfFile(const QString& path);

} // namespace talvora
