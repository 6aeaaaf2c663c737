// The update button on the sessions page against the demo server's feed, up to the launch:
// the launcher and the end of the program are recorders here. Every outcome ends in one
// notice and the button at rest; nothing unverified is launched or left behind.

#include "app_fixture.h"
#include "demo_http.h"
#include "demo_server.h"
#include "test_http_server.h"

#include "data/update/update_service.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/update_button.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace talvora;
using test::ScriptedResponse;

namespace {

// 28 bytes repeated 4000 times, 112000 bytes in all, so the download spans many reads and the
// launched copy can be compared byte for byte.
const QByteArray kInstaller = QByteArray("Talvora POS installer 1.2.8 ").repeated(4000);

// What the launcher recorder saw at the moment of launch; progressValue stays −1 when no progress
// dialog was found.
struct Launch {
    QString installer;
    QString log;
    bool progressShown = false;
    int progressValue = -1;
    bool progressSurvivedEscape = false;
    QColor progressTitleColour;
    QByteArray bytes; // the installer's content at launch
};

// The sessions page over a scripted till server, its update button reading the demo
// server's feed.
struct Rig {
    // The demo server serves the update feed and the installer; the till server answers only what
    // the sessions page loads.
    demo::DemoServer demo;
    test::TestHttpServer till;
    QTemporaryDir temp;
    UpdateSettings settings;
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;
    // Stays empty until the launcher recorder runs; exits counts calls to the exit hook.
    std::optional<Launch> launched;
    int exits = 0;

    static demo::DemoServerOptions options(const QString& version, const QString& fault,
                                           const QString& installer) {
        demo::DemoServerOptions o;
        // Port 0 lets the system pick free ports for both the main and the control listeners.
        o.port = 0;
        o.controlPort = 0;
        o.updateVersion = version;
        o.updateFault = fault;
        o.installerPath = installer;
        return o;
    }

    // settings is declared before app and root, so it outlives them; context.updates holds its
    // address. The launch and exit hooks are replaced by recorders, so nothing is run and the test
    // process keeps going.
    explicit Rig(const QString& version = {}, const QString& fault = {}, const QString& installerPath = {})
        : demo(options(version, fault, installerPath)) {
        if (!demo.start())
            qFatal("demo server: %s", qPrintable(demo.errorString()));
        till.listen();
        // Empty sessions and config are enough for the sessions page to load.
        till.route("GET", "/api/sales/pos/sessions/", ScriptedResponse::json(200, "[]"));
        till.route("GET", "/api/sales/pos/config/", ScriptedResponse::json(200, "{}"));
        settings.feedBase = QUrl(QStringLiteral("http://127.0.0.1:%1/updates/").arg(demo.port()));
        settings.tempFolder = temp.path();
        settings.launch = [this](QString installer, QString log) { return record(installer, log); };
        settings.exit = [this] { ++exits; };
        app = std::make_unique<test::AppFixture>(till.baseUrl());
        app->context.updates = &settings;
        test::awaitTask(app->tokens.saveTokens("token", "refresh"));
        // Tokens are saved and the state restored before the root is built, so the app starts
        // signed in.
        test::awaitTask(app->state.restore());
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 720);
        root->show();
    }

    // Runs in place of the real launch, so it sees the progress dialog while it is still up. If
    // the installer cannot be opened, bytes stays empty and the comparison with kInstaller fails.
    QCoro::Task<> record(QString installer, QString log) {
        Launch launch;
        launch.installer = installer;
        launch.log = log;
        // The download's dialog is still up, full, and Escape does not take it away.
        if (auto* progress = root->findChild<QDialog*>("updateProgressDialog")) {
            launch.progressShown = progress->isVisible();
            launch.progressTitleColour =
                progress->findChild<QLabel*>()->palette().color(QPalette::WindowText);
            launch.progressValue = progress->findChild<QProgressBar*>("updateProgressBar")->value();
            // Escape would close an ordinary QDialog; the dialog is checked again afterwards to
            // see whether it stayed.
            QTest::keyClick(progress, Qt::Key_Escape);
            launch.progressSurvivedEscape = progress->isVisible();
        }
        QFile file(installer);
        if (file.open(QIODevice::ReadOnly))
            launch.bytes = file.readAll();
        launched = launch;
        co_return;
    }

    UpdateButton* button() const { return root->findChild<UpdateButton*>("updateButton"); }
    // Hidden files are listed too, so a leftover partial download still counts.
    QStringList tempFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
    QString toast() const {
        SnackBar* bar = SnackBar::current(root.get());
        return bar ? bar->text() : QString();
    }
    // Clicks the button and answers the confirmation, if one comes, with yes or no.
    void run(bool yes) {
        // The click puts the button into its running state at once, before any network answer.
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(button()->running());
        QVERIFY(!button()->isEnabled());
        // Ends either when the run is over without asking, as when already on the latest version,
        // or when the confirmation appears.
        QTRY_VERIFY(!button()->running() || root->findChild<ConfirmDialog*>("updateConfirmDialog"));
        if (auto* dialog = root->findChild<ConfirmDialog*>("updateConfirmDialog")) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("تحديث البرنامج"));
            QCOMPARE(dialog->findChild<QLabel*>("confirmText")->text(),
                     QStringLiteral("تتوفر نسخة \u20681.2.8\u2069. سيُغلق البرنامج أثناء التحديث."));
            QCOMPARE(dialog->noButton()->text(), QStringLiteral("إلغاء"));
            QCOMPARE(dialog->yesButton()->text(), QStringLiteral("تحديث"));
            // Dark text on the light dialog, not the title bar's white.
            QCOMPARE(dialog->findChild<QLabel*>("confirmText")->palette().color(QPalette::WindowText),
                     dialog->palette().color(QPalette::WindowText));
            QTest::mouseClick(yes ? dialog->yesButton() : dialog->noButton(), Qt::LeftButton);
        }
        // Up to 10 s, to allow for the whole download.
        QTRY_VERIFY_WITH_TIMEOUT(!button()->running(), 10000);
        QVERIFY(button()->isEnabled());
        QVERIFY(!root->findChild<QDialog*>("updateProgressDialog") ||
                !root->findChild<QDialog*>("updateProgressDialog")->isVisible());
    }
};

// Writes kInstaller to installer.exe, which the demo server is told to serve. If the write fails,
// the path is still returned and the later byte comparison fails.
QString installerFile(QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("installer.exe"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(kInstaller);
    return path;
}

} // namespace

class TestUpdateButton : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { resetLanguageForTests(); }

    // The label carries the version and follows a language toggle without waiting.
    void labelFollowsTheLanguage() {
        Rig rig;
        QVERIFY(rig.button());
        QCOMPARE(rig.button()->text(), QStringLiteral("تحديث (v1.2.7)"));
        QCOMPARE(rig.button()->accessibleName(), rig.button()->text());
        QVERIFY(rig.button()->isEnabled());
        rig.app->lang.toggle();
        QCOMPARE(rig.button()->text(), QStringLiteral("Refresh (v1.2.7)"));
    }

    void outcomes_data() {
        // Empty makes the demo server publish the running version, which gives the "latest" row.
        QTest::addColumn<QString>("version"); // published; empty: the running version
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("launches");
        QTest::newRow("latest") << ""
                                << "" << true << "أنت على آخر نسخة" << true << false;
        QTest::newRow("cancelled") << "1.2.8"
                                   << "" << false << "" << false << false;
        QTest::newRow("installed") << "1.2.8"
                                   << "" << true << "جارٍ التثبيت..." << false << true;
        QTest::newRow("no length: no progress, still installed")
            << "1.2.8"
            << "unknown-length" << true << "" << false << true;
        // The feed's version carries a "v" here, yet run still expects the confirmation to name
        // 1.2.8.
        QTest::newRow("wrong digest")
            << "v1.2.8"
            << "wrong-sha256" << true << "فشل التحديث: Installer checksum mismatch" << false << false;
        QTest::newRow("no digest") << "1.2.8"
                                   << "missing-sha256" << true << "فشل التحديث: Installer checksum mismatch"
                                   << false << false;
        QTest::newRow("cut off") << "1.2.8"
                                 << "cut-download" << true << "فشل التحديث: تحقق من الاتصال بالإنترنت"
                                 << false << false;
    }
    // source is declared before rig, so the installer file outlives the demo server serving it.
    void outcomes() {
        QFETCH(QString, version);
        QFETCH(QString, fault);
        QFETCH(bool, yes);
        QFETCH(QString, toast);
        QFETCH(bool, success);
        QFETCH(bool, launches);
        QTemporaryDir source;
        Rig rig(version, fault, installerFile(source));
        // For checksum rows, the failure must also print this debug line; ignoreMessage fails the
        // test if it never comes.
        if (toast.contains(QLatin1String("Installer checksum mismatch")))
            QTest::ignoreMessage(QtDebugMsg, "Update failed: Installer checksum mismatch");
        rig.run(yes);
        QCOMPARE(rig.toast(), toast);
        if (!toast.isEmpty())
            QCOMPARE(SnackBar::current(rig.root.get())->look(),
                     success ? SnackBar::Look::success : SnackBar::Look::plain);
        QCOMPARE(rig.launched.has_value(), launches);
        // The exit hook is called once per launch and never otherwise.
        QCOMPARE(rig.exits, launches ? 1 : 0);
        if (launches) {
            const QString installer =
                QDir(rig.temp.path()).filePath(QStringLiteral("TalvoraPOS-Setup-1.2.8.exe"));
            QCOMPARE(rig.launched->installer, installer);
            QCOMPARE(rig.launched->log,
                     QDir(rig.temp.path()).filePath(QStringLiteral("TalvoraPOS-Update.log")));
            QCOMPARE(rig.launched->bytes, kInstaller);
            QVERIFY(rig.launched->progressShown);
            QVERIFY(rig.launched->progressSurvivedEscape);
            // Dark text on the light dialog, not the title bar's white.
            QVERIFY(rig.launched->progressTitleColour != QColor(Qt::white));
            // Without a length the bar stays at 0.
            QCOMPARE(rig.launched->progressValue, fault.isEmpty() ? 1000 : 0);
            // After a launch only the installer remains in the temporary folder.
            QCOMPARE(rig.tempFiles(), QStringList({QStringLiteral("TalvoraPOS-Setup-1.2.8.exe")}));
        } else {
            // A refused or broken installer is gone; a cancelled one never came.
            QCOMPARE(rig.tempFiles(), QStringList());
        }
    }

    void httpFailures() {
        Rig rig(QStringLiteral("1.2.8"));
        DemoHttp control(rig.demo.controlPort());
        // Publishing a null version through the control port leaves the feed with nothing
        // published.
        QCOMPARE(control.post(QStringLiteral("/update"), Json{{"version", nullptr}}).status, 200);
        rig.run(true);
        QCOMPARE(rig.toast(), QStringLiteral("لا يوجد إصدار منشور"));
        QCOMPARE(SnackBar::current(rig.root.get())->look(), SnackBar::Look::plain);

        // With the demo server stopped, the feed cannot be reached, which gives the connection
        // failure notice and no launch.
        rig.demo.stop();
        rig.run(true);
        QCOMPARE(rig.toast(), QStringLiteral("فشل التحديث: تحقق من الاتصال بالإنترنت"));
        QVERIFY(!rig.launched);
    }

    // A feed that is not a JSON object: the reason follows "Update failed: ", in English too.
    void otherFailuresShowTheirReason() {
        test::EnglishMessages english;
        Rig rig;
        test::TestHttpServer feed;
        feed.listen();
        // A JSON array where an object is expected.
        feed.route("GET", "/updates/version.json", ScriptedResponse::json(200, R"(["1.2.8"])"));
        // Changing settings after the Rig is built still reaches the new button, since the context
        // holds a pointer to these settings.
        rig.settings.feedBase = QUrl(feed.baseUrl() + QStringLiteral("/updates/"));
        UpdateButton button(rig.app->context, true, rig.root.get());
        QTest::ignoreMessage(QtDebugMsg, "Update failed: the update feed is not a JSON object");
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_VERIFY(!button.running());
        QCOMPARE(rig.toast(), QStringLiteral("Update failed: the update feed is not a JSON object"));
    }

    // A button the page no longer allows does nothing when clicked.
    void disabledByThePage() {
        Rig rig(QStringLiteral("1.2.8"));
        rig.button()->setPageEnabled(false);
        QVERIFY(!rig.button()->isEnabled());
        // _run is awaited directly, bypassing the click, and must return without running or
        // asking.
        test::awaitTask(rig.button()->_run());
        QVERIFY(!rig.button()->running());
        QVERIFY(!rig.root->findChild<ConfirmDialog*>("updateConfirmDialog"));
        rig.button()->setPageEnabled(true);
        QVERIFY(rig.button()->isEnabled());
    }
};

// Runs each private slot with cleanup after each.
QTEST_MAIN(TestUpdateButton)
#include "test_update_button.moc"
