#pragma once

#include "state/sale_tab.h"
#include "ui/widgets/clamped_label.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QWidget>

#include <array>

class QLabel;
class QToolButton;

namespace talvora {

class AppThemeController;
class CartLinesModel;

// One cart line as the cashier works it: the name (two lines at most), the facts under
// it, and at its end the discount button, minus, the quantity, plus and the bin.
// Left/Right move between its buttons, Up/Down to the same button of the next line,
// Enter and Space press them.
class CartLineRow final : public QWidget {
    Q_OBJECT
public:
    enum Control { Discount, Decrease, Increase, Remove, ControlCount };

    CartLineRow(const AppThemeController& theme, QWidget* parent = nullptr);

    // Redraws from the model's row (in the current language and theme).
    void setLine(const QModelIndex& index, CartItemPtr line);
    const CartItemPtr& line() const { return m_line; }
    QToolButton* button(Control control) const { return m_buttons.at(control); }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* quantityLabel() const { return m_quantity; }
    // The control holding the focus, or -1.
    int focusedControl() const;
    // Focuses `control`, or the nearest usable one in `direction` (+1 / -1) from it.
    bool focusControl(int control, int direction);

    // The height the row needs at `width` for that name and facts.
    static int heightFor(const QFont& titleFont, const QFont& subtitleFont, const QString& name,
                         const QString& subtitle, bool discountable, int width);
    static int controlsWidth(bool discountable);

signals:
    void actionRequested(const CartItemPtr& line, int control);
    // Tab past an end of the row (+1 / -1) or Up/Down: the view moves to another line.
    void leaveRequested(CartLineRow* row, int control, int rowStep, bool tabbing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    const AppThemeController& m_theme;
    CartItemPtr m_line;
    QString m_name;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_quantity;
    std::array<QToolButton*, ControlCount> m_buttons{};
};

// The cart's lines: a model/view list whose rows get their widgets only while in view,
// so a sale of hundreds of lines costs no more than the lines on screen. Tab enters the
// list at its first line (Shift+Tab at its last) and walks every line's buttons before it
// leaves the list.
class CartLinesView final : public QListView {
    Q_OBJECT
public:
    CartLinesView(CartLinesModel* model, const AppThemeController& theme, QWidget* parent = nullptr);

    // The widget of the row, when it is in view.
    CartLineRow* rowWidget(int row) const;
    // Brings the row into view and focuses `control` (or the nearest usable one).
    bool focusRow(int row, int control, int direction = 1);

signals:
    void actionRequested(const CartItemPtr& line, int control);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = {}) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    void updateRows();
    void leaveRow(CartLineRow* row, int control, int rowStep, bool tabbing);
    void leaveList(bool forward);

    CartLinesModel* m_model;
    const AppThemeController& m_theme;
    QList<QPersistentModelIndex> m_open;
    // The focus was in a row that goes away: it moves to the row then at the same place.
    int m_refocusRow = -1;
    int m_refocusControl = -1;
};

} // namespace talvora
