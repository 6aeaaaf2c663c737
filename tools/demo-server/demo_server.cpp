/*
 * Runs the demo backend. openStore prepares the database, the token secret and the accounts; start
 * then builds the domain components on that store, registers their routes and listens on a service
 * port and a control port. Each service request is logged, matched against the fault rules,
 * delayed when the plan asks for it, and then answered either by the fault or by handle. handle
 * routes the request, checks bearer tokens on signed-in routes and turns exceptions into JSON
 * errors. Control requests go straight to handle with token checks off, and the destructor closes
 * both listeners through stop.
 */
#include "demo_server.h"

#include "auth.h"
#include "catalog.h"
#include "catalog_api.h"
#include "demo_data.h"
#include "idempotency.h"
#include "returns.h"
#include "sales.h"
#include "schema.h"
#include "sessions.h"
#include "settings.h"
#include "store.h"
#include "updates.h"
#include "wire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

namespace talvora::demo {

namespace {

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Missing gets the short message. Expired and any other failed check get token_not_valid, with a
// message that says expired or invalid. Every answer built here carries the WWW-Authenticate
// Bearer header.
HttpResponse unauthorized(TokenCheck check) {
    HttpResponse r;
    if (check == TokenCheck::Missing) {
        r = jsonResponse(401, Json{{"detail", "Authentication credentials were not provided."}});
    } else {
        r = jsonResponse(401, Json{{"detail", "Given token not valid for any token type"},
                                   {"code", "token_not_valid"},
                                   {"messages", Json::array({Json{{"token_class", "AccessToken"},
                                                                  {"token_type", "access"},
                                                                  {"message", check == TokenCheck::Expired
                                                                                  ? "Token is expired"
                                                                                  : "Token is invalid"}}})}});
    }
    r.addHeader("WWW-Authenticate", "Bearer realm=\"api\"");
    return r;
}

} // namespace

DemoServer::DemoServer(DemoServerOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options)) {}

DemoServer::~DemoServer() {
    stop();
}

bool DemoServer::openStore() {
    // With no data folder the database lives in memory, so every start seeds a new catalog and
    // makes a new token secret.
    if (m_options.dataDir.isEmpty()) {
        m_databasePath = QStringLiteral(":memory:");
    } else {
        QDir dir(m_options.dataDir);
        if (!dir.mkpath(QStringLiteral("."))) {
            m_error = QStringLiteral("cannot create the data folder %1").arg(m_options.dataDir);
            return false;
        }
        // The folder holds the token secret: for this user only.
        QFile::setPermissions(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_databasePath = dir.absoluteFilePath(QStringLiteral("talvora-demo.sqlite"));
    }
    m_db = std::make_unique<Database>(m_databasePath);
    ensureSchema(*m_db);
    const auto stored = m_db->meta(QStringLiteral("product_count"));
    // A database without product_count is seeded, with the requested count or kDefaultProducts. A
    // stored catalog is kept when no count is requested, but asking for a different count is
    // refused rather than reseeding: a folder holding 500 products and a request for 1000 fails.
    if (!stored) {
        seedDemoData(*m_db, m_options.products.value_or(kDefaultProducts));
    } else if (m_options.products && stored->toInt() != *m_options.products) {
        m_error = QStringLiteral("the data folder %1 already holds a catalog of %2 products; "
                                 "give another --data folder for %3")
                      .arg(m_options.dataDir, *stored)
                      .arg(*m_options.products);
        return false;
    }
    auto secret = m_db->meta(QStringLiteral("token_secret"));
    if (!secret) {
        QByteArray bytes(32, Qt::Uninitialized);
        // 32 random bytes are filled as 8 words of 32 bits and kept as 64 hex characters in the
        // meta table, so later starts with this folder use the same secret.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        secret = QString::fromLatin1(bytes.toHex());
        m_db->setMeta(QStringLiteral("token_secret"), *secret);
    }
    QString accountsError;
    const auto accounts = Authenticator::accountsFrom(m_options.users, &accountsError);
    // An account list that Authenticator cannot read stops the start, with its message in m_error.
    if (!accounts) {
        m_error = accountsError;
        return false;
    }
    m_auth =
        std::make_unique<Authenticator>(QByteArray::fromHex(secret->toLatin1()), m_options.tokenTtlSeconds);
    m_auth->setAccounts(*accounts);
    // The epoch comes back from token_epoch, which /faults/expire-tokens raises, and it is 0 when
    // that entry was never set.
    m_auth->setEpoch(m_db->meta(QStringLiteral("token_epoch")).value_or(QStringLiteral("0")).toLongLong());
    return true;
}

bool DemoServer::start() {
    try {
        // openStore must succeed first, because every component below is built on m_db.
        if (!openStore())
            return false;
        QByteArray installer;
        if (!m_options.installerPath.isEmpty()) {
            QFile file(m_options.installerPath);
            if (!file.open(QIODevice::ReadOnly)) {
                m_error = QStringLiteral("cannot read the installer %1").arg(m_options.installerPath);
                return false;
            }
            // The installer is read whole into memory and handed to the update feed; with no path,
            // the feed gets an empty array.
            installer = file.readAll();
        }
        // The order matters: each component takes references to those built before it, so none can
        // be created ahead of what it refers to.
        m_settings = std::make_unique<PosSettings>();
        m_idempotency = std::make_unique<IdempotencyLog>(*m_db);
        m_catalog = std::make_unique<Catalog>(*m_db, *m_settings);
        m_sessions = std::make_unique<SessionBook>(*m_db, *m_catalog);
        m_sales = std::make_unique<Sales>(*m_db, *m_catalog, *m_sessions, *m_settings, *m_idempotency);
        m_returns =
            std::make_unique<Returns>(*m_db, *m_catalog, *m_sessions, *m_sales, *m_settings, *m_idempotency);
        m_catalogApi = std::make_unique<CatalogApi>(*m_catalog, *m_sessions, *m_settings);
        // Without a configured version, the feed publishes the server's own build version.
        m_updates = std::make_unique<UpdateFeed>(m_options.updateVersion.isEmpty()
                                                     ? QStringLiteral(TALVORA_DEMO_VERSION)
                                                     : m_options.updateVersion,
                                                 installer);
        // An unknown fault name stops the start with an error instead of being ignored.
        if (!m_options.updateFault.isEmpty()) {
            const auto fault = UpdateFeed::faultNamed(m_options.updateFault);
            if (!fault) {
                m_error = QStringLiteral("unknown update fault %1").arg(m_options.updateFault);
                return false;
            }
            m_updates->setFault(*fault);
        }
    } catch (const std::exception& e) {
        // Exceptions from opening, the schema, seeding or the components end the start, with their
        // text in m_error.
        m_error = QString::fromStdString(e.what());
        return false;
    }

    // Routes are registered only after every component exists, since these lambdas and the
    // addRoutes calls use them.
    m_router.add("POST", "/api/accounts/auth/login/", Access::Public, [this](auto& c) { return login(c); });
    m_router.add("GET", "/api/health/", Access::Public, [](auto&) {
        return jsonResponse(
            200,
            Json{{"status", "ok"}, {"server", "talvora-demo-server"}, {"version", TALVORA_DEMO_VERSION}});
    });
    m_catalogApi->addRoutes(m_router);
    m_sessions->addRoutes(m_router);
    m_sales->addRoutes(m_router);
    m_returns->addRoutes(m_router);
    m_updates->addRoutes(m_router);
    addControlRoutes();

    // Service requests go through onServiceRequest for logging and faults; control requests are
    // answered at once by handle, with token checks off.
    m_service.setHandler([this](std::shared_ptr<HttpExchange> e) { onServiceRequest(std::move(e)); });
    m_control.setHandler([this](std::shared_ptr<HttpExchange> e) {
        e->respond(handle(m_controlRouter, e->request(), false));
    });
    if (!m_service.listen(m_options.port)) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                      .arg(m_options.port)
                      .arg(m_service.errorString());
        return false;
    }
    if (!m_control.listen(m_options.controlPort)) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                      .arg(m_options.controlPort)
                      .arg(m_control.errorString());
        // If the control port cannot be opened, the service port that is already open is closed
        // again, so a failed start leaves neither port listening.
        m_service.close();
        return false;
    }
    return true;
}

void DemoServer::stop() {
    m_service.close();
    m_control.close();
}

void DemoServer::onServiceRequest(std::shared_ptr<HttpExchange> exchange) {
    // Logging comes before the fault plan, so /requests lists every request, including those later
    // delayed, dropped or answered by a fault.
    m_log.add(exchange->request());
    const FaultPlan plan = m_faults.plan(exchange->request());
    if (plan.delayMs > 0) {
        // The lambda holds the shared_ptr and a copy of the plan, which keeps the exchange alive
        // until the timer fires.
        QTimer::singleShot(plan.delayMs, this, [this, exchange, plan] { finish(exchange, plan); });
        return;
    }
    finish(exchange, plan);
}

void DemoServer::finish(const std::shared_ptr<HttpExchange>& exchange, const FaultPlan& plan) {
    // A ready answer skips the handler entirely, so the request never reaches the store.
    if (plan.answer) {
        exchange->respond(*plan.answer);
        return;
    }
    // Otherwise the handler runs in full before the plan applies, so a dropped connection, or an
    // answer passed through plan.replacing, still leaves the request's effects in place.
    const HttpResponse response = handle(m_router, exchange->request(), true);
    if (plan.drop)
        exchange->drop();
    else
        exchange->respond(plan.replacing(response));
}

HttpResponse DemoServer::handle(const Router& router, const HttpRequest& request, bool service) {
    const Router::Match match = router.match(request.method, request.rawPath);
    if (!match.route) {
        // pathKnown without a route means the path exists under another method: a GET on a
        // POST-only path gives 405, while an unknown path gives 404.
        if (match.pathKnown)
            return jsonResponse(405, Json{{"detail", utf8(QStringLiteral("Method \"%1\" not allowed.")
                                                              .arg(QString::fromLatin1(request.method)))}});
        return jsonResponse(404, Json{{"detail", "Not found."}});
    }
    RouteContext ctx{request, match.params, nullptr};
    // Tokens are checked only for service calls to SignedIn routes; control calls and Public
    // routes run with a null account.
    if (service && match.route->access == Access::SignedIn) {
        TokenClaims claims;
        const TokenCheck check = m_auth->check(request.header("authorization"), nowSeconds(), &claims);
        if (check != TokenCheck::Valid)
            return unauthorized(check);
        ctx.account = m_auth->account(claims.username);
    }
    try {
        return match.route->handler(ctx);
    } catch (const ApiError& e) {
        return jsonResponse(e.status(), e.body());
    } catch (const std::exception& e) {
        qWarning("talvora-demo-server: %s %s failed: %s", request.method.constData(),
                 request.rawPath.constData(), e.what());
        return jsonResponse(500, Json{{"detail", "Internal server error."}});
    }
}

HttpResponse DemoServer::login(const RouteContext& ctx) {
    const Json body = requestObject(ctx.request);
    Json errors = Json::object();
    // Both fields are checked before answering, so {"username": "a"} yields 400 with only a
    // password entry, and an empty body yields both entries.
    for (const char* field : {"username", "password"})
        if (!body.contains(field) || !body[field].is_string() || body[field].get<std::string>().empty())
            errors[field] = Json::array({"This field is required."});
    if (!errors.empty())
        throw ApiError(400, errors);
    const auto account = m_auth->signIn(QString::fromStdString(body["username"].get<std::string>()),
                                        QString::fromStdString(body["password"].get<std::string>()));
    // Wrong credentials get one message that does not say which field was wrong.
    if (!account)
        throw ApiError(400, Json{{"non_field_errors", Json::array({"Invalid username or password."})}});
    // Both tokens are issued with the same time. The tenant in the answer is always id 1, with the
    // name from the settings.
    const qint64 now = nowSeconds();
    return jsonResponse(200,
                        Json{{"tokens",
                              {{"access", utf8(m_auth->issue(*account, QStringLiteral("access"), now))},
                               {"refresh", utf8(m_auth->issue(*account, QStringLiteral("refresh"), now))}}},
                             {"user",
                              {{"id", account->id},
                               {"username", utf8(account->username)},
                               {"email", utf8(account->email)},
                               {"full_name", utf8(account->fullName)},
                               {"tenant", {{"id", 1}, {"name", utf8(m_settings->tenantName)}}}}}});
}

} // namespace talvora::demo
