#pragma once

#include <QObject>
#include <QString>

#include <concepts>
#include <initializer_list>

namespace talvora {

// One value for a "{n}" placeholder: texts as they are, numbers in ordinary decimal form.
class TrArg {
public:
    TrArg(const QString& text)
        : m_text(text) {}
    TrArg(const char* text)
        : m_text(QString::fromUtf8(text)) {}
    TrArg(const char16_t* text)
        : m_text(QString::fromUtf16(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) TrArg(T number)
        : m_text(QString::number(number)) {}
    TrArg(double number);

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// True while the interface is in Arabic. Starts true on every run; only AppLang::toggle changes it.
bool isArabic();

// The text to show for an Arabic source text: its English entry while the language is
// English (exact whole-text match, else unchanged), then "{0}", "{1}"... filled in one
// position after another on the current text.
QString translate(const QString& text, std::initializer_list<TrArg> args = {});
QString translate(const QString& text, const QList<TrArg>& args);

// Tells the interface that the language changed. One instance for the whole run.
class AppLang final : public QObject {
    Q_OBJECT
public:
    explicit AppLang(QObject* parent = nullptr);

    bool isArabic() const { return talvora::isArabic(); }
    Qt::LayoutDirection direction() const { return isArabic() ? Qt::RightToLeft : Qt::LeftToRight; }

    // Switches Arabic <-> English and notifies listeners.
    void toggle();

signals:
    void changed();
};

// Tests only: puts the process back into Arabic without notifying anyone.
void resetLanguageForTests();

} // namespace talvora
