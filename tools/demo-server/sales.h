#pragma once

#include "demo_json.h"

#include <QString>

#include <optional>

namespace talvora::demo {

class Catalog;
class Database;
class IdempotencyLog;
class Router;
class SessionBook;
struct HttpResponse;
struct PosSettings;
struct RouteContext;

// Checkout, full receipts and a session's invoices.
class Sales {
public:
    Sales(Database& db, Catalog& catalog, SessionBook& sessions, const PosSettings& settings,
          IdempotencyLog& idempotency)
        : m_db(db)
        , m_catalog(catalog)
        , m_sessions(sessions)
        , m_settings(settings)
        , m_idempotency(idempotency) {}

    void addRoutes(Router& router);

    // An invoice by its receipt number or its invoice number (case ignored).
    std::optional<qint64> invoiceIdByNumber(const QString& number);
    Json receiptJson(qint64 invoiceId);

private:
    HttpResponse checkout(const RouteContext& ctx);
    HttpResponse receipt(const RouteContext& ctx);
    HttpResponse invoices(const RouteContext& ctx);

    Database& m_db;
    Catalog& m_catalog;
    SessionBook& m_sessions;
    const PosSettings& m_settings;
    IdempotencyLog& m_idempotency;
};

} // namespace talvora::demo
