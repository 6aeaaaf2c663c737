/*
 * Books point-of-sale checkouts and reads invoices back as receipts and as paged lists. Checkout
 * checks the session and the idempotency key, then checks every line's price against the catalog
 * and applies per-line discounts within the limits in the settings. It computes totals once from
 * exact figures and checks the payment. It then writes the invoice, its lines, the stock
 * decrements and the idempotency record in one transaction, and confirms the stock after commit.
 * receiptJson is the one reader of an invoice that receipt, the invoice list and returns build on,
 * and it derives the paid, partially_returned or returned status from return_items.
 */
#include "sales.h"

#include "auth.h"
#include "catalog.h"
#include "idempotency.h"
#include "router.h"
#include "sessions.h"
#include "settings.h"
#include "store.h"
#include "wire.h"

#include <QDateTime>

namespace talvora::demo {

namespace {

// A checked sale line. Its money fields keep full precision; rounding happens only when totals and
// rows are written.
struct PricedLine {
    const Product* product = nullptr;
    qint64 quantity = 0;
    Decimal unitPrice;
    // Set only when the unit price is below the product's list price, so the receipt can show the
    // list price beside it.
    std::optional<Decimal> originalUnitPrice;
    QString discountType;
    Decimal discountValue;
    Decimal discountAmount; // exact
    Decimal gross;          // exact
    Decimal total;          // exact, after the discount
};

// The payment part that each line carries; all lines of a sale must agree on it, as compared by
// samePayment.
struct Payment {
    QString method;
    std::optional<qint64> customerId;
    std::optional<Decimal> splitCash;
    std::optional<Decimal> splitCard;
};

[[noreturn]] void refuseLine(int line, const QString& text) {
    throw ApiError::detail(400, QStringLiteral("Line %1: %2").arg(line).arg(text));
}

// Absent or null gives nullopt; a value that is present but not a number is refused rather than
// ignored.
std::optional<Decimal> optionalAmount(const Json& line, const char* key, int index) {
    if (!line.contains(key) || line[key].is_null())
        return std::nullopt;
    const auto value = decimalOf(line[key]);
    if (!value)
        refuseLine(index, QStringLiteral("%1 is not a number.").arg(QString::fromLatin1(key)));
    return value;
}

// payment_method must be a JSON string; customer may be absent or null, and otherwise must be an
// id that integerOf accepts.
Payment paymentOf(const Json& line, int index) {
    Payment p;
    if (!line.contains("payment_method") || !line["payment_method"].is_string())
        refuseLine(index, QStringLiteral("payment_method is required."));
    p.method = QString::fromStdString(line["payment_method"].get<std::string>());
    if (line.contains("customer") && !line["customer"].is_null()) {
        p.customerId = integerOf(line["customer"]);
        if (!p.customerId)
            refuseLine(index, QStringLiteral("customer must be a customer id or null."));
    }
    p.splitCash = optionalAmount(line, "split_cash_amount", index);
    p.splitCard = optionalAmount(line, "split_card_amount", index);
    return p;
}

// Split amounts are compared as optional decimals, so a line without split_cash_amount differs
// from one that sends 0.
bool samePayment(const Payment& a, const Payment& b) {
    return a.method == b.method && a.customerId == b.customerId && a.splitCash == b.splitCash &&
           a.splitCard == b.splitCard;
}

QString yearText() {
    return QString::number(QDate::currentDate().year());
}

} // namespace

void Sales::addRoutes(Router& router) {
    router.add("POST", "/api/sales/pos/sessions/{id}/checkout/", Access::SignedIn,
               [this](auto& c) { return checkout(c); });
    router.add("GET", "/api/sales/pos/sessions/{id}/invoices/", Access::SignedIn,
               [this](auto& c) { return invoices(c); });
    router.add("GET", "/api/sales/pos/receipts/{key}/", Access::SignedIn,
               [this](auto& c) { return receipt(c); });
}

HttpResponse Sales::checkout(const RouteContext& ctx) {
    // The session is looked up through own before the key is read. Replay comes next, and the
    // closed-session check only after it, so a repeated checkout of a session that has since
    // closed is still answered from the log.
    const Session session = m_sessions.own(ctx.id(0), *ctx.account);
    const QString key = requireIdempotencyKey(ctx.request);
    if (auto replay = m_idempotency.replay(QStringLiteral("checkout"), key))
        return *replay;
    if (!session.isOpen())
        throw ApiError::detail(
            400, QStringLiteral("Session %1 is closed; open a new session.").arg(session.number));

    const Json body = requestObject(ctx.request);
    if (!body.contains("transactions") || !body["transactions"].is_array())
        throw ApiError::field(QStringLiteral("transactions"), QStringLiteral("Expected a list of items."));
    const Json& transactions = body["transactions"];
    if (transactions.empty())
        throw ApiError::field(QStringLiteral("transactions"), QStringLiteral("This list may not be empty."));
    // From 1 to 500 lines are accepted.
    if (transactions.size() > 500)
        throw ApiError::field(QStringLiteral("transactions"), QStringLiteral("At most 500 lines per sale."));

    std::optional<Payment> payment;
    QList<PricedLine> lines;
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const int index = int(i) + 1;
        const Json& t = transactions[i];
        if (!t.is_object())
            refuseLine(index, QStringLiteral("expected an object."));
        const Payment p = paymentOf(t, index);
        // The first line's payment becomes the sale's payment, and each later line must equal it.
        if (!payment)
            payment = p;
        else if (!samePayment(*payment, p))
            refuseLine(index,
                       QStringLiteral("every line of a sale must carry the same payment and customer."));

        PricedLine line;
        const auto productId = t.contains("product") ? integerOf(t["product"]) : std::nullopt;
        if (!productId)
            refuseLine(index, QStringLiteral("product must be a product id."));
        line.product = m_catalog.product(*productId);
        if (!line.product)
            refuseLine(index, QStringLiteral("product %1 does not exist.").arg(*productId));
        // A product with variants cannot be sold itself; one of its variants must be sent instead.
        if (!line.product->variantIds.isEmpty())
            refuseLine(index, QStringLiteral("choose a variant of %1.").arg(line.product->name));
        const auto quantity = t.contains("quantity") ? integerOf(t["quantity"]) : std::nullopt;
        // Quantities are whole units here, from 1 to 100000, whereas returns accept up to three
        // decimals.
        if (!quantity || *quantity < 1 || *quantity > 100000)
            refuseLine(index, QStringLiteral("quantity must be a whole number from 1 to 100000."));
        line.quantity = *quantity;
        const auto price = t.contains("unit_price") ? decimalOf(t["unit_price"]) : std::nullopt;
        if (!price || price->isNegative())
            refuseLine(index, QStringLiteral("unit_price must be a number of 0 or more."));
        line.unitPrice = *price;
        const Customer* customer = p.customerId ? m_catalog.customer(*p.customerId) : nullptr;
        // The price sent must be one the catalog knows for this product and customer; otherwise
        // the message quotes the current price so the till can reload.
        if (!m_catalog.isKnownPrice(*line.product, line.unitPrice, customer))
            refuseLine(index,
                       QStringLiteral("the price of %1 is %2, not %3; reload the catalog.")
                           .arg(m_catalog.displayName(*line.product),
                                m_catalog.priceFor(*line.product, customer).plain(), line.unitPrice.plain()));
        if (line.unitPrice < line.product->price)
            line.originalUnitPrice = line.product->price;

        // An absent or non-string discount_type counts as none, and an absent or null
        // discount_value counts as 0.
        line.discountType = t.contains("discount_type") && t["discount_type"].is_string()
                                ? QString::fromStdString(t["discount_type"].get<std::string>())
                                : QStringLiteral("none");
        const auto discount = t.contains("discount_value") && !t["discount_value"].is_null()
                                  ? decimalOf(t["discount_value"])
                                  : std::optional<Decimal>(Decimal(0));
        if (!discount || discount->isNegative())
            refuseLine(index, QStringLiteral("discount_value must be a number of 0 or more."));
        line.discountValue = *discount;
        line.gross = line.unitPrice * Decimal(line.quantity);
        const Decimal limit = m_settings.maxDiscountPercent;
        // With none, any discount_value that was sent is discarded.
        if (line.discountType == QLatin1String("none")) {
            line.discountValue = Decimal(0);
            line.discountAmount = Decimal(0);
        } else if (line.discountType == QLatin1String("percentage") ||
                   line.discountType == QLatin1String("fixed")) {
            const bool percentage = line.discountType == QLatin1String("percentage");
            // A zero discount of either kind passes even when manual discounts are turned off.
            if (!line.discountValue.isZero() && !m_settings.allowManualDiscount)
                refuseLine(index, QStringLiteral("manual discounts are not allowed."));
            if (percentage && line.discountValue > limit)
                refuseLine(index, QStringLiteral("a discount of %1% exceeds the allowed %2%.")
                                      .arg(line.discountValue.plain(), limit.plain()));
            // A percentage of 10 on a gross of 200 gives 20. A fixed discount is taken as it is
            // but capped at limit percent of the gross: with a limit of 20 and a gross of 200, a
            // fixed 45 is over 40 and is refused.
            line.discountAmount =
                percentage ? (line.gross * line.discountValue).dividedBy100() : line.discountValue;
            if (!percentage && line.discountAmount > (line.gross * limit).dividedBy100())
                refuseLine(index, QStringLiteral("a discount of %1 exceeds %2% of the line.")
                                      .arg(line.discountValue.plain(), limit.plain()));
            // A discount equal to the gross is refused, such as 100% or a fixed 200 on a gross of
            // 200; a zero-priced line skips this test.
            if (line.gross > Decimal(0) && line.discountAmount >= line.gross)
                refuseLine(index, QStringLiteral("the discount must be less than the line total."));
        } else {
            refuseLine(index, QStringLiteral("discount_type must be none, percentage or fixed."));
        }
        line.total = line.gross - line.discountAmount;
        if (line.total.isNegative())
            line.total = Decimal(0);
        lines.append(line);
    }

    // Totals exactly as the till computes them, rounded once for the invoice. The tax
    // is what the rounded total adds to the rounded subtotal, so the receipt adds up.
    const int places = m_settings.decimalPlaces;
    Decimal subtotal(0), gross(0), discounts(0);
    for (const PricedLine& l : lines) {
        subtotal += l.total;
        gross += l.gross;
        discounts += l.discountAmount;
    }
    // Tax applies to the exact subtotal. For example, a subtotal of 99.995 at 15% gives 114.99425;
    // at 2 places the total is 114.99, subtotalR is 100.00 and tax is 14.99.
    const Decimal exactTotal = subtotal + (subtotal * m_settings.taxRate).dividedBy100();
    const Decimal total = exactTotal.rounded(places);
    const Decimal subtotalR = subtotal.rounded(places);
    const Decimal tax = total - subtotalR;

    // The payment method is checked only after all lines, so lines are refused first and an
    // unknown method shows up only on an otherwise valid sale.
    const PaymentMethodInfo* method = m_settings.paymentMethod(payment->method);
    if (!method)
        throw ApiError::detail(400, QStringLiteral("Unknown payment method \"%1\".").arg(payment->method));
    if (payment->customerId && !m_catalog.customer(*payment->customerId))
        throw ApiError::detail(400, QStringLiteral("Customer %1 does not exist.").arg(*payment->customerId));
    // Without a split, paid equals the rounded total and there is no change.
    Decimal paid = total;
    const bool split = payment->method == QLatin1String("split");
    if (split) {
        if (!m_settings.supportsSplitPayment)
            throw ApiError::detail(400, QStringLiteral("Split payment is not enabled."));
        if (!payment->splitCash || !payment->splitCard || payment->splitCash->isNegative() ||
            payment->splitCard->isNegative())
            throw ApiError::detail(400, QStringLiteral("A split payment needs split_cash_amount and "
                                                       "split_card_amount of 0 or more."));
        paid = *payment->splitCash + *payment->splitCard;
        // The till compares with its exact total; a cashier may also type the rounded one.
        if (paid != exactTotal && paid != total)
            throw ApiError::detail(400,
                                   QStringLiteral("Split payment must add up to the total of %1, not %2.")
                                       .arg(total.fixed(places), paid.plain()));
    } else if (payment->splitCash || payment->splitCard) {
        throw ApiError::detail(400, QStringLiteral("split_cash_amount and split_card_amount are only for the "
                                                   "split payment method."));
    }
    // Change arises only from a split that matches the exact total: paying 114.99425 against
    // 114.99 leaves 0.00425, which rounds to 0.00.
    const Decimal change = paid > total ? (paid - total).rounded(places) : Decimal(0);

    // Booking: the invoice, its lines, the stock and the key, in one transaction.
    Database::Transaction tx(m_db);
    qint64 invoiceId = 1;
    {
        // The next id is one past the highest; the invoice and receipt numbers share its six-digit
        // serial, so id 7 gives INV-<year>-000007 and RCP-<year>-000007.
        Statement s = m_db.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM invoices");
        s.step();
        invoiceId = s.integer(0);
    }
    const QString serial = QString::number(invoiceId).rightJustified(6, '0');
    const QString invoiceNumber = QStringLiteral("INV-%1-%2").arg(yearText(), serial);
    const QString receiptNumber = QStringLiteral("RCP-%1-%2").arg(yearText(), serial);
    const QDateTime now = QDateTime::currentDateTime();
    // created_at holds local time as plain text, which returns cut to its date; created_iso also
    // carries the UTC offset.
    m_db.prepare(
            "INSERT INTO invoices (id, invoice_number, receipt_number, session_id, username, customer_id, "
            "payment_method, split_cash, split_card, subtotal_before_discounts, items_discount_total, "
            "subtotal, tax, total, paid, change, created_at, created_iso) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)")
        .bind(1, invoiceId)
        .bind(2, invoiceNumber)
        .bind(3, receiptNumber)
        .bind(4, session.id)
        .bind(5, ctx.account->username)
        .bind(6, payment->customerId)
        .bind(7, payment->method)
        .bind(8, split ? std::optional<QString>(payment->splitCash->plain()) : std::nullopt)
        .bind(9, split ? std::optional<QString>(payment->splitCard->plain()) : std::nullopt)
        .bind(10, gross.rounded(places).plain())
        .bind(11, discounts.rounded(places).plain())
        .bind(12, subtotalR.plain())
        .bind(13, tax.plain())
        .bind(14, total.plain())
        .bind(15, paid.plain())
        .bind(16, change.plain())
        .bind(17, now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .bind(18, now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate))
        .run();
    QList<StockChange> stock;
    for (const PricedLine& l : lines) {
        // The refund unit price is the line total with tax, divided by the quantity and rounded,
        // so later returns refund the discounted, taxed price per unit. For example, a total of
        // 100 at 15% over 3 units gives 38.33.
        const Decimal withTax = (l.total * (Decimal(100) + m_settings.taxRate)).dividedBy100();
        m_db.prepare("INSERT INTO invoice_items (invoice_id, product_id, name, sku, quantity, unit_price, "
                     "original_unit_price, discount_type, discount_value, discount_total, line_total, "
                     "refund_unit_price) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
            .bind(1, invoiceId)
            .bind(2, l.product->id)
            .bind(3, m_catalog.displayName(*l.product))
            .bind(4, l.product->sku)
            .bind(5, l.quantity)
            .bind(6, l.unitPrice.plain())
            .bind(7,
                  l.originalUnitPrice ? std::optional<QString>(l.originalUnitPrice->plain()) : std::nullopt)
            .bind(8, l.discountType)
            .bind(9, l.discountValue.plain())
            .bind(10, l.discountAmount.rounded(places).plain())
            .bind(11, l.total.rounded(places).plain())
            .bind(12, dividedRounded(withTax, l.quantity, places).plain())
            .run();
        // Negative quantities take the sold units out of the session's warehouse.
        stock.append({l.product->id, session.warehouseId, -Decimal(l.quantity)});
    }
    m_catalog.writeStock(stock);

    Json answer{
        {"success", true},
        {"message", "تمت عملية البيع بنجاح"},
        {"invoice_id", invoiceId},
        {"invoice_number", utf8(invoiceNumber)},
        {"receipt_number", utf8(receiptNumber)},
        {"session_id", session.id},
        {"subtotal", moneyNumber(subtotalR)},
        {"tax_amount", moneyNumber(tax)},
        {"total_amount", moneyNumber(total)},
        {"paid_amount", moneyNumber(paid)},
        {"change_amount", moneyNumber(change)},
        {"items_count", lines.size()},
        {"created_at", utf8(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate))},
    };
    const HttpResponse response = jsonResponse(201, answer);
    // Recorded before commit, so the key and the invoice are committed together.
    m_idempotency.record(QStringLiteral("checkout"), key, response);
    tx.commit();
    // Confirmed only after the commit has gone through.
    m_catalog.confirmStock(stock);
    return response;
}

std::optional<qint64> Sales::invoiceIdByNumber(const QString& number) {
    // Matches the receipt number or the invoice number ignoring case; LIMIT 1 keeps a single row
    // if the two columns match different invoices.
    Statement s = m_db.prepare("SELECT id FROM invoices WHERE receipt_number = ?1 COLLATE NOCASE "
                               "OR invoice_number = ?1 COLLATE NOCASE LIMIT 1");
    s.bind(1, number.trimmed());
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

Json Sales::receiptJson(qint64 invoiceId) {
    Statement s = m_db.prepare(
        "SELECT i.invoice_number, i.receipt_number, i.session_id, i.username, i.customer_id, "
        "i.payment_method, "
        "i.split_cash, i.split_card, i.subtotal_before_discounts, i.items_discount_total, i.subtotal, i.tax, "
        "i.total, i.paid, i.change, i.created_at, i.created_iso, c.name, s.number, s.warehouse_id "
        "FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id JOIN sessions s ON s.id = "
        "i.session_id "
        "WHERE i.id = ?1");
    s.bind(1, invoiceId);
    if (!s.step())
        throw ApiError::detail(404, QStringLiteral("Receipt not found."));
    const QString methodCode = s.text(5);
    const PaymentMethodInfo* method = m_settings.paymentMethod(methodCode);
    // The warehouse of the sale's session; its name is left empty when the catalog does not have
    // it.
    const Warehouse* warehouse = m_catalog.warehouse(s.integer(19));
    Json receipt{
        {"id", invoiceId},
        {"invoice_id", invoiceId},
        {"invoice_number", utf8(s.text(0))},
        {"receipt_number", utf8(s.text(1))},
        {"tenant_name", utf8(m_settings.tenantName)},
        {"tax_number", utf8(m_settings.taxNumber)},
        {"sn", utf8(m_settings.deviceSerial)},
        {"date_time", utf8(s.text(15))},
        {"transaction_date", utf8(s.text(15))},
        {"created_at", utf8(s.text(16))},
        {"session_id", s.integer(2)},
        {"session_number", utf8(s.text(18))},
        {"warehouse_name", warehouse ? utf8(warehouse->name) : std::string()},
        {"cashier", utf8(s.text(3))},
        {"customer", s.isNull(4) ? Json(nullptr) : Json(s.integer(4))},
        {"customer_name", utf8(s.text(17))},
        {"payment_method", utf8(methodCode)},
        {"payment_method_display", utf8(method ? method->label : methodCode)},
    };
    // Split amounts appear only for split sales, the only ones stored with a non-null split_cash.
    if (!s.isNull(6)) {
        receipt["split_cash_amount"] = moneyText(decimalFromDb(s.text(6)));
        receipt["split_card_amount"] = moneyText(decimalFromDb(s.text(7)));
    }
    const Json totals{
        {"subtotal_before_discounts", moneyText(decimalFromDb(s.text(8)))},
        {"items_discount_total", moneyText(decimalFromDb(s.text(9)))},
        {"invoice_discount", "0.00"},
        {"subtotal", moneyText(decimalFromDb(s.text(10)))},
        {"tax_name", utf8(m_settings.taxName)},
        {"tax_rate", moneyText(m_settings.taxRate)},
        {"tax_amount", moneyText(decimalFromDb(s.text(11)))},
        {"total_amount", moneyText(decimalFromDb(s.text(12)))},
        {"paid_amount", moneyText(decimalFromDb(s.text(13)))},
        {"change_amount", moneyText(decimalFromDb(s.text(14)))},
        {"currency_code", utf8(m_settings.currencyCode)},
    };

    Json items = Json::array();
    Decimal sold(0), returned(0), refunded(0);
    Statement it = m_db.prepare(
        "SELECT id, product_id, name, sku, quantity, unit_price, original_unit_price, discount_type, "
        "discount_value, discount_total, line_total FROM invoice_items WHERE invoice_id = ?1 ORDER BY id");
    it.bind(1, invoiceId);
    QList<qint64> itemIds;
    while (it.step()) {
        itemIds.append(it.integer(0));
        // Sold counts whole units, while returned quantities may carry decimals.
        sold += Decimal(it.integer(4));
        items.push_back(Json{
            {"id", it.integer(0)},
            {"product", it.integer(1)},
            {"product_name", utf8(it.text(2))},
            {"sku", utf8(it.text(3))},
            {"quantity", it.integer(4)},
            {"unit_price", moneyText(decimalFromDb(it.text(5)))},
            {"original_unit_price", it.isNull(6) ? Json(nullptr) : moneyText(decimalFromDb(it.text(6)))},
            {"discount_type", utf8(it.text(7))},
            {"discount_value", utf8(it.text(8))},
            {"discount_total", moneyText(decimalFromDb(it.text(9)))},
            {"line_total", moneyText(decimalFromDb(it.text(10)))},
        });
    }
    for (qint64 id : itemIds) {
        Statement r = m_db.prepare("SELECT quantity, amount FROM return_items WHERE invoice_item_id = ?1");
        r.bind(1, id);
        while (r.step()) {
            returned += decimalFromDb(r.text(0));
            refunded += decimalFromDb(r.text(1));
        }
    }
    receipt["items"] = items;
    // The totals are merged after the items and override any header key of the same name.
    for (const auto& [k, v] : totals.items())
        receipt[k] = v;
    // For example, with 5 sold: 0 returned gives paid, 2 gives partially_returned, and 5 or more
    // gives returned.
    receipt["status"] = returned.isZero() ? "paid" : (returned >= sold ? "returned" : "partially_returned");
    receipt["refunded_amount"] = moneyText(refunded);
    return receipt;
}

HttpResponse Sales::receipt(const RouteContext& ctx) {
    const auto id = invoiceIdByNumber(ctx.params.value(0));
    if (!id)
        throw ApiError::detail(404, QStringLiteral("Receipt not found."));
    return jsonResponse(200, receiptJson(*id));
}

HttpResponse Sales::invoices(const RouteContext& ctx) {
    const Session session = m_sessions.own(ctx.id(0), *ctx.account);
    // page_size defaults to 20, falls back to 20 when invalid and is capped at 100, so 250 gives
    // 100 and "abc" gives 20.
    qint64 pageSize = 20;
    if (ctx.request.hasQuery(QStringLiteral("page_size"))) {
        bool ok = false;
        pageSize = ctx.request.queryValue(QStringLiteral("page_size")).toLongLong(&ok);
        if (!ok || pageSize < 1)
            pageSize = 20;
        pageSize = std::min<qint64>(pageSize, 100);
    }
    qint64 page = 1;
    if (ctx.request.hasQuery(QStringLiteral("page"))) {
        bool ok = false;
        page = ctx.request.queryValue(QStringLiteral("page")).toLongLong(&ok);
        if (!ok || page < 1)
            throw ApiError::detail(404, QStringLiteral("Invalid page."));
    }
    qint64 count = 0;
    {
        Statement s = m_db.prepare("SELECT COUNT(*) FROM invoices WHERE session_id = ?1");
        s.bind(1, session.id);
        s.step();
        count = s.integer(0);
    }
    // Page 1 is always allowed, even with no invoices; a later page must start before the count.
    // With 45 invoices and a size of 20, page 3 starts at 40 and passes, while page 4 gets a 404.
    if (page > 1 && (page - 1) * pageSize >= count)
        throw ApiError::detail(404, QStringLiteral("Invalid page."));
    QList<qint64> ids;
    {
        Statement s =
            m_db.prepare("SELECT id FROM invoices WHERE session_id = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3");
        s.bind(1, session.id).bind(2, pageSize).bind(3, (page - 1) * pageSize);
        while (s.step())
            ids.append(s.integer(0));
    }
    Json results = Json::array();
    // Each entry is cut from the full receipt, so its status and totals match what the receipt
    // shows, at the cost of one receiptJson per row.
    for (qint64 id : ids) {
        const Json full = receiptJson(id);
        Json entry = Json::object();
        for (const char* key :
             {"id", "invoice_id", "invoice_number", "receipt_number", "transaction_date", "date_time",
              "customer_name", "payment_method", "payment_method_display", "total_amount", "status"})
            entry[key] = full[key];
        results.push_back(entry);
    }
    // Links are absolute, built from the Host the client addressed and the request's path.
    const QString base = ctx.origin() + QString::fromLatin1(ctx.request.rawPath);
    auto link = [&](qint64 p) {
        return Json(utf8(QStringLiteral("%1?page=%2&page_size=%3").arg(base).arg(p).arg(pageSize)));
    };
    // next exists while the pages so far hold fewer than count: page 2 of size 20 with 45 invoices
    // has one, since 40 < 45.
    return jsonResponse(200, Json{{"count", count},
                                  {"next", page * pageSize < count ? link(page + 1) : Json(nullptr)},
                                  {"previous", page > 1 ? link(page - 1) : Json(nullptr)},
                                  {"results", results}});
}

} // namespace talvora::demo
