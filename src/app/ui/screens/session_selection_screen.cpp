/*
 * Lets the cashier resume an open point-of-sale session or open a new one. The screen is a stacked
 * widget with a busy page, shown while the state is busy, and a content page holding a new-session
 * button and a pull-to-refresh list of session cards. refresh() rewrites every text from AppState
 * and calls _buildList, which keeps cards by session id and occurrence so widgets and focus
 * survive reloads. Resuming looks the session up in the state again before selecting it.
 * _newSession loads warehouses, waits on a modal NewSessionDialog and asks the state to open a
 * session with the chosen warehouse and the typed balance.
 */
#include "ui/screens/session_selection_screen.h"

#include "data/async/detached.h"
#include "state/app_state.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_theme_controller.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/icon_text_button.h"
#include "ui/widgets/lang_toggle_button.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/pull_to_refresh_area.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme_toggle_buttons.h"
#include "ui/widgets/update_button.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvora {

// Builds a modal form with a warehouse combo box and an opening-balance field. The balance starts
// as "0", focused and selected, so the first keystroke replaces it and Enter triggers the default
// open button.
NewSessionDialog::NewSessionDialog(const QList<Warehouse>& warehouses, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("newSessionDialog"));
    setWindowTitle(translate(QStringLiteral("فتح جلسة جديدة")));
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    auto* title = new LeadingLabel(windowTitle(), this);
    setTextRole(title, "title");
    column->addWidget(title);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_warehouse = new QComboBox(this);
    m_warehouse->setObjectName(QStringLiteral("newSessionWarehouse"));
    // The combo items and m_ids are appended together in the given order, so combo index i always
    // maps to m_ids[i]; warehouseId relies on this.
    for (const Warehouse& warehouse : warehouses) {
        m_warehouse->addItem(warehouse.name);
        m_ids.append(warehouse.id);
    }
    m_warehouse->setAccessibleName(translate(QStringLiteral("المستودع")));
    form->addRow(translate(QStringLiteral("المستودع")), m_warehouse);
    // The balance is kept as text and not checked here; _newSession trims it and passes it on to
    // the state unchanged.
    m_balance = new QLineEdit(QStringLiteral("0"), this);
    m_balance->setObjectName(QStringLiteral("newSessionBalance"));
    m_balance->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_balance->setAccessibleName(translate(QStringLiteral("الرصيد الافتتاحي")));
    form->addRow(translate(QStringLiteral("الرصيد الافتتاحي")), m_balance);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(translate(QStringLiteral("إلغاء")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("newSessionCancel"));
    setButtonVariant(cancel, "text");
    auto* open = buttons->addButton(translate(QStringLiteral("فتح الجلسة")), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("newSessionOpen"));
    setButtonVariant(open, "filled");
    open->setDefault(true);
    // Mapping the box's roles onto accept and reject makes finished() carry QDialog::Accepted or
    // Rejected, which _newSession awaits.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    m_balance->setFocus();
    m_balance->selectAll();
}

// Returns nullopt when nothing is selected (index -1, as with an empty warehouse list) or the
// index lies past m_ids. For example, with three warehouses and index 2 selected, it returns
// m_ids[2].
std::optional<qint64> NewSessionDialog::warehouseId() const {
    const int index = m_warehouse->currentIndex();
    if (index < 0 || index >= m_ids.size())
        return std::nullopt;
    return m_ids.at(index);
}

QString NewSessionDialog::openingBalance() const {
    return m_balance->text();
}

// Lays out the app bar above the stacked body, then calls refresh() once so the texts and the list
// match the state before the screen is first shown.
SessionSelectionScreen::SessionSelectionScreen(AppContext& context, QWidget* parent)
    : Screen(context, parent) {
    setObjectName(QStringLiteral("sessionSelectionScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    layout->addWidget(m_appBar);
    layout->addWidget(buildBody(), 1);
    // F5 refreshes, as the title-bar button does.
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, m_refresh, &QToolButton::click);
    // Badge colours are set through style sheets rather than the palette, so a theme change has to
    // rewrite them on every card.
    connect(&context.theme, &AppThemeController::changed, this, &SessionSelectionScreen::paintBadges);
    refresh();
}

void SessionSelectionScreen::buildAppBar() {
    m_appBar = new AppBar(this);
    auto* user = new QWidget(m_appBar);
    auto* userRow = new QHBoxLayout(user);
    userRow->setContentsMargins(0, 0, 0, 0);
    userRow->setSpacing(6);
    m_userIcon = new QLabel(user);
    m_userIcon->setPixmap(AppIcons::icon(AppIcons::Person, AppTheme::onTitleBar, 18).pixmap(18, 18));
    m_userName = new LeadingLabel(user);
    m_userName->setObjectName(QStringLiteral("sessionsUserName"));
    setTextRole(m_userName, "caption");
    userRow->addWidget(m_userIcon);
    userRow->addWidget(m_userName);
    m_appBar->addAction(user);

    m_appBar->addAction(new UpdateButton(context(), true, m_appBar));

    auto* actions = new QWidget(m_appBar);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_refresh = AppBar::iconButton(actions, "sessionsRefreshButton", AppIcons::Refresh);
    // The reload runs detached; its progress reaches this screen only through state().busy(),
    // which refresh() reads to disable this button and show the busy page.
    connect(m_refresh, &QToolButton::clicked, this, [this] { runDetached(state().loadSessions()); });
    row->addWidget(m_refresh);
    row->addWidget(new ThemeToggleButtons(context().theme, context().lang, actions));
    row->addWidget(new LangToggleButton(context().lang, actions));
    m_logout = AppBar::iconButton(actions, "sessionsLogoutButton", AppIcons::Logout);
    connect(m_logout, &QToolButton::clicked, this, [this] { runDetached(state().logout()); });
    row->addWidget(m_logout);
    m_appBar->addAction(actions);
}

QWidget* SessionSelectionScreen::buildBody() {
    m_body = new QStackedWidget(this);
    auto* busyPage = new QWidget(m_body);
    auto* busyLayout = new QGridLayout(busyPage);
    // The order of addWidget matters: refresh() selects page 0 while busy and page 1 otherwise.
    busyLayout->addWidget(new BusyIndicator(40, 4, busyPage), 0, 0, Qt::AlignCenter);
    m_body->addWidget(busyPage);

    auto* content = new QWidget(m_body);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(16);
    m_newSession = new IconTextButton("outlined", content);
    m_newSession->setObjectName(QStringLiteral("newSessionButton"));
    m_newSession->setGlyph(AppIcons::Add, AppTheme::primary);
    m_newSession->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_newSession->setMinimumHeight(48);
    connect(m_newSession, &QToolButton::clicked, this, [this] { runDetached(_newSession()); });
    column->addWidget(m_newSession);

    m_listArea = new PullToRefreshArea(content);
    m_listArea->setObjectName(QStringLiteral("sessionList"));
    connect(m_listArea, &PullToRefreshArea::refreshRequested, this,
            [this] { runDetached(state().loadSessions()); });
    m_list = new QWidget(m_listArea);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 24);
    m_listLayout->setSpacing(12);
    m_empty = new QLabel(m_list);
    m_empty->setObjectName(QStringLiteral("sessionsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(200);
    m_listLayout->addWidget(m_empty);
    // The empty text and the stretch come after the cards; _buildList inserts cards at positions
    // 0..n-1, so both always stay below the list.
    m_listLayout->addStretch(1);
    m_listArea->setWidget(m_list);
    column->addWidget(m_listArea, 1);
    m_body->addWidget(content);
    return m_body;
}

QWidget* SessionSelectionScreen::initialFocus() const {
    return m_newSession;
}

void SessionSelectionScreen::refresh() {
    AppState& s = state();
    // Without a loaded config the tenant part is empty, leaving only the separator and the screen
    // title.
    const QString tenant = s.config() ? s.config()->tenantName : QString();
    m_appBar->setTitle(isolate(tenant) + QStringLiteral(" — ") +
                       talvora::translate(QStringLiteral("جلسات نقطة البيع")));

    // A missing or empty user name hides both the icon and the label, so the bar shows no lone
    // icon.
    const bool hasUser = s.userName() && !s.userName()->isEmpty();
    m_userIcon->setVisible(hasUser);
    m_userName->setVisible(hasUser);
    m_userName->setText(hasUser ? *s.userName() : QString());

    m_refresh->setEnabled(!s.busy());
    m_refresh->setToolTip(talvora::translate(QStringLiteral("تحديث")));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    m_logout->setToolTip(talvora::translate(QStringLiteral("تسجيل الخروج")));
    m_logout->setAccessibleName(m_logout->toolTip());
    m_newSession->setLabel(talvora::translate(QStringLiteral("جلسة جديدة")));

    // Switching to the busy page hides the focused button, which is why the focus is restored
    // below once the state is idle again.
    m_body->setCurrentIndex(s.busy() ? 0 : 1);
    _buildList();
    // The progress page took the focus away with the hidden button: give it back.
    if (!s.busy() && isVisible() && !QApplication::focusWidget())
        m_newSession->setFocus();
}

// Rebuilds the list in the state's order, reusing cards. Only open sessions get cards.
void SessionSelectionScreen::_buildList() {
    // Cards are kept by session and only updated; the focus stays where the cashier put
    // it unless its card goes away.
    const bool hadFocus = m_list->isAncestorOf(QApplication::focusWidget());
    std::vector<std::unique_ptr<Card>> kept;
    QHash<qint64, int> seen;
    for (const PosSession& session : state().sessions()) {
        if (!session.isOpen())
            continue;
        // Counts repeats of an id so duplicates get distinct cards. For sessions listed as ids 5,
        // 7, 5, the keys are (5,0), (7,0) and (5,1).
        const int occurrence = seen[session.id]++;
        // A matched card is moved out, leaving a null pointer in m_cards; the null check skips it,
        // and whatever stays non-null afterwards belongs to sessions that are gone.
        auto found = std::find_if(m_cards.begin(), m_cards.end(), [&](const std::unique_ptr<Card>& card) {
            return card && card->id == session.id && card->occurrence == occurrence;
        });
        std::unique_ptr<Card> card = found != m_cards.end()
                                         ? std::move(*found)
                                         : std::unique_ptr<Card>(sessionCard(session.id, occurrence));
        updateCard(*card, session);
        // In list order, before the empty text and the stretch.
        const int position = int(kept.size());
        // Each card only moves when its index differs. A card that sat at index 2 but is now first
        // is taken out and reinserted at 0.
        if (m_listLayout->indexOf(card->frame) != position) {
            m_listLayout->removeWidget(card->frame);
            m_listLayout->insertWidget(position, card->frame);
        }
        kept.push_back(std::move(card));
    }
    // Cards not claimed above are hidden at once and deleted from the event loop, so a frame is
    // not destroyed while one of its events or signals may still be in progress.
    for (std::unique_ptr<Card>& gone : m_cards) {
        if (!gone)
            continue;
        m_listLayout->removeWidget(gone->frame);
        gone->frame->hide();
        gone->frame->deleteLater();
    }
    // From here on, m_cards holds only non-null cards, which paintBadges depends on.
    m_cards = std::move(kept);
    m_empty->setText(talvora::translate(QStringLiteral("لا توجد جلسات. افتح جلسة جديدة للبدء.")));
    m_empty->setVisible(m_cards.empty());
    // Focus is moved only if it was inside the list and its widget has just gone; otherwise it
    // stays where the cashier put it.
    if (hadFocus && !m_list->isAncestorOf(QApplication::focusWidget()))
        m_newSession->setFocus();
}

// Returns a raw Card that the caller wraps in a unique_ptr. The widgets belong to m_list through
// the frame's parent. Texts are left to updateCard so they can be rewritten on each reload and
// language change.
SessionSelectionScreen::Card* SessionSelectionScreen::sessionCard(qint64 id, int occurrence) {
    auto* card = new Card{id, occurrence, new QFrame(m_list), nullptr, nullptr, nullptr, nullptr};
    QFrame* frame = card->frame;
    frame->setObjectName(QStringLiteral("sessionCard"));
    frame->setProperty("card", true);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);

    card->badge = new QLabel(frame);
    card->badge->setFixedSize(44, 44);
    card->badge->setAlignment(Qt::AlignCenter);
    card->badge->setPixmap(AppIcons::icon(AppIcons::LockOpen, AppTheme::primary, 22).pixmap(22, 22));
    row->addWidget(card->badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    card->title = new LeadingLabel(frame);
    card->title->setObjectName(QStringLiteral("sessionTitle"));
    setTextRole(card->title, "title");
    texts->addWidget(card->title);
    card->details = new LeadingLabel(frame);
    card->details->setObjectName(QStringLiteral("sessionDetails"));
    setTextRole(card->details, "caption");
    texts->addWidget(card->details);
    row->addLayout(texts, 1);

    card->resume = new IconTextButton("filled", frame);
    card->resume->setObjectName(QStringLiteral("sessionResumeButton"));
    card->resume->setGlyph(AppIcons::PlayArrow, AppTheme::onPrimary);
    // The handler captures only the id, so a click acts on the session as the state lists it at
    // click time, not on a stale copy.
    connect(card->resume, &QToolButton::clicked, this, [this, id] { resume(id); });
    row->addWidget(card->resume);
    paintBadge(card->badge);
    return card;
}

void SessionSelectionScreen::updateCard(Card& card, const PosSession& session) {
    // Texts are set on every update, so a reused card picks up a changed number, balance or
    // language.
    card.title->setText(talvora::translate(QStringLiteral("الجلسة {0}"), {isolate(session.number)}));
    card.details->setText(
        joinIsolated({session.warehouseName, state().format(session.openingBalance), session.openedAt},
                     QStringLiteral("  •  ")));
    card.resume->setLabel(talvora::translate(QStringLiteral("استئناف")));
    card.resume->setAccessibleDescription(card.title->text());
}

void SessionSelectionScreen::paintBadge(QLabel* badge) const {
    const ThemeColors& colors = context().theme.theme().colors();
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 22px;").arg(colors.primaryContainer.name()));
}

void SessionSelectionScreen::paintBadges() {
    for (const std::unique_ptr<Card>& card : m_cards)
        paintBadge(card->badge);
}

void SessionSelectionScreen::resume(qint64 id) {
    // The session as the state lists it now; a session no longer listed does nothing.
    for (const PosSession& session : state().sessions()) {
        if (session.id == id && session.isOpen()) {
            runDetached(state().selectSession(session));
            return;
        }
    }
}

QCoro::Task<> SessionSelectionScreen::_newSession() {
    // The screen can be destroyed during any await, so the guard is checked after each one before
    // touching this or the state.
    QPointer<SessionSelectionScreen> guard(this);
    AppState& s = state();
    co_await s.loadWarehouses();
    if (!guard)
        co_return;
    // With no warehouses, no dialog is opened and the failure is reported through showStateError.
    if (s.warehouses().isEmpty()) {
        showStateError(this);
        co_return;
    }
    QPointer<NewSessionDialog> dialog = new NewSessionDialog(s.warehouses(), this);
    // Turning off delete-on-close keeps the dialog alive after finished(), so its warehouse and
    // balance can still be read; it is released with deleteLater below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog pointer is checked too, because the dialog is a child of this screen and may be
    // destroyed with it while the dialog is still open.
    if (!guard || !dialog)
        co_return;
    const std::optional<qint64> warehouse = dialog->warehouseId();
    const QString balance = dialog->openingBalance().trimmed();
    dialog->deleteLater();
    // Cancelling, or accepting with no warehouse selected, ends here without a request.
    if (result != QDialog::Accepted || !warehouse)
        co_return;
    // openSession reports success as a bool; on false the state's error is shown, and on success
    // nothing more happens on this screen.
    const bool ok = co_await s.openSession(*warehouse, balance);
    if (!guard)
        co_return;
    if (!ok)
        showStateError(this);
}

} // namespace talvora
