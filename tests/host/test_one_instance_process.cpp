// The real program started twice over one user profile: the second start hands over to the
// first and ends with 0; once the first is killed outright, a new start takes its place.
#include <QDirIterator>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestOneInstanceProcess : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    std::unique_ptr<QProcess> start() {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No secure store: the program starts on the sign-in page without one.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(QStringLiteral(TALVORA_POS_EXE), {});
        return program;
    }

    // The lock file of the profile, once a start has taken it.
    QString lockFile() const {
        QDirIterator it(m_home.filePath(QStringLiteral("data")), {QStringLiteral("*.lock")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    qint64 lockHolder() const {
        qint64 pid = 0;
        QString host, app;
        QLockFile lock(lockFile());
        return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
    }

private slots:
    void secondStartHandsOverAndEndsWithZero() {
        std::unique_ptr<QProcess> first = start();
        QVERIFY(first->waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return lockHolder() == first->processId(); }, 30000));
        QVERIFY(lockFile().endsWith(QStringLiteral("/Talvora/TalvoraPOS/offline_pos.db.lock")));

        std::unique_ptr<QProcess> second = start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(lockHolder(), first->processId());

        // Killed outright, the first leaves its lock behind; the next start takes it.
        first->kill();
        QVERIFY(first->waitForFinished(5000));
        std::unique_ptr<QProcess> third = start();
        QVERIFY(third->waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return lockHolder() == third->processId(); }, 30000));
        QVERIFY(!third->waitForFinished(1000));
        QCOMPARE(third->state(), QProcess::Running);
        third->kill();
        QVERIFY(third->waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestOneInstanceProcess)
#include "test_one_instance_process.moc"
