#pragma once

#include "demo_json.h"

#include "domain/money/decimal.h"

#include <QString>

#include <optional>

namespace talvora::demo {

class Catalog;
class Database;
class Router;
struct Account;
struct RouteContext;
struct HttpResponse;

struct Session {
    qint64 id = 0;
    QString number;
    QString username;
    qint64 warehouseId = 0;
    QString status; // "open" or "closed"
    Decimal openingBalance;
    std::optional<Decimal> closingBalance;
    QString openedAt;
    std::optional<QString> closedAt;

    bool isOpen() const { return status == QLatin1String("open"); }
};

// Cash-register sessions: one warehouse, opened with a balance, closed with one.
// A cashier sees and works in their own sessions only.
class SessionBook {
public:
    SessionBook(Database& db, const Catalog& catalog)
        : m_db(db)
        , m_catalog(catalog) {}

    void addRoutes(Router& router);

    std::optional<Session> find(qint64 id);
    // The session of this user, or 404 (another user's session counts as unknown).
    Session own(qint64 id, const Account& account);
    std::optional<Session> latestOpen(const QString& username);
    // Opening balance, plus cash taken (cash sales and the cash part of split
    // payments), less cash refunded by returns booked in the session.
    Decimal expectedBalance(const Session& session);
    Json toJson(const Session& session);

private:
    HttpResponse list(const RouteContext& ctx);
    HttpResponse open(const RouteContext& ctx);
    HttpResponse detail(const RouteContext& ctx);
    HttpResponse close(const RouteContext& ctx);

    Database& m_db;
    const Catalog& m_catalog;
};

// Reads a balance field the way a decimal field with 2 places does; adds its
// messages to `errors` and answers none when the value is not acceptable.
std::optional<Decimal> balanceField(const Json& body, const char* name, Json& errors);

} // namespace talvora::demo
