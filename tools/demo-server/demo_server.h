#pragma once

#include "faults.h"
#include "http_server.h"
#include "router.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvora::demo {

class Authenticator;
class Catalog;
class CatalogApi;
class Database;
class IdempotencyLog;
class Returns;
class Sales;
class SessionBook;
class UpdateFeed;
struct PosSettings;

struct DemoServerOptions {
    quint16 port = 8765;
    quint16 controlPort = 0;
    QString dataDir;             // empty: everything in memory, gone at exit
    std::optional<int> products; // catalog size of a new data folder; 200 when not given
    QStringList users;           // "NAME:PASSWORD"; empty: the two demo accounts
    qint64 tokenTtlSeconds = 12 * 3600;
    QString updateVersion; // published in the feed; empty: the running version
    QString installerPath; // served as the installer; empty: a placeholder
    QString updateFault;   // a fault of the release (UpdateFeed::faultNamed); empty: none
};

// The stand-in business server: the service on one loopback port, the fault
// control endpoint on another. Everything runs on the thread that owns it.
class DemoServer final : public QObject {
    Q_OBJECT
public:
    explicit DemoServer(DemoServerOptions options, QObject* parent = nullptr);
    ~DemoServer() override;

    // Opens or creates the data, then listens. False with errorString() on failure.
    bool start();
    void stop();
    quint16 port() const { return m_service.port(); }
    quint16 controlPort() const { return m_control.port(); }
    QString errorString() const { return m_error; }
    QString databasePath() const { return m_databasePath; }

    static constexpr int kDefaultProducts = 200;

private:
    void onServiceRequest(std::shared_ptr<HttpExchange> exchange);
    void finish(const std::shared_ptr<HttpExchange>& exchange, const FaultPlan& plan);
    HttpResponse handle(const Router& router, const HttpRequest& request, bool signInRequired);
    HttpResponse login(const RouteContext& ctx);
    void addControlRoutes();
    bool openStore();

    DemoServerOptions m_options;
    QString m_error;
    QString m_databasePath;
    HttpServer m_service;
    HttpServer m_control;
    Router m_router;
    Router m_controlRouter;
    FaultRules m_faults;
    RequestLog m_log;

    std::unique_ptr<PosSettings> m_settings;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Authenticator> m_auth;
    std::unique_ptr<IdempotencyLog> m_idempotency;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<SessionBook> m_sessions;
    std::unique_ptr<Sales> m_sales;
    std::unique_ptr<Returns> m_returns;
    std::unique_ptr<CatalogApi> m_catalogApi;
    std::unique_ptr<UpdateFeed> m_updates;
};

} // namespace talvora::demo
