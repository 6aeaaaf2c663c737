/*
 * Serves two things: looking up an invoice for a return, and booking a return against it. Lookup
 * resolves a receipt or invoice number through Sales and lists each line with the quantity sold,
 * the quantity already returned and the quantity still returnable. Creation checks the idempotency
 * key, then validates the invoice, the date, the refund method, the notes and the lines, and works
 * out the refund per line. It writes the return, its items, the stock movements and the
 * idempotency record in one transaction, and confirms the stock after commit. Both paths sum
 * earlier return_items rows, so past returns limit later ones.
 */
#include "returns.h"

#include "auth.h"
#include "catalog.h"
#include "idempotency.h"
#include "router.h"
#include "sales.h"
#include "sessions.h"
#include "settings.h"
#include "store.h"
#include "wire.h"

#include <QDate>
#include <QHash>

namespace talvora::demo {

namespace {

// One invoice line together with its history. Sold, the refund price and the total come from
// invoice_items; returned and refunded are sums over every earlier return_items row of that line.
struct InvoiceLine {
    qint64 id = 0;
    qint64 productId = 0;
    QString name;
    QString sku;
    Decimal sold;
    Decimal refundUnitPrice;
    Decimal lineTotal; // before tax, as invoiced
    Decimal returned;
    Decimal refunded;
};

// Lines come back in id order. The sold quantity is stored as an integer and the money as decimal
// text; a line never returned keeps 0 returned and 0 refunded.
QList<InvoiceLine> invoiceLines(Database& db, qint64 invoiceId) {
    QList<InvoiceLine> lines;
    {
        Statement s = db.prepare("SELECT id, product_id, name, sku, quantity, refund_unit_price, line_total "
                                 "FROM invoice_items WHERE invoice_id = ?1 ORDER BY id");
        s.bind(1, invoiceId);
        while (s.step())
            lines.append({s.integer(0), s.integer(1), s.text(2), s.text(3), Decimal(s.integer(4)),
                          decimalFromDb(s.text(5)), decimalFromDb(s.text(6)), Decimal(0), Decimal(0)});
    }
    // One query per line, run after the first statement is closed by its scope. A line returned
    // twice, say 2 units and then 1, ends with returned 3 and the two amounts added.
    for (InvoiceLine& line : lines) {
        Statement r = db.prepare("SELECT quantity, amount FROM return_items WHERE invoice_item_id = ?1");
        r.bind(1, line.id);
        while (r.step()) {
            line.returned += decimalFromDb(r.text(0));
            line.refunded += decimalFromDb(r.text(1));
        }
    }
    return lines;
}

// Quantities are kept to three decimals, as weighed goods need.
Json quantityText(const Decimal& q) {
    // fixed(3) writes the value with three decimals, for example 2 as "2.000".
    return utf8(q.fixed(3));
}

} // namespace

void Returns::addRoutes(Router& router) {
    router.add("GET", "/api/sales/pos/returns/lookup/", Access::SignedIn,
               [this](auto& c) { return lookup(c); });
    router.add("POST", "/api/sales/pos/returns/", Access::SignedIn, [this](auto& c) { return create(c); });
}

Json Returns::invoiceJson(qint64 invoiceId) {
    const Json receipt = m_sales.receiptJson(invoiceId);
    Json items = Json::array();
    for (const InvoiceLine& line : invoiceLines(m_db, invoiceId)) {
        // Clamped at zero, so a line whose returns exceed its sale never shows a negative
        // returnable quantity.
        Decimal returnable = line.sold - line.returned;
        if (returnable.isNegative())
            returnable = Decimal(0);
        items.push_back(Json{
            {"invoice_item_id", line.id},
            {"product_id", line.productId},
            {"product_name", utf8(line.name)},
            {"sku", utf8(line.sku)},
            {"unit_price", moneyText(line.refundUnitPrice)},
            {"quantity_sold", quantityText(line.sold)},
            {"quantity_already_returned", quantityText(line.returned)},
            {"quantity_returnable", quantityText(returnable)},
        });
    }
    return Json{
        {"invoice_id", invoiceId},
        {"invoice_number", receipt["invoice_number"]},
        {"receipt_number", receipt["receipt_number"]},
        {"customer_name", receipt["customer_name"]},
        {"invoice_date", receipt["date_time"].get<std::string>().substr(0, 10)},
        {"total_amount", receipt["total_amount"]},
        {"currency_code", receipt["currency_code"]},
        {"payment_method", receipt["payment_method"]},
        {"default_refund_method", utf8(defaultRefundMethod(qtext(receipt["payment_method"])))},
        {"status", receipt["status"]},
        {"items", items},
    };
}

HttpResponse Returns::lookup(const RouteContext& ctx) {
    const QString q = ctx.request.queryValue(QStringLiteral("q")).trimmed();
    if (q.isEmpty())
        throw ApiError::detail(400, QStringLiteral("Enter a receipt or invoice number."));
    // The number may be a receipt number or an invoice number, matched ignoring case.
    const auto id = m_sales.invoiceIdByNumber(q);
    if (!id)
        throw ApiError::detail(404, QStringLiteral("No invoice or receipt numbered \"%1\".").arg(q));
    return jsonResponse(200, invoiceJson(*id));
}

HttpResponse Returns::create(const RouteContext& ctx) {
    // The key is checked and any stored answer replayed before the body is read, so a repeated
    // request gets the first answer even if its body now differs.
    const QString key = requireIdempotencyKey(ctx.request);
    if (auto replay = m_idempotency.replay(QStringLiteral("return"), key))
        return *replay;
    const Json body = requestObject(ctx.request);

    // A missing invoice_id, or one that integerOf does not accept, is refused with the same
    // message.
    const auto invoiceId = body.contains("invoice_id") ? integerOf(body["invoice_id"]) : std::nullopt;
    if (!invoiceId)
        throw ApiError::refused(QStringLiteral("invoice_id is required."));
    QString paymentCode;
    QDate soldOn;
    {
        Statement s = m_db.prepare("SELECT payment_method, created_at FROM invoices WHERE id = ?1");
        s.bind(1, *invoiceId);
        if (!s.step())
            throw ApiError::refused(QStringLiteral("Invoice %1 does not exist.").arg(*invoiceId));
        paymentCode = s.text(0);
        // Only the date part of created_at is kept, to compare with return_date below.
        soldOn = QDate::fromString(s.text(1).left(10), Qt::ISODate);
    }

    const QString dateText = body.contains("return_date") ? qtext(body["return_date"]).trimmed() : QString();
    const QDate date = QDate::fromString(dateText, Qt::ISODate);
    if (!date.isValid() || dateText.size() != 10)
        throw ApiError::refused(QStringLiteral("return_date must be a date as YYYY-MM-DD."));
    // The sale day itself and today are both accepted; a date after today or before the sale is
    // refused.
    if (date > QDate::currentDate())
        throw ApiError::refused(QStringLiteral("The return date cannot be in the future."));
    if (date < soldOn)
        throw ApiError::refused(QStringLiteral("The return date cannot be before the sale (%1).")
                                    .arg(soldOn.toString(Qt::ISODate)));

    QString method = body.contains("payment_method") ? qtext(body["payment_method"]).trimmed() : QString();
    // An empty or absent method falls back to the default for the sale's payment, which must still
    // pass refundMethod below.
    if (method.isEmpty())
        method = defaultRefundMethod(paymentCode);
    if (!refundMethod(method))
        throw ApiError::refused(QStringLiteral("Unknown refund method \"%1\".").arg(method));
    const QString notes = body.contains("notes") ? qtext(body["notes"]).trimmed() : QString();
    // The limit counts characters after trimming.
    if (notes.size() > 1000)
        throw ApiError::refused(QStringLiteral("Notes are limited to 1000 characters."));

    if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
        throw ApiError::refused(QStringLiteral("Choose at least one line to return."));
    const QList<InvoiceLine> lines = invoiceLines(m_db, *invoiceId);
    QHash<qint64, Decimal> asked; // by line, a line named twice counts twice
    QList<qint64> order;
    // Each item must name a line of this invoice and carry a positive quantity with at most three
    // decimals. For example, 1.2345 changes when rounded to three places, so it is refused.
    for (const Json& item : body["items"]) {
        const auto lineId = item.is_object() && item.contains("invoice_item_id")
                                ? integerOf(item["invoice_item_id"])
                                : std::nullopt;
        if (!lineId)
            throw ApiError::refused(QStringLiteral("Every item needs an invoice_item_id."));
        const auto found =
            std::find_if(lines.cbegin(), lines.cend(), [&](auto& l) { return l.id == *lineId; });
        if (found == lines.cend())
            throw ApiError::refused(
                QStringLiteral("Line %1 does not belong to invoice %2.").arg(*lineId).arg(*invoiceId));
        const auto quantity = item.contains("quantity") ? decimalOf(item["quantity"]) : std::nullopt;
        if (!quantity || *quantity <= Decimal(0) || quantity->rounded(3) != *quantity)
            throw ApiError::refused(QStringLiteral("Invalid quantity for %1.").arg(found->name));
        // order keeps the lines in the order first asked, so the return items, their amounts and
        // the line that takes the final adjustment follow the request.
        if (!asked.contains(*lineId))
            order.append(*lineId);
        asked[*lineId] = asked.value(*lineId, Decimal(0)) + *quantity;
    }
    // The sum per line is checked only after every item is read, which catches a line asked twice
    // whose parts fit alone but not together. For example, with 5 sold and 2 returned, asks of 2
    // and 2 make 4, more than the 3 left.
    for (const InvoiceLine& line : lines) {
        if (!asked.contains(line.id))
            continue;
        const Decimal returnable = line.sold - line.returned;
        if (asked.value(line.id) > returnable)
            throw ApiError::refused(QStringLiteral("Cannot return %1 of %2: only %3 can still be returned.")
                                        .arg(asked.value(line.id).plain(), line.name, returnable.plain()));
    }

    // Units are refunded at their price with tax, rounded. The last units of a line
    // take what the line has left, and the return that empties the invoice takes what
    // the invoice has left, so that rounding never refunds more (or less) than was paid.
    const int places = m_settings.decimalPlaces;
    QList<QPair<const InvoiceLine*, Decimal>> booked;
    QList<Decimal> amounts;
    Decimal refund(0);
    for (qint64 id : order) {
        const InvoiceLine* line =
            &*std::find_if(lines.cbegin(), lines.cend(), [&](auto& l) { return l.id == id; });
        const Decimal quantity = asked.value(id);
        // In the ordinary case the refund price already includes tax, so 3 units at 11.50 refund
        // 34.50.
        Decimal amount = (line->refundUnitPrice * quantity).rounded(places);
        // When this return takes the line's last units, the amount is what the whole line cost
        // with tax, less what earlier returns refunded. For example, a line total of 100.00 at 15%
        // tax is 115.00; with 76.66 refunded before, this return gets 38.34.
        if (line->returned + quantity == line->sold) {
            const Decimal paid =
                (line->lineTotal * (Decimal(100) + m_settings.taxRate)).dividedBy100().rounded(places);
            amount = paid - line->refunded;
        }
        booked.append({line, quantity});
        amounts.append(amount);
        refund += amount;
    }
    // True only if every line of the invoice would be fully returned after this return; lines not
    // asked for count with 0.
    const bool emptiesInvoice = std::all_of(lines.cbegin(), lines.cend(), [&](const InvoiceLine& l) {
        return l.returned + asked.value(l.id, Decimal(0)) == l.sold;
    });
    if (emptiesInvoice) {
        Decimal invoiceTotal(0), refundedBefore(0);
        {
            Statement s = m_db.prepare("SELECT total FROM invoices WHERE id = ?1");
            s.bind(1, *invoiceId);
            s.step();
            invoiceTotal = decimalFromDb(s.text(0));
        }
        for (const InvoiceLine& l : lines)
            refundedBefore += l.refunded;
        // The invoice total is the rounded figure charged, so the whole difference between it and
        // the sum of rounded line amounts goes onto the last booked line. For example, a total of
        // 230.00, nothing refunded before and line amounts of 230.01 lower the last amount by
        // 0.01, giving a refund of 230.00.
        const Decimal rest = invoiceTotal - refundedBefore;
        amounts.last() += rest - refund;
        refund = rest;
    }

    // The goods go back to the warehouse of the sale; the cash leaves the drawer of
    // the cashier's open session, if there is one.
    qint64 warehouseId = 0;
    {
        // The warehouse is the one of the session in which the sale was made, not the current
        // cashier's.
        Statement s =
            m_db.prepare("SELECT s.warehouse_id FROM invoices i JOIN sessions s ON s.id = i.session_id "
                         "WHERE i.id = ?1");
        s.bind(1, *invoiceId);
        s.step();
        warehouseId = s.integer(0);
    }
    // This may be empty; the return is then booked with a null session_id.
    const auto drawer = m_sessions.latestOpen(ctx.account->username);

    // The id, the rows, the stock writes and the idempotency record are all made inside this
    // transaction, which is committed only after the response is built.
    Database::Transaction tx(m_db);
    qint64 returnId = 1;
    {
        // The next id is one past the highest, or 1 for an empty table, and is read inside the
        // transaction before the insert.
        Statement s = m_db.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM returns");
        s.step();
        returnId = s.integer(0);
    }
    // The id is padded to six digits, so 42 gives RET-<year>-000042; ids past 999999 simply get
    // longer.
    const QString number = QStringLiteral("RET-%1-%2")
                               .arg(QDate::currentDate().year())
                               .arg(QString::number(returnId).rightJustified(6, '0'));
    m_db.prepare("INSERT INTO returns (id, return_number, invoice_id, session_id, username, return_date, "
                 "payment_method, notes, refund_amount, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .bind(1, returnId)
        .bind(2, number)
        .bind(3, *invoiceId)
        .bind(4, drawer ? std::optional<qint64>(drawer->id) : std::nullopt)
        .bind(5, ctx.account->username)
        .bind(6, dateText)
        .bind(7, method)
        .bind(8, notes)
        .bind(9, refund.plain())
        .bind(10, nowIsoText())
        .run();
    Json items = Json::array();
    QList<StockChange> stock;
    for (qsizetype i = 0; i < booked.size(); ++i) {
        const auto& [line, quantity] = booked[i];
        const Decimal& amount = amounts[i];
        m_db.prepare("INSERT INTO return_items (return_id, invoice_item_id, quantity, amount) "
                     "VALUES (?1, ?2, ?3, ?4)")
            .bind(1, returnId)
            .bind(2, line->id)
            .bind(3, quantity.plain())
            .bind(4, amount.plain())
            .run();
        // The quantity is positive, so the goods go back into stock; a sale writes the same kind
        // of change as a negative quantity.
        stock.append({line->productId, warehouseId, quantity});
        items.push_back(Json{{"invoice_item_id", line->id},
                             {"product_name", utf8(line->name)},
                             {"quantity", utf8(quantity.plain())},
                             {"amount", moneyText(amount)}});
    }
    // Stock is written within the transaction and confirmed only after commit.
    m_catalog.writeStock(stock);
    // method was already accepted by refundMethod, so its entry is found here.
    const RefundMethodInfo* info = refundMethod(method);
    const HttpResponse response = jsonResponse(201, Json{{"success", true},
                                                         {"return_id", returnId},
                                                         {"return_number", utf8(number)},
                                                         {"invoice_id", *invoiceId},
                                                         {"return_date", utf8(dateText)},
                                                         {"refund_amount", moneyText(refund, places)},
                                                         {"payment_method", utf8(method)},
                                                         {"payment_method_display", utf8(info->label)},
                                                         {"notes", utf8(notes)},
                                                         {"items", items}});
    // Recorded before commit, so the stored answer and the booked return are committed together.
    m_idempotency.record(QStringLiteral("return"), key, response);
    tx.commit();
    m_catalog.confirmStock(stock);
    return response;
}

} // namespace talvora::demo
