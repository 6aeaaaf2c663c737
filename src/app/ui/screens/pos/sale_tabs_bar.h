#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace talvora {

class AppThemeController;

// The row of open sales above the sales page's fields: one chip per sale tab, in tab
// order and scrolling sideways, each with a small close button, then the new-sale button.
// The current sale's chip is highlighted like a selected category chip. A chip keeps its
// widgets while its sale stays open, so a redraw only touches what changed. Signals carry
// the tab's index at the moment of the tap.
class SaleTabsBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    struct Chip {
        // The sale tab's id.
        qint64 id = 0;
        QString label;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    explicit SaleTabsBar(const AppThemeController& theme, QWidget* parent = nullptr);

    // Shows these chips in this order; the chip at `current` is highlighted.
    void setChips(const QList<Chip>& chips, int current);
    // The chips' label buttons, in tab order.
    QList<QToolButton*> chipButtons() const;
    QList<QToolButton*> closeButtons() const;
    QToolButton* newSaleButton() const { return m_newSale; }

signals:
    void chipTapped(int index);
    void closeTapped(int index);
    void newSaleTapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ChipWidgets {
        QFrame* frame = nullptr;
        QToolButton* label = nullptr;
        QToolButton* close = nullptr;
    };

    ChipWidgets makeChip(qint64 id);
    void paintChip(const ChipWidgets& chip, bool selected);
    void applyTheme();
    void retranslate();
    int indexOf(qint64 id) const;

    const AppThemeController& m_theme;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QToolButton* m_newSale;
    QHash<qint64, ChipWidgets> m_widgets;
    QList<Chip> m_chips;
    int m_current = -1;
    QString m_closeTip;
};

} // namespace talvora
