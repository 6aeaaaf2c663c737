/*
 * Builds the point-of-sale page from a title bar of actions, a sync banner, and a main area that
 * splits the products section from the cart panel. refresh pulls everything shown from the
 * application state: titles, button labels and states, sale tab chips, products and cart. Clicks,
 * tab chips, cart requests and function-key shortcuts lead either straight to state calls or to
 * coroutines run detached. Those coroutines hold a QPointer to the page and stop after any await
 * if it was destroyed. Two busy flags, held through FlagScope, keep the session closing and the
 * customer picker to one run at a time. The split turns vertical and changes its shares as the
 * width crosses set thresholds.
 */
#include "ui/screens/pos/pos_screen.h"

#include "data/async/detached.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/screens/pos/cart_panel.h"
#include "ui/screens/pos/closing_balance_dialog.h"
#include "ui/screens/pos/customer_picker_dialog.h"
#include "ui/screens/pos/products_section.h"
#include "ui/screens/pos/sale_tabs_bar.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/sideways_scroll.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/sync_banner.h"
#include "ui/widgets/sync_button.h"
#include "ui/widgets/theme_toggle_buttons.h"
#include "ui/widgets/update_button.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace talvora {

namespace {

// The title bar's actions in one row that scrolls sideways when the window is too narrow
// for all of them; wide enough, it asks for the row's whole width.
class ActionStrip final : public QScrollArea {
public:
    // The scroll area takes ownership of the row through setWidget.
    explicit ActionStrip(QWidget* row, QWidget* parent)
        : QScrollArea(parent) {
        setObjectName(QStringLiteral("posActions"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        setWidget(row);
    }
    // Bounded by the row's maximum size, so the strip never asks for more than the row may take.
    QSize sizeHint() const override { return widget()->sizeHint().boundedTo(widget()->maximumSize()); }
    // Lets the bar shrink the strip down to 120 pixels; the rest of the row is then reached by
    // scrolling.
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

protected:
    // The bar's layout keeps the hint it last asked for: when the row's own hint changes
    // (a language switch, a new count on the sync button), it must ask again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QScrollArea filters events of the widget it holds, so the row's layout requests arrive
        // here.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    void wheelEvent(QWheelEvent* event) override {
        // The wheel scrolls the row sideways, since the horizontal scroll bar is off. Accepting
        // stops the event from also scrolling a parent.
        scrollSideways(*this, *event);
        event->accept();
    }
};

QToolButton* barButton(QWidget* parent, const char* name, AppIcons::Glyph glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    // A QPushButton draws icon and text wrongly right to left; a tool button does not.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(AppIcons::icon(glyph, AppTheme::onTitleBar, 20));
    button->setIconSize(QSize(20, 20));
    // Reached with Tab; a click leaves the focus in the field being typed in.
    button->setFocusPolicy(Qt::TabFocus);
    applyAppBarButtonStyle(button, AppBarButtonStyle::Button);
    return button;
}

// refresh relabels on every call; a text that already matches leaves the button and its accessible
// name untouched.
void setLabel(QToolButton* button, const QString& text) {
    if (button->text() == text)
        return;
    button->setText(text);
    button->setAccessibleName(text);
}

// Clears a page-local busy flag when the operation ends, unless the page is gone.
class FlagScope {
public:
    // Sets the flag on entry. Leaving the scope by any path, a co_return included, clears it
    // again.
    FlagScope(QObject* page, bool& flag)
        : m_page(page)
        , m_flag(flag) {
        m_flag = true;
    }
    ~FlagScope() {
        // The flag is a member of the page, so it is written only while the page still exists.
        if (m_page)
            m_flag = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    QPointer<QObject> m_page;
    bool& m_flag;
};

} // namespace

PosScreen::PosScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent)
    , m_customerPicker([&context](QWidget* over) { return showCustomerPicker(context, over); }) {
    setObjectName(QStringLiteral("posScreen"));
    // Takes the keyboard focus when the page opens, and when the cashier clicks beside
    // the fields: the shortcuts then work and typed characters go nowhere.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);
    m_banner = new SyncBanner(context.sync, context.theme, context.lang, this);
    layout->addWidget(m_banner);
    layout->addWidget(buildMain(), 1);
    buildShortcuts();
    // Set only once every part exists, since refresh reads all of them and does nothing before
    // this point.
    m_built = true;
    // Applies the split for the starting width; later widths come through resizeEvent.
    applyLayout(width());
    refresh();
}

PosScreen::~PosScreen() = default;

void PosScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    // No parent here; the ActionStrip on the last line of buildAppBar takes it.
    auto* row = new QWidget;
    // Within the bar: a taller Arabic text line does not push the buttons past its edge.
    row->setFixedHeight(AppBar::kActionHeight);
    auto* actions = new QHBoxLayout(row);
    actions->setContentsMargins(0, 0, 0, 0);
    // Nine actions, the update button among them, fit beside the titles at the design width.
    actions->setSpacing(6);

    m_user = new QWidget(row);
    auto* userRow = new QHBoxLayout(m_user);
    userRow->setContentsMargins(0, 0, 4, 0);
    userRow->setSpacing(6);
    auto* userIcon = new QLabel(m_user);
    userIcon->setPixmap(AppIcons::icon(AppIcons::Person, AppTheme::onTitleBar, 18).pixmap(18, 18));
    m_userName = new LeadingLabel(m_user);
    m_userName->setObjectName(QStringLiteral("posUserName"));
    userRow->addWidget(userIcon);
    userRow->addWidget(m_userName);
    actions->addWidget(m_user);

    m_receipts = barButton(row, "recentReceiptsButton", AppIcons::ReceiptLong);
    connect(m_receipts, &QToolButton::clicked, this, [this] { runDetached(state().showReceipts()); });
    actions->addWidget(m_receipts);
    m_returns = barButton(row, "returnsButton", AppIcons::AssignmentReturn);
    connect(m_returns, &QToolButton::clicked, this, [this] { state().showReturns(); });
    actions->addWidget(m_returns);
    m_sync = new SyncButton(context().sync, context().lang, row);
    actions->addWidget(m_sync);

    // The update button's slot, enabled only while every sale tab is empty: the installer
    // closes the program, and an open sale must not go with it.
    m_updateSlot = new QWidget(row);
    m_updateSlot->setObjectName(QStringLiteral("updateButtonSlot"));
    auto* slotRow = new QHBoxLayout(m_updateSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    // Starts with whether every tab is empty; refreshAppBar keeps that in step afterwards.
    m_update = new UpdateButton(context(), state().allTabsEmpty(), m_updateSlot);
    slotRow->addWidget(m_update);
    actions->addWidget(m_updateSlot);

    m_closeSession = barButton(row, "closeSessionButton", AppIcons::Lock);
    connect(m_closeSession, &QToolButton::clicked, this, [this] { runDetached(closeSession()); });
    actions->addWidget(m_closeSession);
    m_refreshCatalog = AppBar::iconButton(row, "refreshCatalogButton", AppIcons::Refresh);
    connect(m_refreshCatalog, &QToolButton::clicked, this, [this] { runDetached(refreshCatalog()); });
    actions->addWidget(m_refreshCatalog);
    actions->addWidget(new ThemeToggleButtons(context().theme, context().lang, row));
    actions->addWidget(new LangToggleButton(context().lang, row));
    m_appBar->addAction(new ActionStrip(row, m_appBar));
}

QWidget* PosScreen::buildMain() {
    auto* main = new QWidget(this);
    main->setObjectName(QStringLiteral("posMainArea"));
    m_split = new QBoxLayout(QBoxLayout::LeftToRight, main);
    m_split->setContentsMargins(16, 12, 16, 16);
    m_split->setSpacing(16);

    // The tab bar is a child of the products section and sits on top of it.
    m_products = new ProductsSection(*this, context(), main);
    m_tabs = new SaleTabsBar(context().theme, m_products);
    m_products->setTopBar(m_tabs);
    connect(m_tabs, &SaleTabsBar::chipTapped, this, [this](int index) { state().switchTab(index); });
    connect(m_tabs, &SaleTabsBar::closeTapped, this, [this](int index) { runDetached(closeSaleTab(index)); });
    connect(m_tabs, &SaleTabsBar::newSaleTapped, this, &PosScreen::openSaleTab);

    m_cart = new CartPanel(context(), main);
    connect(m_cart, &CartPanel::clearCartRequested, this, [this] { runDetached(clearCart()); });
    connect(m_cart, &CartPanel::pickCustomerRequested, this, [this] { runDetached(pickCustomer()); });
    connect(m_cart, &CartPanel::removeCustomerRequested, this,
            [this] { runDetached(state().setCustomer(std::nullopt)); });

    // Their shares come from the stretch factors alone, not from what they would like.
    for (QWidget* part : {static_cast<QWidget*>(m_products), static_cast<QWidget*>(m_cart)})
        part->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Index 0 is the products and index 1 the cart; applyLayout sets stretch by these indexes.
    m_split->addWidget(m_products);
    m_split->addWidget(m_cart);
    return main;
}

void PosScreen::bindKey(const QKeySequence& key, const char* name, std::function<void()> action) {
    // Auto-repeat is on, so holding a key fires again; actions such as the picker guard against
    // running twice.
    auto* shortcut = new QShortcut(key, this);
    shortcut->setObjectName(QLatin1String(name));
    // Wherever the focus is on this page; a dialog is a window of its own and so stops them.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, [action = std::move(action)] {
        // Any modal widget in the application blocks every shortcut, e.g. F3 while the picker or a
        // confirmation is up.
        if (QApplication::activeModalWidget())
            return;
        action();
    });
}

void PosScreen::buildShortcuts() {
    bindKey(QKeySequence(Qt::Key_F2), "searchShortcut", [this] { m_products->focusSearch(); });
    // F3 opens the picker, F8 goes to payment and F9 opens a sale tab; F2 and F4 focus the
    // products section's search and barcode fields.
    bindKey(QKeySequence(Qt::Key_F3), "customerShortcut", [this] { runDetached(pickCustomer()); });
    bindKey(QKeySequence(Qt::Key_F4), "barcodeShortcut", [this] { m_products->focusBarcode(); });
    bindKey(QKeySequence(Qt::Key_F8), "checkoutShortcut", [this] { state().showPayment(); });
    bindKey(QKeySequence(Qt::Key_F9), "newTabShortcut", [this] { openSaleTab(); });
    // Ctrl+Shift+Tab is another key (Backtab): it does not move on.
    bindKey(QKeySequence(Qt::CTRL | Qt::Key_Tab), "nextTabShortcut", [this] { state().nextTab(); });
    bindKey(QKeySequence(Qt::CTRL | Qt::Key_Z), "undoShortcut", [this] { undoCartRemove(); });
}

void PosScreen::undoCartRemove() {
    // In a field Ctrl+Z undoes the typing, never a cart change.
    const QWidget* focus = QApplication::focusWidget();
    if (focus == m_products->searchField() || focus == m_products->barcodeField())
        return;
    // Outside those two fields, the last line taken out of the cart comes back.
    state().undoLastCartRemove();
}

QWidget* PosScreen::initialFocus() const {
    // The page itself, not a field: the shortcuts work at once, and nothing typed before
    // F4 or a click lands in a field by accident.
    return const_cast<PosScreen*>(this);
}

void PosScreen::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    applyLayout(event->size().width());
}

void PosScreen::applyLayout(int width) {
    // Below kSideBySideFrom the products sit above the cart; from kWideShareFrom the shares are
    // 7:3 (70/30) instead of 65:35.
    const bool stacked = width < kSideBySideFrom;
    m_stacked = stacked;
    m_split->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_products->setStacked(stacked);
    const bool wide = width >= kWideShareFrom;
    // Because both parts ignore their size hints, these stretch values alone divide the space.
    m_split->setStretch(0, wide ? 7 : 65);
    m_split->setStretch(1, wide ? 3 : 35);
}

void PosScreen::refresh() {
    if (!m_built)
        return;
    refreshAppBar();
    refreshTabs();
    m_products->refresh();
    m_cart->refresh();
}

void PosScreen::refreshAppBar() {
    const AppState& s = state();
    const QString tenant = s.config() ? s.config()->tenantName : QString();
    QString sessionLine;
    // With no session the subtitle is empty. Otherwise it holds the session number and warehouse,
    // plus the user name when there is one.
    if (s.session()) {
        const PosSession& session = *s.session();
        sessionLine = s.userName()
                          ? talvora::translate(QStringLiteral("جلسة {0} — {1} · {2}"),
                                               {isolate(session.number), isolate(session.warehouseName),
                                                isolate(*s.userName())})
                          : talvora::translate(QStringLiteral("جلسة {0} — {1}"),
                                               {isolate(session.number), isolate(session.warehouseName)});
    }
    // The tenant in bold above the session, when there is one.
    m_appBar->setTitle(tenant);
    m_appBar->setSubtitle(sessionLine);

    m_user->setVisible(s.userName().has_value());
    m_userName->setText(s.userName().value_or(QString()));
    setLabel(m_receipts, talvora::translate(QStringLiteral("آخر الوصولات")));
    setLabel(m_returns, talvora::translate(QStringLiteral("المرتجعات")));

    // Updating and closing the session are allowed only while no sale tab has items. The tooltip
    // then explains why closing is disabled.
    const bool allEmpty = s.allTabsEmpty();
    m_updateSlot->setEnabled(allEmpty);
    m_update->setPageEnabled(allEmpty);
    setLabel(m_closeSession, talvora::translate(QStringLiteral("إغلاق الجلسة")));
    m_closeSession->setEnabled(allEmpty);
    const QString why =
        allEmpty ? QString() : talvora::translate(QStringLiteral("أنهِ البيع الحالي قبل إغلاق الجلسة"));
    m_closeSession->setToolTip(why);
    m_closeSession->setAccessibleDescription(why);

    const QString refresh = talvora::translate(QStringLiteral("تحديث الكتالوج"));
    m_refreshCatalog->setToolTip(refresh);
    m_refreshCatalog->setAccessibleName(refresh);
    // Disabled during a catalog load, so a second load cannot start on top of it.
    m_refreshCatalog->setEnabled(!s.catalogLoading());
}

void PosScreen::refreshTabs() {
    const AppState& s = state();
    QList<SaleTabsBar::Chip> chips;
    chips.reserve(s.tabs().size());
    for (const SaleTab& tab : s.tabs()) {
        // Lines, not units.
        const qsizetype lines = tab.items.size();
        // An empty tab shows only its id. A tab with 3 lines shows the id, 3, and the tab's
        // formatted total.
        const QString label = lines == 0
                                  ? talvora::translate(QStringLiteral("بيع {0}"), {tab.id()})
                                  : talvora::translate(QStringLiteral("بيع {0} ({1}) — {2}"),
                                                       {tab.id(), lines, isolate(s.format(s.tabTotal(tab)))});
        chips.append({tab.id(), label});
    }
    m_tabs->setChips(chips, s.activeTab());
}

void PosScreen::openSaleTab() {
    // newTab answers false at the limit of open tabs; the cashier is then told the limit,
    // kMaxTabs.
    if (state().newTab()) {
        m_products->focusBarcode();
        return;
    }
    SnackBar::notify(this, talvora::translate(QStringLiteral("وصلت إلى الحد الأقصى للبيوعات المفتوحة ({0})."),
                                              {AppState::kMaxTabs}));
}

QCoro::Task<> PosScreen::closeSaleTab(int index) {
    AppState& s = state();
    // Out-of-range indexes are ignored; an empty tab closes at once without asking.
    if (index < 0 || index >= s.tabs().size())
        co_return;
    if (!s.tabs().at(index).items.isEmpty()) {
        QPointer<PosScreen> guard(this);
        // The id is kept because tabs may open or close while the question is shown, moving the
        // one asked about.
        const qint64 id = s.tabs().at(index).id();
        const QString name = QStringLiteral("closeSaleDialog");
        const QString title = talvora::translate(QStringLiteral("إغلاق البيع؟"));
        const QString text = talvora::translate(QStringLiteral("ستتم إزالة جميع منتجات هذا البيع المعلّق."));
        const QString no = talvora::translate(QStringLiteral("إلغاء"));
        const QString yes = talvora::translate(QStringLiteral("إغلاق"));
        const bool confirmed = co_await askToConfirm(this, name, title, text, no, yes);
        if (!guard || !confirmed)
            co_return;
        // The sale asked about, wherever it stands now.
        index = -1;
        // If tab 0 closed meanwhile, the tab asked about at index 2 is now found at 1. If it is
        // gone, nothing closes.
        for (qsizetype i = 0; i < s.tabs().size(); ++i) {
            if (s.tabs().at(i).id() == id)
                index = int(i);
        }
        if (index < 0)
            co_return;
    }
    s.closeTab(index);
}

QCoro::Task<> PosScreen::clearCart() {
    QPointer<PosScreen> guard(this);
    const QString name = QStringLiteral("clearCartDialog");
    const QString title = talvora::translate(QStringLiteral("مسح السلة؟"));
    const QString text = talvora::translate(QStringLiteral("ستتم إزالة جميع المنتجات من البيع الحالي."));
    const QString no = talvora::translate(QStringLiteral("إلغاء"));
    const QString yes = talvora::translate(QStringLiteral("مسح"));
    const bool confirmed = co_await askToConfirm(this, name, title, text, no, yes);
    if (!guard || !confirmed)
        co_return;
    state().clearCart();
}

QCoro::Task<> PosScreen::refreshCatalog() {
    QPointer<PosScreen> guard(this);
    // The refresh button stays disabled by catalogLoading while this waits. A failed load shows
    // the state's error, if the page still exists.
    const bool loaded = co_await state().loadCatalog();
    if (!guard)
        co_return;
    if (!loaded)
        showStateError(this);
}

QCoro::Task<> PosScreen::closeSession() {
    // A click during an earlier run, which awaits the suggested balance, two dialogs and the
    // server, is ignored.
    if (m_closingSession)
        co_return;
    QPointer<PosScreen> guard(this);
    FlagScope closing(this, m_closingSession);
    AppState& s = state();
    const QString suggested = co_await s.suggestedClosingBalance();
    if (!guard)
        co_return;
    QPointer<ClosingBalanceDialog> dialog = new ClosingBalanceDialog(suggested, this);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog may be gone too, deleted with its parent, so both pointers are checked before
    // reading it.
    if (!guard || !dialog)
        co_return;
    // The text goes no further than this operation.
    const QString balance = dialog->balance().trimmed();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    const QString name = QStringLiteral("confirmCloseSessionDialog");
    const QString title = talvora::translate(QStringLiteral("تأكيد إغلاق الجلسة"));
    const QString text = talvora::translate(QStringLiteral("لن تتمكن من إضافة مبيعات جديدة إلى هذه الجلسة."));
    const QString no = talvora::translate(QStringLiteral("رجوع"));
    const QString yes = talvora::translate(QStringLiteral("إغلاق الجلسة"));
    const bool confirmed = co_await askToConfirm(this, name, title, text, no, yes);
    if (!guard || !confirmed)
        co_return;
    // The typed balance, trimmed, is sent only after the cashier has confirmed.
    const bool closed = co_await s.closeSession(balance);
    if (!guard)
        co_return;
    if (!closed)
        showStateError(this);
}

QCoro::Task<> PosScreen::pickCustomer() {
    // A page with no picker does nothing, and so does a second request while one is open.
    if (!m_customerPicker || m_pickingCustomer)
        co_return;
    QPointer<PosScreen> guard(this);
    std::optional<Customer> customer;
    {
        // One picker at a time (F3 repeats while held); over when it answers.
        FlagScope picking(this, m_pickingCustomer);
        // A local copy, so reassigning m_customerPicker during the wait does not touch the picker
        // that is running.
        const CustomerPicker picker = m_customerPicker;
        QCoro::Task<std::optional<Customer>> chosen = picker(this);
        customer = co_await std::move(chosen);
    }
    // The flag is already cleared here, so another picker may open while setCustomer is awaited.
    // No answer, or a destroyed page, leaves the sale's customer as it was.
    if (!guard || !customer)
        co_return;
    co_await state().setCustomer(customer);
}

} // namespace talvora
