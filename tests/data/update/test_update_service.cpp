// The updater against a real HTTP server on loopback: the feed's readings, the download
// into the temporary folder, the checksum and the hand-over to the launcher, which the
// tests replace by a recorder.

#include "await_task.h"
#include "test_http_server.h"

#include "data/update/update_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace talvora;
using talvora::test::awaitTask;
using talvora::test::ScriptedResponse;
using talvora::test::TestHttpServer;

namespace {

// Installer body for every download test: a 22-byte line repeated 200 times, 4400 bytes in all,
// whose digest digestOf gives as the expected checksum.
const QByteArray kInstaller = QByteArray("MZ installer of 1.2.8\n").repeated(200);

// SHA-256 as 64 lowercase hex characters.
QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A feed folder on a test server with the launcher and the exit recorded.
struct FeedRig {
    TestHttpServer server;
    QTemporaryDir temp;
    QStringList launched; // installer path, log path
    bool exited = false;
    // When set, record still stores its arguments and then throws an UpdateError with this text.
    std::optional<QString> launchFailure;
    // Created last in the constructor, once the server listens and its base address can go into
    // the settings.
    std::unique_ptr<UpdateService> service;

    FeedRig() {
        server.listen();
        UpdateSettings settings;
        // The trailing slash keeps relative file names from the feed under /updates/, as the
        // feedReadings rows expect: "setup.exe" becomes /updates/setup.exe.
        settings.feedBase = QUrl(server.baseUrl() + QStringLiteral("/updates/"));
        settings.tempFolder = temp.path();
        // Launch and exit go to lambdas over this rig, so no process starts and the test reads
        // launched and exited afterwards; service is declared last, so it is destroyed before the
        // fields the lambdas use.
        settings.launch = [this](QString installer, QString log) { return record(installer, log); };
        settings.exit = [this] { exited = true; };
        service = std::make_unique<UpdateService>(std::move(settings));
    }

    // Records the arguments before deciding whether to fail, so a refused launch still shows what
    // was handed over.
    QCoro::Task<> record(QString installer, QString log) {
        launched = {installer, log};
        if (launchFailure)
            throw UpdateError(*launchFailure);
        co_return;
    }

    // route answers every request to the feed path with the same document, unlike the queued
    // answers in feedFailures, which are served one per request in order.
    void publish(const QByteArray& document) {
        server.route("GET", "/updates/version.json", ScriptedResponse::json(200, document));
    }
    void serveInstaller(ScriptedResponse response) {
        server.route("GET", "/updates/TalvoraPOS-Setup-1.2.8.exe", std::move(response));
    }
    // An UpdateInfo for 1.2.8 pointing at the installer route on this server; an empty digest
    // gives an info without sha256, as refusedInstallers' first row uses.
    UpdateInfo info(const QByteArray& sha256) const {
        return {QStringLiteral("1.2.8"),
                server.baseUrl() + QStringLiteral("/updates/TalvoraPOS-Setup-1.2.8.exe"),
                QString::fromLatin1(sha256)};
    }
    // Hidden is included so a leftover whose name starts with a dot also counts when a test needs
    // the folder empty.
    QStringList tempFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
    // The path installerPathIn gives for 1.2.8, matching the "plain" row of
    // installerStaysInTempFolder; tests put a stale file here to see it replaced or removed.
    QString installerPath() const {
        return QDir(temp.path()).filePath(QStringLiteral("TalvoraPOS-Setup-1.2.8.exe"));
    }
};

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT
private slots:
    // Each row is compared against 1.2.7. The rows show the rules: three numeric pieces count,
    // anything after '+' and any fourth piece are dropped, a missing piece is 0, blanks are
    // ignored and a piece that is not a plain number is 0. So "1.2.8-beta" reads as 1.2.0, older
    // than 1.2.7, while "1.10.0" is newer because 10 > 2 as numbers.
    void isNewer_data() {
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("newer");
        QTest::newRow("next patch") << "1.2.8" << true;
        QTest::newRow("build after plus") << "1.2.8+5" << true;
        QTest::newRow("same") << "1.2.7" << false;
        QTest::newRow("fourth piece never counts") << "1.2.7.9" << false;
        QTest::newRow("same with build") << "1.2.7+10" << false;
        QTest::newRow("missing third is 0") << "1.3" << true;
        QTest::newRow("major only") << "2" << true;
        QTest::newRow("letter counts as 0") << "1.2.x" << false;
        QTest::newRow("numbers, not text") << "1.10.0" << true;
        QTest::newRow("older patch") << "1.2.6" << false;
        QTest::newRow("older major beats newer minor") << "0.9.9" << false;
        QTest::newRow("blanks around pieces") << " 1 . 2 . 8 " << true;
        QTest::newRow("suffix makes a piece 0") << "1.2.8-beta" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isNewer() {
        QFETCH(QString, published);
        QFETCH(bool, newer);
        QCOMPARE(isNewerThan(published, QStringLiteral("1.2.7")), newer);
        // Pins the running version, since every row above is written against 1.2.7.
        QCOMPARE(kRunningVersion, QStringLiteral("1.2.7"));
    }

    // A leading v or V is dropped, a relative file resolves against the feed folder, a
    // root-relative one against the server and a full address stays as it is; the digest is
    // lower-cased ("AbC" gives "abc") and a missing one is empty. A missing file, an empty, null
    // or lone-v version, a version not newer than 1.2.7 and an empty body all give no update
    // rather than an error.
    void feedReadings_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("version"); // empty: no update
        QTest::addColumn<QString>("url");     // relative to the server's base
        QTest::addColumn<QString>("sha256");
        QTest::newRow("plain release")
            << QByteArray(R"({"version": "v1.2.8", "file": "setup.exe", "sha256": "AbC"})") << "1.2.8"
            << "/updates/setup.exe"
            << "abc";
        QTest::newRow("capital V, other members ignored")
            << QByteArray(R"({"version": "V1.3", "file": "a/b.exe", "notes": 1})") << "1.3"
            << "/updates/a/b.exe"
            << "";
        QTest::newRow("full address kept")
            << QByteArray(R"({"version": "2", "file": "https://cdn.test/x.exe"})") << "2"
            << "https://cdn.test/x.exe"
            << "";
        QTest::newRow("root-relative file") << QByteArray(R"({"version": "2", "file": "/dl/x.exe"})") << "2"
                                            << "/dl/x.exe"
                                            << "";
        QTest::newRow("number version taken as text")
            << QByteArray(R"({"version": 2, "file": "x.exe"})") << "2"
            << "/updates/x.exe"
            << "";
        QTest::newRow("file missing") << QByteArray(R"({"version": "9.0.0"})") << ""
                                      << ""
                                      << "";
        QTest::newRow("version empty") << QByteArray(R"({"version": "", "file": "x.exe"})") << ""
                                       << ""
                                       << "";
        QTest::newRow("only a v") << QByteArray(R"({"version": "v", "file": "x.exe"})") << ""
                                  << ""
                                  << "";
        QTest::newRow("version null") << QByteArray(R"({"version": null, "file": "x.exe"})") << ""
                                      << ""
                                      << "";
        QTest::newRow("not newer") << QByteArray(R"({"version": "1.2.7+99", "file": "x.exe"})") << ""
                                   << ""
                                   << "";
        QTest::newRow("empty body") << QByteArray() << ""
                                    << ""
                                    << "";
    }
    void feedReadings() {
        QFETCH(QByteArray, document);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        FeedRig rig;
        rig.publish(document);
        const std::optional<UpdateInfo> info = awaitTask(rig.service->checkLatest());
        QCOMPARE(info.has_value(), !version.isEmpty());
        if (info) {
            QCOMPARE(info->version, version);
            // Rows with a leading '/' are written relative to the server, so its base address is
            // prefixed before comparing.
            QCOMPARE(info->url, url.startsWith(u'/') ? rig.server.baseUrl() + url : url);
            QCOMPARE(info->sha256, sha256);
        }
        // The feed is asked with the time in milliseconds, against caches.
        const auto asked = rig.server.requestsTo("GET", "/updates/version.json");
        QCOMPARE(asked.size(), 1);
        bool ok = false;
        // t must parse as an integer within 60000 ms of the clock, which allows a slow run but not
        // a fixed or missing value.
        const qint64 t = asked.first().queryValue(QStringLiteral("t")).toLongLong(&ok);
        QVERIFY(ok && qAbs(t - QDateTime::currentMSecsSinceEpoch()) < 60000);
    }

    // The four queued answers are used one per call, in order: 404 and 500 come back as
    // UpdateHttpError with that status, while a JSON array and an HTML page each throw
    // UpdateError. Once the server stops, the error carries no status.
    void feedFailures() {
        FeedRig rig;
        rig.server.enqueue("GET", "/updates/version.json",
                           ScriptedResponse::json(404, R"({"detail": "none"})"));
        rig.server.enqueue("GET", "/updates/version.json", ScriptedResponse::json(500, "{}"));
        rig.server.enqueue("GET", "/updates/version.json", ScriptedResponse::json(200, R"(["1.2.8"])"));
        rig.server.enqueue("GET", "/updates/version.json", ScriptedResponse::text(200, "<html>"));
        // Returns the status of an UpdateHttpError, possibly empty, or -1 when nothing was thrown,
        // so a call that wrongly succeeds cannot pass for a missing status; value_or(0) below
        // turns an empty status into 0, failing the 404 and 500 checks.
        const auto status = [&]() -> std::optional<int> {
            try {
                awaitTask(rig.service->checkLatest());
            } catch (const UpdateHttpError& e) {
                return e.status();
            }
            return -1;
        };
        QCOMPARE(status().value_or(0), 404);
        QCOMPARE(status().value_or(0), 500);
        for (int i = 0; i < 2; ++i)
            QVERIFY_THROWS_EXCEPTION(UpdateError, awaitTask(rig.service->checkLatest()));
        rig.server.stop();
        QVERIFY(!status()); // no answer at all
    }

    // The digest is compared in lower case on both sides; the installer goes to the
    // launcher with the log beside it, then the program ends.
    void matchingInstallerIsLaunched() {
        FeedRig rig;
        // An older file of that name is replaced.
        QFile old(rig.installerPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale");
        old.close();
        rig.serveInstaller(
            ScriptedResponse::text(200, kInstaller, "application/octet-stream").trickled(512, {}));
        QList<double> progress;
        // Every reported fraction is collected to check count, order and end value below.
        awaitTask(rig.service->downloadAndInstall(rig.info(digestOf(kInstaller)),
                                                  [&](double f) { progress.append(f); }));
        // The launcher gets the installer path and TalvoraPOS-Update.log in the same temporary
        // folder.
        QCOMPARE(rig.launched,
                 QStringList({rig.installerPath(),
                              QDir(rig.temp.path()).filePath(QStringLiteral("TalvoraPOS-Update.log"))}));
        QVERIFY(rig.exited);
        QFile file(rig.installerPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stale content written above is gone: the file holds exactly the downloaded bytes.
        QCOMPARE(file.readAll(), kInstaller);
        // At least two readings, never decreasing, ending at exactly 1.0 once all 4400 bytes
        // arrived.
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    // The feed's digest is upper-case hex here, yet the same bytes are accepted and launched.
    void uppercaseFeedDigestAccepted() {
        FeedRig rig;
        // Raw string plus QByteArray yields a QByteArray: the document ends with the upper-cased
        // digest, a quote and a brace.
        rig.publish(R"({"version": "1.2.8", "file": "TalvoraPOS-Setup-1.2.8.exe", "sha256": ")" +
                    digestOf(kInstaller).toUpper() + "\"}");
        rig.serveInstaller(ScriptedResponse::text(200, kInstaller, "application/octet-stream"));
        const std::optional<UpdateInfo> info = awaitTask(rig.service->checkLatest());
        QVERIFY(info);
        // An empty progress callback is accepted.
        awaitTask(rig.service->downloadAndInstall(*info, {}));
        QCOMPARE(rig.launched.value(0), rig.installerPath());
    }

    // Nothing whose digest does not match is run, and nothing of it stays.
    void refusedInstallers_data() {
        QTest::addColumn<QByteArray>("sha256");
        // An empty digest is refused like a wrong one, not taken as no check.
        QTest::newRow("no sha256 in the feed") << QByteArray();
        QTest::newRow("another file's digest") << digestOf("something else");
        QByteArray offByOne = digestOf(kInstaller);
        // Changes only the last of the 64 hex digits: '0' becomes '1' and any other becomes '0',
        // so the digest differs in exactly one place.
        offByOne[63] = offByOne[63] == '0' ? '1' : '0';
        QTest::newRow("one digit off") << offByOne;
    }
    void refusedInstallers() {
        QFETCH(QByteArray, sha256);
        FeedRig rig;
        rig.serveInstaller(ScriptedResponse::text(200, kInstaller, "application/octet-stream"));
        // The exact message is compared, so any other UpdateError, such as a failed download,
        // fails here.
        try {
            awaitTask(rig.service->downloadAndInstall(rig.info(sha256), {}));
            QFAIL("the installer was accepted");
        } catch (const UpdateError& e) {
            QCOMPARE(e.text(), QStringLiteral("Installer checksum mismatch"));
        }
        QVERIFY(rig.launched.isEmpty());
        QVERIFY(!rig.exited);
        // An empty folder shows the rejected download was deleted.
        QCOMPARE(rig.tempFiles(), QStringList());
    }

    // A failed download leaves no file behind, not even an older one of that name.
    void brokenDownloads_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status"); // 0: no whole answer
        // kind picks the failure: 0 cuts the body after 2200 of its 4400 bytes, so the error has
        // no status and value_or(0) gives 0; 1 and 2 answer 404 and 503 with a JSON body.
        QTest::newRow("cut off midway") << 0 << 0;
        QTest::newRow("not found") << 1 << 404;
        QTest::newRow("server error") << 2 << 503;
    }
    void brokenDownloads() {
        QFETCH(int, kind);
        QFETCH(int, status);
        FeedRig rig;
        // A stale installer of the same name is written first; the empty folder at the end shows
        // it was removed too.
        QFile old(rig.installerPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale");
        old.close();
        if (kind == 0)
            rig.serveInstaller(ScriptedResponse::text(200, kInstaller, "application/octet-stream")
                                   .cutOffAfter(kInstaller.size() / 2));
        else
            rig.serveInstaller(ScriptedResponse::json(kind == 1 ? 404 : 503, R"({"detail": "no"})"));
        try {
            awaitTask(rig.service->downloadAndInstall(rig.info(digestOf(kInstaller)), {}));
            QFAIL("the download was taken");
        } catch (const UpdateHttpError& e) {
            QCOMPARE(e.status().value_or(0), status);
        }
        QVERIFY(rig.launched.isEmpty());
        QCOMPARE(rig.tempFiles(), QStringList());
    }

    // Without a length no progress is reported, and the installation still goes ahead.
    void unknownLengthStillInstalls() {
        FeedRig rig;
        rig.serveInstaller(
            ScriptedResponse::text(200, kInstaller, "application/octet-stream").withoutLength());
        QList<double> progress;
        awaitTask(rig.service->downloadAndInstall(rig.info(digestOf(kInstaller)),
                                                  [&](double f) { progress.append(f); }));
        // No fraction is reported, yet the installer is handed over and the program ends.
        QVERIFY(progress.isEmpty());
        QVERIFY(rig.exited);
    }

    // A refused launch leaves the verified installer for the next attempt to replace.
    void failedLaunchKeepsInstaller() {
        FeedRig rig;
        // The text record throws after storing its arguments.
        rig.launchFailure = QStringLiteral("The operation was canceled by the user.");
        rig.serveInstaller(ScriptedResponse::text(200, kInstaller, "application/octet-stream"));
        QVERIFY_THROWS_EXCEPTION(
            UpdateError, awaitTask(rig.service->downloadAndInstall(rig.info(digestOf(kInstaller)), {})));
        QVERIFY(!rig.exited);
        // The checked installer stays at its fixed path and the program does not end.
        QVERIFY(QFile::exists(rig.installerPath()));
    }

    // Only web addresses are fetched.
    void otherSchemesRefused() {
        FeedRig rig;
        UpdateInfo info = rig.info(digestOf(kInstaller));
        // A file URL is refused even with a matching digest.
        info.url = QStringLiteral("file:///etc/hostname");
        QVERIFY_THROWS_EXCEPTION(UpdateError, awaitTask(rig.service->downloadAndInstall(info, {})));
        // The server saw no request, and nothing was written to the temporary folder.
        QVERIFY(rig.server.requests().isEmpty());
        QCOMPARE(rig.tempFiles(), QStringList());
    }

    // The version goes between TalvoraPOS-Setup- and .exe; the rows keep ASCII letters, digits,
    // '.' and '+' and turn each other character into one '_'. So "../../x" gives .._.._x and the
    // Arabic-Indic digits of "١.٢" give "_._". Even ".." yields only a plain name,
    // "TalvoraPOS-Setup-...exe", because the prefix is attached.
    void installerStaysInTempFolder_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "1.2.8"
                               << "TalvoraPOS-Setup-1.2.8.exe";
        QTest::newRow("build") << "1.2.8+5"
                               << "TalvoraPOS-Setup-1.2.8+5.exe";
        QTest::newRow("parent folders") << "../../x"
                                        << "TalvoraPOS-Setup-.._.._x.exe";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "TalvoraPOS-Setup-_etc_passwd.exe";
        QTest::newRow("backslash") << "a\\b"
                                   << "TalvoraPOS-Setup-a_b.exe";
        QTest::newRow("dot dot") << ".."
                                 << "TalvoraPOS-Setup-...exe";
        QTest::newRow("empty") << ""
                               << "TalvoraPOS-Setup-.exe";
        QTest::newRow("drive and stream") << "C:\\w:x"
                                          << "TalvoraPOS-Setup-C__w_x.exe";
        QTest::newRow("reserved and blanks") << "1 <2>|?*\""
                                             << "TalvoraPOS-Setup-1__2_____.exe";
        QTest::newRow("newline and nul") << QStringLiteral("1\n2") + QChar(0) << "TalvoraPOS-Setup-1_2_.exe";
        QTest::newRow("not ASCII") << QStringLiteral("١.٢") << "TalvoraPOS-Setup-_._.exe";
    }
    void installerStaysInTempFolder() {
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        QTemporaryDir temp;
        // Name, parent folder, and parent again after cleanPath: no '..' or separator can move the
        // file out of the folder.
        const QString path = installerPathIn(temp.path(), version);
        QCOMPARE(QFileInfo(path).fileName(), fileName);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(temp.path()).absolutePath());
        QCOMPARE(QFileInfo(QDir::cleanPath(path)).absolutePath(), QDir(temp.path()).absolutePath());
    }

    // The exact command PowerShell gets: single quotes doubled inside both quoted texts.
    void powerShellCommand() {
        // The user folder holds an apostrophe, which must come out doubled in both single-quoted
        // texts.
        const QString installer =
            QStringLiteral("C:\\Users\\O'Brien\\AppData\\Local\\Temp\\TalvoraPOS-Setup-1.2.8.exe");
        const QString log = QStringLiteral("C:\\Users\\O'Brien\\AppData\\Local\\Temp\\TalvoraPOS-Update.log");
        // Start-Process runs the installer with -Verb RunAs, asking for elevation; the log path
        // sits in double quotes inside the single-quoted ArgumentList, so it reaches the installer
        // as one /LOG= argument.
        QCOMPARE(
            powerShellArguments(installer, log),
            QStringList(
                {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                 QStringLiteral("Start-Process -FilePath "
                                "'C:\\Users\\O''Brien\\AppData\\Local\\Temp\\TalvoraPOS-Setup-1.2.8.exe' "
                                "-ArgumentList '/SILENT /SUPPRESSMSGBOXES /CLOSEAPPLICATIONS /NORESTART "
                                "/UPDATE=1 \"/LOG=C:\\Users\\O''Brien\\AppData\\Local\\Temp\\"
                                "TalvoraPOS-Update.log\"' -Verb RunAs")}));
        // Each quote doubles and the whole is wrapped: two quotes become four, plus the outer
        // pair, six in all.
        QCOMPARE(powerShellQuoted(QStringLiteral("''")), QStringLiteral("''''''"));
    }

    // Elsewhere the same switches reach the installer as they are, whatever the paths hold,
    // and the shell that pkexec runs ends without waiting for the installer.
    void pkexecLineRunsInstallerWithSwitches() {
        QTemporaryDir temp;
        // The folder name holds an apostrophe, double quotes and $(x), so a quoting slip in the
        // shell line would split the paths or run a command substitution and change the recorded
        // arguments.
        const QString folder = temp.filePath(QStringLiteral("it's a \"folder\" $(x)"));
        QVERIFY(QDir().mkpath(folder));
        const QString installer = QDir(folder).filePath(QStringLiteral("TalvoraPOS-Setup-1.2.8.exe"));
        // The stand-in installer waits for "go" before it writes down its arguments.
        QFile script(installer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Blocks until a file named after the script plus .go exists, then writes each argument on
        // its own line to .part and renames it to .args, so the test never reads a half-written
        // list.
        script.write(
            "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.05; done\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
        script.close();
        // Owner read, write and execute, so the shell can run it directly.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString log = QDir(folder).filePath(QStringLiteral("TalvoraPOS-Update.log"));
        // The list starts with /bin/sh, so the test runs that shell itself on the remaining
        // arguments, without pkexec or elevation.
        const QStringList line = pkexecArguments(installer, log);
        QCOMPARE(line.first(), QStringLiteral("/bin/sh"));
        QProcess shell;
        shell.start(line.first(), line.mid(1));
        // The installer is still blocked on .go here, so the shell ending within 10 seconds shows
        // it did not wait for the installer.
        QVERIFY2(shell.waitForFinished(10000), "the shell waited for the installer");
        QCOMPARE(shell.exitCode(), 0);
        // Creating the .go file lets the waiting script go on.
        QFile go(installer + QStringLiteral(".go"));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QFile args(installer + QStringLiteral(".args"));
        // Polls up to 10 seconds while processing events, since the script runs on after the shell
        // ended.
        QTRY_VERIFY_WITH_TIMEOUT(args.exists(), 10000);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The same six switches as in the PowerShell command arrive one per argument, and the log
        // path with its quotes, apostrophe and $(x) arrives unchanged after /LOG=.
        QCOMPARE(QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"/SILENT", "/SUPPRESSMSGBOXES", "/CLOSEAPPLICATIONS", "/NORESTART", "/UPDATE=1",
                              "/LOG=" + log}));
    }
};

QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
