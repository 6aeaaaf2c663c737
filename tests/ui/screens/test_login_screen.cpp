// The sign-in page as drawn: its links whole in both languages and at every text size,
// and icons drawn once, not on every redraw.

#include "app_fixture.h"
#include "state/app_state.h"
#include "ui/screens/login_screen.h"
#include "ui/shell/talvora_pos_app.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace talvora;

namespace {

struct Page : test::AppFixture {
    TalvoraPosApp root{context};

    explicit Page(int width = 1280) {
        // The host window's client area.
        root.resize(width, 720);
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            qFatal("the window was not shown");
    }

    Screen* screen() const { return root.shell()->currentScreen(); }
    template <typename T> T* find(const char* name) const {
        return screen()->findChild<T*>(QLatin1String(name));
    }
    // The icon the line edit shows at its start (the first action at the leading side).
    QAction* leadingAction(const char* edit) const { return find<QLineEdit>(edit)->actions().value(0); }
};

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT
private slots:
    void linksShowTheirWholeText_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("Arabic") << false << 1280 << true;
        QTest::newRow("English") << true << 1280 << true;
        // Larger text may put the second link under the first, but never cuts them.
        QTest::newRow("English, largest text") << true << 1600 << false;
        QTest::newRow("Arabic, largest text") << false << 1600 << false;
    }
    void linksShowTheirWholeText() {
        QFETCH(bool, english);
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        Page page(width);
        if (english)
            page.lang.toggle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::qWait(20);
        for (const char* name : {"loginForgotLink", "loginRegisterLink"}) {
            auto* link = page.find<QPushButton>(name);
            QVERIFY(link && link->isVisible());
            // The text is drawn inside the button's padding and border: it must fit there.
            QStyleOptionButton option;
            option.initFrom(link);
            option.text = link->text();
            const QRect contents =
                link->style()->subElementRect(QStyle::SE_PushButtonContents, &option, link);
            const int advance = link->fontMetrics().horizontalAdvance(link->text());
            QVERIFY2(contents.width() >= advance,
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 pixels, has %4 inside a button %5 wide")
                                    .arg(name, link->text())
                                    .arg(advance)
                                    .arg(contents.width())
                                    .arg(link->width())));
            // Whole inside the card, not cut at either end.
            const QWidget* card = link->parentWidget();
            const QRect inCard(link->mapTo(card, QPoint(0, 0)), link->size());
            QVERIFY2(card->rect().contains(inCard), name);
        }
        // Neither covers the other.
        const QRect forgot = page.find<QPushButton>("loginForgotLink")->geometry();
        const QRect create = page.find<QPushButton>("loginRegisterLink")->geometry();
        QVERIFY(!forgot.intersects(create));
        if (sideBySide)
            QCOMPARE(forgot.top(), create.top());
    }

    void iconsAreDrawnOnlyWhenTheThemeChanges() {
        Page page;
        QAction* eye = page.find<QAction>("loginPasswordEye");
        QAction* person = page.leadingAction("loginUserEdit");
        QAction* lock = page.leadingAction("loginPasswordEdit");
        QVERIFY(eye && person && lock);
        const qint64 eyeKey = eye->icon().cacheKey();
        const qint64 personKey = person->icon().cacheKey();
        const qint64 lockKey = lock->icon().cacheKey();

        // Redraws for the state and the language keep the icons as they are.
        page.state.notifyListeners();
        page.lang.toggle();
        page.lang.toggle();
        QCOMPARE(eye->icon().cacheKey(), eyeKey);
        QCOMPARE(person->icon().cacheKey(), personKey);
        QCOMPARE(lock->icon().cacheKey(), lockKey);

        // The eye follows the password's visibility; a new theme draws them all again.
        eye->trigger();
        QCOMPARE(page.find<QLineEdit>("loginPasswordEdit")->echoMode(), QLineEdit::Normal);
        QVERIFY(eye->icon().cacheKey() != eyeKey);
        page.theme.setDark();
        QVERIFY(person->icon().cacheKey() != personKey);
        QVERIFY(lock->icon().cacheKey() != lockKey);
    }
};

QTEST_MAIN(TestLoginScreen)
#include "test_login_screen.moc"
