/*
 * Draws the current sale as a card: a header with the line count and a clear-cart button, the
 * customer card, a stacked body that switches between an empty notice and the lines view, the sum
 * rows, and the pay button. The constructor builds each part in column order and then calls
 * refresh() once. After that, refresh() rereads the current tab, config and session from AppState
 * and rewrites every text, visibility and enabled state. Line buttons go through runLineAction to
 * the state's cart operations. Clearing the cart and picking or removing a customer are only
 * passed on as signals.
 */
#include "ui/screens/pos/cart_panel.h"

#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/screens/pos/cart_lines_model.h"
#include "ui/screens/pos/cart_lines_view.h"
#include "ui/screens/pos/customer_card.h"
#include "ui/screens/pos/line_discount_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/leading_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

CartPanel::CartPanel(AppContext& context, QWidget* parent)
    : QFrame(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("cartPanel"));
    setProperty("card", true);
    // Margins and spacing are in pixels; the card's look comes from the "card" property set above.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    m_customer = new CustomerCard(context.theme, this);
    connect(m_customer, &CustomerCard::pickRequested, this, &CartPanel::pickCustomerRequested);
    connect(m_customer, &CustomerCard::removeRequested, this, &CartPanel::removeCustomerRequested);
    column->addWidget(m_customer);
    // Stretch factor 1 gives the lines all spare height, so the header, customer card and totals
    // keep their natural size.
    column->addWidget(buildLines(), 1);
    column->addWidget(buildTotals());
    // Without this first call the labels would stay empty and the clear icon unset until the first
    // outside refresh.
    refresh();
}

QWidget* CartPanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    m_title = new LeadingLabel(header);
    m_title->setObjectName(QStringLiteral("cartTitle"));
    setTextRole(m_title, "title");
    // Stretch 1 pushes the count and the clear button to the trailing end of the row.
    row->addWidget(m_title, 1);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("cartCount"));
    m_count->setTextFormat(Qt::PlainText);
    setTextRole(m_count, "caption");
    row->addWidget(m_count);
    m_clear = new QToolButton(header);
    m_clear->setObjectName(QStringLiteral("clearCartButton"));
    m_clear->setAutoRaise(true);
    m_clear->setIconSize(QSize(22, 22));
    // StrongFocus lets the auto-raised button be reached by Tab as well as by click.
    m_clear->setFocusPolicy(Qt::StrongFocus);
    // The panel does not clear anything itself; the receiver of clearCartRequested decides.
    connect(m_clear, &QToolButton::clicked, this, &CartPanel::clearCartRequested);
    row->addWidget(m_clear);
    return header;
}

QWidget* CartPanel::buildLines() {
    // Page order matters: index 0 is the empty page and index 1 the lines view, which refresh()
    // relies on when it picks a page by line count.
    m_body = new QStackedWidget(this);
    auto* emptyPage = new QWidget(m_body);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(emptyPage);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyIcon->setPixmap(AppIcons::icon(AppIcons::ShoppingCart, AppTheme::outline, 64).pixmap(64, 64));
    emptyColumn->addWidget(m_emptyIcon);
    m_empty = new QLabel(emptyPage);
    m_empty->setObjectName(QStringLiteral("cartEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    setTextRole(m_empty, "caption");
    emptyColumn->addWidget(m_empty);
    emptyColumn->addStretch(1);
    m_body->addWidget(emptyPage);

    AppState& state = m_context.state;
    // The lambda captures the AppState by reference, so amounts are always formatted with the
    // state's current format; the state outlives the panel through the context.
    m_model = new CartLinesModel([&state](const Decimal& amount) { return state.format(amount); }, this);
    m_lines = new CartLinesView(m_model, m_context.theme, m_body);
    // Every per-line button press arrives here as the line plus a CartLineRow control value.
    connect(m_lines, &CartLinesView::actionRequested, this, &CartPanel::runLineAction);
    m_body->addWidget(m_lines);
    return m_body;
}

CartPanel::SumRow CartPanel::addSum(QWidget* parent, const char* name, bool large) {
    // All three widgets start under parent and are moved under the row below. The caller must
    // already have set a layout on parent, because the row is appended to parent->layout().
    SumRow sum{new QWidget(parent), new LeadingLabel(parent), new QLabel(parent)};
    auto* row = new QHBoxLayout(sum.row);
    row->setContentsMargins(4, 0, 4, 0);
    sum.label->setParent(sum.row);
    sum.value->setParent(sum.row);
    sum.value->setObjectName(QLatin1String(name));
    sum.value->setTextFormat(Qt::PlainText);
    // Explicit sizes: the totals keep their weight whatever the body text size.
    if (large) {
        sum.label->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
        sum.value->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700;"));
    } else {
        sum.label->setStyleSheet(QStringLiteral("font-size: 15px;"));
        sum.value->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    }
    // AlignTrailing follows the layout direction, so the amount sits at the right in left-to-right
    // and at the left in right-to-left.
    sum.value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // The label at the start, the amount at the end of the row.
    row->addWidget(sum.label, 1);
    row->addWidget(sum.value);
    parent->layout()->addWidget(sum.row);
    return sum;
}

// A hidden row keeps its old texts; they are only rewritten while the row is shown.
void CartPanel::showSum(const SumRow& sum, bool shown, const QString& label, const QString& value) {
    sum.row->setVisible(shown);
    if (!shown)
        return;
    sum.label->setText(label);
    sum.value->setText(value);
    // The amount label is named after its caption, so a screen reader announces which sum the
    // number is.
    sum.value->setAccessibleName(label);
}

QWidget* CartPanel::buildTotals() {
    auto* totals = new QWidget(this);
    auto* column = new QVBoxLayout(totals);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    // Rows appear in call order: before-discount, manual discount, subtotal, tax, a divider, then
    // the large total.
    m_beforeDiscount = addSum(totals, "cartBeforeDiscount", false);
    m_manualDiscount = addSum(totals, "cartManualDiscount", false);
    m_subtotal = addSum(totals, "cartSubtotal", false);
    m_tax = addSum(totals, "cartTax", false);
    auto* divider = new QFrame(totals);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_total = addSum(totals, "cartTotal", true);

    m_pay = new IconTextButton("filled", totals);
    m_pay->setObjectName(QStringLiteral("payButton"));
    m_pay->setFixedHeight(58);
    m_pay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pay->setGlyph(AppIcons::Payments, Qt::white, 24);
    // The disabled state keeps the same green and only fades the text, so the button does not turn
    // grey while no session is open.
    m_pay->setStyleSheet(
        QStringLiteral("QToolButton { background: #198754; border-color: #198754; color: white;"
                       " font-size: 18px; }"
                       "QToolButton:disabled { background: #198754; border-color: #198754;"
                       " color: rgba(255, 255, 255, 0.6); }"));
    // Payment is started through the state rather than a signal, unlike clearing the cart.
    connect(m_pay, &QToolButton::clicked, this, [this] { m_context.state.showPayment(); });
    column->addSpacing(6);
    column->addWidget(m_pay);
    return totals;
}

QToolButton* CartPanel::payButton() const {
    return m_pay;
}

// Unknown control values fall through to the default branch and do nothing.
void CartPanel::runLineAction(const CartItemPtr& line, int control) {
    AppState& state = m_context.state;
    switch (control) {
    case CartLineRow::Discount:
        // The discount dialog runs as a detached task, so this returns at once.
        runDetached(showLineDiscountDialog(m_context, this, line));
        break;
    case CartLineRow::Decrease:
        state.decrement(line);
        break;
    case CartLineRow::Increase:
        state.increment(line);
        break;
    case CartLineRow::Remove:
        state.remove(line);
        break;
    default:
        break;
    }
}

QString CartPanel::totalText() const {
    // This is the text as set by refresh(), including the isolation marks around the formatted
    // amount.
    return m_total.value->text();
}

// Every call rewrites all texts through translate(), so a language change shows on the next
// refresh.
void CartPanel::refresh() {
    const AppState& state = m_context.state;
    const SaleTab& sale = state.currentTab();
    const int lines = int(sale.items.size());

    m_title->setText(talvora::translate(QStringLiteral("السلة")));
    // The line count is the number of items, not the sum of quantities; it is passed as the
    // argument for the placeholder.
    m_count->setText(talvora::translate(QStringLiteral("{0} صنف"), {lines}));
    const QString clear = talvora::translate(QStringLiteral("مسح السلة"));
    m_clear->setToolTip(clear);
    m_clear->setAccessibleName(clear);
    // With no lines, the clear button is disabled.
    m_clear->setEnabled(lines > 0);
    const QColor destructive = AppIcons::destructive(m_context.theme);
    // m_clearInk starts as an invalid QColor, so the first refresh always sets the icon; later
    // calls rebuild it only when the theme's destructive colour changes.
    if (destructive != m_clearInk) {
        m_clearInk = destructive;
        m_clear->setIcon(AppIcons::icon(AppIcons::RemoveShoppingCart, destructive, 22));
    }

    m_customer->setCustomer(sale.customer);

    const std::optional<PosConfig>& config = state.config();
    // Line discount controls are enabled only when a config is loaded and allows manual discounts.
    m_model->setLines(sale.items, config && config->allowManualDiscount);
    m_empty->setText(talvora::translate(QStringLiteral("السلة فارغة")));
    // Example: a tab with 3 items shows index 1, the lines view; an empty tab shows index 0, the
    // empty page.
    m_body->setCurrentIndex(lines > 0 ? 1 : 0);
    m_lines->setAccessibleName(m_title->text());

    // Amounts are isolated: a currency symbol keeps its side of the number.
    auto amount = [&state](const Decimal& value) { return isolate(state.format(value)); };
    Decimal gross;
    // Gross is summed here from each line's lineGross(), starting from Decimal(), the same value
    // the discount test compares against.
    for (const CartItemPtr& line : sale.items)
        gross = gross + line->lineGross();
    const Decimal manual = state.manualDiscountTotal();
    // Example: a manual discount total of 5 shows the before-discount row with the gross, then the
    // discount row with "-" before the isolated 5. A total of zero hides both rows.
    const bool discounted = manual > Decimal();
    showSum(m_beforeDiscount, discounted, talvora::translate(QStringLiteral("قبل الخصم اليدوي")),
            amount(gross));
    showSum(m_manualDiscount, discounted, talvora::translate(QStringLiteral("خصم يدوي")),
            QStringLiteral("-") + amount(manual));
    showSum(m_subtotal, true, talvora::translate(QStringLiteral("المجموع الفرعي")), amount(state.subtotal()));
    // The tax's name is the server's own.
    showSum(m_tax, config && config->taxEnabled, config ? config->taxName : QString(), amount(state.tax()));
    showSum(m_total, true, talvora::translate(QStringLiteral("الإجمالي")), amount(state.total()));

    m_pay->setLabel(talvora::translate(QStringLiteral("الدفع (F8)")));
    const std::optional<PosSession>& session = state.session();
    // Payment needs both at least one line and an open session; a cart with lines but no session,
    // or a closed one, leaves the button disabled.
    m_pay->setEnabled(lines > 0 && session && session->isOpen());
}

} // namespace talvora
