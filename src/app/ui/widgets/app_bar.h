#pragma once

#include "ui/theme/app_icons.h"

#include <QWidget>

class QToolButton;

class QHBoxLayout;
class QLabel;

namespace talvora {

// The dark navy title bar at the top of every page: a title, then the page's actions.
class AppBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    // The height the actions have inside the bar's margins.
    static constexpr int kActionHeight = kHeight - 16;
    static constexpr int kMinTitleWidth = 136;

    explicit AppBar(QWidget* parent = nullptr);

    // A white icon button in the title bar's plain icon look. Give it a tooltip and an
    // accessible name: an icon alone says nothing to a screen reader.
    static QToolButton* iconButton(QWidget* parent, const char* objectName, AppIcons::Glyph glyph);

    // An empty title takes no line, so a subtitle alone stands on its own. The titles give
    // way to the actions: they take the width the actions leave, cut with an ellipsis.
    void setTitle(const QString& title);
    QString title() const;
    // A second line under the title (empty: none); the title above it is then bold.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    // Adds a widget at the leading edge, before the title (a back button).
    void setLeading(QWidget* widget);
    // Appends an action at the trailing edge, after those added before.
    void addAction(QWidget* widget);

private:
    QHBoxLayout* m_layout;
    QHBoxLayout* m_actions;
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace talvora
