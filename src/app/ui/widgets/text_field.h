#pragma once

#include "ui/theme/app_icons.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace talvora {

// A labelled input: the label above, the field below with an optional icon at its start.
// The label is also the field's accessible name.
class TextField final : public QWidget {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    void setLabel(const QString& label);
    QString label() const;
    void setLeadingIcon(AppIcons::Glyph glyph, const QColor& color);

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    QAction* m_icon = nullptr;
};

} // namespace talvora
