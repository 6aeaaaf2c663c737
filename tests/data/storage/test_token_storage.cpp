#include "await_task.h"

#include "data/storage/token_storage.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using namespace talvora::test;

namespace {

const QString kService = QStringLiteral("Talvora POS tests");
const QString kDefaultUrl = QStringLiteral("http://127.0.0.1:8765");

bool noSecretService() {
    return qEnvironmentVariableIsSet("TALVORA_NO_SECRET_SERVICE");
}

// Asks the Secret Service directly, as another program would.
std::optional<QString> lookUp(const QString& key) {
    QProcess tool;
    // Looks up by the same service and user attributes the keychain store is expected to write; a
    // non-zero exit means the key is absent, and the output is returned as it is.
    tool.start(QStringLiteral("secret-tool"), {u"lookup"_qs, u"server"_qs, kService, u"user"_qs, key});
    // A hung tool throws instead of reading as a missing value.
    if (!tool.waitForFinished(10000))
        throw std::runtime_error("secret-tool did not finish");
    if (tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

class TestTokenStorage : public QObject {
    Q_OBJECT

    TokenStorage keychainStorage() {
        // A new front on each call, so two fronts share only what the service itself holds.
        return TokenStorage(std::make_shared<KeychainSecretStore>(kService), kDefaultUrl);
    }

private slots:
    void init() {
        // A test runs only when the mode matches its name: noService tests need the variable set,
        // all others need it unset.
        if (noSecretService() != QByteArray(QTest::currentTestFunction()).startsWith("noService"))
            QSKIP("runs in the other mode (with or without a Secret Service)");
    }

    void keychainRoundTrip() {
        QVERIFY2(QStandardPaths::findExecutable(u"secret-tool"_qs).size() > 0, "secret-tool is missing");
        TokenStorage storage = keychainStorage();

        // A fresh installation.
        QCOMPARE(awaitTask(storage.accessToken()), std::nullopt);
        QCOMPARE(awaitTask(storage.userDisplayName()), std::nullopt);
        // With nothing stored, baseUrl falls back to the default passed to the constructor.
        QCOMPARE(awaitTask(storage.baseUrl()), kDefaultUrl);

        awaitTask(storage.setBaseUrl(u"https://pos.example.test/"_qs));
        // An empty refresh token is still written as an empty value, as the jwt_refresh lookup
        // below shows.
        awaitTask(storage.saveTokens(u"eyJ.access.sig"_qs, u""_qs));
        awaitTask(storage.saveUserDisplayName(u"سارة"_qs));

        // Nothing is cached: a second front over the same store sees every value.
        TokenStorage other = keychainStorage();
        QCOMPARE(awaitTask(other.accessToken()), std::optional<QString>(u"eyJ.access.sig"_qs));
        QCOMPARE(awaitTask(other.userDisplayName()), std::optional<QString>(u"سارة"_qs));
        // The stored address has lost its trailing slash.
        QCOMPARE(awaitTask(other.baseUrl()), u"https://pos.example.test"_qs);

        // The values really are in the Secret Service, under their own keys.
        QCOMPARE(lookUp(u"jwt_access"_qs), std::optional<QString>(u"eyJ.access.sig"_qs));
        QCOMPARE(lookUp(u"jwt_refresh"_qs), std::optional<QString>(u""_qs));
        QCOMPARE(lookUp(u"user_display_name"_qs), std::optional<QString>(u"سارة"_qs));
        QCOMPARE(lookUp(u"base_url"_qs), std::optional<QString>(u"https://pos.example.test"_qs));

        // A second sign-in replaces the tokens.
        awaitTask(storage.saveTokens(u"second"_qs, u"refresh-2"_qs));
        QCOMPARE(awaitTask(other.accessToken()), std::optional<QString>(u"second"_qs));
        QCOMPARE(lookUp(u"jwt_refresh"_qs), std::optional<QString>(u"refresh-2"_qs));

        // Sign-out removes tokens and name, keeps the server address; clearing twice is fine.
        awaitTask(storage.clearTokens());
        // Clearing again with nothing left to remove must not throw.
        awaitTask(storage.clearTokens());
        QCOMPARE(awaitTask(other.accessToken()), std::nullopt);
        QCOMPARE(awaitTask(other.userDisplayName()), std::nullopt);
        QCOMPARE(lookUp(u"jwt_access"_qs), std::nullopt);
        QCOMPARE(lookUp(u"jwt_refresh"_qs), std::nullopt);
        QCOMPARE(lookUp(u"user_display_name"_qs), std::nullopt);
        QCOMPARE(awaitTask(other.baseUrl()), u"https://pos.example.test"_qs);
    }

    void trailingSlashes_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("stored");
        // Only slashes at the very end go, however many; a trailing blank or line break shields
        // the slash before it, and an address made only of slashes becomes empty.
        QTest::newRow("one slash") << u"http://10.0.0.5:8000/"_qs << u"http://10.0.0.5:8000"_qs;
        QTest::newRow("path and two slashes") << u"https://h.test/pos//"_qs << u"https://h.test/pos"_qs;
        QTest::newRow("no slash unchanged") << u"http://h.test"_qs << u"http://h.test"_qs;
        QTest::newRow("only slashes") << u"///"_qs << u""_qs;
        QTest::newRow("blanks are the caller's") << u" http://h.test/ "_qs << u" http://h.test/ "_qs;
        QTest::newRow("slash before a line break stays") << u"http://h.test/\n"_qs << u"http://h.test/\n"_qs;
    }
    void trailingSlashes() {
        QFETCH(QString, address);
        QFETCH(QString, stored);
        auto memory = std::make_shared<MemorySecretStore>();
        TokenStorage storage(memory, kDefaultUrl);
        awaitTask(storage.setBaseUrl(address));
        // Read from the memory store itself to see the text written, not what baseUrl returns.
        QCOMPARE(awaitTask(memory->read(u"base_url"_qs)), std::optional<QString>(stored));
    }

    // Without a Secret Service every operation fails with a clear message, and no value
    // lands anywhere in the clear.
    void noServiceFailsLoudly() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // HOME and the XDG folders point into the temporary directory, so any file a failing store
        // writes lands there for the scan below.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_qs).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + u"/data"_qs).toUtf8());
        TokenStorage storage = keychainStorage();
        const QString secret = u"secret-token-4711"_qs;

        // Returns the SecureStoreError message, or an empty string if the task did not throw; any
        // other exception type escapes and fails the test.
        const auto messageOf = [](auto task) -> QString {
            try {
                awaitTask(std::move(task));
            } catch (const SecureStoreError& e) {
                return QString::fromStdString(e.what());
            }
            return {};
        };
        const QString writeError = messageOf(storage.saveTokens(secret, secret));
        QVERIFY2(writeError.contains(u"could not write \"jwt_access\""_qs), qPrintable(writeError));
        // The message names the key but never carries the secret value.
        QVERIFY(!writeError.contains(secret));
        // A failed read is an error, not "no token".
        QVERIFY(messageOf(storage.accessToken()).contains(u"could not read \"jwt_access\""_qs));
        // Reads and clears fail as well, not only writes.
        QVERIFY(!messageOf(storage.baseUrl()).isEmpty());
        QVERIFY(!messageOf(storage.clearTokens()).isEmpty());

        // Every file under the temporary home, hidden ones and those in subfolders included, must
        // be free of the secret's bytes.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(TestTokenStorage)
#include "test_token_storage.moc"
