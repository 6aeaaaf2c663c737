#pragma once

#include "domain/json/json.h"
#include "domain/money/decimal.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace talvora {

// Records of sales, receipts and returns. Each fromJson throws JsonShapeError when given
// anything but a JSON object. Receipt, ReturnInvoice, ReturnLine and SalesReturn keep the
// server's object whole in `json` and read their properties from it when asked.

// The answer of a checkout.
struct CheckoutResponse {
    bool success = false;
    QString receiptNumber;
    qint64 invoiceId = 0;
    Decimal totalAmount;
    Decimal paidAmount;
    Decimal changeAmount;

    static CheckoutResponse fromJson(const Json& object);
    template <typename V> static CheckoutResponse fromJson(const V& object);
};

// A receipt as the server answered it, or as built on this device for an offline sale.
struct Receipt {
    Json json = Json::object();

    // "receipt_number", else "invoice_number".
    QString number() const;
    QString dateTime() const;
    QString invoiceNumber() const;
    QString serial() const;
    QString taxNumber() const;
    QString paymentMethod() const;
    // The objects of "items", else of "lines", in order.
    QList<Json> items() const;

    static Receipt fromJson(const Json& object);
    static Receipt fromJson(Json&& object);
};

// One returnable line of an invoice.
struct ReturnLine {
    Json json = Json::object();

    QString name() const;
    QString sku() const;
    Decimal unitPrice() const;
    Decimal sold() const;
    Decimal returned() const;
    Decimal returnable() const;
    // "invoice_item_id": the line's identity in a return request.
    qint64 invoiceItemId() const;

    static ReturnLine fromJson(const Json& object);
};

// The answer of the return look-up: an invoice with its returnable lines.
struct ReturnInvoice {
    Json json = Json::object();

    qint64 invoiceId() const;
    QString invoiceNumber() const;
    QString receiptNumber() const;
    QString customerName() const;
    QString invoiceDate() const;
    // The server's text of "total_amount", unchanged.
    QString total() const;
    QString currency() const;
    QList<ReturnLine> items() const;

    static ReturnInvoice fromJson(const Json& object);
    static ReturnInvoice fromJson(Json&& object);
};

// The answer of a created return.
struct SalesReturn {
    Json json = Json::object();

    QString number() const;
    // The server's text of "refund_amount", unchanged.
    QString refundAmount() const;
    QString method() const;

    static SalesReturn fromJson(const Json& object);
    static SalesReturn fromJson(Json&& object);
};

// The state of a sale in the offline queue, in this order.
enum class SaleStatus { pending, synced, failed };

// The name stored in the queue: "pending", "synced", "failed".
QString saleStatusName(SaleStatus status);
// The text form: "SaleStatus." followed by the name.
QString saleStatusText(SaleStatus status);
// The status of a stored name; none for any other text.
std::optional<SaleStatus> saleStatusFromName(QStringView name);

} // namespace talvora
