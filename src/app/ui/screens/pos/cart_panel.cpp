#include "ui/screens/pos/cart_panel.h"

#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/screens/pos/cart_lines_model.h"
#include "ui/screens/pos/customer_card.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/leading_label.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

CartPanel::CartPanel(AppContext& context, QWidget* parent)
    : QFrame(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("cartPanel"));
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    m_customer = new CustomerCard(context.theme, this);
    connect(m_customer, &CustomerCard::pickRequested, this, &CartPanel::pickCustomerRequested);
    connect(m_customer, &CustomerCard::removeRequested, this, &CartPanel::removeCustomerRequested);
    column->addWidget(m_customer);
    column->addWidget(buildLines(), 1);
    column->addWidget(buildTotals());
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
    m_clear->setFocusPolicy(Qt::StrongFocus);
    connect(m_clear, &QToolButton::clicked, this, &CartPanel::clearCartRequested);
    row->addWidget(m_clear);
    return header;
}

QWidget* CartPanel::buildLines() {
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
    m_model = new CartLinesModel([&state](const Decimal& amount) { return state.format(amount); }, this);
    m_lines = new QTableView(m_body);
    m_lines->setObjectName(QStringLiteral("cartLines"));
    m_lines->setModel(m_model);
    m_lines->horizontalHeader()->hide();
    m_lines->verticalHeader()->hide();
    m_lines->setShowGrid(false);
    m_lines->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lines->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lines->setFocusPolicy(Qt::TabFocus);
    m_lines->setWordWrap(false);
    m_lines->setTextElideMode(Qt::ElideRight);
    m_lines->setFrameShape(QFrame::NoFrame);
    m_lines->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lines->verticalHeader()->setDefaultSectionSize(40);
    QHeaderView* columns = m_lines->horizontalHeader();
    columns->setSectionResizeMode(CartLinesModel::nameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(CartLinesModel::quantityColumn, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(CartLinesModel::totalColumn, QHeaderView::ResizeToContents);
    m_body->addWidget(m_lines);
    return m_body;
}

CartPanel::SumRow CartPanel::addSum(QWidget* parent, const char* name, bool large) {
    SumRow sum{new QWidget(parent), new LeadingLabel(parent), new QLabel(parent)};
    auto* row = new QHBoxLayout(sum.row);
    row->setContentsMargins(4, 0, 4, 0);
    sum.label->setParent(sum.row);
    sum.value->setParent(sum.row);
    sum.value->setObjectName(QLatin1String(name));
    sum.value->setTextFormat(Qt::PlainText);
    if (large) {
        setTextRole(sum.label, "title");
        setTextRole(sum.value, "headline");
    } else {
        sum.value->setStyleSheet(QStringLiteral("font-weight: 600;"));
    }
    // The label at the start, the amount at the end of the row.
    row->addWidget(sum.label, 1);
    row->addWidget(sum.value);
    parent->layout()->addWidget(sum.row);
    return sum;
}

void CartPanel::showSum(const SumRow& sum, bool shown, const QString& label, const QString& value) {
    sum.row->setVisible(shown);
    if (!shown)
        return;
    sum.label->setText(label);
    sum.value->setText(value);
    sum.value->setAccessibleName(label);
}

QWidget* CartPanel::buildTotals() {
    auto* totals = new QWidget(this);
    auto* column = new QVBoxLayout(totals);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    m_beforeDiscount = addSum(totals, "cartBeforeDiscount", false);
    m_manualDiscount = addSum(totals, "cartManualDiscount", false);
    m_subtotal = addSum(totals, "cartSubtotal", false);
    m_tax = addSum(totals, "cartTax", false);
    auto* divider = new QFrame(totals);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_total = addSum(totals, "cartTotal", true);
    return totals;
}

QString CartPanel::totalText() const {
    return m_total.value->text();
}

void CartPanel::refresh() {
    const AppState& state = m_context.state;
    const SaleTab& sale = state.currentTab();
    const int lines = int(sale.items.size());

    m_title->setText(talvora::translate(QStringLiteral("السلة")));
    m_count->setText(talvora::translate(QStringLiteral("{0} صنف"), {lines}));
    const QString clear = talvora::translate(QStringLiteral("مسح السلة"));
    m_clear->setToolTip(clear);
    m_clear->setAccessibleName(clear);
    m_clear->setEnabled(lines > 0);
    const QColor destructive = AppIcons::destructive(m_context.theme);
    if (destructive != m_clearInk) {
        m_clearInk = destructive;
        m_clear->setIcon(AppIcons::icon(AppIcons::RemoveShoppingCart, destructive, 22));
    }

    m_customer->setCustomer(sale.customer);

    m_model->setLines(sale.items);
    m_empty->setText(talvora::translate(QStringLiteral("السلة فارغة")));
    m_body->setCurrentIndex(lines > 0 ? 1 : 0);
    m_lines->setAccessibleName(m_title->text());

    // Amounts are isolated: a currency symbol keeps its side of the number.
    auto amount = [&state](const Decimal& value) { return isolate(state.format(value)); };
    Decimal gross;
    for (const CartItemPtr& line : sale.items)
        gross = gross + line->lineGross();
    const Decimal manual = state.manualDiscountTotal();
    const bool discounted = manual > Decimal();
    showSum(m_beforeDiscount, discounted, talvora::translate(QStringLiteral("قبل الخصم اليدوي")),
            amount(gross));
    showSum(m_manualDiscount, discounted, talvora::translate(QStringLiteral("خصم يدوي")),
            QStringLiteral("-") + amount(manual));
    showSum(m_subtotal, true, talvora::translate(QStringLiteral("المجموع الفرعي")), amount(state.subtotal()));
    // The tax's name is the server's own.
    const std::optional<PosConfig>& config = state.config();
    showSum(m_tax, config && config->taxEnabled, config ? config->taxName : QString(), amount(state.tax()));
    showSum(m_total, true, talvora::translate(QStringLiteral("الإجمالي")), amount(state.total()));
}

} // namespace talvora
