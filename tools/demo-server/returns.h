#pragma once

#include "demo_json.h"

#include <QtGlobal>

namespace talvora::demo {

class Catalog;
class Database;
class IdempotencyLog;
class Router;
class Sales;
class SessionBook;
struct HttpResponse;
struct PosSettings;
struct RouteContext;

// Sales returns against an invoice: look-up with the quantities still returnable,
// and creation, which refuses more than is returnable and puts the goods back.
class Returns {
public:
    Returns(Database& db, Catalog& catalog, SessionBook& sessions, Sales& sales, const PosSettings& settings,
            IdempotencyLog& idempotency)
        : m_db(db)
        , m_catalog(catalog)
        , m_sessions(sessions)
        , m_sales(sales)
        , m_settings(settings)
        , m_idempotency(idempotency) {}

    void addRoutes(Router& router);

private:
    HttpResponse lookup(const RouteContext& ctx);
    HttpResponse create(const RouteContext& ctx);
    Json invoiceJson(qint64 invoiceId);

    Database& m_db;
    Catalog& m_catalog;
    SessionBook& m_sessions;
    Sales& m_sales;
    const PosSettings& m_settings;
    IdempotencyLog& m_idempotency;
};

} // namespace talvora::demo
