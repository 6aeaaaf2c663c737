/*
 * Stateless rules of the self-update: comparing release versions, reading the feed document into
 * an UpdateInfo, building an installer file name that stays in its folder, composing the elevated
 * command lines, and hashing the downloaded file. The update service calls readUpdateFeed and
 * isNewerThan when checking. When installing it calls installerPathIn, sha256OfFile and one of the
 * argument builders.
 */
#include "data/update/update_rules.h"

#include "domain/json/json.h"
#include "domain/models/json_readers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace talvora {

namespace {

// The first three numbers of a version; blanks around a piece are allowed, anything else
// that is not a whole number counts as 0.
std::array<qint64, 3> versionNumbers(const QString& version) {
    // Build metadata after the first "+" is cut off before splitting, so "1.2.3+45" gives 1, 2, 3.
    const QString core = version.section(u'+', 0, 0);
    const QStringList pieces = core.split(u'.');
    std::array<qint64, 3> numbers{0, 0, 0};
    for (qsizetype i = 0; i < qsizetype(numbers.size()) && i < pieces.size(); ++i) {
        const QString piece = pieces.at(i).trimmed();
        bool digits = !piece.isEmpty();
        for (qsizetype c = 0; c < piece.size() && digits; ++c) {
            const QChar ch = piece.at(c);
            // A sign is allowed only as the first character of a piece longer than one character.
            // Examples: " 7 " trims to 7, "-1" gives -1, "3rc1" fails on "r" and gives 0, and a
            // lone "+" gives 0.
            digits = (ch >= u'0' && ch <= u'9') || (c == 0 && piece.size() > 1 && (ch == u'+' || ch == u'-'));
        }
        bool ok = false;
        const qint64 value = digits ? piece.toLongLong(&ok) : 0;
        // A piece of digits that toLongLong cannot convert, such as one too large for 64 bits,
        // also counts as 0.
        numbers[std::size_t(i)] = ok ? value : 0;
    }
    return numbers;
}

QString memberText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : json_read::textOf(*it);
}

bool safeFileNameChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_' || c == u'+';
}

} // namespace

bool isNewerThan(const QString& published, const QString& running) {
    const auto a = versionNumbers(published);
    const auto b = versionNumbers(running);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Example: "1.10.0" against "1.9.9" is decided by 10 > 9 and gives true. "1.2" against
        // "1.2.0" is equal in all three numbers and gives false.
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

std::optional<UpdateInfo> readUpdateFeed(const QByteArray& body, const QUrl& feedBase) {
    // An empty or blank body becomes an empty object, which lacks version and file and so yields
    // no release rather than an error.
    const std::optional<Json> document = parseJson(body.trimmed().isEmpty() ? QByteArray("{}") : body);
    if (!document || !document->is_object())
        throw UpdateError(QStringLiteral("the update feed is not a JSON object"));
    QString version = memberText(*document, "version");
    // Only one leading "v" or "V" is removed.
    if (version.startsWith(u'v') || version.startsWith(u'V'))
        version.remove(0, 1);
    const QString file = memberText(*document, "file");
    if (version.isEmpty() || file.isEmpty())
        return std::nullopt;
    UpdateInfo info;
    info.version = version;
    // A relative file name is resolved against the feed base, so "setup.exe" under a base ending
    // in "/updates/" lands in that folder. An absolute address is kept as it is.
    info.url = feedBase.resolved(QUrl(file)).toString();
    // Lower-cased so that it compares directly with the lower-case hex of sha256OfFile.
    info.sha256 = memberText(*document, "sha256").toLower();
    return info;
}

QString installerFileName(const QString& version) {
    QString safe;
    safe.reserve(version.size());
    // Each UTF-16 unit is tested on its own, so a non-ASCII character becomes "_" (each half of a
    // surrogate pair included). Example: "1.2/3" gives "TalvoraPOS-Setup-1.2_3.exe".
    for (QChar c : version)
        safe.append(safeFileNameChar(c) ? c : u'_');
    return QStringLiteral("TalvoraPOS-Setup-") + safe + QStringLiteral(".exe");
}

QString installerPathIn(const QString& folder, const QString& version) {
    const QDir dir(folder);
    const QString path = dir.absoluteFilePath(installerFileName(version));
    // The folder of the resolved path must equal the folder itself, a second check beside the
    // character filter.
    if (QFileInfo(path).absolutePath() != dir.absolutePath())
        throw UpdateError(QStringLiteral("the installer would lie outside the temporary folder"));
    return path;
}

// The log path is wrapped in double quotes inside its switch so that a path with spaces reaches
// the installer as one argument.
QString installerSwitches(const QString& logPath) {
    return QStringLiteral("/SILENT /SUPPRESSMSGBOXES /CLOSEAPPLICATIONS /NORESTART /UPDATE=1 \"/LOG=") +
           logPath + u'"';
}

QString powerShellQuoted(const QString& text) {
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    // Example: O'Brien becomes 'O''Brien'.
    return u'\'' + doubled + u'\'';
}

QStringList powerShellArguments(const QString& installerPath, const QString& logPath) {
    // The whole switch string is passed as one quoted value to -ArgumentList. -Verb RunAs asks
    // Windows for the elevation prompt.
    const QString command = QStringLiteral("Start-Process -FilePath ") + powerShellQuoted(installerPath) +
                            QStringLiteral(" -ArgumentList ") + powerShellQuoted(installerSwitches(logPath)) +
                            QStringLiteral(" -Verb RunAs");
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
            command};
}

QStringList pkexecArguments(const QString& installerPath, const QString& logPath) {
    // In the script, "$0" is the installer path and "$@" the switches, both taken from the
    // arguments that follow. The trailing "&" runs the installer in the background with its input
    // and output redirected, so the shell ends at once. Each switch is a separate argument here,
    // so the log path needs no inner quotes.
    return {QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QStringLiteral("\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &"),
            installerPath,
            QStringLiteral("/SILENT"),
            QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/CLOSEAPPLICATIONS"),
            QStringLiteral("/NORESTART"),
            QStringLiteral("/UPDATE=1"),
            QStringLiteral("/LOG=") + logPath};
}

QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("cannot read the installer: %1").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end; a read error there ends with the same message as a
    // failed open.
    if (!hash.addData(&file))
        throw UpdateError(QStringLiteral("cannot read the installer: %1").arg(file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace talvora
