// Payment, checkout with its idempotency key, and the offline queue when no answer comes.

#include "data/api/api_exception.h"
#include "data/repositories/pos_repository.h"
#include "data/storage/cache_keys.h"
#include "data/storage/sqlite_offline_store.h"
#include "data/sync/sync_service.h"
#include "domain/i18n/app_lang.h"
#include "state/app_state.h"

#include <QUuid>

namespace talvora {

namespace {

const QString kSplit = QStringLiteral("split");

// A JSON number from the decimal's plain text (read as the nearest double, so 10 is
// written 10.0 and 5.5115 as 5.5115): the server reads numbers, not texts, here.
Json number(const Decimal& amount) {
    return Json(amount.toDouble());
}

Json text(const Decimal& amount) {
    return Json(amount.plainStd());
}

} // namespace

void AppState::showPayment() {
    if (currentTab().items.isEmpty() || !m_session || !m_session->isOpen())
        return;
    m_page = AppPage::payment;
    notifyListeners();
}

void AppState::cancelPayment() {
    if (m_checkingOut)
        return;
    m_page = AppPage::pos;
    notifyListeners();
}

QList<PaymentMethod> AppState::paymentMethods() const {
    if (m_config && !m_config->paymentMethods.isEmpty())
        return m_config->paymentMethods;
    if (!m_repository.catalogPaymentMethods().isEmpty())
        return m_repository.catalogPaymentMethods();
    return {PaymentMethod{QStringLiteral("cash"), QStringLiteral("Cash")}};
}

Json AppState::_transactions(const PaymentMethod& method, const Decimal& cashAmount,
                             const Decimal& cardAmount) const {
    const bool split = method.code == kSplit;
    const std::optional<Customer>& customer = currentTab().customer;
    Json transactions = Json::array();
    for (const CartItemPtr& line : currentTab().items) {
        const bool discounted = line->hasManualDiscount();
        Json object = Json::object();
        object["product"] = line->variantId.value_or(line->productId);
        object["quantity"] = line->quantity;
        object["unit_price"] = number(line->unitPrice);
        object["discount_type"] = discounted ? line->discountType : LineDiscountType::none;
        object["discount_value"] = number(discounted ? line->discountValue : Decimal());
        object["payment_method"] = method.code;
        object["customer"] = customer ? Json(customer->id) : Json(nullptr);
        object["split_cash_amount"] = split ? number(cashAmount) : Json(nullptr);
        object["split_card_amount"] = split ? number(cardAmount) : Json(nullptr);
        transactions.push_back(std::move(object));
    }
    return transactions;
}

AppState::SoldSale AppState::soldSale() const {
    SoldSale sale;
    sale.sessionId = m_session ? m_session->id : 0;
    for (const CartItemPtr& line : currentTab().items)
        sale.lines.append(*line);
    sale.subtotal = subtotal();
    sale.tax = tax();
    sale.manualDiscountTotal = manualDiscountTotal();
    return sale;
}

Receipt AppState::fallbackReceipt(const CheckoutResponse& response, const SoldSale& sale) {
    Json items = Json::array();
    Decimal grossSum;
    for (const CartItem& line : sale.lines) {
        Json item = Json::object();
        item["name"] = line.name;
        item["quantity"] = line.quantity;
        item["unit_price"] = text(line.unitPrice);
        item["original_unit_price"] = line.originalUnitPrice ? text(*line.originalUnitPrice) : Json(nullptr);
        item["discount_total"] = text(line.manualDiscountAmount());
        item["line_total"] = text(line.total());
        items.push_back(std::move(item));
        grossSum += line.lineGross();
    }
    Json receipt = Json::object();
    receipt["receipt_number"] = response.receiptNumber;
    receipt["invoice_id"] = response.invoiceId;
    receipt["total_amount"] = text(response.totalAmount);
    receipt["paid_amount"] = text(response.paidAmount);
    receipt["change_amount"] = text(response.changeAmount);
    receipt["items"] = std::move(items);
    receipt["items_discount_total"] = text(sale.manualDiscountTotal);
    receipt["subtotal_before_discounts"] = text(grossSum);
    return Receipt::fromJson(std::move(receipt));
}

Receipt AppState::offlineReceipt(const PendingSale& queued, const SoldSale& sale, const Decimal& paid) {
    const Decimal total = sale.subtotal + sale.tax;
    Json items = Json::array();
    for (const CartItem& line : sale.lines) {
        Json item = Json::object();
        item["name"] = line.name;
        item["quantity"] = line.quantity;
        item["unit_price"] = text(line.unitPrice);
        item["line_total"] = text(line.total());
        items.push_back(std::move(item));
    }
    Json receipt = Json::object();
    receipt["receipt_number"] = queued.localReceipt();
    receipt["offline"] = true;
    receipt["date_time"] = receiptTime(queued.createdAt);
    receipt["subtotal"] = text(sale.subtotal);
    receipt["tax_amount"] = text(sale.tax);
    receipt["total_amount"] = text(total);
    receipt["paid_amount"] = text(paid);
    receipt["change_amount"] = text(paid > total ? paid - total : Decimal());
    receipt["items"] = std::move(items);
    return Receipt::fromJson(std::move(receipt));
}

QCoro::Task<bool> AppState::checkout(PaymentMethod method, Decimal paidAmount, Decimal cardAmount,
                                     Decimal cashAmount) {
    if (m_checkingOut || currentTab().items.isEmpty() || currentTab().recorded || !m_session)
        co_return false;
    const Decimal due = subtotal() + tax();
    if (method.code == kSplit &&
        (cashAmount.isNegative() || cardAmount.isNegative() || cashAmount + cardAmount != due)) {
        m_error = translate(QStringLiteral("يجب أن يساوي مجموع الدفع المقسّم الإجمالي المستحق."));
        notifyListeners();
        co_return false;
    }
    if (method.code != kSplit && paidAmount < due) {
        m_error = translate(QStringLiteral("المبلغ المدفوع أقل من الإجمالي المستحق."));
        notifyListeners();
        co_return false;
    }
    const BusyScope checkingOut(*this, m_checkingOut);
    m_error.reset();
    notifyListeners();

    // What is sent is fixed here: the receipts describe this, and a queued sale keeps
    // this very array and key.
    const SoldSale sale = soldSale();
    const qint64 tabId = currentTab().id();
    const Json transactions = _transactions(method, cashAmount, cardAmount);
    const QByteArray request = dumpJson(transactions);
    // The key belongs to the sale, not to the attempt: a retry of the unchanged request after
    // an unknown outcome (no answer, a 5xx, an unreadable answer, a restart) is the same sale.
    SaleTab& tab = current();
    if (tab.checkoutKey.isEmpty() || tab.checkoutRequest != request) {
        tab.checkoutKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tab.checkoutRequest = request;
    }
    const QString clientUuid = tab.checkoutKey;
    // The key is on disk before the request leaves, so that a retry after a crash uses it too.
    m_persistTimer.stop();
    try {
        co_await writeTabs();
    } catch (const std::exception& e) {
        qWarning() << "could not store the sale before sending it:" << e.what();
        m_lastPersistedTabs.clear();
        m_error = translate(QStringLiteral("تعذر حفظ البيع على الجهاز."));
        co_return false;
    }

    std::exception_ptr failed;
    bool refused = false;
    std::optional<CheckoutResponse> response;
    try {
        response = co_await m_repository.checkout(sale.sessionId, transactions, clientUuid);
        if (!response->success) {
            refused = true;
            throw ApiException(translate(QStringLiteral("لم يؤكد الخادم نجاح عملية البيع.")));
        }
    } catch (...) {
        failed = std::current_exception();
    }

    if (!failed) {
        // Booked: it leaves the stored open sales before anything else can happen to the till.
        co_await markRecorded(tabId);
        // A failed receipt fetch must not make it look unsold.
        std::optional<Receipt> full;
        try {
            full = co_await m_repository.receipt(response->receiptNumber);
        } catch (const std::exception& e) {
            qWarning() << "the receipt of a confirmed sale could not be fetched:" << e.what();
        }
        if (full) {
            m_lastReceipt = std::move(full);
        } else {
            m_lastReceipt = fallbackReceipt(*response, sale);
            m_error = translate(QStringLiteral("تم البيع بنجاح، لكن تعذر تحميل النسخة الكاملة من الإيصال."));
        }
        m_page = AppPage::receipt;
        co_return true;
    }

    const Failure failure = fail(failed);
    if (failure.offline)
        co_return co_await saveOffline(sale, tabId, method, transactions, clientUuid, paidAmount);
    // Only a refusal proves that nothing was booked under the key; the next attempt gets a new one.
    if (refused || isRefusal(failure))
        forgetCheckoutKey(tabId, request);
    m_error = failure.message;
    co_return false;
}

bool AppState::refused(std::exception_ptr error) {
    return isRefusal(classify(error));
}

bool AppState::isRefusal(const Failure& failure) {
    if (!failure.status || *failure.status < 400 || *failure.status >= 500)
        return false;
    // Time-outs, conflicts, throttling and a lost sign-in say nothing about the sale.
    return *failure.status != 401 && *failure.status != 408 && *failure.status != 409 &&
           *failure.status != 425 && *failure.status != 429;
}

qsizetype AppState::tabIndex(qint64 tabId) const {
    for (qsizetype i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i).id() == tabId)
            return i;
    return -1;
}

void AppState::forgetCheckoutKey(qint64 tabId, const QByteArray& request) {
    const qsizetype index = tabIndex(tabId);
    if (index >= 0 && m_tabs[index].checkoutRequest == request) {
        m_tabs[index].checkoutKey.clear();
        m_tabs[index].checkoutRequest.clear();
    }
}

QCoro::Task<> AppState::markRecorded(qint64 tabId) {
    const qsizetype index = tabIndex(tabId);
    if (index < 0)
        co_return;
    m_tabs[index].recorded = true;
    m_persistTimer.stop();
    try {
        co_await writeTabs();
    } catch (const std::exception& e) {
        // The sale is booked either way; should it come back after a restart, its retry
        // carries the same key and the server answers with the first booking.
        qWarning() << "could not take the sold sale out of the stored open sales:" << e.what();
        m_lastPersistedTabs.clear();
    }
}

QCoro::Task<bool> AppState::saveOffline(const SoldSale& sale, qint64 tabId, const PaymentMethod& method,
                                        Json transactions, QString clientUuid,
                                        std::optional<Decimal> paidAmount) {
    const Decimal total = sale.subtotal + sale.tax;
    // The queued sale and the stored open sales without it are written in one transaction:
    // no crash between them can leave the sale both queued and open, or neither.
    const qsizetype index = tabIndex(tabId);
    std::optional<SqliteOfflineStore::CacheText> openSales;
    if (index >= 0 && m_session && m_session->id == sale.sessionId && m_restoringTabs == 0) {
        m_tabs[index].recorded = true;
        openSales = SqliteOfflineStore::CacheText{CacheKeys::heldSales(sale.sessionId), heldSalesText()};
        m_tabs[index].recorded = false;
    }
    m_persistTimer.stop();
    std::optional<PendingSale> queued;
    try {
        queued = co_await m_offlineStore.enqueue(clientUuid, sale.sessionId, total.plain(),
                                                 std::move(transactions), openSales);
    } catch (const std::exception& e) {
        qWarning() << "could not queue the sale:" << e.what();
    }
    if (!queued) {
        m_error = translate(QStringLiteral("تعذر حفظ البيع على الجهاز."));
        co_return false;
    }
    const qsizetype now = tabIndex(tabId);
    if (now >= 0)
        m_tabs[now].recorded = true;
    if (openSales)
        m_lastPersistedTabs = openSales->jsonText;
    // The sale is on disk from here on: a failure to recount must not report it unsaved,
    // or the cashier would sell it a second time.
    try {
        co_await m_syncService.onQueued();
    } catch (const std::exception& e) {
        qWarning() << "could not count the queued sales:" << e.what();
    }
    const Decimal paid = method.code == kSplit || !paidAmount ? total : *paidAmount;
    m_lastReceipt = offlineReceipt(*queued, sale, paid);
    m_error.reset();
    m_page = AppPage::receipt;
    co_return true;
}

void AppState::newSale() {
    closeTab(m_activeTab);
    m_lastReceipt.reset();
    m_error.reset();
    m_page = AppPage::pos;
    notifyListeners();
}

} // namespace talvora
