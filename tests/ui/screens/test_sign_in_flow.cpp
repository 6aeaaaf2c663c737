// A cashier at the keyboard and mouse against the demo server: sign in, open a session,
// sign out, sign in again and resume it.

#include "app_fixture.h"
#include "demo_server.h"
#include "ui/screens/login_screen.h"
#include "ui/screens/session_selection_screen.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/snack_bar.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace talvora;

namespace {

struct Till {
    demo::DemoServer server{[] {
        demo::DemoServerOptions options;
        options.port = 0;
        options.controlPort = 0;
        return options;
    }()};
    std::unique_ptr<test::AppFixture> app;
    std::unique_ptr<TalvoraPosApp> root;

    Till() {
        if (!server.start())
            qFatal("demo server: %s", qPrintable(server.errorString()));
        app = std::make_unique<test::AppFixture>(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        root = std::make_unique<TalvoraPosApp>(app->context);
        root->resize(1280, 720);
        root->show();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qFatal("the window was not shown");
    }

    Screen* screen() const { return root->shell()->currentScreen(); }
    template <typename T> T* find(const char* name) const {
        return screen()->findChild<T*>(QLatin1String(name));
    }
    QString serverUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }

    // Types into the sign-in page like a cashier; Enter in the password signs in. The
    // server field starts at the default address on every visit, so it is set each time.
    void signIn(const QString& user, const QString& password) {
        find<QLineEdit>("loginServerEdit")->setText(serverUrl());
        // A dialog closed before may have taken the activation with it.
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        auto* userEdit = find<QLineEdit>("loginUserEdit");
        auto* passwordEdit = find<QLineEdit>("loginPasswordEdit");
        userEdit->setFocus();
        userEdit->clear();
        QTest::keyClicks(userEdit, user);
        QTest::keyClick(userEdit, Qt::Key_Return);
        QVERIFY(passwordEdit->hasFocus());
        passwordEdit->clear();
        QTest::keyClicks(passwordEdit, password);
        QTest::keyClick(passwordEdit, Qt::Key_Return);
    }
};

} // namespace

class TestSignInFlow : public QObject {
    Q_OBJECT
private slots:
    void wrongPasswordShowsTheServersMessageAndKeepsTheFields() {
        Till till;
        till.signIn("cashier", "not-the-password");
        QTRY_VERIFY(SnackBar::current(till.screen()));
        QVERIFY(!SnackBar::current(till.screen())->text().isEmpty());
        QCOMPARE(till.app->state.page(), AppPage::login);
        QCOMPARE(till.find<QLineEdit>("loginUserEdit")->text(), QString("cashier"));
        QCOMPARE(till.find<QLineEdit>("loginPasswordEdit")->text(), QString("not-the-password"));
    }

    void blankUserNameSendsNothing() {
        Till till;
        till.signIn("   ", "cashier");
        QTest::qWait(50);
        QCOMPARE(till.app->state.page(), AppPage::login);
        QVERIFY(!till.app->state.busy());
    }

    void signInOpenSignOutAndResume() {
        Till till;
        till.signIn("cashier", "cashier");
        QTRY_COMPARE(till.app->state.page(), AppPage::sessions);
        QCOMPARE(till.app->state.userName().value_or(QString()), QString("cashier"));

        // A new session from the keyboard: the dialog opens on the balance field.
        auto* newSession = till.find<QToolButton>("newSessionButton");
        QTRY_VERIFY(newSession && newSession->isVisible());
        newSession->setFocus();
        QTest::keyClick(newSession, Qt::Key_Space);
        NewSessionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = till.screen()->findChild<NewSessionDialog*>()) && dialog->isVisible());
        auto* balance = dialog->findChild<QLineEdit*>("newSessionBalance");
        QCOMPARE(balance->text(), QString("0"));
        balance->setText("  150.5  ");
        QTest::keyClick(balance, Qt::Key_Return);
        QTRY_COMPARE(till.app->state.page(), AppPage::pos);
        // The open ends once the session's catalog is in.
        QTRY_VERIFY(!till.app->state.busy());
        QVERIFY(till.app->state.session());
        QCOMPARE(till.app->state.session()->openingBalance.plain(), QString("150.5"));
        const qint64 opened = till.app->state.session()->id;

        // Sign out from the sessions page, then sign in again and resume.
        awaitTaskDone(till.app->state.logout());
        QCOMPARE(till.app->state.page(), AppPage::login);
        till.signIn("cashier", "cashier");
        QTRY_COMPARE(till.app->state.page(), AppPage::sessions);
        QToolButton* resume = nullptr;
        QTRY_VERIFY((resume = till.find<QToolButton>("sessionResumeButton")));
        resume->setFocus();
        QTest::keyClick(resume, Qt::Key_Space);
        QTRY_COMPARE(till.app->state.page(), AppPage::pos);
        QCOMPARE(till.app->state.session()->id, opened);
        // The resumed session's catalog still loads: the till must outlive that load.
        QTRY_VERIFY(!till.app->state.busy() && !till.app->state.catalogLoading());
    }

    void signOutButtonReturnsToTheSignInPage() {
        Till till;
        till.signIn("manager", "manager");
        QTRY_COMPARE(till.app->state.page(), AppPage::sessions);
        auto* logout = till.find<QToolButton>("sessionsLogoutButton");
        QVERIFY(logout);
        QCOMPARE(logout->accessibleName(), QString("تسجيل الخروج"));
        QTest::mouseClick(logout, Qt::LeftButton);
        QTRY_COMPARE(till.app->state.page(), AppPage::login);
        QVERIFY(!test::awaitTask(till.app->tokens.accessToken()).has_value());
    }

private:
    static void awaitTaskDone(QCoro::Task<> task) { test::awaitTask(std::move(task)); }
};

QTEST_MAIN(TestSignInFlow)
#include "test_sign_in_flow.moc"
