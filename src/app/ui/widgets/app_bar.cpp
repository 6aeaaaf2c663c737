/*
 * Builds the title bar: a fixed-height row holding a title block that takes the spare width and a
 * row of actions the caller adds, with any leading widget put before the title. The title and
 * subtitle hide when empty, and the title takes the stronger titleStrong role while a subtitle
 * shows. Its colours come from the theme's style sheet, matched on the appBar object name and the
 * buttons' appBarStyle property.
 */
#include "ui/widgets/app_bar.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

AppBar::AppBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    // A plain QWidget paints a style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    m_layout = new QHBoxLayout(this);
    // Putting half the difference between bar height and action height above and below centres the
    // actions. An odd difference loses its odd pixel to integer division.
    m_layout->setContentsMargins(16, (kHeight - kActionHeight) / 2, 16, (kHeight - kActionHeight) / 2);
    m_layout->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    setTextRole(m_title, "title");
    titles->addWidget(m_title);
    m_subtitle = new ElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("appBarSubtitle"));
    m_subtitle->hide();
    titles->addWidget(m_subtitle);
    for (QLabel* line : {m_title, m_subtitle}) {
        // The actions get the width they ask for first; a title keeps at least a few words.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->setMinimumWidth(kMinTitleWidth);
    }
    m_layout->addLayout(titles, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_layout->addLayout(m_actions);
}

QToolButton* AppBar::iconButton(QWidget* parent, const char* objectName, AppIcons::Glyph glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    // The title-bar text colour is a class-wide constant, the same in both themes, so these icons
    // need no redraw when the theme changes.
    button->setIcon(AppIcons::icon(glyph, AppTheme::onTitleBar, 20));
    button->setIconSize(QSize(20, 20));
    // Reached with Tab; a click leaves the focus in the field being typed in.
    button->setFocusPolicy(Qt::TabFocus);
    applyAppBarButtonStyle(button, AppBarButtonStyle::Icon);
    return button;
}

void AppBar::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setToolTip(title);
    m_title->setVisible(!title.isEmpty());
}

QString AppBar::title() const {
    return m_title->text();
}

void AppBar::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setToolTip(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setTextRole(m_title, subtitle.isEmpty() ? "title" : "titleStrong");
}

QString AppBar::subtitle() const {
    return m_subtitle->text();
}

void AppBar::setLeading(QWidget* widget) {
    // Index 0 puts the widget ahead of the title block, at the leading edge in either text
    // direction.
    m_layout->insertWidget(0, widget);
}

void AppBar::addAction(QWidget* widget) {
    m_actions->addWidget(widget);
}

} // namespace talvora
