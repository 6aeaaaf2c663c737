#include "app_fixture.h"
#include "state/app_state.h"
#include "ui/shell/talvora_pos_app.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace talvora;

namespace {

struct Fixture : test::AppFixture {
    TalvoraPosApp root{context};

    Fixture() {
        root.resize(1280, 720);
        root.show();
    }

    Screen* screen() const { return root.shell()->currentScreen(); }
};

} // namespace

class TestTalvoraPosApp : public QObject {
    Q_OBJECT
private slots:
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
        QTRY_COMPARE(f.root.textScale(), scale);
        // Every page's text follows: the title bar's title is designed at 18 px.
        auto* title = f.screen()->findChild<QLabel*>("appBarTitle");
        QVERIFY(title);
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
        QPointer<Screen> before = f.screen();
        auto* button = before->findChild<LangToggleButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), QString("English"));

        QTest::mouseClick(button, Qt::LeftButton);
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
        f.state._goTo(AppPage::sessions);
        QCOMPARE(f.root.shell()->shownPage(), AppPage::sessions);
        QVERIFY(f.screen() != login.data());
        QVERIFY(!login->isCurrent());
        QTRY_VERIFY(login.isNull());

        // Other changes of the state leave the screen in place.
        QPointer<Screen> sessions = f.screen();
        f.state.notifyListeners();
        QCOMPARE(f.screen(), sessions.data());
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

        f.state._setError(QString("تعذر الاتصال بالخادم."));
        talvora::showStateError(f.screen());
        QCOMPARE(SnackBar::current(f.screen())->text(), QString("تعذر الاتصال بالخادم."));
        QTRY_COMPARE(f.root.findChildren<SnackBar*>().size(), 1);
        QVERIFY(f.state.error().has_value());

        // A screen that is no longer shown shows nothing.
        QPointer<Screen> old = f.screen();
        f.state._goTo(AppPage::sessions);
        f.state._setError(QString("late"));
        talvora::showStateError(old.data());
        QCOMPARE(SnackBar::current(f.screen())->text(), QString("تعذر الاتصال بالخادم."));
    }
};

QTEST_MAIN(TestTalvoraPosApp)
#include "test_talvora_pos_app.moc"
