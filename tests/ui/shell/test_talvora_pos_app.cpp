/*
 * Tests the application's root widget without a server: how text scales with window width, the
 * right-to-left Arabic start on the sign-in page, live language switching, when a page change
 * replaces the screen, which field gets the focus first, and how state errors become notices. Each
 * test builds its own Fixture, a test::AppFixture that also shows a TalvoraPosApp made from that
 * fixture's context. Pages are changed directly through AppStateAccess::goTo and errors are set
 * through AppStateAccess::setError, so no sign-in is needed.
 */
#include "app_fixture.h"
#include "app_state_access.h"
#include "host_window.h"
#include "state/app_state.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace talvora;
using talvora::test::AppStateAccess;

namespace {

struct Fixture : test::AppFixture {
    // Base classes are built before members, so the fixture's context already exists when the root
    // is made from it.
    TalvoraPosApp root{context};

    Fixture() {
        // 1280 wide is the width that the textScale rows map to a scale of 1.0.
        root.resize(1280, 720);
        root.show();
    }

    Screen* screen() const { return root.shell()->currentScreen(); }
};

} // namespace

class TestTalvoraPosApp : public QObject {
    Q_OBJECT
private slots:
    // Widths up to 1088 give 0.85, 1280 gives 1.0, 1344 gives 1.05, and 1408 and 1600 both give
    // 1.1, so the scale is capped there.
    void textScale_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("960") << 960 << 0.85;
        QTest::newRow("1088") << 1088 << 0.85;
        QTest::newRow("1280") << 1280 << 1.0;
        QTest::newRow("1344") << 1344 << 1.05;
        QTest::newRow("1408") << 1408 << 1.1;
        QTest::newRow("1600") << 1600 << 1.1;
    }
    void textScale() {
        QFETCH(int, width);
        QFETCH(double, scale);
        Fixture f;
        f.root.resize(width, 720);
        // The resize reaches the root through events, so the new scale is polled for rather than
        // read at once.
        QTRY_COMPARE(f.root.textScale(), scale);
        // Every page's text follows: the title bar's title is designed at 18 px.
        auto* title = f.screen()->findChild<QLabel*>("appBarTitle");
        QVERIFY(title);
        // Worked example: at scale 1.0 the title is 18 × 0.75 = 13.5 points, and at 960 wide it is
        // 13.5 × 0.85 = 11.475 points.
        QTRY_VERIFY(qAbs(title->font().pointSizeF() - 18 * 0.75 * scale) < 0.01);
    }

    void startsArabicRightToLeftOnTheSignInPage() {
        Fixture f;
        QCOMPARE(f.root.windowTitle(), QString("Talvora POS"));
        QCOMPARE(f.root.shell()->shownPage(), AppPage::login);
        QCOMPARE(f.screen()->layoutDirection(), Qt::RightToLeft);
    }

    void languageSwitchFlipsTheLivePage() {
        Fixture f;
        // Held as a QPointer, so the test can see whether the screen object outlives the switch.
        QPointer<Screen> before = f.screen();
        auto* button = before->findChild<LangToggleButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), QString("English"));

        QTest::mouseClick(button, Qt::LeftButton);
        // The switch relays out the same screen in place; it does not rebuild it or change the
        // page.
        QCOMPARE(f.screen(), before.data());
        QCOMPARE(f.state.page(), AppPage::login);
        QCOMPARE(before->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(button->text(), QString("العربية"));

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(before->layoutDirection(), Qt::RightToLeft);
        QVERIFY(isArabic());
    }

    void changingPageReplacesTheScreen() {
        Fixture f;
        QPointer<Screen> login = f.screen();
        // The old screen stops being current at once, but it is deleted only later, so its
        // QPointer is polled until it turns null.
        AppStateAccess::goTo(f.state, AppPage::sessions);
        QCOMPARE(f.root.shell()->shownPage(), AppPage::sessions);
        QVERIFY(f.screen() != login.data());
        QVERIFY(!login->isCurrent());
        QTRY_VERIFY(login.isNull());

        // Other changes of the state leave the screen in place.
        QPointer<Screen> sessions = f.screen();
        // A state notification that changes no page must keep the same screen object.
        f.state.notifyListeners();
        QCOMPARE(f.screen(), sessions.data());
    }

    // Start-up builds the root before the host window shows it: the first page must still
    // open with the focus in its first field once the window is active, and so must
    // every page after it.
    void eachPageOpensWithTheFocusOnItsFirstField() {
        test::AppFixture app;
        HostWindow window;
        window.showRoot(new TalvoraPosApp(app.context));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus is given only once the window is active, so it is polled for.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("loginUserEdit"));
        // The first keystrokes land there.
        QTest::keyClicks(QApplication::focusWidget(), "cashier");
        QCOMPARE(window.findChild<QLineEdit*>("loginUserEdit")->text(), QString("cashier"));

        // The sessions page puts the focus on its new-session button, and going back to login puts
        // it on the user field again.
        AppStateAccess::goTo(app.state, AppPage::sessions);
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("newSessionButton"));
        AppStateAccess::goTo(app.state, AppPage::login);
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("loginUserEdit"));
    }

    // The title bar's switches are reached with Tab; a click on one leaves the focus
    // where the cashier is typing.
    void titleBarClicksKeepTheFocusInTheField() {
        Fixture f;
        f.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.root));
        auto* user = f.screen()->findChild<QLineEdit*>("loginUserEdit");
        QTRY_VERIFY(user->hasFocus());
        // One click on the language toggle and one on the dark-theme button; neither may take the
        // focus from the user field.
        QTest::mouseClick(f.screen()->findChild<LangToggleButton*>(), Qt::LeftButton);
        QTest::mouseClick(f.screen()->findChild<QToolButton*>("themeDarkButton"), Qt::LeftButton);
        QVERIFY(user->hasFocus());
        // Shift+Tab from the user field must reach the language toggle.
        QTest::keyClick(user, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.screen()->findChild<LangToggleButton*>());
        // The click above left the language in English, so it is switched back.
        f.lang.toggle();
    }

    void showStateError() {
        Fixture f;
        // No error: nothing shown, and a notice already shown stays.
        talvora::showStateError(f.screen());
        QVERIFY(!SnackBar::current(f.screen()));
        SnackBar::notify(f.screen(), "earlier");
        talvora::showStateError(f.screen());
        QVERIFY(SnackBar::current(f.screen()));
        QCOMPARE(SnackBar::current(f.screen())->text(), QString("earlier"));

        AppStateAccess::setError(f.state, QString("تعذر الاتصال بالخادم."));
        talvora::showStateError(f.screen());
        QCOMPARE(SnackBar::current(f.screen())->text(), QString("تعذر الاتصال بالخادم."));
        // Polled because the earlier notice is removed later, leaving exactly one snack bar under
        // the root.
        QTRY_COMPARE(f.root.findChildren<SnackBar*>().size(), 1);
        // Showing the error does not clear it from the state.
        QVERIFY(f.state.error().has_value());

        // A screen that is no longer shown shows nothing.
        QPointer<Screen> old = f.screen();
        AppStateAccess::goTo(f.state, AppPage::sessions);
        AppStateAccess::setError(f.state, QString("late"));
        // The error was set after the page change and passed to the old screen, so the notice from
        // before stays current on the new screen.
        talvora::showStateError(old.data());
        QCOMPARE(SnackBar::current(f.screen())->text(), QString("تعذر الاتصال بالخادم."));
    }
};

QTEST_MAIN(TestTalvoraPosApp)
#include "test_talvora_pos_app.moc"
