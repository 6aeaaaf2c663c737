/*
 * Writes a line-per-event trace file when an environment variable names it. The file records page
 * changes, focus moves, settled layouts, the current sale, the latest receipt and the
 * offline-queue counts. startIfAsked builds the object, whose constructor opens the file and
 * connects the signals of the shell, the language, the application's focus, the state and the sync
 * service. A single-shot 150 ms timer delays the layout dump until a burst of changes stops; page
 * shows, language changes and the root's show and resize events restart it. Cart, customer,
 * receipt and queue lines are written only when their text differs from the last one written.
 */
#include "ui/shell/journey_trace.h"

#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"
#include "ui/shell/app_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QToolButton>

namespace talvora {

namespace {

// Names an object for the trace: "-" for null (focus moved nowhere), else its object name, or its
// class name when it has none.
QString nameOf(const QObject* object) {
    if (!object)
        return QStringLiteral("-");
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
}

// Keeps the part after the last dot of the page's name; a name without a dot comes back whole.
QString shortName(AppPage page) {
    return pageName(page).section(u'.', -1);
}

} // namespace

JourneyTrace* JourneyTrace::startIfAsked(QWidget* root, AppShell* shell, AppLang& lang, const AppState& state,
                                         const SyncService& sync) {
    const QString path = qEnvironmentVariable("TALVORA_UI_TRACE");
    // An unset or empty variable gives no trace object at all.
    if (path.isEmpty())
        return nullptr;
    auto* trace = new JourneyTrace(path, root, shell, lang, state, sync);
    // The constructor returns early when the file fails to open, having connected nothing, so the
    // object is deleted here and the caller gets null.
    if (!trace->m_file.isOpen()) {
        delete trace;
        return nullptr;
    }
    return trace;
}

// Parented to the root widget, so the trace is deleted with the window and the caller need not
// keep the pointer.
JourneyTrace::JourneyTrace(const QString& path, QWidget* root, AppShell* shell, AppLang& lang,
                           const AppState& state, const SyncService& sync)
    : QObject(root)
    , m_file(path)
    , m_root(root)
    , m_shell(shell)
    , m_lang(lang)
    , m_state(state)
    , m_sync(sync) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &JourneyTrace::writeLayout);
    // The shell already shows its first page before the trace exists, so that page is written
    // here, without scheduling a layout dump.
    write(QStringLiteral("page ") + shortName(shell->shownPage()));
    connect(shell, &AppShell::pageShown, this, [this](AppPage page) {
        write(QStringLiteral("page ") + shortName(page));
        m_settle.start();
    });
    // A language change can change button texts and direction, so it reschedules the layout dump
    // as well.
    connect(&lang, &AppLang::changed, &m_settle, qOverload<>(&QTimer::start));
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { write(QStringLiteral("focus ") + nameOf(now)); });
    connect(&state, &AppState::changed, this, &JourneyTrace::writeCart);
    connect(&sync, &SyncService::changed, this, &JourneyTrace::writeQueue);
    // Writes the queue counts once so the trace starts with them; cart lines wait for the first
    // state change.
    writeQueue();
    root->installEventFilter(this);
}

bool JourneyTrace::eventFilter(QObject* watched, QEvent* event) {
    // Only the root's show and resize restart the timer; every event is passed on unchanged.
    if (watched == m_root && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        m_settle.start();
    return QObject::eventFilter(watched, event);
}

void JourneyTrace::write(const QString& line) {
    m_file.write(line.toUtf8() + '\n');
    // Flushing after each line means a reader sees every line already written while the program
    // runs.
    m_file.flush();
}

void JourneyTrace::writeCart() {
    const std::optional<Receipt>& latest = m_state.lastReceipt();
    const QString receipt = QStringLiteral("receipt ") + (latest ? latest->number() : QStringLiteral("-"));
    if (receipt != m_lastReceipt) {
        m_lastReceipt = receipt;
        write(receipt);
    }
    // With no tabs there is no current sale, so no cart or customer line; the receipt line above
    // is still checked.
    if (m_state.tabs().isEmpty())
        return;
    const SaleTab& tab = m_state.currentTab();
    qint64 units = 0;
    for (const CartItemPtr& line : tab.items)
        units += line->quantity;
    const QString cart = QStringLiteral("cart %1 %2 %3").arg(tab.id()).arg(tab.items.size()).arg(units);
    if (cart != m_lastCart) {
        m_lastCart = cart;
        write(cart);
    }
    const QString customer = QStringLiteral("customer ") +
                             (tab.customer ? QString::number(tab.customer->id) : QStringLiteral("-"));
    if (customer != m_lastCustomer) {
        m_lastCustomer = customer;
        write(customer);
    }
}

void JourneyTrace::writeQueue() {
    const QString queue = QStringLiteral("queue %1 %2").arg(m_sync.pendingCount()).arg(m_sync.failedCount());
    if (queue != m_lastQueue) {
        m_lastQueue = queue;
        write(queue);
    }
}

void JourneyTrace::writeLayout() {
    QWidget* screen = m_shell->currentScreen();
    // Nothing is written without a screen or while the root is hidden.
    if (!screen || !m_root->isVisible())
        return;
    // Runs pending layout requests first, so the widths read below come from the current layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    write(QStringLiteral("layout %1 %2")
              .arg(shortName(m_shell->shownPage()),
                   m_lang.isArabic() ? QStringLiteral("ar") : QStringLiteral("en")));
    const auto buttons = screen->findChildren<QAbstractButton*>();
    for (const QAbstractButton* button : buttons) {
        // Hidden buttons and buttons without text are skipped, as are icon-only tool buttons
        // below; a width below the size hint means the button got less room than its text asks
        // for.
        if (!button->isVisibleTo(m_root) || button->text().isEmpty())
            continue;
        const auto* tool = qobject_cast<const QToolButton*>(button);
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        write(QStringLiteral("fit %1 %2 %3")
                  .arg(nameOf(button))
                  .arg(button->width())
                  .arg(button->sizeHint().width()));
    }
}

} // namespace talvora
