// The control endpoint: fault switches, the request log and the update feed, for
// tests and demonstrations. It listens on its own loopback port.
#include "auth.h"
#include "catalog.h"
#include "demo_server.h"
#include "sessions.h"
#include "store.h"
#include "updates.h"
#include "wire.h"

#include <QDateTime>
#include <QUuid>

namespace talvora::demo {

namespace {

// Control requests come from scripts and curl: any body that parses is taken.
Json controlBody(const HttpRequest& request) {
    // A body of only whitespace counts as an empty object; POST /update with no body, for example,
    // changes nothing and just answers the current feed state.
    if (request.body.trimmed().isEmpty())
        return Json::object();
    // The third argument turns off parse exceptions. What comes back is checked below, so arrays,
    // numbers and text that does not parse all end in the same 400.
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        throw ApiError::detail(400, QStringLiteral("Expected a JSON object."));
    return body;
}

// Builds the matching part that every fault kind shares. A non-empty "path" is required. "method"
// is upper-cased when it is a string and ignored otherwise. "times" (1 or more) sets how many
// matches remain, and an absent or null "times" leaves remaining as FaultRule sets it. Example:
// {"path": "/api/health/", "method": "get", "times": 2} gives method GET and remaining 2.
FaultRule ruleFrom(const Json& body, FaultKind kind) {
    FaultRule rule;
    rule.kind = kind;
    if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty())
        throw ApiError::detail(400, QStringLiteral("\"path\" is required (\"*\" matches anything)."));
    rule.path = QString::fromStdString(body["path"].get<std::string>());
    if (body.contains("method") && body["method"].is_string())
        rule.method = QByteArray::fromStdString(body["method"].get<std::string>()).toUpper();
    if (body.contains("times") && !body["times"].is_null()) {
        if (!body["times"].is_number_integer() || body["times"].get<int>() < 1)
            throw ApiError::detail(400, QStringLiteral("\"times\" must be a whole number of 1 or more."));
        rule.remaining = body["times"].get<int>();
    }
    return rule;
}

// "status", or the fallback when it is absent (required without one).
int statusOf(const Json& body, std::optional<int> fallback) {
    // The fallback applies only when the key is absent: with fallback 502, {} gives 502, but
    // {"status": 700} or {"status": "502"} still fails with 400.
    if (!body.contains("status") && fallback)
        return *fallback;
    if (!body.contains("status") || !body["status"].is_number_integer() || body["status"].get<int>() < 100 ||
        body["status"].get<int>() > 599)
        throw ApiError::detail(400, QStringLiteral("\"status\" must be an HTTP status."));
    return body["status"].get<int>();
}

// "body": a text as it is (a web page, a broken document), any other JSON as its text.
QByteArray bodyOf(const Json& body, const QByteArray& fallback) {
    // A string is sent byte for byte, so "<h1>down</h1>" arrives as that markup. Any other value
    // is re-serialised, so {"detail": "x"} arrives as its compact JSON text and 42 as "42".
    if (!body.contains("body"))
        return fallback;
    if (body["body"].is_string())
        return QByteArray::fromStdString(body["body"].get<std::string>());
    return QByteArray::fromStdString(body["body"].dump());
}

// What a reverse proxy answers when the server behind it went away mid-answer.
const QByteArray kBadGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
    "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
    "</body>\r\n</html>\r\n";

} // namespace

// Every control route is Public, and the control listener calls handle with service set to false,
// so no bearer token is checked on these routes.
void DemoServer::addControlRoutes() {
    Router& r = m_controlRouter;
    // The fault routes share this, so each change answers with the whole fault state as it stands
    // afterwards, the new rule included.
    auto state = [this] {
        return Json{{"accepting", m_service.accepting()},
                    {"port", m_service.port()},
                    {"token_epoch", m_auth->epoch()},
                    {"rules", m_faults.toJson()}};
    };
    r.add("GET", "/faults", Access::Public, [state](auto&) { return jsonResponse(200, state()); });
    r.add("POST", "/faults/accepting", Access::Public, [this, state](const RouteContext& c) {
        const Json body = controlBody(c.request);
        if (!body.contains("accepting") || !body["accepting"].is_boolean())
            throw ApiError::detail(400, QStringLiteral("\"accepting\": true or false is required."));
        // Turning accepting back on may need to reopen the port; when that fails, the reason from
        // errorString comes back as a 500 and the state is not echoed.
        if (!m_service.setAccepting(body["accepting"].get<bool>()))
            throw ApiError::detail(500,
                                   QStringLiteral("cannot listen again: %1").arg(m_service.errorString()));
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/status", Access::Public, [this, state](const RouteContext& c) {
        const Json body = controlBody(c.request);
        FaultRule rule = ruleFrom(body, FaultKind::Status);
        rule.status = statusOf(body, std::nullopt);
        // Without a "body" in the request, the injected answer carries this JSON text.
        rule.body = bodyOf(body, R"({"detail": "Injected fault."})");
        m_faults.add(rule);
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/delay", Access::Public, [this, state](const RouteContext& c) {
        const Json body = controlBody(c.request);
        FaultRule rule = ruleFrom(body, FaultKind::Delay);
        // ms is capped at 600000, which is ten minutes. A 0 is accepted, and onServiceRequest
        // waits only when the plan's delayMs is above zero.
        if (!body.contains("ms") || !body["ms"].is_number_integer() || body["ms"].get<int>() < 0 ||
            body["ms"].get<int>() > 600000)
            throw ApiError::detail(400, QStringLiteral("\"ms\" must be from 0 to 600000."));
        rule.delayMs = body["ms"].get<int>();
        m_faults.add(rule);
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/drop", Access::Public, [this, state](const RouteContext& c) {
        // A drop rule carries nothing beyond the path, method and times that ruleFrom reads.
        m_faults.add(ruleFrom(controlBody(c.request), FaultKind::Drop));
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/status-after", Access::Public, [this, state](const RouteContext& c) {
        const Json body = controlBody(c.request);
        FaultRule rule = ruleFrom(body, FaultKind::StatusAfter);
        // Unlike /faults/status, "status" may be left out here: it falls back to 502, and the body
        // falls back to the proxy error page.
        rule.status = statusOf(body, 502);
        rule.body = bodyOf(body, kBadGatewayPage);
        m_faults.add(rule);
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/unreadable", Access::Public, [this, state](const RouteContext& c) {
        const Json body = controlBody(c.request);
        FaultRule rule = ruleFrom(body, FaultKind::Unreadable);
        // Without a "body", the fault carries an empty body.
        rule.body = bodyOf(body, QByteArray());
        m_faults.add(rule);
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/expire-tokens", Access::Public, [this, state](auto&) {
        // The raised epoch is also written to the token_epoch meta entry, which openStore reads
        // back at start, so the change outlasts a restart.
        m_auth->setEpoch(m_auth->epoch() + 1);
        m_db->setMeta(QStringLiteral("token_epoch"), QString::number(m_auth->epoch()));
        return jsonResponse(200, state());
    });
    r.add("POST", "/faults/reset", Access::Public, [this, state](auto&) {
        // Clears every rule and reopens the service listener. The result of setAccepting is not
        // checked here, but the "accepting" field in the answer shows the listener's state
        // afterwards.
        m_faults.clear();
        m_service.setAccepting(true);
        return jsonResponse(200, state());
    });
    // m_log is filled by onServiceRequest before any fault applies, so faulted, delayed and
    // dropped requests are listed too.
    r.add("GET", "/requests", Access::Public, [this](auto&) { return jsonResponse(200, m_log.toJson()); });
    r.add("DELETE", "/requests", Access::Public, [this](auto&) {
        m_log.clear();
        return jsonResponse(200, Json::array());
    });
    auto feedState = [this] {
        // "version" is null when no version is published, as after POST /update with {"version":
        // null}.
        return Json{{"version", m_updates->version() ? Json(utf8(*m_updates->version())) : Json(nullptr)},
                    {"file", utf8(m_updates->fileName())},
                    {"sha256", m_updates->sha256().toStdString()},
                    {"fault", utf8(UpdateFeed::faultName(m_updates->fault()))}};
    };
    r.add("GET", "/update", Access::Public, [feedState](auto&) { return jsonResponse(200, feedState()); });
    r.add("POST", "/update", Access::Public, [this, feedState](const RouteContext& c) {
        const Json body = controlBody(c.request);
        // Each key is applied on its own, in this order. A "version" of null withdraws the
        // published version; any other value goes through qtext.
        if (body.contains("version")) {
            if (body["version"].is_null())
                m_updates->publish(std::nullopt);
            else
                m_updates->publish(qtext(body["version"]));
        }
        // true selects the wrong-digest fault, while false and every non-boolean value clear the
        // fault. "fault" is read after this, so it wins when both keys are given.
        if (body.contains("wrong_sha256"))
            m_updates->setFault(body["wrong_sha256"].is_boolean() && body["wrong_sha256"].get<bool>()
                                    ? UpdateFeed::Fault::wrongDigest
                                    : UpdateFeed::Fault::none);
        // The keys above are already applied when this throws, so {"version": "2.0", "fault":
        // "bogus"} publishes 2.0 and still answers 400.
        if (body.contains("fault")) {
            const auto fault =
                body["fault"].is_string() ? UpdateFeed::faultNamed(qtext(body["fault"])) : std::nullopt;
            if (!fault)
                throw ApiError::detail(400, QStringLiteral("\"fault\": none, wrong-sha256, missing-sha256, "
                                                           "cut-download or unknown-length."));
            m_updates->setFault(*fault);
        }
        return jsonResponse(200, feedState());
    });
    // A sale booked for a cashier in their latest open session, posted to the checkout as a
    // till posts it: for journeys that need an invoice before they reach the payment page.
    r.add("POST", "/sales", Access::Public, [this](const RouteContext& c) {
        const Json body = controlBody(c.request);
        // Without "user", the sale is booked for the account named cashier; any name given must be
        // an account known to m_auth.
        const QString user = body.contains("user") ? qtext(body["user"]) : QStringLiteral("cashier");
        const Account* account = m_auth->account(user);
        if (!account)
            throw ApiError::detail(400, QStringLiteral("No account named \"%1\".").arg(user));
        // The answer is 409 rather than 400: the request is well formed, but the account has no
        // open session to book into.
        const auto session = m_sessions->latestOpen(user);
        if (!session)
            throw ApiError::detail(409, QStringLiteral("%1 has no open session.").arg(user));
        if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
            throw ApiError::detail(
                400, QStringLiteral("\"items\": [{\"product\": id, \"quantity\": n}] is required."));
        // payment_method and each item's quantity are passed on unchecked, defaulting to "cash"
        // and 1; the checkout route decides whether they are valid.
        const Json method = body.contains("payment_method") ? body["payment_method"] : Json("cash");
        Json transactions = Json::array();
        for (const Json& item : body["items"]) {
            const auto id =
                item.is_object() && item.contains("product") ? integerOf(item["product"]) : std::nullopt;
            // Every item is checked before anything is posted, so one bad item rejects the whole
            // request and no sale is booked.
            const Product* product = id ? m_catalog->product(*id) : nullptr;
            if (!product)
                throw ApiError::detail(400, QStringLiteral("Every item needs the id of a product."));
            transactions.push_back(Json{{"product", *id},
                                        {"quantity", item.contains("quantity") ? item["quantity"] : Json(1)},
                                        {"unit_price", utf8(m_catalog->priceFor(*product, nullptr).plain())},
                                        {"discount_type", "none"},
                                        {"discount_value", 0},
                                        {"payment_method", method},
                                        {"customer", nullptr},
                                        {"split_cash_amount", nullptr},
                                        {"split_card_amount", nullptr}});
        }
        HttpRequest checkout;
        checkout.method = "POST";
        // target mirrors rawPath, and the id of the cashier's latest open session goes into the
        // path.
        checkout.rawPath = QStringLiteral("/api/sales/pos/sessions/%1/checkout/").arg(session->id).toUtf8();
        checkout.target = checkout.rawPath;
        checkout.headers.insert(
            "authorization",
            "Bearer " + m_auth->issue(*account, QStringLiteral("access"), QDateTime::currentSecsSinceEpoch())
                            .toUtf8());
        // Each call gets a new key, so no two control calls ever share an idempotency key.
        checkout.headers.insert("idempotency-key",
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
        checkout.headers.insert("content-type", "application/json");
        checkout.body = QByteArray::fromStdString(Json{{"transactions", transactions}}.dump());
        // This calls handle on the service router directly rather than going through
        // onServiceRequest. The checkout is therefore not logged in /requests and no fault rule
        // touches it. Its answer, an error included, is returned unchanged.
        return handle(m_router, checkout, true);
    });
    r.add("GET", "/stats", Access::Public, [this](auto&) {
        Json out = Json::object();
        // Table names cannot be bound as SQL parameters, so each name from this fixed list is
        // spliced into the statement text.
        for (const char* table : {"sessions", "invoices", "invoice_items", "returns", "customers"}) {
            const QByteArray sql = "SELECT COUNT(*) FROM " + QByteArray(table);
            Statement s = m_db->prepare(sql.constData());
            // COUNT(*) always yields exactly one row, so a single step is enough.
            s.step();
            out[table] = s.integer(0);
        }
        return jsonResponse(200, out);
    });
    // What was booked, for journeys that check a whole day: every session with its status,
    // every invoice with its lines, and every return.
    r.add("GET", "/ledger", Access::Public, [this](auto&) {
        Json sessions = Json::array();
        // The statement lives in the for header, and the loop ends when step reports no further
        // row.
        for (Statement s =
                 m_db->prepare("SELECT id, number, status, closing_balance FROM sessions ORDER BY id");
             s.step();)
            sessions.push_back(Json{{"id", s.integer(0)},
                                    {"number", utf8(s.text(1))},
                                    {"status", utf8(s.text(2))},
                                    {"closing_balance", s.isNull(3) ? Json() : Json(utf8(s.text(3)))}});
        Json invoices = Json::array();
        for (Statement s =
                 m_db->prepare("SELECT id, receipt_number, session_id, customer_id, payment_method, "
                               "split_cash, split_card, total FROM invoices ORDER BY id");
             s.step();) {
            Json items = Json::array();
            // A separate statement for each invoice, bound to that invoice's id, gathers its lines
            // in id order.
            Statement i = m_db->prepare("SELECT product_id, quantity, discount_type, discount_value, "
                                        "line_total FROM invoice_items WHERE invoice_id = ?1 ORDER BY id");
            i.bind(1, s.integer(0));
            while (i.step())
                items.push_back(Json{{"product", i.integer(0)},
                                     {"quantity", i.integer(1)},
                                     {"discount_type", utf8(i.text(2))},
                                     {"discount_value", utf8(i.text(3))},
                                     {"line_total", utf8(i.text(4))}});
            // The invoice's own id is not reported; receipt_number identifies it, and the returns
            // below refer to invoices the same way.
            invoices.push_back(Json{{"receipt_number", utf8(s.text(1))},
                                    {"session", s.integer(2)},
                                    {"customer", s.isNull(3) ? Json() : Json(s.integer(3))},
                                    {"payment_method", utf8(s.text(4))},
                                    {"split_cash", s.isNull(5) ? Json() : Json(utf8(s.text(5)))},
                                    {"split_card", s.isNull(6) ? Json() : Json(utf8(s.text(6)))},
                                    {"total", utf8(s.text(7))},
                                    {"items", std::move(items)}});
        }
        // Each return is reported with its invoice's receipt number, taken through the join, and
        // its refund amount as text.
        Json returns = Json::array();
        for (Statement s = m_db->prepare("SELECT i.receipt_number, r.refund_amount FROM returns r "
                                         "JOIN invoices i ON i.id = r.invoice_id ORDER BY r.id");
             s.step();)
            returns.push_back(Json{{"receipt_number", utf8(s.text(0))}, {"refund_amount", utf8(s.text(1))}});
        return jsonResponse(200, Json{{"sessions", std::move(sessions)},
                                      {"invoices", std::move(invoices)},
                                      {"returns", std::move(returns)}});
    });
}

} // namespace talvora::demo
