#pragma once

#include "domain/models/catalog.h"
#include "ui/shell/screen.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QToolButton;

namespace talvora {

class AppBar;
class CartPanel;
class ProductsSection;
class SaleTabsBar;
class SyncBanner;
class SyncButton;
class UpdateButton;

// The sales page: the title bar with the session and its actions, the sync banner, and
// the products (with the open sales above them) beside or above the current sale's cart.
// It keeps nothing of the state's: every change of the state redraws it. Keys F2, F3,
// F4, F8, F9, Ctrl+Tab and Ctrl+Z work wherever the focus is on the page, not while a
// dialog is open, and repeat while held.
class PosScreen final : public Screen {
    Q_OBJECT
public:
    // Below this width the products stand above the cart.
    static constexpr int kSideBySideFrom = 900;
    // From this width the products take 7 parts of 10, below it 65 of 100.
    static constexpr int kWideShareFrom = 1600;

    // Opens the customer picker over `parent` and answers the chosen customer, or none.
    using CustomerPicker = std::function<QCoro::Task<std::optional<Customer>>(QWidget* parent)>;

    explicit PosScreen(AppContext& context, QWidget* parent = nullptr);
    ~PosScreen() override;

    ProductsSection* productsSection() const { return m_products; }
    CartPanel* cartPanel() const { return m_cart; }
    SaleTabsBar* saleTabsBar() const { return m_tabs; }
    SyncBanner* syncBanner() const { return m_banner; }
    SyncButton* syncButton() const { return m_sync; }
    UpdateButton* updateButton() const { return m_update; }
    AppBar* appBar() const { return m_appBar; }
    // The products above the cart (a narrow window).
    bool stacked() const { return m_stacked; }

    // The customer picker dialog unless another picker is set; without one, picking a
    // customer does nothing.
    void setCustomerPicker(CustomerPicker picker) { m_customerPicker = std::move(picker); }

    // A new sale tab with the focus in the barcode field, or the limit's notice.
    void openSaleTab();
    // Asks first when the tab has lines.
    QCoro::Task<> closeSaleTab(int index);
    // Asks, then empties the current sale.
    QCoro::Task<> clearCart();
    QCoro::Task<> refreshCatalog();
    // Asks for the closing balance, then for confirmation, then closes the session.
    QCoro::Task<> closeSession();
    // Opens the customer picker and gives the chosen customer to the current sale.
    QCoro::Task<> pickCustomer();

protected:
    void refresh() override;
    QWidget* initialFocus() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildAppBar();
    QWidget* buildMain();
    void buildShortcuts();
    void bindKey(const QKeySequence& key, const char* name, std::function<void()> action);
    void applyLayout(int width);
    void refreshAppBar();
    void refreshTabs();
    void undoCartRemove();

    AppBar* m_appBar;
    QWidget* m_user;
    QLabel* m_userName;
    QToolButton* m_receipts;
    QToolButton* m_returns;
    SyncButton* m_sync;
    QWidget* m_updateSlot;
    UpdateButton* m_update;
    QToolButton* m_closeSession;
    QToolButton* m_refreshCatalog;
    SyncBanner* m_banner;
    QBoxLayout* m_split;
    SaleTabsBar* m_tabs;
    ProductsSection* m_products;
    CartPanel* m_cart;
    bool m_stacked = false;
    bool m_built = false;
    // Page-local: one closing of the session and one customer picker at a time.
    bool m_closingSession = false;
    bool m_pickingCustomer = false;
    CustomerPicker m_customerPicker;
};

} // namespace talvora
