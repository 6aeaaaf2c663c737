/*
 * Reads the records of sales, receipts and returns. CheckoutResponse copies its fields once
 * through its template reader. Receipt, ReturnLine, ReturnInvoice and SalesReturn keep the object,
 * and each accessor reads it again through given and the lenient readers on every call, so an
 * accessor never fails and a missing key gives its default. The file also maps SaleStatus to and
 * from the names stored in the offline queue.
 */
#include "domain/models/sales.h"

#include "domain/models/record_readers.h"

namespace talvora {

using namespace json_read;

template <typename V> CheckoutResponse CheckoutResponse::fromJson(const V& value) {
    const auto& object = requireObject(value);
    CheckoutResponse r;
    // False unless the value is JSON true, 1 or the text "true"; a missing key reads as a failed
    // checkout.
    r.success = boolOf(given(object, {"success"}));
    r.receiptNumber = textOf(given(object, {"receipt_number"}));
    // 0 when missing or not a whole number.
    r.invoiceId = intOf(given(object, {"invoice_id"}));
    // A missing amount reads as 0; a text amount keeps its scale.
    r.totalAmount = moneyOf(given(object, {"total_amount"}));
    r.paidAmount = moneyOf(given(object, {"paid_amount"}));
    r.changeAmount = moneyOf(given(object, {"change_amount"}));
    return r;
}

TALVORA_RECORD_READERS(CheckoutResponse)

QString Receipt::number() const {
    // Unlike the _first readers, an empty "receipt_number" is non-null and wins:
    // {"receipt_number": "", "invoice_number": "X"} gives an empty number.
    return textOf(given(json, {"receipt_number", "invoice_number"}));
}
QString Receipt::dateTime() const {
    // _first skips empty texts, so an empty "date_time" falls through to "created_at".
    return _first(json, {"date_time", "created_at", "date"});
}
QString Receipt::invoiceNumber() const {
    return _first(json, {"invoice_number", "invoice_no", "invoice_ref"});
}
QString Receipt::serial() const {
    return _first(json, {"sn", "serial", "serial_number"});
}
QString Receipt::taxNumber() const {
    return _first(json, {"tax_number", "tax_no", "vat_number", "tax_id"});
}
QString Receipt::paymentMethod() const {
    return _first(json, {"payment_method_display", "payment_method_name", "payment_method"});
}

QList<Json> Receipt::items() const {
    QList<Json> items;
    // A null "items" falls back to "lines", but a non-null "items" that is not a list yields
    // nothing. A paginated object yields its "results", and each object element is copied.
    for (const Json& element : asList(given(json, {"items", "lines"})))
        if (element.is_object())
            items.append(element);
    return items;
}

Receipt Receipt::fromJson(const Json& object) {
    // requireObject hands back the caller's object, which is then copied into the receipt.
    return Receipt{requireObject(object)};
}
Receipt Receipt::fromJson(Json&& object) {
    requireObject(object);
    return Receipt{std::move(object)};
}

QString ReturnLine::name() const {
    return textOf(given(json, {"product_name"}));
}
QString ReturnLine::sku() const {
    return textOf(given(json, {"sku"}));
}
Decimal ReturnLine::unitPrice() const {
    return moneyOf(given(json, {"unit_price"}));
}
Decimal ReturnLine::sold() const {
    // Quantities are read as money, so a fractional quantity such as "1.5" keeps its scale.
    return moneyOf(given(json, {"quantity_sold"}));
}
Decimal ReturnLine::returned() const {
    return moneyOf(given(json, {"quantity_already_returned"}));
}
Decimal ReturnLine::returnable() const {
    return moneyOf(given(json, {"quantity_returnable"}));
}
qint64 ReturnLine::invoiceItemId() const {
    // 0 when missing, which matches no real line.
    return intOf(given(json, {"invoice_item_id"}));
}

ReturnLine ReturnLine::fromJson(const Json& object) {
    return ReturnLine{requireObject(object)};
}

qint64 ReturnInvoice::invoiceId() const {
    return intOf(given(json, {"invoice_id"}));
}
QString ReturnInvoice::invoiceNumber() const {
    return textOf(given(json, {"invoice_number"}));
}
QString ReturnInvoice::receiptNumber() const {
    return textOf(given(json, {"receipt_number"}));
}
QString ReturnInvoice::customerName() const {
    return textOf(given(json, {"customer_name"}));
}
QString ReturnInvoice::invoiceDate() const {
    return textOf(given(json, {"invoice_date"}));
}
QString ReturnInvoice::total() const {
    // A text is kept as sent; a JSON float comes back as its shortest text, so 12.50 reads as
    // "12.5".
    return textOf(given(json, {"total_amount"}));
}
QString ReturnInvoice::currency() const {
    return textOf(given(json, {"currency_code"}));
}
QList<ReturnLine> ReturnInvoice::items() const {
    // Builds a new list on each call. Non-object elements are skipped, so ReturnLine::fromJson
    // never throws here.
    return readList<ReturnLine>(given(json, {"items"}));
}

ReturnInvoice ReturnInvoice::fromJson(const Json& object) {
    return ReturnInvoice{requireObject(object)};
}
ReturnInvoice ReturnInvoice::fromJson(Json&& object) {
    requireObject(object);
    return ReturnInvoice{std::move(object)};
}

QString SalesReturn::number() const {
    return textOf(given(json, {"return_number"}));
}
QString SalesReturn::refundAmount() const {
    return textOf(given(json, {"refund_amount"}));
}
QString SalesReturn::method() const {
    return textOf(given(json, {"payment_method"}));
}

SalesReturn SalesReturn::fromJson(const Json& object) {
    return SalesReturn{requireObject(object)};
}
SalesReturn SalesReturn::fromJson(Json&& object) {
    requireObject(object);
    return SalesReturn{std::move(object)};
}

QString saleStatusName(SaleStatus status) {
    switch (status) {
    case SaleStatus::pending:
        return QStringLiteral("pending");
    case SaleStatus::synced:
        return QStringLiteral("synced");
    case SaleStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the three enumerators, which gets an empty name.
    return {};
}

QString saleStatusText(SaleStatus status) {
    // For example, synced gives "SaleStatus.synced".
    return QStringLiteral("SaleStatus.") + saleStatusName(status);
}

std::optional<SaleStatus> saleStatusFromName(QStringView name) {
    // The match is exact and case-sensitive: "Pending" or "SaleStatus.pending" gives none.
    for (SaleStatus status : {SaleStatus::pending, SaleStatus::synced, SaleStatus::failed})
        if (name == saleStatusName(status))
            return status;
    return std::nullopt;
}

} // namespace talvora
