/*
 * Builds a caption label above a QLineEdit, with the label as the edit's buddy and the widget's
 * focus passed on to the edit. setLabel keeps the caption and the edit's accessible name equal.
 * setLeadingIcon adds one leading action and then reuses it.
 */
#include "ui/widgets/text_field.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/leading_label.h"

#include <QAction>
#include <QLineEdit>
#include <QVBoxLayout>

namespace talvora {

TextField::TextField(QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label = new LeadingLabel(this);
    setTextRole(m_label, "caption");
    m_edit = new QLineEdit(this);
    m_label->setBuddy(m_edit);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
}

void TextField::setLabel(const QString& label) {
    m_label->setText(label);
    m_edit->setAccessibleName(label);
}

QString TextField::label() const {
    return m_label->text();
}

void TextField::setLeadingIcon(AppIcons::Glyph glyph, const QColor& color) {
    // The action is created on the first call only; later calls swap its icon, so the field never
    // holds two leading icons.
    if (!m_icon)
        m_icon = m_edit->addAction(AppIcons::icon(glyph, color, 20), QLineEdit::LeadingPosition);
    else
        m_icon->setIcon(AppIcons::icon(glyph, color, 20));
}

} // namespace talvora
