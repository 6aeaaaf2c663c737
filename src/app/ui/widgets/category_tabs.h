#pragma once

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QToolButton;

namespace talvora {

class AppThemeController;

// One row of category chips, 48 high, scrolling sideways. A chip keeps its button while
// its name stays in the list, so redraws only touch what changed; the chip of the
// selected name is highlighted. Tapping a chip emits tapped() with its name.
class CategoryTabs final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    struct Chip {
        // The empty name stands for every category.
        QString name;
        QString label;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    explicit CategoryTabs(const AppThemeController& theme, QWidget* parent = nullptr);

    // Shows these chips in this order with `selected` highlighted.
    void setChips(const QList<Chip>& chips, const QString& selected);
    // The chip buttons in their order.
    QList<QToolButton*> chipButtons() const;
    QToolButton* chipButton(const QString& name) const { return m_buttons.value(name); }

signals:
    void tapped(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();

    const AppThemeController& m_theme;
    QWidget* m_row;
    QHBoxLayout* m_layout;
    QHash<QString, QToolButton*> m_buttons;
    QList<Chip> m_chips;
    QString m_selected;
};

} // namespace talvora
