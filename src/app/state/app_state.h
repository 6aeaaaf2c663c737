#pragma once

#include "data/printing/system_printer_service.h"
#include "domain/models/models.h"
#include "domain/money/decimal.h"
#include "state/app_page.h"
#include "state/catalog_index.h"
#include "state/sale_tab.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>

namespace talvora {

class PosRepository;
struct PendingSale;
class SqliteOfflineStore;
class SyncService;
class TokenStorage;

namespace test {
struct AppStateAccess;
}

// The one application state of the run: which page is shown, the last error for the
// cashier, the signed-in account, its sessions, the catalog, the open sales with their
// carts, the checkout and the receipts. Screens read it and call its operations; every
// change ends with notifyListeners(). Everything runs on the UI thread; flags set before
// the first wait (busy, catalogLoading, checkingOut) keep operations from overlapping.
//
// The code is split by concern: app_state_session.cpp (sign-in, sessions),
// app_state_cart.cpp (tabs, lines, totals), app_state_held_sales.cpp (the stored open
// sales), app_state_catalog.cpp (catalog, categories, customers), app_state_checkout.cpp
// (payment, checkout, offline queueing) and app_state_receipts.cpp (receipt history).
class AppState final : public QObject {
    Q_OBJECT
public:
    AppState(PosRepository& repository, SqliteOfflineStore& offlineStore, SyncService& syncService,
             TokenStorage& tokenStorage, QObject* parent = nullptr);
    ~AppState() override;

    PosRepository& repository() const { return m_repository; }
    SqliteOfflineStore& offlineStore() const { return m_offlineStore; }
    SyncService& syncService() const { return m_syncService; }
    TokenStorage& tokenStorage() const { return m_tokenStorage; }
    // Printing of receipts for the receipt pages; the interface layer sets its hand-over.
    SystemPrinterService& printerService() { return m_printerService; }

    AppPage page() const { return m_page; }
    bool busy() const { return m_busy; }
    bool catalogLoading() const { return m_catalogLoading; }
    bool checkingOut() const { return m_checkingOut; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& userName() const { return m_userName; }
    const std::optional<PosConfig>& config() const { return m_config; }
    const std::optional<PosSession>& session() const { return m_session; }
    const QList<PosSession>& sessions() const { return m_sessions; }
    const QList<Warehouse>& warehouses() const { return m_warehouses; }
    const QList<Product>& products() const { return m_products; }
    // Never empty, at most kMaxTabs.
    const QList<SaleTab>& tabs() const { return m_tabs; }
    int activeTab() const { return m_activeTab; }
    qint64 nextTabNumber() const { return m_nextTabNumber; }
    // A write of the open sales is pending.
    bool persistPending() const { return m_persistTimer.isActive(); }
    const QByteArray& lastPersistedTabs() const { return m_lastPersistedTabs; }
    const CartItemPtr& undoItem() const { return m_undoItem; }
    std::optional<qsizetype> undoIndex() const { return m_undoIndex; }
    std::optional<qint64> undoTabId() const { return m_undoTabId; }
    const std::optional<Receipt>& lastReceipt() const { return m_lastReceipt; }
    const QList<Receipt>& recentReceipts() const { return m_recentReceipts; }
    bool receiptsLoading() const { return m_receiptsLoading; }
    const QMap<qint64, ProductCategory>& categories() const { return m_categories; }

    // Money for display, in the account's currency settings (plain text before sign-in).
    QString format(const Decimal& amount) const;

    // Tells every listener to redraw. The state listens too: each change schedules a write
    // of the open sales (see _schedulePersist).
    void notifyListeners();

    // --- Sign-in and sessions ---
    // At start-up: with a stored token, loads the user, configuration and sessions.
    QCoro::Task<> restore();
    QCoro::Task<bool> login(QString userName, QString password, QString serverAddress);
    QCoro::Task<> logout();
    QCoro::Task<> loadSessions(bool notify = true);
    QCoro::Task<> loadWarehouses();
    QCoro::Task<bool> openSession(qint64 warehouseId, QString openingBalance);
    QCoro::Task<bool> selectSession(PosSession session);
    QCoro::Task<bool> closeSession(QString closingBalance);
    QCoro::Task<QString> suggestedClosingBalance();
    // The failure policy, for screens that call the server themselves: signs out on a 401
    // and gives the message to show.
    QString failure(std::exception_ptr error);
    // The server refused the request (a 4xx that says nothing was booked), so a retry is a new
    // request with a new idempotency key. After any other failure the outcome is unknown.
    static bool refused(std::exception_ptr error);

    // --- Sale tabs and cart ---
    static constexpr int kMaxTabs = 8;
    // The sale being worked on: tabs()[activeTab()].
    const SaleTab& currentTab() const { return m_tabs.at(m_activeTab); }
    // False at kMaxTabs tabs.
    bool newTab();
    // Ignored outside the tabs, on the current tab, and while checking out.
    void switchTab(int index);
    // To the next tab, from the last to the first.
    void nextTab();
    // The only tab is emptied (its id and customer stay); ignored while checking out.
    void closeTab(int index);
    // Its lines' totals, plus tax when the configuration enables it.
    Decimal tabTotal(const SaleTab& tab) const;
    bool allTabsEmpty() const;
    // Adds a line or increases the line of the same product and variant. False at the stock limit.
    bool addProduct(const Product& product, const std::optional<ProductVariant>& variant = std::nullopt);
    // False at the stock limit.
    bool increment(const CartItemPtr& line);
    // At quantity 1 the line leaves the sale (no undo).
    void decrement(const CartItemPtr& line);
    // Takes the line out of the current sale and remembers it for undoLastCartRemove.
    void remove(const CartItemPtr& line);
    // Puts the last removed line back while its sale is still current.
    bool undoLastCartRemove();
    // Empties the current sale; its customer stays.
    void clearCart();
    // None on success, else the message for the cashier (nothing changed then). Writes the
    // open sales at once.
    std::optional<QString> setLineDiscount(const CartItemPtr& line, const QString& type,
                                           const Decimal& value);
    // Of the current sale; exact, rounded only by format().
    Decimal subtotal() const;
    Decimal tax() const;
    Decimal total() const;
    Decimal manualDiscountTotal() const;

    // --- Stored open sales (held sales) ---
    static constexpr std::chrono::milliseconds kPersistDelay{300};

    // --- Catalog, categories and customers ---
    // False without a session or while another load runs; a failure keeps the old catalog.
    QCoro::Task<bool> loadCatalog(bool notify = true);
    // The name with every category of that name and all their descendants.
    QSet<QString> categoryFamily(const QString& name) const;
    // The product grid's chips, counts and filter, answered from the index of the
    // installed catalog (rebuilt when the products or the categories change).
    QStringList categoryNames() const;
    QHash<QString, qsizetype> categoryCounts(const QStringList& names) const;
    // Positions in products() to show, in catalog order; a category that is not among
    // categoryNames() counts as "All". The last answer is kept.
    QList<qsizetype> filteredProducts(const QString& searchText, const QString& category) const;
    // None on failure (message in error()).
    QCoro::Task<std::optional<QList<ProductVariant>>> getVariants(Product product);
    // The catalog's copy when the catalog holds the product; without an answer, the catalog
    // product with that barcode. None on failure (message in error()).
    QCoro::Task<std::optional<Product>> scanBarcode(QString code);
    // A blank query lists the session catalog's customers. Raises on failure.
    QCoro::Task<QList<Customer>> findCustomers(QString query);
    // Raises on failure. Does not attach the customer to the sale.
    QCoro::Task<Customer> addCustomer(QString name, QString phone, QString email);
    // Sets the current sale's customer (none removes it) and reloads the catalog for it.
    QCoro::Task<> setCustomer(std::optional<Customer> customer);

    // --- Payment and checkout ---
    // To the payment page when the sale has lines and the session is open.
    void showPayment();
    void cancelPayment();
    // The configuration's, else the last catalog's, else one "cash" method. Never empty.
    QList<PaymentMethod> paymentMethods() const;
    // True when the sale was recorded: confirmed by the server or queued on the device.
    QCoro::Task<bool> checkout(PaymentMethod method, Decimal paidAmount, Decimal cardAmount,
                               Decimal cashAmount);
    // Closes the finished sale's tab and goes back to the sales page.
    void newSale();

    // --- Receipt history and navigation ---
    static constexpr int kReceiptSessions = 5;
    static constexpr int kMaxServerReceipts = 20;
    QCoro::Task<> showReceipts();
    void closeReceipts();
    // The device's queued sales (failed, then pending, newest first), then the server's.
    QCoro::Task<> loadRecentReceipts();
    void showReturns();
    void closeReturns();

signals:
    void changed();

private:
    friend struct test::AppStateAccess;

    // What the failure policy makes of an exception.
    struct Failure {
        // The message for the cashier: the server's, else the generic one.
        QString message;
        // The HTTP status of the answer; none without an answer or for other errors.
        std::optional<int> status;
        // An ApiException: the exchange with the server failed.
        bool fromServer = false;
        // No answer arrived (a transactional request then counts as offline).
        bool noAnswer = false;
        bool offline = false;
    };
    // The failure policy: reads the exception once. classify() only reads it; fail() also
    // starts the sign-out on a 401, without waiting.
    static Failure classify(std::exception_ptr error);
    Failure fail(std::exception_ptr error);

    // Sets a busy flag for the life of an operation. Clearing it notifies, so no exit path
    // can leave a spinner on.
    class BusyScope {
    public:
        BusyScope(AppState& state, bool& flag)
            : m_state(state)
            , m_flag(flag) {
            m_flag = true;
        }
        ~BusyScope() {
            m_flag = false;
            m_state.notifyListeners();
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        AppState& m_state;
        bool& m_flag;
    };

    // Moves to a page and notifies. Only the state's own operations change pages.
    void _goTo(AppPage page);
    // Replaces the message for the cashier (none clears it) and notifies.
    void _setError(std::optional<QString> message);

    QCoro::Task<> _loadUserName(QString accessToken);
    QCoro::Task<> _setUserName(QString name);

    // One empty tab (id 1), the next is 2; forgets the undo record and the last written sales.
    void _resetTabs();
    void _clearCartUndo();

    // "held_sales_" + the id of the session in use; empty without a session.
    QString _tabsKey() const;
    // Restarts the single pending write, kPersistDelay from now; nothing without a session.
    void _schedulePersist();
    // Writes the tabs that have lines, unless the text equals the one last written. A failed
    // write is ignored.
    QCoro::Task<> _persistTabs();
    // The same write; raises when it fails.
    QCoro::Task<> writeTabs();
    // The held-sales document of the tabs as stored.
    QByteArray heldSalesText() const;
    // The stored open sales of the session in use, or one empty tab.
    QCoro::Task<> _restoreTabs();
    // The held-sales document of the tabs (only open sales with lines), and back. The reader
    // throws on anything that does not fit.
    static Json _tabsDocument(const QList<SaleTab>& tabs);
    static QList<SaleTab> _readTabs(const Json& document);

    // Fills in empty category names from the product-to-category map; never fails.
    QCoro::Task<QList<Product>> _withCategories(QList<Product> products);
    const CatalogIndex& catalogIndex() const;

    // The "transactions" array of the current sale.
    Json _transactions(const PaymentMethod& method, const Decimal& cashAmount,
                       const Decimal& cardAmount) const;

    // Up to kMaxServerReceipts receipts of the session in use and the latest others. Raises.
    QCoro::Task<QList<Receipt>> _serverReceipts();
    // The entry of a queued sale in the receipt history.
    static Receipt _localReceiptEntry(const PendingSale& sale);

    // What a checkout sent: receipts are built from it, whatever happens to the tab meanwhile.
    struct SoldSale {
        qint64 sessionId = 0;
        QList<CartItem> lines;
        Decimal subtotal;
        Decimal tax;
        Decimal manualDiscountTotal;
    };
    SoldSale soldSale() const;
    // Queues the sale with its request, takes its tab out of the stored open sales in the
    // same transaction, and shows its temporary receipt.
    QCoro::Task<bool> saveOffline(const SoldSale& sale, qint64 tabId, const PaymentMethod& method,
                                  Json transactions, QString clientUuid, std::optional<Decimal> paidAmount);
    // Marks the sold tab recorded and writes the stored open sales without it at once.
    QCoro::Task<> markRecorded(qint64 tabId);
    // Drops the tab's checkout key when it still belongs to that request.
    void forgetCheckoutKey(qint64 tabId, const QByteArray& request);
    // The server refused the request: nothing was booked under its key.
    static bool isRefusal(const Failure& failure);
    // The index of the tab with that id, or -1.
    qsizetype tabIndex(qint64 tabId) const;
    static Receipt fallbackReceipt(const CheckoutResponse& response, const SoldSale& sale);
    static Receipt offlineReceipt(const PendingSale& queued, const SoldSale& sale, const Decimal& paid);
    // "yyyy-MM-dd HH:mm:ss", as a queued sale's receipt shows its time.
    static QString receiptTime(const LocalDateTime& time);
    SaleTab& current() { return m_tabs[m_activeTab]; }
    // After a quantity change: lowers a manual discount that no longer fits the limit or the
    // line's gross to the largest allowed, with the limit's notice in error().
    void fitDiscount(CartItem& line);
    Decimal taxOn(const Decimal& amount) const;

    PosRepository& m_repository;
    SqliteOfflineStore& m_offlineStore;
    SyncService& m_syncService;
    TokenStorage& m_tokenStorage;

    AppPage m_page = AppPage::login;
    bool m_busy = false;
    bool m_catalogLoading = false;
    bool m_checkingOut = false;
    std::optional<QString> m_error;
    std::optional<QString> m_userName;
    std::optional<PosConfig> m_config;
    std::optional<PosSession> m_session;
    QList<PosSession> m_sessions;
    QList<Warehouse> m_warehouses;
    QList<Product> m_products;
    QList<SaleTab> m_tabs;
    int m_activeTab = 0;
    qint64 m_nextTabNumber = 2;
    QTimer m_persistTimer;
    QByteArray m_lastPersistedTabs;
    CartItemPtr m_undoItem;
    std::optional<qsizetype> m_undoIndex;
    std::optional<qint64> m_undoTabId;
    std::optional<Receipt> m_lastReceipt;
    SystemPrinterService m_printerService;
    QList<Receipt> m_recentReceipts;
    bool m_receiptsLoading = false;
    QMap<qint64, ProductCategory> m_categories;
    mutable CatalogIndex m_catalogIndex;
    // Restores reading the stored sales: no write may overtake them.
    int m_restoringTabs = 0;
};

} // namespace talvora
