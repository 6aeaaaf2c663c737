/*
 * Turns the control endpoint's fault rules into a per-request FaultPlan, and keeps a bounded log
 * of recent service requests. FaultRules::plan walks the rules in the order they were added. The
 * first matching Delay sets the wait, and the first matching answer-changing rule decides the
 * outcome. Only the rules it used are counted down, and spent ones are removed.
 * FaultPlan::replacing runs after the request was handled and swaps the real answer for a forced
 * status or an unreadable body. RequestLog masks authorization headers and top-level password
 * fields before storing an entry.
 */
#include "faults.h"

#include "wire.h"

#include <QDateTime>

namespace talvora::demo {

namespace {

// The log keeps at most this many entries; add drops the oldest ones beyond it.
constexpr std::size_t kLogSize = 500;

// Names used for each rule's kind in the JSON listing of the rules.
const char* kindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Status:
        return "status";
    case FaultKind::Delay:
        return "delay";
    case FaultKind::Drop:
        return "drop";
    case FaultKind::StatusAfter:
        return "status-after";
    case FaultKind::Unreadable:
        return "unreadable";
    }
    return "";
}

// A body beginning with '<' is sent as HTML; anything else, the empty body included, is sent as
// JSON.
QByteArray contentTypeOf(const QByteArray& body) {
    return body.startsWith('<') ? "text/html; charset=utf-8" : "application/json";
}

} // namespace

// Matches the whole path, and '*' may also match nothing. Example: pattern "/a*c" on "/abc": '/'
// and 'a' match, then '*' sets star=2 and mark=2. 'c' fails against 'b', so the star takes 'b'
// (s=3), and then 'c' matches with p at the pattern's end.
bool pathMatches(const QString& pattern, const QString& path) {
    // Iterative glob with backtracking to the last "*".
    qsizetype p = 0, s = 0, star = -1, mark = 0;
    while (s < path.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (star >= 0) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int FaultRules::add(FaultRule rule) {
    // Ids come from a counter that clear() does not reset, so ids keep rising across clears.
    rule.id = m_nextId++;
    m_rules.append(rule);
    return rule.id;
}

FaultPlan FaultRules::plan(const HttpRequest& request) {
    FaultPlan plan;
    const QString path = QString::fromUtf8(request.rawPath);
    bool delayed = false;
    for (FaultRule& rule : m_rules) {
        // A count of zero means spent; an unlimited -1 is never counted down to zero below.
        if (rule.remaining == 0)
            continue;
        if (!rule.method.isEmpty() && rule.method != request.method)
            continue;
        if (!pathMatches(rule.path, path))
            continue;
        bool used = false;
        switch (rule.kind) {
        case FaultKind::Delay:
            // Only the first matching Delay applies; later matching Delay rules are not used and
            // keep their count.
            if (!delayed) {
                plan.delayMs = rule.delayMs;
                delayed = used = true;
            }
            break;
        case FaultKind::Status:
        case FaultKind::StatusAfter:
            // Status, StatusAfter, Drop and Unreadable exclude each other, and the first matching
            // rule of these decides; a Delay can still combine with it.
            if (!plan.decided()) {
                HttpResponse r;
                r.status = rule.status;
                r.body = rule.body;
                r.contentType = contentTypeOf(rule.body);
                (rule.kind == FaultKind::Status ? plan.answer : plan.answerAfter) = r;
                used = true;
            }
            break;
        case FaultKind::Drop:
            if (!plan.decided())
                plan.drop = used = true;
            break;
        case FaultKind::Unreadable:
            if (!plan.decided()) {
                plan.unreadable = rule.body;
                used = true;
            }
            break;
        }
        // Only rules that shaped the plan are counted down, and a rule with no limit (-1) is left
        // as it is.
        if (used && rule.remaining > 0)
            --rule.remaining;
    }
    // Rules that reached zero are removed here, so toJson lists only live ones.
    m_rules.removeIf([](const FaultRule& r) { return r.remaining == 0; });
    return plan;
}

HttpResponse FaultPlan::replacing(const HttpResponse& handled) const {
    // answer and drop are not handled here; a plan with only those set gives back the handled
    // answer unchanged.
    if (answerAfter)
        return *answerAfter;
    if (unreadable) {
        // Whole as far as HTTP goes (the length matches), but no JSON reader can take it.
        HttpResponse r;
        r.status = 200;
        r.contentType = "application/json";
        // With an empty rule body the real body is cut in half: a 10-byte JSON answer becomes its
        // first 5 bytes, sent with a Content-Length of 5.
        r.body = unreadable->isEmpty() ? handled.body.left(handled.body.size() / 2) : *unreadable;
        return r;
    }
    return handled;
}

Json FaultRules::toJson() const {
    Json list = Json::array();
    for (const FaultRule& r : m_rules) {
        // Unlimited rules list times as null, and an empty method (any) lists as null.
        Json entry{{"id", r.id},
                   {"kind", kindName(r.kind)},
                   {"method", r.method.isEmpty() ? Json(nullptr) : Json(r.method.toStdString())},
                   {"path", utf8(r.path)},
                   {"times", r.remaining < 0 ? Json(nullptr) : Json(r.remaining)}};
        if (r.kind == FaultKind::Status || r.kind == FaultKind::StatusAfter)
            entry["status"] = r.status;
        if (r.kind == FaultKind::Delay)
            entry["ms"] = r.delayMs;
        list.push_back(entry);
    }
    return list;
}

void RequestLog::add(const HttpRequest& request) {
    Json headers = Json::object();
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        // Header names are stored in lower case, so this one comparison catches every spelling of
        // Authorization. A Bearer value keeps its scheme, and any other value is hidden whole.
        if (it.key() == "authorization")
            headers[it.key().toStdString()] =
                it.value().startsWith("Bearer ") ? "Bearer (token)" : "(hidden)";
        else
            headers[it.key().toStdString()] = it.value().toStdString();
    }
    // Parsed without exceptions: a body that is not JSON comes back discarded and is kept as its
    // first 4096 bytes of text instead. Only a top-level "password" field of an object is masked.
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (body.is_discarded())
        body = request.body.left(4096).toStdString();
    else if (body.is_object() && body.contains("password"))
        body["password"] = "(hidden)";
    // An empty body is logged as null rather than as an empty string.
    if (request.body.isEmpty())
        body = nullptr;
    m_entries.push_back(Json{{"at", utf8(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))},
                             {"method", request.method.toStdString()},
                             {"path", QString::fromUtf8(request.rawPath).toStdString()},
                             {"query", utf8(request.query.toString(QUrl::FullyDecoded))},
                             {"headers", headers},
                             {"body", body}});
    while (m_entries.size() > kLogSize)
        m_entries.pop_front();
}

Json RequestLog::toJson() const {
    Json list = Json::array();
    for (const Json& e : m_entries)
        list.push_back(e);
    return list;
}

} // namespace talvora::demo
