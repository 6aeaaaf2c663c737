/*
 * Tests translation from Arabic source texts to English. AppLang holds the current language, and
 * translate looks a text up in translationTable when English is active, then fills its numbered
 * placeholders from TrArg values. Arabic is the starting language, toggle flips it and signals
 * changed, and the setting is shared, so cleanup resets it after each test.
 */
#include "domain/i18n/app_lang.h"
#include "domain/i18n/translation_table.h"

#include <QTest>

using namespace talvora;

class TestTranslate : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and data row, so a toggle made in one does not carry into the next.
    void cleanup() { resetLanguageForTests(); }

    void placeholders_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // In Arabic the text comes back as given with placeholders filled; in English it is first
        // looked up by its exact Arabic key.
        QTest::newRow("arabic, number") << false << u"الجلسة {0}"_qs << QStringList{"12"} << u"الجلسة 12"_qs;
        QTest::newRow("english, number") << true << u"الجلسة {0}"_qs << QStringList{"12"} << u"Session 12"_qs;
        QTest::newRow("pair ar") << false << u"{0} ({1})"_qs << QStringList{"A", "B"} << u"A (B)"_qs;
        QTest::newRow("pair en") << true << u"{0} ({1})"_qs << QStringList{"A", "B"} << u"A (B)"_qs;
        // A placeholder with no value stays as written, and values beyond the last placeholder are
        // dropped.
        QTest::newRow("missing arg stays") << true << u"{0} ({1})"_qs << QStringList{"A"} << u"A ({1})"_qs;
        QTest::newRow("extra args ignored")
            << true << u"الجلسة {0}"_qs << QStringList{"1", "2"} << u"Session 1"_qs;
        // Positions are filled one after another on the current text.
        QTest::newRow("value carrying next placeholder")
            << true << u"{0} ({1})"_qs << QStringList{"{1}", "B"} << u"B (B)"_qs;
        // Every occurrence of a placeholder is replaced, not only the first.
        QTest::newRow("repeated placeholder") << false << u"{0}-{0}"_qs << QStringList{"x"} << u"x-x"_qs;
        QTest::newRow("not in table")
            << true << u"رسالة من الخادم"_qs << QStringList{} << u"رسالة من الخادم"_qs;
        // Lookup is exact, so a trailing blank makes another key that the table lacks.
        QTest::newRow("trailing blank is another key")
            << true << u"تحديث "_qs << QStringList{} << u"تحديث "_qs;
        QTest::newRow("exact key") << true << u"تحديث"_qs << QStringList{} << u"Refresh"_qs;
        // The key is the source text with its placeholder, never the filled-in text.
        QTest::newRow("filled text is no key") << true << u"الجلسة 12"_qs << QStringList{} << u"الجلسة 12"_qs;
    }
    void placeholders() {
        QFETCH(bool, english);
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        AppLang lang;
        if (english)
            lang.toggle();
        QList<TrArg> values;
        for (const auto& a : args)
            values.append(TrArg(a));
        QCOMPARE(translate(text, values), expected);
    }

    void numbersInOrdinaryForm() {
        // An int, a long long and a double each become plain text: 12, -3 and 12.5, with no
        // padding or trailing zeros.
        QCOMPARE(translate(u"{0}|{1}|{2}"_qs, {12, -3LL, 12.5}), u"12|-3|12.5"_qs);
    }

    void toggleNotifiesAndFlips() {
        AppLang lang;
        int notified = 0;
        connect(&lang, &AppLang::changed, this, [&] { ++notified; });
        QVERIFY(lang.isArabic());
        QCOMPARE(lang.direction(), Qt::RightToLeft);
        lang.toggle();
        QCOMPARE(notified, 1);
        QCOMPARE(lang.direction(), Qt::LeftToRight);
        // Two different Arabic words share the English "Cash".
        QCOMPARE(translate(u"نقدًا"_qs), u"Cash"_qs);
        QCOMPARE(translate(u"نقدي"_qs), u"Cash"_qs);
        lang.toggle();
        QVERIFY(isArabic());
        QCOMPARE(translate(u"نقدًا"_qs), u"نقدًا"_qs);
    }

    void tableKeysAreUnique() {
        QSet<QString> keys;
        for (const auto& e : translationTable())
            keys.insert(QString::fromUtf16(e.arabic));
        // A repeated Arabic key collapses in the set, so its size would fall below
        // kTranslationCount.
        QCOMPARE(keys.size(), int(kTranslationCount));
    }
};

QTEST_GUILESS_MAIN(TestTranslate)
#include "test_translate.moc"
