/*
 * Tests AppThemeController: how it reads the stored theme choice, when it writes and notifies, the
 * toggle buttons bound to it, and what the AppTheme style sheets look like when drawn. Controllers
 * read and write through a preferences object. test::MemoryPreferences counts writes and can be
 * made to fail them, and SettingsPreferences wraps a QSettings ini file. Each controller test
 * calls load() before any setter. The drawing tests set the palette and style sheet on qApp and
 * grab real widgets to an image to check their pixels.
 */
#include "domain/i18n/app_lang.h"
#include "memory_preferences.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace talvora;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void storedChoiceAtStartUp_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        // Only the exact lowercase "dark" gives the dark theme; "Dark", "system" and a missing key
        // all fall back to light.
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light") << "light" << false;
        QTest::newRow("other capitalisation") << "Dark" << false;
        QTest::newRow("system") << "system" << false;
        QTest::newRow("missing") << QString() << false;
    }
    void storedChoiceAtStartUp() {
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        test::MemoryPreferences prefs;
        // The null row leaves the key out entirely, which is different from storing an empty
        // value.
        if (!stored.isNull())
            prefs.values.insert("theme_mode", stored);
        AppThemeController controller(prefs);
        controller.load();
        QCOMPARE(controller.isDark(), dark);
    }

    void onlyRealChangesAreStored() {
        test::MemoryPreferences prefs;
        prefs.values.insert("theme_mode", "dark");
        AppThemeController controller(prefs);
        controller.load();
        int notified = 0;
        connect(&controller, &AppThemeController::changed, this, [&] { ++notified; });

        // The controller is already dark after load, so setDark neither writes nor emits changed.
        controller.setDark();
        QCOMPARE(prefs.writes, 0);
        QCOMPARE(notified, 0);

        controller.setLight();
        QCOMPARE(prefs.writes, 1);
        QCOMPARE(notified, 1);
        QCOMPARE(prefs.values.value("theme_mode"), QString("light"));
    }

    void failedWriteKeepsNewThemeForThisRun() {
        test::MemoryPreferences prefs;
        // The write fails, yet the mode still changes in memory, and no value reaches the store.
        prefs.failWrites = true;
        AppThemeController controller(prefs);
        controller.load();
        controller.setDark();
        QVERIFY(controller.isDark());
        QVERIFY(!prefs.values.contains("theme_mode"));
    }

    // The real store: a choice written in one run is read back by the next.
    void settingsSurviveRestart() {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        {
            SettingsPreferences prefs(std::make_unique<QSettings>(file, QSettings::IniFormat));
            AppThemeController controller(prefs);
            controller.load();
            controller.setDark();
        }
        SettingsPreferences prefs(std::make_unique<QSettings>(file, QSettings::IniFormat));
        AppThemeController controller(prefs);
        controller.load();
        QVERIFY(controller.isDark());
    }

    void toggleButtonsFollowAndDriveTheMode() {
        test::MemoryPreferences prefs;
        AppThemeController controller(prefs);
        AppLang lang;
        ThemeToggleButtons buttons(controller, lang);
        // With nothing stored the mode is light, so the light button carries the active style.
        QCOMPARE(buttons.lightButton()->property("appBarStyle").toString(), QString("iconActive"));
        QCOMPARE(buttons.darkButton()->property("appBarStyle").toString(), QString("icon"));
        QCOMPARE(buttons.lightButton()->accessibleName(), QString("نهاري"));

        // The light colour is kept to show that icon colours follow the theme once it is dark.
        const QColor lightDestructive = AppIcons::destructive(controller);
        QTest::mouseClick(buttons.darkButton(), Qt::LeftButton);
        QVERIFY(controller.isDark());
        QCOMPARE(buttons.darkButton()->property("appBarStyle").toString(), QString("iconActive"));
        QVERIFY(AppIcons::destructive(controller) != lightDestructive);

        // Pressing the current mode again changes and stores nothing.
        const int writes = prefs.writes;
        QTest::mouseClick(buttons.darkButton(), Qt::LeftButton);
        QCOMPARE(prefs.writes, writes);

        // Tooltips follow the language; the second toggle restores Arabic.
        lang.toggle();
        QCOMPARE(buttons.darkButton()->toolTip(), QString("Dark"));
        lang.toggle();
    }

    void titleBarIsNavyInBothThemes() {
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            const AppTheme& theme = AppTheme::of(mode);
            // The palette and style sheet are set application-wide, so the AppBar made next is
            // polished with them.
            qApp->setPalette(theme.palette());
            qApp->setStyleSheet(theme.styleSheet(1.0));
            AppBar bar;
            bar.resize(400, AppBar::kHeight);
            const QImage image = bar.grab().toImage();
            // A pixel inside the bar must be the same navy in both themes.
            QCOMPARE(image.pixelColor(5, 5), QColor(0xFF0F1A47));
        }
    }

    // Every picture the style sheet names is compiled in, and a drop-down list draws its
    // arrow at its end, in either direction and theme.
    void dropDownArrowAtTheEnd_data() {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("light, left to right") << ThemeMode::Light << Qt::LeftToRight;
        QTest::newRow("dark, right to left") << ThemeMode::Dark << Qt::RightToLeft;
    }
    void dropDownArrowAtTheEnd() {
        QFETCH(ThemeMode, mode);
        QFETCH(Qt::LayoutDirection, direction);
        const AppTheme& theme = AppTheme::of(mode);
        const QString css = theme.styleSheet(1.0);
        // Captures whatever lies between "url(" and ")"; each path must load as a non-null pixmap.
        static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
        QStringList pictures;
        for (const auto& match : url.globalMatch(css))
            pictures << match.captured(1);
        QVERIFY(pictures.contains(QStringLiteral(":/theme/combo_arrow.png")));
        for (const QString& picture : pictures)
            QVERIFY2(!QPixmap(picture).isNull(), qPrintable(picture));

        qApp->setPalette(theme.palette());
        qApp->setStyleSheet(css);
        QComboBox box;
        box.setLayoutDirection(direction);
        box.addItem(QStringLiteral("Main Warehouse"));
        box.resize(240, 40);
        const QImage image = box.grab().toImage();
        // Where the arrow's colour shows.
        int first = image.width();
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                // Only pixels exactly in the outline colour count as the arrow.
                if (image.pixelColor(x, y) == AppTheme::outline) {
                    first = qMin(first, x);
                    last = qMax(last, x);
                }
            }
        }
        QVERIFY2(last >= 0, "no arrow");
        // With the 240-pixel box, left to right needs every arrow pixel at x ≥ 212, and right to
        // left needs them all at x < 28.
        if (direction == Qt::LeftToRight)
            QVERIFY(first >= image.width() - 28);
        else
            QVERIFY(last < 28);
        // Clears the application-wide style sheet so that later tests do not draw with it.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
