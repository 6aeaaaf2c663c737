/*
 * Shows the application state's recent receipts in a table beside a detail pane for the one
 * selected, on a stacked body whose page refresh picks from the state's loading flag, error and
 * list. A row chosen by click or by keyboard runs _select, which marks the number in the screen
 * and in the table model, then fetches the full receipt from the repository unless it is already
 * cached in m_fullReceipts or is local. The cache lives as long as this screen object. refresh is
 * the one redraw path: texts in the current language, table colours on a theme mode change, model
 * rows, then refreshDetail, which rebuilds the receipt body only when its key changes. Printing
 * uses the same full-or-listed receipt the detail shows.
 */
#include "ui/screens/receipts/recent_receipts_screen.h"

#include "data/async/detached.h"
#include "data/repositories/pos_repository.h"
#include "domain/models/json_readers.h"
#include "state/app_state.h"
#include "ui/screens/receipt/print_receipt.h"
#include "ui/screens/receipt/receipt_body.h"
#include "ui/screens/receipts/receipts_table.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/adaptive_split.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme_toggle_buttons.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvora {

RecentReceiptsScreen::RecentReceiptsScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent) {
    setObjectName(QStringLiteral("recentReceiptsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);
    layout->addWidget(buildBody(), 1);

    // F5 refreshes, as the title-bar button does.
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    // click() does nothing on a disabled button, so F5 is ignored while the button is disabled
    // during loading, just as a mouse click would be.
    connect(refreshKey, &QShortcut::activated, m_refresh, &QToolButton::click);
    // refresh returns at once until this flag is set, so no redraw runs on half-built widgets; the
    // first real one follows right after.
    m_built = true;
    refresh();
}

RecentReceiptsScreen::~RecentReceiptsScreen() = default;

void RecentReceiptsScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    m_back = AppBar::iconButton(m_appBar, "receiptsBackButton", AppIcons::ArrowBack);
    connect(m_back, &QToolButton::clicked, this, [this] { state().closeReceipts(); });
    m_appBar->setLeading(m_back);
    auto* actions = new QWidget(m_appBar);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    m_refresh = AppBar::iconButton(actions, "receiptsRefreshButton", AppIcons::Refresh);
    // A second load is not started while one runs; the task runs detached, and refresh shows its
    // progress from the state's loading flag.
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (!state().receiptsLoading())
            runDetached(state().loadRecentReceipts());
    });
    row->addWidget(m_refresh);
    row->addWidget(new ThemeToggleButtons(context().theme, context().lang, actions));
    row->addWidget(new LangToggleButton(context().lang, actions));
    m_appBar->addAction(actions);
}

QWidget* RecentReceiptsScreen::buildBody() {
    m_body = new QStackedWidget(this);
    m_busyPage = new QWidget(m_body);
    auto* busy = new QGridLayout(m_busyPage);
    busy->addWidget(new BusyIndicator(40, 4, m_busyPage), 0, 0, Qt::AlignCenter);
    m_body->addWidget(m_busyPage);

    m_message = new QLabel(m_body);
    m_message->setObjectName(QStringLiteral("receiptsMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_body->addWidget(m_message);

    AdaptiveSplit::Options split;
    split.breakpoint = kSideBySideFrom;
    split.fixedFirst = true;
    split.fixedWidth = kDetailWidth;
    split.firstShare = 2;
    split.secondShare = 3;
    split.divider = true;
    // The detail pane goes first and the table second, with the class constants kSideBySideFrom
    // (900) and kDetailWidth (440).
    m_split = new AdaptiveSplit(buildDetailPane(), buildTablePane(), split, m_body);
    m_split->setObjectName(QStringLiteral("receiptsPanes"));
    m_body->addWidget(m_split);
    return m_body;
}

QWidget* RecentReceiptsScreen::buildDetailPane() {
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("receiptDetailPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    m_detail = new QStackedWidget(pane);

    // The placeholder is page 0 and the receipt card page 1; refreshDetail picks between them by
    // these indexes, so this order must stay.
    auto* placeholder = new QWidget(m_detail);
    auto* placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->addStretch(1);
    auto* icon = new QLabel(placeholder);
    icon->setPixmap(AppIcons::icon(AppIcons::ReceiptLong, AppTheme::outline, 64).pixmap(64, 64));
    placeholderColumn->addWidget(icon, 0, Qt::AlignHCenter);
    m_placeholderText = new QLabel(placeholder);
    m_placeholderText->setObjectName(QStringLiteral("receiptPlaceholder"));
    m_placeholderText->setAlignment(Qt::AlignCenter);
    m_placeholderText->setWordWrap(true);
    placeholderColumn->addWidget(m_placeholderText);
    placeholderColumn->addStretch(1);
    m_detail->addWidget(placeholder);

    auto* frame = new QFrame(m_detail);
    frame->setObjectName(QStringLiteral("receiptCard"));
    frame->setProperty("card", true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_cardArea = new QScrollArea(frame);
    m_cardArea->setObjectName(QStringLiteral("receiptCardArea"));
    m_cardArea->setFrameShape(QFrame::NoFrame);
    m_cardArea->setWidgetResizable(true);
    // With widgetResizable set and no horizontal bar, the content takes the card's width and long
    // texts wrap instead of scrolling sideways.
    m_cardArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_card = new QWidget(m_cardArea);
    m_card->setObjectName(QStringLiteral("receiptCardContent"));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(16, 16, 16, 16);
    m_cardLayout->setSpacing(4);
    m_business = new LeadingLabel(m_card);
    m_business->setObjectName(QStringLiteral("receiptBusinessName"));
    m_business->setWordWrap(true);
    setTextRole(m_business, "headline");
    m_receiptTitle = new LeadingLabel(m_card);
    m_receiptTitle->setObjectName(QStringLiteral("receiptTitle"));
    setTextRole(m_receiptTitle, "title");
    m_invoiceLine = new LeadingLabel(m_card);
    m_invoiceLine->setObjectName(QStringLiteral("receiptInvoiceLine"));
    m_dateLine = new LeadingLabel(m_card);
    m_dateLine->setObjectName(QStringLiteral("receiptDateLine"));
    for (QLabel* label : {m_business, m_receiptTitle, m_invoiceLine, m_dateLine})
        m_cardLayout->addWidget(label);
    // The divider in a band of 30 pixels.
    m_cardLayout->addSpacing(14);
    m_cardLayout->addWidget(new Divider(Qt::Horizontal, m_card));
    m_cardLayout->addSpacing(14);
    // refreshDetail inserts the receipt body right after this indicator, so the indicator's place
    // in the layout fixes where the body appears.
    m_detailBusy = new BusyIndicator(32, 3, m_card);
    m_detailBusy->setObjectName(QStringLiteral("receiptDetailBusy"));
    m_cardLayout->addWidget(m_detailBusy, 0, Qt::AlignHCenter);
    m_cardLayout->addStretch(1);
    m_cardArea->setWidget(m_card);
    frameLayout->addWidget(m_cardArea);
    m_detail->addWidget(frame);
    column->addWidget(m_detail, 1);

    // refreshDetail hides it when nothing is selected and disables it while a full receipt is
    // being fetched.
    m_print = new IconTextButton("filled", pane);
    m_print->setObjectName(QStringLiteral("receiptPrintButton"));
    m_print->setGlyph(AppIcons::Print, AppTheme::onPrimary);
    m_print->setFixedHeight(56);
    m_print->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_print, &QToolButton::clicked, this, &RecentReceiptsScreen::print);
    column->addWidget(m_print);
    return pane;
}

QWidget* RecentReceiptsScreen::buildTablePane() {
    auto* pane = new QWidget(this);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 12, 12, 12);
    auto* card = new QFrame(pane);
    card->setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    // The payment column reads through _full, so a fetched receipt's method shows once cached; the
    // colour is read from the theme at each call, so a theme switch applies without rebuilding the
    // model.
    m_model = new ReceiptsTableModel(
        state(), [this](const Receipt& receipt) { return _full(receipt); },
        [this] { return context().theme.theme().colors().primaryContainer; }, this);
    m_table = new ReceiptsTableView(card);
    m_table->setModel(m_model);
    // A click selects its row, even the current one (a failed fetch is tried again); the
    // arrow keys select the row they make current.
    m_table->viewport()->installEventFilter(this);
    // A press makes its row current before the release emits clicked; skipping the current-row
    // change while the button is down keeps one click from starting two selections.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_mousePressed)
                    selectRow(current.row());
            });
    connect(m_table, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { selectRow(index.row()); });
    cardLayout->addWidget(m_table);
    column->addWidget(card);
    return pane;
}

// The release is handled by the view after this filter, and clicked is emitted there; resetting
// the flag one event-loop turn later keeps it set while the view still handles that release.
// Events are never swallowed here.
bool RecentReceiptsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_mousePressed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, [this] { m_mousePressed = false; });
    }
    return Screen::eventFilter(watched, event);
}

// A row of -1, such as an invalid index after the model is reset, or one past the list's end,
// selects nothing.
void RecentReceiptsScreen::selectRow(int row) {
    const QList<Receipt>& receipts = state().recentReceipts();
    if (row >= 0 && row < receipts.size())
        runDetached(_select(receipts.at(row)));
}

void RecentReceiptsScreen::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the page, as the back arrow does. It arrives here only when no control
    // used it first (an open list closes, a dialog cancels).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        state().closeReceipts();
        return;
    }
    Screen::keyPressEvent(event);
}

QWidget* RecentReceiptsScreen::initialFocus() const {
    return m_table;
}

// Only a JSON boolean true counts; a missing key, a string "true" or the number 1 make the receipt
// a server one.
bool RecentReceiptsScreen::_isLocal(const Receipt& receipt) {
    const auto found = receipt.json.find("offline");
    return found != receipt.json.end() && found->is_boolean() && found->get<bool>();
}

// Looked up by receipt number; a receipt never fetched, or whose fetch failed, is returned as
// listed.
Receipt RecentReceiptsScreen::_full(const Receipt& receipt) const {
    const auto found = m_fullReceipts.constFind(receipt.number());
    return found != m_fullReceipts.constEnd() ? *found : receipt;
}

// Empty when the reloaded list no longer has the number; m_selectedNumber stays set, and the
// detail falls back to the placeholder.
std::optional<Receipt> RecentReceiptsScreen::selectedEntry() const {
    if (!m_selectedNumber)
        return std::nullopt;
    for (const Receipt& receipt : state().recentReceipts())
        if (receipt.number() == *m_selectedNumber)
            return receipt;
    return std::nullopt;
}

// The receipt is taken by value because the coroutine outlives the call that passed a list entry,
// and a reload of the list could leave a reference dangling.
QCoro::Task<> RecentReceiptsScreen::_select(Receipt receipt) {
    const QString number = receipt.number();
    m_selectedNumber = number;
    m_model->setSelectedNumber(number);
    // The selection shows at once, before any fetch, and also when the receipt is already cached.
    refresh();
    if (m_fullReceipts.contains(number) || _isLocal(receipt))
        co_return;
    // The screen may be destroyed while the fetch is awaited; the guard turns null then and
    // nothing below touches members.
    QPointer<RecentReceiptsScreen> guard(this);
    // While this is set, refreshDetail removes the body, shows the progress circle and disables
    // printing.
    m_loadingDetail = true;
    refresh();
    std::optional<Receipt> full;
    try {
        full = co_await state().repository().receipt(number);
    } catch (...) {
        if (guard && isCurrent())
            SnackBar::notify(this, translate(QStringLiteral("حدث خطأ غير متوقع.")));
    }
    if (!guard || !isCurrent())
        co_return;
    // A failed fetch caches nothing, so selecting the same number later fetches it again.
    if (full)
        m_fullReceipts.insert(number, std::move(*full));
    m_loadingDetail = false;
    // The payment column re-reads its cells now that _full may return the fetched receipt.
    m_model->refreshPayments();
    refresh();
}

void RecentReceiptsScreen::refresh() {
    if (!m_built)
        return;
    const AppState& s = state();
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    m_appBar->setTitle(translate(QStringLiteral("آخر الوصولات")));
    m_back->setIcon(
        AppIcons::icon(rtl ? AppIcons::ArrowForward : AppIcons::ArrowBack, AppTheme::onTitleBar, 20));
    m_back->setToolTip(translate(QStringLiteral("رجوع")));
    m_back->setAccessibleName(m_back->toolTip());
    m_refresh->setToolTip(translate(QStringLiteral("تحديث")));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    m_refresh->setEnabled(!s.receiptsLoading());
    m_table->setAccessibleName(m_appBar->title());

    // Loading wins over an error, and an error over an empty list; only the remaining case shows
    // the split panes.
    QWidget* page = m_split;
    if (s.receiptsLoading()) {
        page = m_busyPage;
    } else if (s.error()) {
        page = m_message;
        m_message->setText(*s.error());
    } else if (s.recentReceipts().isEmpty()) {
        page = m_message;
        m_message->setText(translate(QStringLiteral("لا توجد وصولات")));
    }
    // True only on the switch into the list page from another page, when the rows are read again
    // even if their count is unchanged.
    const bool listShownNow = page == m_split && m_body->currentWidget() != m_split;
    m_body->setCurrentWidget(page);

    const int mode = int(context().theme.mode());
    // m_styledMode starts at -1, so the first refresh always applies the colours; afterwards only
    // a change of theme mode does.
    if (mode != m_styledMode) {
        m_styledMode = mode;
        const ThemeColors& colors = context().theme.theme().colors();
        m_table->applyColors(colors.chip, colors.divider, colors.onSurface);
    }
    // A changed count resets the model, for example 20 rows to 21 receipts; with the same 20, only
    // the payment cells are redrawn, which leaves the view's current row in place.
    if (m_model->rowCount() != int(s.recentReceipts().size()) || listShownNow)
        m_model->reload();
    else
        m_model->refreshPayments();
    // Headers are re-read on every refresh, which picks up a language change.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, ReceiptsTableModel::ColumnCount - 1);
    // The list took the place of the progress page, which held no focus to give back.
    if (listShownNow && isVisible() &&
        (!QApplication::focusWidget() || !QApplication::focusWidget()->isVisible()))
        m_table->setFocus();
    refreshDetail();
}

void RecentReceiptsScreen::refreshDetail() {
    m_placeholderText->setText(translate(QStringLiteral("اختر إيصالًا لعرضه")));
    m_print->setLabel(translate(QStringLiteral("طباعة")));
    m_print->setEnabled(!m_loadingDetail);
    const std::optional<Receipt> entry = selectedEntry();
    // Page 1 is the receipt card and page 0 the placeholder, as built in buildDetailPane.
    m_detail->setCurrentIndex(entry ? 1 : 0);
    m_print->setVisible(entry.has_value());
    if (!entry)
        return;
    const Receipt shown = _full(*entry);
    const std::optional<PosConfig>& config = state().config();
    // The name comes from the receipt's JSON under the listed keys, else from the configuration's
    // tenant name when a configuration exists; an empty result hides the label.
    const QString business = json_read::textOf(json_read::given(shown.json, {"tenant_name", "business_name"}),
                                               config ? config->tenantName : QString());
    m_business->setText(business);
    m_business->setVisible(!business.isEmpty());
    m_receiptTitle->setText(translate(QStringLiteral("إيصال {0}"), {isolate(shown.number())}));
    const QString invoice = shown.invoiceNumber();
    m_invoiceLine->setVisible(!invoice.isEmpty());
    m_invoiceLine->setText(invoice.isEmpty() ? QString()
                                             : translate(QStringLiteral("فاتورة: {0}"), {isolate(invoice)}));
    m_dateLine->setText(shown.dateTime());
    m_detailBusy->setVisible(m_loadingDetail);

    // The body is built again only when what it shows changed.
    const QString key = m_loadingDetail ? QString()
                                        : shown.number() + u'|' +
                                              QString::number(m_fullReceipts.contains(shown.number())) +
                                              u'|' + QString::number(int(context().theme.mode())) + u'|' +
                                              QString::number(int(QApplication::layoutDirection()));
    if (key == m_bodyKey)
        return;
    m_bodyKey = key;
    if (m_receiptBody) {
        // Hidden at once so the old body is not seen until its deferred deletion runs.
        m_receiptBody->hide();
        m_receiptBody->deleteLater();
        m_receiptBody = nullptr;
    }
    if (m_loadingDetail)
        return;
    m_receiptBody = new ReceiptBody(shown, config, m_card);
    m_receiptBody->setObjectName(QStringLiteral("receiptBody"));
    // Placed just below the progress circle and above the layout's closing stretch.
    m_cardLayout->insertWidget(m_cardLayout->indexOf(m_detailBusy) + 1, m_receiptBody);
}

void RecentReceiptsScreen::print() {
    const std::optional<Receipt> entry = selectedEntry();
    // Nothing prints while the full receipt is being fetched, so a server receipt prints in full
    // once it is cached, or as listed if the fetch failed.
    if (!entry || m_loadingDetail)
        return;
    runDetached(printReceiptWithFeedback(this, state().printerService(), _full(*entry)));
}

} // namespace talvora
