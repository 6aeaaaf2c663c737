/*
 * Holds the process-wide interface language and translates the Arabic source texts. Arabic is the
 * default: toggle flips one global flag and emits changed. translate looks a text up in an English
 * table built once from translationTable, then fills the numbered placeholders with the arguments.
 */
#include "domain/i18n/app_lang.h"

#include "domain/i18n/translation_table.h"

#include <QHash>
#include <QLocale>

namespace talvora {

namespace {

// Shared by every AppLang and every translate call; only toggle and resetLanguageForTests change
// it.
bool g_isArabic = true;

const QHash<QString, QString>& englishByArabic() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        m.reserve(int(kTranslationCount));
        for (const auto& entry : translationTable())
            m.insert(QString::fromUtf16(entry.arabic), QString::fromUtf16(entry.english));
        return m;
    }();
    return map;
}

template <typename Args> QString translateWith(const QString& text, const Args& args) {
    QString result = text;
    if (!g_isArabic) {
        const auto& table = englishByArabic();
        // A text missing from the table stays Arabic; in Arabic mode there is no lookup at all.
        if (auto it = table.constFind(text); it != table.constEnd())
            result = *it;
    }
    int i = 0;
    for (const TrArg& arg : args) {
        // Arguments fill placeholders by position: with arguments 3 and "x", every "{0}" becomes
        // "3" and every "{1}" becomes "x". A placeholder without an argument stays as written.
        result.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), arg.text());
        ++i;
    }
    return result;
}

} // namespace

// The shortest text that reads back as the same number, so 2.5 gives "2.5" and 3.0 gives "3".
TrArg::TrArg(double number)
    : m_text(QString::number(number, 'g', QLocale::FloatingPointShortest)) {}

bool isArabic() {
    return g_isArabic;
}

QString translate(const QString& text, std::initializer_list<TrArg> args) {
    return translateWith(text, args);
}

QString translate(const QString& text, const QList<TrArg>& args) {
    return translateWith(text, args);
}

AppLang::AppLang(QObject* parent)
    : QObject(parent) {}

void AppLang::toggle() {
    g_isArabic = !g_isArabic;
    emit changed();
}

void resetLanguageForTests() {
    g_isArabic = true;
}

} // namespace talvora
