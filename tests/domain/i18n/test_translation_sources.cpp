// Every Arabic text that the sources pass to translate() or tr() must be a key of the
// table, letter for letter, or one of the few texts that are meant to stay Arabic in
// both languages. A stray diacritic or blank would otherwise go untranslated silently.

#include "domain/i18n/translation_table.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace talvora;

namespace {

// Texts shown in Arabic in both languages: they have no English entry on purpose.
const QSet<QString> kArabicOnly = {QStringLiteral("حذف"), QStringLiteral("الرقم الضريبي: {0}"),
                                   QStringLiteral("فاتورة: {0}")};

bool hasArabic(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF)
            return true;
    }
    return false;
}

} // namespace

class TestTranslationSources : public QObject {
    Q_OBJECT
private slots:
    void arabicLiteralsAreKeys() {
        const QString root = qEnvironmentVariable("TALVORA_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "TALVORA_SOURCE_DIR is not set");
        QSet<QString> keys;
        for (const auto& e : translationTable())
            keys.insert(QString::fromUtf16(e.arabic));

        // translate("...") / translate(QStringLiteral("...")) / tr(this, u"...")
        static const QRegularExpression call(
            QString::fromLatin1("\\b(?:translate|tr)\\s*\\(\\s*(?:[A-Za-z_][\\w.>-]*\\s*,\\s*)?"
                                "(?:QStringLiteral\\s*\\(\\s*|u8?)?\"((?:[^\"\\\\]|\\\\.)*)\""));
        QStringList unknown;
        int literals = 0;
        QDirIterator files(root + "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith("translation_table.cpp"))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const auto& match : call.globalMatch(source)) {
                const QString text = match.captured(1);
                if (!hasArabic(text))
                    continue;
                ++literals;
                if (!keys.contains(text) && !kArabicOnly.contains(text))
                    unknown << QStringLiteral("%1: \"%2\"").arg(path.mid(root.size() + 1), text);
            }
        }
        QVERIFY2(unknown.isEmpty(), qPrintable("not in the translation table:\n" + unknown.join('\n')));
        // The scan itself must see the sources' texts, or it proves nothing.
        QVERIFY(literals > 0);
    }
};

QTEST_GUILESS_MAIN(TestTranslationSources)
#include "test_translation_sources.moc"
