/*
 * Shows category chips as tool buttons in one sideways-scrolling row. setChips compares the new
 * list with the stored one: it reuses a chip's button by name, creates buttons for new names,
 * deletes the buttons of names that are gone, and moves buttons in the layout only when the order
 * changed. A dynamic "chipSelected" property drives the style sheet, which is rebuilt from the
 * theme colours whenever the theme changes. An event filter on the viewport and on every chip
 * turns wheel turns into sideways scrolling and scrolls a focused chip into view.
 */
#include "ui/widgets/category_tabs.h"

#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/sideways_scroll.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

namespace talvora {

namespace {

// The dynamic property that the style sheet selectors match; every chip carries it, set to true or
// false.
const char* const kSelected = "chipSelected";

void restyle(QToolButton* button, bool selected) {
    // A button that never had the property reads as false, so the validity check makes the first
    // call always set it. Without it, an unselected new chip would match no [chipSelected] rule.
    if (button->property(kSelected).toBool() == selected && button->property(kSelected).isValid())
        return;
    button->setProperty(kSelected, selected);
    // The style sheet does not re-evaluate property selectors on its own; unpolishing and
    // polishing again applies the new rule.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace

CategoryTabs::CategoryTabs(const AppThemeController& theme, QWidget* parent)
    : QScrollArea(parent)
    , m_theme(theme)
    , m_row(new QWidget)
    , m_layout(new QHBoxLayout(m_row)) {
    setObjectName(QStringLiteral("categoryTabs"));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    m_layout->setContentsMargins(0, 6, 0, 6);
    m_layout->setSpacing(8);
    // The trailing stretch stays after every chip, because chips are inserted at indexes 0 to n-1
    // before it.
    m_layout->addStretch(1);
    setWidget(m_row);
    viewport()->installEventFilter(this);
    // Styled once at once, then again on each theme change.
    applyTheme();
    connect(&theme, &AppThemeController::changed, this, &CategoryTabs::applyTheme);
}

void CategoryTabs::applyTheme() {
    const AppTheme& theme = m_theme.theme();
    // In the style sheet, %1 to %3 style every chip, %4 fills the selected one, and %5 is the
    // focus border.
    const ThemeColors& c = theme.colors();
    // Selected like the current sale tab; the others on the theme's surface colour.
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QToolButton[chipSelected] { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 16px; padding: 6px 14px; }"
                       "QToolButton[chipSelected=\"true\"] { background: %4; color: white;"
                       " border-color: %4; font-weight: bold; }"
                       "QToolButton[chipSelected]:focus { border: 2px solid %5; }")
            .arg(c.background.name(), c.onSurface.name(), c.cardBorder.name(), AppTheme::primary.name(),
                 c.onSurface.name()));
}

void CategoryTabs::setChips(const QList<Chip>& chips, const QString& selected) {
    // An identical list and selection change nothing, so no button is touched.
    if (chips == m_chips && selected == m_selected)
        return;
    QHash<QString, QToolButton*> kept;
    // A change in length always means a relayout. Otherwise a new button, or a name at a different
    // index, sets the flag below.
    bool reordered = chips.size() != m_chips.size();
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const Chip& chip = chips.at(i);
        // take() removes the reused button from m_buttons, so what is left there afterwards
        // belongs only to names that are no longer listed.
        QToolButton* button = m_buttons.take(chip.name);
        if (!button) {
            button = new QToolButton(m_row);
            button->setObjectName(QStringLiteral("categoryChip"));
            button->setFocusPolicy(Qt::StrongFocus);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->installEventFilter(this);
            const QString name = chip.name;
            connect(button, &QToolButton::clicked, this, [this, name] { emit tapped(name); });
            reordered = true;
        } else if (!reordered && m_chips.at(i).name != chip.name) {
            reordered = true;
        }
        if (button->text() != chip.label) {
            button->setText(chip.label);
            button->setAccessibleName(chip.label);
        }
        // Runs for every chip, new or kept, so a change of selection alone restyles just the two
        // chips whose state flips.
        restyle(button, chip.name == selected);
        kept.insert(chip.name, button);
    }
    // Names no longer listed.
    for (QToolButton* gone : std::as_const(m_buttons))
        delete gone;
    // From here on, m_buttons holds exactly the buttons of the new list, keyed by name.
    m_buttons = std::move(kept);
    // All chips are removed first and then inserted at their indexes, so the layout order equals
    // the list order, with the stretch last.
    if (reordered) {
        for (const Chip& chip : chips)
            m_layout->removeWidget(m_buttons.value(chip.name));
        for (qsizetype i = 0; i < chips.size(); ++i) {
            QToolButton* button = m_buttons.value(chips.at(i).name);
            m_layout->insertWidget(int(i), button);
            // show() is called because a button created after its parent is visible stays hidden
            // until shown.
            button->show();
        }
    }
    m_chips = chips;
    m_selected = selected;
}

QList<QToolButton*> CategoryTabs::chipButtons() const {
    QList<QToolButton*> out;
    out.reserve(m_chips.size());
    // Follows the order of m_chips, not of the hash.
    for (const Chip& chip : m_chips)
        out.append(m_buttons.value(chip.name));
    return out;
}

bool CategoryTabs::eventFilter(QObject* watched, QEvent* event) {
    // A mouse wheel scrolls the single row sideways.
    if (watched == viewport() && event->type() == QEvent::Wheel) {
        // The horizontal bar is always off; the wheel event is consumed here so the row scrolls
        // sideways instead of vertically.
        scrollSideways(*this, *static_cast<QWheelEvent*>(event));
        return true;
    }
    // A chip reached by Tab scrolls into view.
    if (event->type() == QEvent::FocusIn && watched->parent() == m_row)
        ensureWidgetVisible(static_cast<QWidget*>(watched), 8, 0);
    // Every other event, and the FocusIn above, goes on to the base class unchanged.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace talvora
