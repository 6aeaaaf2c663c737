#pragma once

#include "demo_json.h"
#include "http_message.h"

#include <QList>

#include <deque>
#include <optional>

namespace talvora::demo {

enum class FaultKind {
    Status,      // answer a status instead of handling the request
    Delay,       // wait, then go on
    Drop,        // handle, then cut the connection without an answer
    StatusAfter, // handle (book the sale), then answer a status instead of the real answer
    Unreadable,  // handle, then answer 200 with a body that claims to be JSON and is not
};

// One switch of the control endpoint, for the requests whose method (empty: any)
// and path match. The path is matched whole; "*" stands for any run of characters.
struct FaultRule {
    int id = 0;
    FaultKind kind = FaultKind::Status;
    QByteArray method;
    QString path;
    int status = 503;   // Status, StatusAfter: the status answered instead of the real answer
    QByteArray body;    // Status, StatusAfter, Unreadable: the body answered (Unreadable: empty
                        // cuts the real answer short)
    int delayMs = 0;    // Delay: the wait before the request is handled
    int remaining = -1; // how many more requests it applies to; -1: no limit
};

// What the faults make of one request.
struct FaultPlan {
    int delayMs = 0;
    std::optional<HttpResponse> answer;      // answered instead of handling the request
    bool drop = false;                       // handled, then the connection is cut without an answer
    std::optional<HttpResponse> answerAfter; // handled, then answered instead of the real answer
    std::optional<QByteArray> unreadable;    // handled, then 200 with this body (empty: the real one cut)

    // Whether a rule already decided what becomes of the answer.
    bool decided() const { return answer || drop || answerAfter || unreadable; }
    // What is sent once the request was handled and answered `handled`.
    HttpResponse replacing(const HttpResponse& handled) const;
};

bool pathMatches(const QString& pattern, const QString& path);

class FaultRules {
public:
    int add(FaultRule rule);
    void clear() { m_rules.clear(); }
    bool isEmpty() const { return m_rules.isEmpty(); }
    // Decides and counts down the rules that applied.
    FaultPlan plan(const HttpRequest& request);
    Json toJson() const;

private:
    QList<FaultRule> m_rules;
    int m_nextId = 1;
};

// The last requests of the service, for tests that check what a client sent.
// The bearer token is not kept.
class RequestLog {
public:
    void add(const HttpRequest& request);
    void clear() { m_entries.clear(); }
    Json toJson() const;

private:
    std::deque<Json> m_entries;
};

} // namespace talvora::demo
