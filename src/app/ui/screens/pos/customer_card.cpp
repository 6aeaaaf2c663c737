/*
 * Shows the current sale's customer, or the walk-in text when there is none, next to a pick button
 * and a remove button. setCustomer() rewrites every text and the remove button's visibility from
 * the given customer. It rebuilds icons only when the theme's colours differ from those last used.
 * The buttons and a left click on the card itself are only turned into pickRequested and
 * removeRequested signals for the owner to handle.
 */
#include "ui/screens/pos/customer_card.h"

#include "domain/i18n/app_lang.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/leading_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

namespace {

// Shared setup for both buttons: a flat 22-pixel icon button reachable by Tab.
QToolButton* iconButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

CustomerCard::CustomerCard(const AppThemeController& theme, QWidget* parent)
    : QFrame(parent)
    , m_theme(theme)
    , m_icon(new QLabel(this))
    , m_caption(new LeadingLabel(this))
    , m_value(new ElidedLabel(this))
    , m_pick(iconButton(this, "selectCustomerButton"))
    , m_remove(iconButton(this, "removeCustomerButton")) {
    setObjectName(QStringLiteral("customerCard"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(10);
    m_icon->setFixedSize(24, 24);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_caption->setObjectName(QStringLiteral("customerCaption"));
    setTextRole(m_caption, "caption");
    m_value->setObjectName(QStringLiteral("customerName"));
    m_value->setStyleSheet(QStringLiteral("font-weight: 600;"));
    texts->addWidget(m_caption);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    row->addWidget(m_pick, 0, Qt::AlignVCenter);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    connect(m_pick, &QToolButton::clicked, this, &CustomerCard::pickRequested);
    connect(m_remove, &QToolButton::clicked, this, &CustomerCard::removeRequested);
    // The first call draws the walk-in state. Because m_ink and m_destructive start as invalid
    // colours, it also sets every icon.
    setCustomer(std::nullopt);
}

// Example: a customer with the phone "555" shows name and phone joined by " - ", each part
// isolated so its direction holds; an empty phone shows only the name.
QString CustomerCard::customerText(const std::optional<Customer>& customer) {
    if (!customer)
        return talvora::translate(QStringLiteral("عميل نقدي"));
    if (customer->phone.isEmpty())
        return customer->name;
    return joinIsolated({customer->name, customer->phone}, QStringLiteral(" - "));
}

void CustomerCard::setCustomer(const std::optional<Customer>& customer) {
    const QString caption = talvora::translate(QStringLiteral("العميل"));
    const QString value = customerText(customer);
    m_caption->setText(caption);
    // The label is touched only when the text changes, so repeated refreshes with the same
    // customer do not reset the text or the tooltip.
    if (m_value->text() != value) {
        m_value->setText(value);
        m_value->setToolTip(value);
    }
    setAccessibleName(caption);
    setAccessibleDescription(value);

    const QString pick = talvora::translate(QStringLiteral("اختيار عميل (F3)"));
    m_pick->setToolTip(pick);
    m_pick->setAccessibleName(pick);
    // The pick button's description carries the current customer, so a screen reader tells who is
    // selected.
    m_pick->setAccessibleDescription(value);
    const QString remove = talvora::translate(QStringLiteral("إزالة العميل"));
    m_remove->setToolTip(remove);
    m_remove->setAccessibleName(remove);
    // There is nothing to remove on a walk-in sale, so the button is hidden then.
    m_remove->setVisible(customer.has_value());

    // Icons follow the theme: the destructive colour is the theme's error colour.
    const QColor ink = m_theme.theme().colors().onSurface;
    const QColor destructive = AppIcons::destructive(m_theme);
    // When the onSurface colour changes, the person and pick icons are rebuilt; the colour stored
    // here is only the trigger for that.
    if (ink != m_ink) {
        m_ink = ink;
        m_icon->setPixmap(AppIcons::icon(AppIcons::Person, AppTheme::outline, 22).pixmap(22, 22));
        m_pick->setIcon(AppIcons::icon(AppIcons::PersonAdd, AppTheme::primary, 22));
    }
    if (destructive != m_destructive) {
        m_destructive = destructive;
        m_remove->setIcon(AppIcons::icon(AppIcons::PersonRemove, destructive, 22));
    }
}

QString CustomerCard::text() const {
    return m_value->text();
}

void CustomerCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Only a left-button release inside the card picks, so pressing and then dragging out before
    // releasing does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit pickRequested();
}

} // namespace talvora
