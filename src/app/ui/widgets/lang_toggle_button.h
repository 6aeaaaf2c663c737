#pragma once

#include <QToolButton>

namespace talvora {

class AppLang;

// The language switch of the title bar. Its label names the other language.
class LangToggleButton final : public QToolButton {
    Q_OBJECT
public:
    explicit LangToggleButton(AppLang& lang, QWidget* parent = nullptr);

private:
    void refresh();

    AppLang& m_lang;
};

} // namespace talvora
