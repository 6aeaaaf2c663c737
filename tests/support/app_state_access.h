#pragma once

// The one door of tests and benchmarks to AppState's internal operations.

#include "state/app_state.h"

namespace talvora::test {

struct AppStateAccess {
    static void goTo(AppState& state, AppPage page) { state._goTo(page); }
    static void setError(AppState& state, std::optional<QString> message) {
        state._setError(std::move(message));
    }
    // A receipt page without a sale behind it.
    static void setLastReceipt(AppState& state, std::optional<Receipt> receipt) {
        state.m_lastReceipt = std::move(receipt);
        state._goTo(AppPage::receipt);
    }
    static QCoro::Task<> persistTabs(AppState& state) { return state._persistTabs(); }
    static QCoro::Task<> restoreTabs(AppState& state) { return state._restoreTabs(); }
    static Json tabsDocument(const QList<SaleTab>& tabs) { return AppState::_tabsDocument(tabs); }
    static QList<SaleTab> readTabs(const Json& document) { return AppState::_readTabs(document); }
    static QCoro::Task<QList<Product>> withCategories(AppState& state, QList<Product> products) {
        return state._withCategories(std::move(products));
    }
};

} // namespace talvora::test
