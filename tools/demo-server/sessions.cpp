/*
 * Handles cashier sessions over HTTP: opening one with a starting cash amount, listing, showing
 * and closing one with a counted amount. Each handler checks the caller is signed in, and reads
 * are limited to the caller's own sessions. Every response is built by toJson. It re-reads
 * invoices and cash returns to derive sales figures and the expected cash in the drawer. Session
 * numbers come from the row id after insertion.
 */
#include "sessions.h"

#include "auth.h"
#include "catalog.h"
#include "router.h"
#include "store.h"
#include "wire.h"

#include <QDateTime>

namespace talvora::demo {

namespace {

// Column order must match the SELECT lists in find, latestOpen and list. NULL closing_balance and
// closed_at become empty optionals, which is how an open session looks.
Session readSession(const Statement& s) {
    Session out;
    out.id = s.integer(0);
    out.number = s.text(1);
    out.username = s.text(2);
    out.warehouseId = s.integer(3);
    out.status = s.text(4);
    out.openingBalance = decimalFromDb(s.text(5));
    if (auto c = s.optText(6))
        out.closingBalance = decimalFromDb(*c);
    out.openedAt = s.text(7);
    out.closedAt = s.optText(8);
    return out;
}

} // namespace

// Checks run in order and only the first failure is recorded, under the field's name as a
// one-element array. The value is returned only when every check passes. For example, 12.345 fails
// the decimal-places check, 10000000000 fails the size check, and 9999999999.99 is accepted.
std::optional<Decimal> balanceField(const Json& body, const char* name, Json& errors) {
    auto complain = [&](const char* text) {
        errors[name] = Json::array({text});
        return std::nullopt;
    };
    // A missing key and an explicit null both count as absent.
    if (!body.contains(name) || body[name].is_null())
        return complain("This field is required.");
    const auto value = decimalOf(body[name]);
    if (!value)
        return complain("A valid number is required.");
    if (value->isNegative())
        return complain("Ensure this value is greater than or equal to 0.");
    // A value with more than two decimals rounds to something different, so the inequality catches
    // it. A value with two or fewer comes back unchanged.
    if (value->rounded(2) != *value)
        return complain("Ensure that there are no more than 2 decimal places.");
    if (*value >= Decimal(10000000000LL))
        return complain("Ensure that there are no more than 12 digits in total.");
    return value;
}

// All four routes only require a signed-in account. Ownership is enforced inside the handlers,
// through own or a username filter.
void SessionBook::addRoutes(Router& router) {
    router.add("GET", "/api/sales/pos/sessions/", Access::SignedIn, [this](auto& c) { return list(c); });
    router.add("POST", "/api/sales/pos/sessions/", Access::SignedIn, [this](auto& c) { return open(c); });
    router.add("GET", "/api/sales/pos/sessions/{id}/", Access::SignedIn,
               [this](auto& c) { return detail(c); });
    router.add("POST", "/api/sales/pos/sessions/{id}/close/", Access::SignedIn,
               [this](auto& c) { return close(c); });
}

std::optional<Session> SessionBook::find(qint64 id) {
    Statement s = m_db.prepare("SELECT id, number, username, warehouse_id, status, opening_balance, "
                               "closing_balance, opened_at, closed_at FROM sessions WHERE id = ?1");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readSession(s);
}

// A session owned by someone else gets the same not-found error as a missing id, so other users'
// session ids are not revealed.
Session SessionBook::own(qint64 id, const Account& account) {
    auto session = find(id);
    if (!session || session->username != account.username)
        throw ApiError::notFound();
    return *session;
}

// When a user has several open sessions, the one with the highest id is returned.
std::optional<Session> SessionBook::latestOpen(const QString& username) {
    Statement s = m_db.prepare("SELECT id, number, username, warehouse_id, status, opening_balance, "
                               "closing_balance, opened_at, closed_at FROM sessions "
                               "WHERE username = ?1 AND status = 'open' ORDER BY id DESC LIMIT 1");
    s.bind(1, username);
    if (!s.step())
        return std::nullopt;
    return readSession(s);
}

// Only cash movements count. Cash sales add their total, split sales add only their cash part,
// card sales add nothing, and cash refunds subtract. Example: opening 100, a cash sale of 20, a
// split sale with split_cash 30, and a cash refund of 5 give 145. The first statement sits in its
// own block so the name s can be reused.
Decimal SessionBook::expectedBalance(const Session& session) {
    Decimal balance = session.openingBalance;
    {
        Statement s =
            m_db.prepare("SELECT payment_method, total, split_cash FROM invoices WHERE session_id = ?1");
        s.bind(1, session.id);
        while (s.step()) {
            if (s.text(0) == QLatin1String("cash"))
                balance += decimalFromDb(s.text(1));
            else if (s.text(0) == QLatin1String("split"))
                balance += decimalFromDb(s.text(2));
        }
    }
    Statement s =
        m_db.prepare("SELECT refund_amount FROM returns WHERE session_id = ?1 AND payment_method = 'cash'");
    s.bind(1, session.id);
    while (s.step())
        balance -= decimalFromDb(s.text(0));
    return balance;
}

// sales_count and sales_total include invoices of every payment method, unlike expected_balance.
// difference is closing minus expected and appears only once a closing balance exists. For
// example, 140 counted against 145 expected gives -5.
Json SessionBook::toJson(const Session& session) {
    const Warehouse* w = m_catalog.warehouse(session.warehouseId);
    const QString warehouseName = w ? w->name : QString();
    qint64 count = 0;
    Decimal total(0);
    {
        Statement s = m_db.prepare("SELECT total FROM invoices WHERE session_id = ?1");
        s.bind(1, session.id);
        while (s.step()) {
            ++count;
            total += decimalFromDb(s.text(0));
        }
    }
    const Decimal expected = expectedBalance(session);
    Json out{
        {"id", session.id},
        {"session_number", utf8(session.number)},
        {"status", utf8(session.status)},
        {"warehouse", {{"id", session.warehouseId}, {"name", utf8(warehouseName)}}},
        {"warehouse_name", utf8(warehouseName)},
        {"cashier", utf8(session.username)},
        {"opened_at", utf8(session.openedAt)},
        {"opening_balance", moneyText(session.openingBalance)},
        {"closing_balance", session.closingBalance ? moneyText(*session.closingBalance) : Json(nullptr)},
        {"closed_at", session.closedAt ? Json(utf8(*session.closedAt)) : Json(nullptr)},
        {"expected_balance", moneyText(expected)},
        {"sales_count", count},
        {"sales_total", moneyText(total)},
    };
    if (session.closingBalance)
        out["difference"] = moneyText(*session.closingBalance - expected);
    return out;
}

// Returns at most the caller's 100 newest sessions. count is the size of this page, and next and
// previous are always null. Rows are collected first, so the listing statement has finished before
// toJson runs its own queries.
HttpResponse SessionBook::list(const RouteContext& ctx) {
    Json results = Json::array();
    Statement s = m_db.prepare("SELECT id, number, username, warehouse_id, status, opening_balance, "
                               "closing_balance, opened_at, closed_at FROM sessions WHERE username = ?1 "
                               "ORDER BY id DESC LIMIT 100");
    s.bind(1, ctx.account->username);
    QList<Session> sessions;
    while (s.step())
        sessions.append(readSession(s));
    for (const Session& session : sessions)
        results.push_back(toJson(session));
    return jsonResponse(
        200, Json{{"count", results.size()}, {"next", nullptr}, {"previous", nullptr}, {"results", results}});
}

// Errors for warehouse and opening_balance are gathered together, so the client sees both before
// the single 400 is thrown.
HttpResponse SessionBook::open(const RouteContext& ctx) {
    const Json body = requestObject(ctx.request);
    Json errors = Json::object();
    std::optional<qint64> warehouseId;
    if (!body.contains("warehouse") || body["warehouse"].is_null()) {
        errors["warehouse"] = Json::array({"This field is required."});
    } else {
        warehouseId = integerOf(body["warehouse"]);
        if (!warehouseId)
            errors["warehouse"] = Json::array({"Incorrect type. Expected pk value."});
        else if (!m_catalog.warehouse(*warehouseId))
            errors["warehouse"] = Json::array(
                {utf8(QStringLiteral("Invalid pk \"%1\" - object does not exist.").arg(*warehouseId))});
    }
    const auto opening = balanceField(body, "opening_balance", errors);
    if (!errors.empty())
        throw ApiError(400, errors);

    // The row is inserted with an empty number and then numbered from its id inside one
    // transaction, so no committed session lacks a number. For example, id 42 becomes POS-00042.
    // The width is a minimum, so ids above 99999 simply get more digits.
    Database::Transaction tx(m_db);
    m_db.prepare("INSERT INTO sessions (number, username, warehouse_id, status, opening_balance, opened_at) "
                 "VALUES ('', ?1, ?2, 'open', ?3, ?4)")
        .bind(1, ctx.account->username)
        .bind(2, *warehouseId)
        .bind(3, opening->plain())
        .bind(4, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .run();
    const qint64 id = m_db.lastInsertId();
    m_db.prepare("UPDATE sessions SET number = ?1 WHERE id = ?2")
        .bind(1, QStringLiteral("POS-%1").arg(id, 5, 10, QLatin1Char('0')))
        .bind(2, id)
        .run();
    tx.commit();
    // The response is built from the stored row rather than the request.
    return jsonResponse(201, toJson(*find(id)));
}

HttpResponse SessionBook::detail(const RouteContext& ctx) {
    return jsonResponse(200, toJson(own(ctx.id(0), *ctx.account)));
}

// Ownership and the open status are checked before the body is parsed, so closing an already
// closed session gives 400 whatever the body holds.
HttpResponse SessionBook::close(const RouteContext& ctx) {
    const Session session = own(ctx.id(0), *ctx.account);
    if (!session.isOpen())
        throw ApiError::detail(400, QStringLiteral("This session is already closed."));
    const Json body = requestObject(ctx.request);
    Json errors = Json::object();
    const auto closing = balanceField(body, "closing_balance", errors);
    if (!errors.empty())
        throw ApiError(400, errors);
    m_db.prepare("UPDATE sessions SET status = 'closed', closing_balance = ?1, closed_at = ?2 WHERE id = ?3")
        .bind(1, closing->plain())
        .bind(2, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .bind(3, session.id)
        .run();
    // Re-reading the session after the update puts the closing balance, and so the difference,
    // into the response.
    return jsonResponse(200, toJson(*find(session.id)));
}

} // namespace talvora::demo
