// The one-instance guard: the lock beside the database, the local socket that brings the
// first window forward, and the take-over of a lock whose process is gone.
#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvora;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString folder(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The helper program holding the lock of `path`, once it said so.
    static std::unique_ptr<QProcess> startHolder(const QString& path) {
        auto holder = std::make_unique<QProcess>();
        holder->start(QStringLiteral(SINGLE_INSTANCE_CHILD), {path});
        if (!holder->waitForStarted() ||
            !QTest::qWaitFor([&] { return holder->canReadLine() || holder->state() != QProcess::Running; },
                             10000))
            return nullptr;
        return holder;
    }

private slots:
    void laterStartIsRefusedAndBringsTheFirstForward() {
        SingleInstance first(folder("profile/data"));
        QVERIFY(first.claim());
        QVERIFY(QFile::exists(first.lockFilePath()));
        QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), QDir(folder("profile/data")).absolutePath());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        SingleInstance second(folder("profile/data"));
        QVERIFY(!second.claim());
        QVERIFY(!second.claimed());
        QVERIFY(second.activateRunning());
        QVERIFY(activations.wait(5000));
        // The same folder written another way is the same profile.
        SingleInstance third(folder("profile/./data/"));
        QVERIFY(!third.claim());
        QVERIFY(third.activateRunning());
        QVERIFY(QTest::qWaitFor([&] { return activations.size() == 2; }, 5000));
        // Anything else on the socket is ignored.
        QLocalSocket stranger;
        stranger.connectToServer(SingleInstance::serverName(folder("profile/data")));
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write("hello\n");
        QVERIFY(stranger.waitForBytesWritten(5000));
        QTest::qWait(100);
        QCOMPARE(activations.size(), 2);
    }

    void releasedLockIsTakenByTheNextStart() {
        auto first = std::make_unique<SingleInstance>(folder("released"));
        QVERIFY(first->claim());
        SingleInstance second(folder("released"));
        QVERIFY(!second.claim());
        first.reset();
        QVERIFY(second.claim());
        QSignalSpy activations(&second, &SingleInstance::activationRequested);
        SingleInstance third(folder("released"));
        QVERIFY(!third.claim());
        QVERIFY(third.activateRunning());
        QVERIFY(activations.wait(5000));
    }

    // A process killed outright leaves its lock file and its socket file behind; the next
    // start takes both over.
    void lockOfAKilledProcessIsTakenOver() {
        const QString path = folder("killed");
        std::unique_ptr<QProcess> holder = startHolder(path);
        QVERIFY(holder);
        QCOMPARE(holder->readLine().trimmed(), QByteArray("claimed"));

        SingleInstance later(path);
        QVERIFY(!later.claim());
        QVERIFY(later.activateRunning());
        QVERIFY(QTest::qWaitFor([&] { return holder->canReadLine(); }, 5000));
        QCOMPARE(holder->readLine().trimmed(), QByteArray("activated"));

        holder->kill();
        QVERIFY(holder->waitForFinished(5000));
        QCOMPARE(holder->exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(later.lockFilePath()));
        // Nobody answers on the socket any more.
        QVERIFY(!later.activateRunning(300));

        QVERIFY(later.claim());
        qint64 pid = 0;
        QString host, app;
        QLockFile probe(later.lockFilePath());
        QVERIFY(probe.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QSignalSpy activations(&later, &SingleInstance::activationRequested);
        SingleInstance another(path);
        QVERIFY(!another.claim());
        QVERIFY(another.activateRunning());
        QVERIFY(activations.wait(5000));

        // And the other way round: a live process keeps its lock against this one.
        std::unique_ptr<QProcess> refused = startHolder(path);
        QVERIFY(refused);
        QVERIFY(refused->state() == QProcess::NotRunning || refused->waitForFinished(5000));
        QCOMPARE(refused->readAllStandardOutput().trimmed(), QByteArray("refused"));
        QCOMPARE(refused->exitCode(), 1);
    }

    void differentFoldersDoNotMeet() {
        SingleInstance a(folder("user-a"));
        SingleInstance b(folder("user-b"));
        QVERIFY(a.claim());
        QVERIFY(b.claim());
        QVERIFY(SingleInstance::serverName(folder("user-a")) != SingleInstance::serverName(folder("user-b")));
        QSignalSpy toA(&a, &SingleInstance::activationRequested);
        QSignalSpy toB(&b, &SingleInstance::activationRequested);
        SingleInstance laterA(folder("user-a"));
        QVERIFY(!laterA.claim());
        QVERIFY(laterA.activateRunning());
        QVERIFY(toA.wait(5000));
        QTest::qWait(100);
        QCOMPARE(toB.size(), 0);
        // A folder that nobody holds has nobody to bring forward.
        QVERIFY(!SingleInstance(folder("user-c")).activateRunning(300));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
