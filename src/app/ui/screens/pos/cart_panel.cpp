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
    column->addWidget(buildTotal());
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

QWidget* CartPanel::buildTotal() {
    auto* totals = new QWidget(this);
    auto* row = new QHBoxLayout(totals);
    row->setContentsMargins(4, 8, 4, 0);
    m_totalLabel = new LeadingLabel(totals);
    m_totalLabel->setObjectName(QStringLiteral("cartTotalLabel"));
    setTextRole(m_totalLabel, "title");
    row->addWidget(m_totalLabel, 1);
    m_total = new QLabel(totals);
    m_total->setObjectName(QStringLiteral("cartTotal"));
    m_total->setTextFormat(Qt::PlainText);
    // At the trailing side whatever the direction of the amount's own text.
    m_total->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    setTextRole(m_total, "headline");
    row->addWidget(m_total);
    return totals;
}

QString CartPanel::totalText() const {
    return m_total->text();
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

    m_totalLabel->setText(talvora::translate(QStringLiteral("الإجمالي")));
    m_total->setText(isolate(state.format(state.total())));
    m_total->setAccessibleName(m_totalLabel->text());
}

} // namespace talvora
