/*
 * Shows the cart as a list whose rows are live CartLineRow widgets, opened as persistent editors
 * only for rows crossing the viewport. updateRows opens and closes them after every scroll,
 * resize, insert, removal, data change and reset. The delegate creates and wires those rows,
 * paints only the dividers, and sizes rows by loading each line into a hidden probe row. Focus
 * moves between a row's buttons in the row's event filter, across rows through leaveRequested and
 * focusRow, and out of the list through leaveList. When a reset or removal drops the focused row,
 * its row and control are remembered and restored in updateRows.
 */
#include "ui/screens/pos/cart_lines_view.h"

#include "domain/i18n/app_lang.h"
#include "ui/screens/pos/cart_lines_model.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

namespace {

constexpr int kMargin = 8;
constexpr int kGap = 8;
constexpr int kButton = 32;
constexpr int kSpacing = 2;
constexpr int kQuantityWidth = 34;
// A name is elided to at most this many title lines.
constexpr int kTitleLines = 2;

// Width left for the labels after both margins, the gap and the controls, never under 40 px. For
// example, at width 400 with discount: controls take 170, and 400 − 16 − 8 − 170 = 206.
int textWidthFor(int width, bool discountable) {
    return qMax(40, width - 2 * kMargin - kGap - CartLineRow::controlsWidth(discountable));
}

} // namespace

namespace {

class CartLineDelegate final : public QStyledItemDelegate {
public:
    CartLineDelegate(CartLinesView* view, const AppThemeController& theme,
                     std::function<void(CartLineRow*)> wire)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_theme(theme)
        , m_wire(std::move(wire))
        , m_probe(new CartLineRow(theme, view)) {
        m_probe->hide();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* row = new CartLineRow(m_theme, parent);
        // Connects the new row's signals to the view before the row is shown.
        m_wire(row);
        return row;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* model = static_cast<const CartLinesModel*>(index.model());
        // Runs when the editor opens and again whenever the view pushes new data, which redraws
        // the row from the model.
        static_cast<CartLineRow*>(editor)->setLine(index, model->line(index.row()));
    }
    // Rows write nothing back; their buttons act through actionRequested instead.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }
    // Returns the larger of two heights: the probe labels' own size hints, and heightFor computed
    // from the fonts and the text's line counts.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Measured on a hidden row of the same make, so the labels' real fonts and
        // margins count.
        auto* model = static_cast<const CartLinesModel*>(index.model());
        const int width = m_view->viewport()->width();
        // Resized first because setLine elides the title against the probe's current width.
        m_probe->resize(width, m_probe->height());
        m_probe->setLine(index, model->line(index.row()));
        m_probe->titleLabel()->ensurePolished();
        m_probe->subtitleLabel()->ensurePolished();
        // The labels as the row would show them (a hidden row's layout keeps old sizes).
        const int text =
            m_probe->titleLabel()->sizeHint().height() + 2 + m_probe->subtitleLabel()->sizeHint().height();
        // For example, a 20 px title, the 2 px gap and a 36 px subtitle give 58, so 2·8 + max(32,
        // 58) + 1 = 75.
        const int measured = 2 * kMargin + qMax(kButton, text) + 1;
        return {width, qMax(measured,
                            CartLineRow::heightFor(
                                m_probe->titleLabel()->font(), m_probe->subtitleLabel()->font(),
                                index.data().toString(), index.data(CartLinesModel::SubtitleRole).toString(),
                                index.data(CartLinesModel::DiscountableRole).toBool(), width))};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The row's widget draws the line; the list draws the dividers between lines.
        if (index.row() + 1 >= index.model()->rowCount())
            return;
        painter->save();
        painter->setPen(m_theme.theme().colors().divider);
        painter->drawLine(option.rect.left() + kMargin, option.rect.bottom(), option.rect.right() - kMargin,
                          option.rect.bottom());
        painter->restore();
    }
    // Keys stay with the row's buttons; the list's editor keys (Tab commits, Escape
    // closes) mean nothing here.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    CartLinesView* m_view;
    const AppThemeController& m_theme;
    std::function<void(CartLineRow*)> m_wire;
    CartLineRow* m_probe;
};

} // namespace

CartLineRow::CartLineRow(const AppThemeController& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("cartLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(0);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("cartLineTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // An Ignored horizontal policy lets the labels shrink below their text width, so a long name
    // is elided rather than widening the row.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("cartLineSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    text->addStretch(1);
    row->addLayout(text, 1);
    row->addSpacing(kGap);

    // The names are indexed by Control, so this order must match the enum.
    static const char* const names[ControlCount] = {"cartLineDiscount", "cartLineDecrease",
                                                    "cartLineIncrease", "cartLineRemove"};
    for (int i = 0; i < ControlCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(names[i]));
        button->setAutoRaise(true);
        button->setFixedSize(kButton, kButton);
        button->setIconSize(QSize(20, 20));
        // The row walks its own buttons: the page's Tab chain enters the list, not them.
        button->setFocusPolicy(Qt::ClickFocus);
        button->installEventFilter(this);
        // The lambda captures i, so the signal carries which Control was pressed.
        connect(button, &QToolButton::clicked, this, [this, i] {
            // The action may drop this row: nothing of it is touched afterwards.
            const CartItemPtr line = m_line;
            emit actionRequested(line, i);
        });
        m_buttons[i] = button;
        // The quantity label goes just before the Increase button, giving the order discount,
        // minus, quantity, plus, bin.
        if (i == Increase) {
            m_quantity = new QLabel(this);
            m_quantity->setObjectName(QStringLiteral("cartLineQuantity"));
            m_quantity->setTextFormat(Qt::PlainText);
            m_quantity->setAlignment(Qt::AlignCenter);
            m_quantity->setFixedWidth(kQuantityWidth);
            m_quantity->setStyleSheet(QStringLiteral("font-weight: 700;"));
            row->addWidget(m_quantity, 0, Qt::AlignVCenter);
            row->addSpacing(kSpacing);
        }
        row->addWidget(button, 0, Qt::AlignVCenter);
        if (i + 1 < ControlCount)
            row->addSpacing(kSpacing);
    }
}

// With discount: 4·32 + 34 + 4·2 = 170. Without it: 3·32 + 34 + 3·2 = 136.
int CartLineRow::controlsWidth(bool discountable) {
    const int buttons = discountable ? ControlCount : ControlCount - 1;
    return buttons * kButton + kQuantityWidth + buttons * kSpacing;
}

// Counts the title lines after eliding and the fact lines from newlines. For example, a 2-line
// title at spacing 18 and 3 facts at 16 give 36 + 2 + 48 = 86, so the height is 16 + 86 + 1 = 103.
int CartLineRow::heightFor(const QFont& titleFont, const QFont& subtitleFont, const QString& name,
                           const QString& subtitle, bool discountable, int width) {
    const QFontMetrics title(titleFont);
    const QFontMetrics facts(subtitleFont);
    const QString shown = elideToLines(name, titleFont, textWidthFor(width, discountable), kTitleLines);
    // The title always counts as at least one line.
    const int titleLines = qMax(1, int(shown.count(QLatin1Char('\n'))) + 1);
    const int factLines = int(subtitle.count(QLatin1Char('\n'))) + 1;
    const int text = titleLines * title.lineSpacing() + 2 + factLines * facts.lineSpacing();
    return 2 * kMargin + qMax(kButton, text) + 1;
}

void CartLineRow::setLine(const QModelIndex& index, CartItemPtr line) {
    m_line = std::move(line);
    m_name = index.data().toString();
    elideTitle();
    m_title->setAccessibleName(m_name);
    // A label aligns by its own text's direction: a line of Latin and digits would sit at
    // the far side in the Arabic interface.
    const Qt::Alignment side = Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    m_title->setAlignment(side | Qt::AlignTop);
    m_subtitle->setAlignment(side | Qt::AlignTop);
    m_subtitle->setText(index.data(CartLinesModel::SubtitleRole).toString());
    m_quantity->setText(QString::number(index.data(CartLinesModel::QuantityRole).toLongLong()));

    const ThemeColors& colors = m_theme.theme().colors();
    const bool manual = index.data(CartLinesModel::ManualDiscountRole).toBool();
    struct Look {
        AppIcons::Glyph glyph;
        QColor color;
        QString tip;
    };
    // The bin's tooltip has no English entry: it reads the same in both languages.
    const Look looks[ControlCount] = {
        {AppIcons::Percent, manual ? colors.error : colors.onSurface,
         talvora::translate(QStringLiteral("خصم البند"))},
        {AppIcons::Remove, colors.onSurface, talvora::translate(QStringLiteral("تقليل"))},
        {AppIcons::Add, colors.onSurface, talvora::translate(QStringLiteral("زيادة"))},
        {AppIcons::Delete, AppIcons::destructive(m_theme), talvora::translate(QStringLiteral("حذف"))},
    };
    for (int i = 0; i < ControlCount; ++i) {
        QToolButton* button = m_buttons[i];
        // The icon is rebuilt only when its colour changes or none exists yet; the last colour is
        // kept in the "ink" dynamic property.
        const QColor previous = button->property("ink").value<QColor>();
        if (previous != looks[i].color || button->icon().isNull()) {
            button->setProperty("ink", looks[i].color);
            button->setIcon(AppIcons::icon(looks[i].glyph, looks[i].color, 20));
        }
        button->setToolTip(looks[i].tip);
        button->setAccessibleName(looks[i].tip);
        button->setAccessibleDescription(m_name);
    }
    m_buttons[Discount]->setProperty("manualDiscount", manual);
    m_buttons[Discount]->setVisible(index.data(CartLinesModel::DiscountableRole).toBool());
    const bool canIncrease = index.data(CartLinesModel::CanIncreaseRole).toBool();
    // Plus pressed up to the stock limit: the focus stays in the row rather than jumping
    // wherever Qt sends the focus of a disabled widget.
    if (!canIncrease && m_buttons[Increase]->hasFocus() && !focusControl(Increase + 1, 1))
        focusControl(Increase - 1, -1);
    // The button is disabled only after the focus has left it.
    m_buttons[Increase]->setEnabled(canIncrease);
}

void CartLineRow::elideTitle() {
    // isHidden reflects the explicit setVisible(false) even while the row itself is not shown,
    // unlike isVisible.
    const bool discountable = !m_buttons[Discount]->isHidden();
    m_title->ensurePolished();
    m_title->setText(elideToLines(m_name, m_title->font(), textWidthFor(width(), discountable), kTitleLines));
}

// A new width changes the room for the title, so it is elided again.
void CartLineRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTitle();
}

int CartLineRow::focusedControl() const {
    for (int i = 0; i < ControlCount; ++i) {
        if (m_buttons[i]->hasFocus())
            return i;
    }
    return -1;
}

// Walks from control in direction and stops at the first button that is not hidden and is enabled.
// For example, Discount with +1 on a non-discountable row lands on Decrease. Returns false past
// either end.
bool CartLineRow::focusControl(int control, int direction) {
    for (int i = control; i >= 0 && i < ControlCount; i += direction) {
        QToolButton* button = m_buttons[i];
        if (!button->isHidden() && button->isEnabled()) {
            button->setFocus(direction > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool CartLineRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The position of the watched button, or ControlCount when the object is not one of them.
    const int control = int(std::find(m_buttons.begin(), m_buttons.end(), watched) - m_buttons.begin());
    if (control >= ControlCount)
        return false;
    // The keypad modifier is stripped so that keypad Enter counts as a plain Enter.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier)
            return false;
        // Enter on a disabled button is swallowed without any action.
        if (m_buttons[control]->isEnabled())
            m_buttons[control]->click();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (modifiers != Qt::NoModifier)
            return false;
        // Arrows follow the screen: in a right-to-left row, Left goes to the next button.
        const bool forward = (key->key() == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight);
        focusControl(control + (forward ? 1 : -1), forward ? 1 : -1);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers != Qt::NoModifier)
            return false;
        // Up and Down keep the same control index, so the view tries the same button in the next
        // line.
        emit leaveRequested(this, control, key->key() == Qt::Key_Down ? 1 : -1, false);
        return true;
    case Qt::Key_Tab:
        if (modifiers != Qt::NoModifier)
            return false;
        // Tab past the last usable button asks the view for the next line, starting at its first
        // control.
        if (!focusControl(control + 1, 1))
            emit leaveRequested(this, 0, 1, true);
        return true;
    case Qt::Key_Backtab:
        // Backtab arrives with Shift held, so modifiers are not checked here.
        if (!focusControl(control - 1, -1))
            emit leaveRequested(this, ControlCount - 1, -1, true);
        return true;
    default:
        return false;
    }
}

CartLinesView::CartLinesView(CartLinesModel* model, const AppThemeController& theme, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_theme(theme) {
    setObjectName(QStringLiteral("cartLines"));
    setModel(model);
    // Every row the delegate creates forwards its actions to the view and its leave requests to
    // leaveRow.
    setItemDelegate(new CartLineDelegate(this, theme, [this](CartLineRow* row) {
        connect(row, &CartLineRow::actionRequested, this, &CartLinesView::actionRequested);
        connect(row, &CartLineRow::leaveRequested, this, &CartLinesView::leaveRow);
    }));
    // Adjust lays the items out again on resize, so row widths follow the viewport.
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Editors never open through user edits; only updateRows opens them.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list takes focus from the Tab chain only, and focusInEvent passes it on to a row's
    // button.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    // Before the view's own handling: the focus still sits in the rows about to go.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            CartLineRow* widget = rowWidget(row);
            if (widget && widget->focusedControl() >= 0) {
                // Remembers the row and control that hold the focus, for updateRows to restore
                // after the reset.
                m_refocusRow = row;
                m_refocusControl = widget->focusedControl();
            }
        }
    });
    // After a removal, updateRows drops the editors of the gone rows and restores the focus
    // recorded in rowsAboutToBeRemoved.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateRows(); });
}

CartLineRow* CartLinesView::rowWidget(int row) const {
    // Null when no editor is open for the row, for example when it is scrolled out of view.
    return qobject_cast<CartLineRow*>(indexWidget(m_model->index(row)));
}

bool CartLinesView::focusRow(int row, int control, int direction) {
    if (row < 0 || row >= m_model->rowCount())
        return false;
    // Scrolls first and then updates the rows, so the target row's widget exists before it is
    // focused.
    scrollTo(m_model->index(row));
    updateRows();
    CartLineRow* widget = rowWidget(row);
    // Tries direction first, then the opposite. For example, with Increase disabled and +1 the
    // focus goes to Remove; if nothing lies ahead, the search runs backward.
    return widget && (widget->focusControl(control, direction) || widget->focusControl(control, -direction));
}

void CartLinesView::updateRows() {
    // Applies any pending layout, so visualRect reflects the current row heights.
    executeDelayedItemsLayout();
    const QRect shown = viewport()->rect();
    QWidget* focus = QApplication::focusWidget();
    // Walks backward so removeAt does not shift the entries still to be visited.
    for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
        const QPersistentModelIndex index = m_open.at(i);
        if (index.isValid() && visualRect(index).intersects(shown))
            continue;
        QWidget* widget = index.isValid() ? indexWidget(index) : nullptr;
        // The row holding the focus keeps its widget until the focus moves on.
        if (widget && focus && widget->isAncestorOf(focus))
            continue;
        if (index.isValid())
            closePersistentEditor(index);
        m_open.removeAt(i);
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        const QRect rect = visualRect(index);
        // Rows are laid out top to bottom, so nothing after the first row below the viewport can
        // be visible.
        if (rect.top() > shown.bottom())
            break;
        if (!rect.intersects(shown) || isPersistentEditorOpen(index))
            continue;
        openPersistentEditor(index);
        m_open.append(QPersistentModelIndex(index));
    }
    if (m_refocusRow >= 0) {
        // Clamps to the last row. For example, if the focused last of 3 rows is removed,
        // m_refocusRow is 2 and is clamped to 1. In an empty list the row is -1, and the focus
        // leaves backward.
        const int row = qMin(m_refocusRow, m_model->rowCount() - 1);
        const int control = m_refocusControl;
        m_refocusRow = -1;
        if (row < 0 || !focusRow(row, control))
            leaveList(false);
    }
}

void CartLinesView::leaveRow(CartLineRow* row, int control, int rowStep, bool tabbing) {
    // Finds the row by the line's identity, since row positions may have shifted.
    const int from = m_model->rowOf(row->line().get());
    const int to = from + rowStep;
    if (from < 0)
        return;
    if (to < 0 || to >= m_model->rowCount()) {
        if (tabbing)
            leaveList(rowStep > 0);
        return;
    }
    // Up and Down search forward from the control; Tab and Backtab search in their own direction.
    focusRow(to, control, tabbing ? rowStep : 1);
}

void CartLinesView::leaveList(bool forward) {
    QWidget* candidate = this;
    // The walk through the focus chain is capped at 1000 widgets.
    for (int guard = 0; guard < 1000; ++guard) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == this)
            break;
        // Skips the list's own descendants (the row buttons) and any widget that is hidden,
        // disabled or not tab-focusable.
        if (isAncestorOf(candidate) || !candidate->isVisible() || !candidate->isEnabled() ||
            !(candidate->focusPolicy() & Qt::TabFocus))
            continue;
        candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
    // Nothing else takes the focus: the window keeps it rather than a row going away.
    window()->setFocus();
}

void CartLinesView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Any reason other than Backtab enters at the first usable control of the first row.
    const bool back = event->reason() == Qt::BacktabFocusReason;
    if (m_model->rowCount() == 0) {
        // An empty list passes the focus on in the same direction it arrived from.
        leaveList(!back);
        return;
    }
    if (back)
        focusRow(m_model->rowCount() - 1, CartLineRow::ControlCount - 1, -1);
    else
        focusRow(0, 0, 1);
}

void CartLinesView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The viewport size changes which rows are in view, so the rows are updated again.
    updateRows();
}

void CartLinesView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Scrolling changes which rows are in view, so the rows are updated again.
    updateRows();
}

void CartLinesView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A discount or a saving adds a line of facts: the rows may change height.
    scheduleDelayedItemsLayout();
    updateRows();
}

void CartLinesView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    updateRows();
}

void CartLinesView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    for (int row = start; row <= end; ++row) {
        CartLineRow* widget = rowWidget(row);
        if (widget && widget->focusedControl() >= 0) {
            // Records the first removed row, which afterwards holds the following line, before the
            // base class removes anything.
            m_refocusRow = start;
            m_refocusControl = widget->focusedControl();
        }
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void CartLinesView::reset() {
    QListView::reset();
    // The reset has dropped the editors, so the stored indexes are cleared; updateRows then opens
    // fresh rows and restores the focus recorded at modelAboutToBeReset.
    m_open.clear();
    updateRows();
}

} // namespace talvora
