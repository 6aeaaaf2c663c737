/*
 * Draws the row of open-sale chips with a new-sale button beside it. setChips receives the full
 * list every time: it reuses the widgets of chips whose id survives, builds widgets for new ids,
 * deletes the rest later, and re-inserts all frames only when the order or count changed. Chips
 * report a tap or a close click by their index at that moment, found from their id. Selection
 * shows through a dynamic property that the style sheet from applyTheme matches. The event filter
 * turns the mouse wheel into sideways scrolling and brings a focused chip into view.
 */
#include "ui/screens/pos/sale_tabs_bar.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/sideways_scroll.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

namespace talvora {

namespace {

// The dynamic property that the style sheet's [chipSelected="true"] selectors match.
const char* const kSelected = "chipSelected";

// An unset property counts as a change, so the first call always writes it. Qt style sheets do not
// re-evaluate property selectors by themselves, hence the unpolish and polish; an unchanged value
// skips that cost.
void restyle(QWidget* widget, bool selected) {
    if (widget->property(kSelected).isValid() && widget->property(kSelected).toBool() == selected)
        return;
    widget->setProperty(kSelected, selected);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

SaleTabsBar::SaleTabsBar(const AppThemeController& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_scroll(new QScrollArea(this))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
    , m_newSale(new QToolButton(this)) {
    setObjectName(QStringLiteral("saleTabsBar"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_rowLayout->setContentsMargins(0, 6, 0, 6);
    m_rowLayout->setSpacing(8);
    // The stretch stays last: frames are inserted at indexes 0 to n-1 in front of it, so the chips
    // pack to the start of the row.
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_newSale->setObjectName(QStringLiteral("newSaleButton"));
    m_newSale->setFixedSize(40, 40);
    m_newSale->setIconSize(QSize(22, 22));
    // Reached with Tab; a click leaves the focus where the cashier scans.
    m_newSale->setFocusPolicy(Qt::TabFocus);
    connect(m_newSale, &QToolButton::clicked, this, &SaleTabsBar::newSaleTapped);
    layout->addWidget(m_newSale, 0, Qt::AlignVCenter);

    applyTheme();
    retranslate();
    connect(&theme, &AppThemeController::changed, this, &SaleTabsBar::applyTheme);
}

void SaleTabsBar::applyTheme() {
    const ThemeColors& c = m_theme.theme().colors();
    // The two looks of the category chips: the current sale filled with the highlight
    // colour, white and bold; the others on the theme's surface colour.
    setStyleSheet(
        QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
            "QFrame#saleTabChipFrame { background: %1; border: 1px solid %2; border-radius: 18px; }"
            "QFrame#saleTabChipFrame[chipSelected=\"true\"] { background: %3; border-color: %3; }"
            "QToolButton#saleTabChip { background: transparent; border: none; color: %4;"
            " padding: 4px 2px 4px 12px; }"
            "QToolButton#saleTabChip[chipSelected=\"true\"] { color: white; font-weight: bold; }"
            "QToolButton#saleTabChip:focus { text-decoration: underline; }"
            "QToolButton#saleTabCloseButton { background: transparent; border: none;"
            " border-radius: 12px; padding: 2px; }"
            "QToolButton#saleTabCloseButton:focus { border: 1px solid %4; }"
            "QToolButton#newSaleButton { background: %1; border: 1px solid %2; border-radius: 20px; }"
            "QToolButton#newSaleButton:focus { border: 2px solid %3; }")
            .arg(c.background.name(), c.cardBorder.name(), AppTheme::primary.name(), c.onSurface.name()));
    m_newSale->setIcon(AppIcons::icon(AppIcons::Add, AppTheme::primary, 22));
    // Repaints existing chips in the new colours, with m_current choosing the selected one.
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        paintChip(m_widgets.value(m_chips.at(i).id), i == m_current);
}

void SaleTabsBar::retranslate() {
    const QString newSale = talvora::translate(QStringLiteral("بيع جديد (F9)"));
    if (m_newSale->toolTip() != newSale) {
        m_newSale->setToolTip(newSale);
        m_newSale->setAccessibleName(newSale);
    }
    // Kept for setChips, which gives it to every close button.
    m_closeTip = talvora::translate(QStringLiteral("إغلاق"));
}

SaleTabsBar::ChipWidgets SaleTabsBar::makeChip(qint64 id) {
    ChipWidgets chip;
    chip.frame = new QFrame(m_row);
    chip.frame->setObjectName(QStringLiteral("saleTabChipFrame"));
    auto* layout = new QHBoxLayout(chip.frame);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(2);
    chip.label = new QToolButton(chip.frame);
    chip.label->setObjectName(QStringLiteral("saleTabChip"));
    chip.label->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chip.label->setFocusPolicy(Qt::TabFocus);
    chip.label->setCursor(Qt::PointingHandCursor);
    chip.label->installEventFilter(this);
    layout->addWidget(chip.label);
    chip.close = new QToolButton(chip.frame);
    chip.close->setObjectName(QStringLiteral("saleTabCloseButton"));
    chip.close->setIconSize(QSize(16, 16));
    chip.close->setFocusPolicy(Qt::TabFocus);
    chip.close->installEventFilter(this);
    layout->addWidget(chip.close);
    // The tab's index is looked up at the tap: earlier tabs may have closed meanwhile.
    connect(chip.label, &QToolButton::clicked, this, [this, id] {
        if (const int index = indexOf(id); index >= 0)
            emit chipTapped(index);
    });
    connect(chip.close, &QToolButton::clicked, this, [this, id] {
        if (const int index = indexOf(id); index >= 0)
            emit closeTapped(index);
    });
    return chip;
}

void SaleTabsBar::paintChip(const ChipWidgets& chip, bool selected) {
    if (!chip.frame)
        return;
    // first is true for a new chip, whose property has never been set. The close icon is drawn
    // again only then, on a change of selection, or while it has no icon, because its ink follows
    // the selection.
    const bool wasSelected = chip.frame->property(kSelected).toBool();
    const bool first = !chip.frame->property(kSelected).isValid();
    restyle(chip.frame, selected);
    restyle(chip.label, selected);
    if (first || wasSelected != selected || chip.close->icon().isNull()) {
        const QColor ink = selected ? QColor(Qt::white) : m_theme.theme().colors().onSurface;
        chip.close->setIcon(AppIcons::icon(AppIcons::Close, ink, 16));
    }
}

void SaleTabsBar::setChips(const QList<Chip>& chips, int current) {
    retranslate();
    QHash<qint64, ChipWidgets> kept;
    // reordered becomes true when the count changes, a new id appears, or the id at a position
    // differs. Example: [A,B,C] to [A,C] differs in count; [A,B] to [B,A] differs at index 0.
    bool reordered = chips.size() != m_chips.size();
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const Chip& chip = chips.at(i);
        // take() removes the entry, so whatever stays in m_widgets after this loop belongs to
        // closed sales.
        ChipWidgets widgets = m_widgets.take(chip.id);
        if (!widgets.frame) {
            widgets = makeChip(chip.id);
            reordered = true;
        } else if (!reordered && m_chips.at(i).id != chip.id) {
            reordered = true;
        }
        // Texts and accessible names are set only on a change.
        if (widgets.label->text() != chip.label) {
            widgets.label->setText(chip.label);
            widgets.label->setAccessibleName(chip.label);
            // Eight close buttons all named "Close": say which sale each one closes.
            widgets.close->setAccessibleDescription(chip.label);
        }
        if (widgets.close->toolTip() != m_closeTip) {
            widgets.close->setToolTip(m_closeTip);
            widgets.close->setAccessibleName(m_closeTip);
        }
        paintChip(widgets, i == current);
        kept.insert(chip.id, widgets);
    }
    // Later: the chip's own close button may be the one whose click closed its sale.
    for (const ChipWidgets& gone : std::as_const(m_widgets)) {
        m_rowLayout->removeWidget(gone.frame);
        gone.frame->hide();
        gone.frame->deleteLater();
    }
    m_widgets = std::move(kept);
    // Every kept frame is taken out and inserted again in list order. For new frames, which are
    // not yet in the layout, removeWidget does nothing, and show() makes them visible.
    if (reordered) {
        for (const Chip& chip : chips)
            m_rowLayout->removeWidget(m_widgets.value(chip.id).frame);
        for (qsizetype i = 0; i < chips.size(); ++i) {
            QFrame* frame = m_widgets.value(chips.at(i).id).frame;
            m_rowLayout->insertWidget(int(i), frame);
            frame->show();
        }
    }
    // Compared before m_current is overwritten, so only a change of the current sale scrolls the
    // row.
    const bool moved = current != m_current;
    m_chips = chips;
    m_current = current;
    if (moved && current >= 0 && current < chips.size()) {
        // The current sale's chip scrolls into view (a new sale is added at the end).
        QFrame* frame = m_widgets.value(chips.at(current).id).frame;
        // Queued so the layout places the frame before its geometry is read. The QPointer covers a
        // frame deleted in the meantime, and 8 px of margin stays beside it.
        QMetaObject::invokeMethod(
            this,
            [this, frame = QPointer<QFrame>(frame)] {
                if (frame)
                    m_scroll->ensureWidgetVisible(frame, 8, 0);
            },
            Qt::QueuedConnection);
    }
}

QList<QToolButton*> SaleTabsBar::chipButtons() const {
    QList<QToolButton*> out;
    for (const Chip& chip : m_chips)
        out.append(m_widgets.value(chip.id).label);
    return out;
}

QList<QToolButton*> SaleTabsBar::closeButtons() const {
    QList<QToolButton*> out;
    for (const Chip& chip : m_chips)
        out.append(m_widgets.value(chip.id).close);
    return out;
}

int SaleTabsBar::indexOf(qint64 id) const {
    // A linear search by id; -1 when the sale is no longer in the list, and the click is then
    // ignored.
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (m_chips.at(i).id == id)
            return int(i);
    }
    return -1;
}

bool SaleTabsBar::eventFilter(QObject* watched, QEvent* event) {
    // A mouse wheel scrolls the single row sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        scrollSideways(*m_scroll, *static_cast<QWheelEvent*>(event));
        // The wheel event is consumed, so the scroll area does not handle it as well.
        return true;
    }
    // A chip reached by Tab scrolls into view.
    if (event->type() == QEvent::FocusIn) {
        // Labels and close buttons are children of their chip's frame, so their parent widget is
        // the frame that is scrolled into view.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && m_row->isAncestorOf(widget))
            m_scroll->ensureWidgetVisible(widget->parentWidget(), 8, 0);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvora
