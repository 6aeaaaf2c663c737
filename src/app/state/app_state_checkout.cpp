// Payment, checkout with its idempotency key, and the offline queue when no answer comes.

#include "data/api/api_exception.h"
#include "data/repositories/pos_repository.h"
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

bool isOfflineFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.offline();
    } catch (...) {
        return false;
    }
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
    if (m_checkingOut || currentTab().items.isEmpty() || !m_session)
        co_return false;
    const Decimal due = subtotal() + tax();
    if (method.code == kSplit && cashAmount + cardAmount != due) {
        m_error = translate(QStringLiteral("يجب أن يساوي مجموع الدفع المقسّم الإجمالي المستحق."));
        notifyListeners();
        co_return false;
    }
    if (method.code != kSplit && paidAmount < due) {
        m_error = translate(QStringLiteral("المبلغ المدفوع أقل من الإجمالي المستحق."));
        notifyListeners();
        co_return false;
    }
    m_checkingOut = true;
    m_error.reset();
    notifyListeners();

    // What is sent is fixed here: the receipts describe this, and a queued sale keeps
    // this very array and key.
    const SoldSale sale = soldSale();
    const Json transactions = _transactions(method, cashAmount, cardAmount);
    const QString clientUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);

    std::exception_ptr failed;
    std::optional<CheckoutResponse> response;
    try {
        response = co_await m_repository.checkout(sale.sessionId, transactions, clientUuid);
        if (!response->success)
            throw ApiException(translate(QStringLiteral("لم يؤكد الخادم نجاح عملية البيع.")));
    } catch (...) {
        failed = std::current_exception();
    }

    if (!failed) {
        // The sale is booked: a failed receipt fetch must not make it look unsold.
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
        m_checkingOut = false;
        notifyListeners();
        co_return true;
    }

    if (isOfflineFailure(failed)) {
        const bool saved = co_await saveOffline(sale, method, transactions, clientUuid, paidAmount);
        m_checkingOut = false;
        notifyListeners();
        co_return saved;
    }

    m_error = _message(failed);
    _unauthorized(failed);
    m_checkingOut = false;
    notifyListeners();
    co_return false;
}

QCoro::Task<bool> AppState::_saveOffline(PaymentMethod method, Json transactions, QString clientUuid,
                                         std::optional<Decimal> paidAmount) {
    const SoldSale sale = soldSale();
    co_return co_await saveOffline(sale, method, std::move(transactions), std::move(clientUuid),
                                   std::move(paidAmount));
}

QCoro::Task<bool> AppState::saveOffline(const SoldSale& sale, const PaymentMethod& method, Json transactions,
                                        QString clientUuid, std::optional<Decimal> paidAmount) {
    const Decimal total = sale.subtotal + sale.tax;
    std::optional<PendingSale> queued;
    try {
        queued = co_await m_offlineStore.enqueue(clientUuid, sale.sessionId, total.plain(),
                                                 std::move(transactions));
    } catch (const std::exception& e) {
        qWarning() << "could not queue the sale:" << e.what();
    }
    if (!queued) {
        m_error = translate(QStringLiteral("تعذر حفظ البيع على الجهاز."));
        co_return false;
    }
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
