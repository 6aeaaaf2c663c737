#pragma once

// The faults of the demo server that a campaign's cashier switches on before a sale, and
// the blocking request to the server's control port that switches them.

#include "domain/json/json.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <optional>

namespace talvora::campaign {

inline const char* const kCheckoutPath = "/api/sales/pos/sessions/*/checkout/";

enum class Fault { None, Refused, Status500, BadGatewayAfterBooking, BookedThenCut, Unreadable, Delay };

inline const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::Refused:
        return "refused";
    case Fault::Status500:
        return "500";
    case Fault::BadGatewayAfterBooking:
        return "502-after-booking";
    case Fault::BookedThenCut:
        return "booked-then-cut";
    case Fault::Unreadable:
        return "unreadable-success";
    case Fault::Delay:
        return "delay-past-time-out";
    }
    return "";
}

// Three sales in ten go without a fault; `delayPercent` of them wait past the till's time-out
// (costly: each one lasts the whole time-out); the others share the remaining faults.
inline Fault pickFault(QRandomGenerator& random, int delayPercent) {
    const int dice = int(random.bounded(100));
    if (dice < 30)
        return Fault::None;
    if (dice < 30 + delayPercent)
        return Fault::Delay;
    static constexpr Fault kFaults[] = {Fault::Refused, Fault::Status500, Fault::BadGatewayAfterBooking,
                                        Fault::BookedThenCut, Fault::Unreadable};
    return kFaults[(dice - 30 - delayPercent) % 5];
}

// The control request of a fault that applies to the next checkout request (the till's or
// the sync service's); none for no fault and for a refused connection, which is switched
// on and off around the sale.
struct FaultSwitch {
    const char* path;
    Json body;
};

inline std::optional<FaultSwitch> faultSwitch(Fault fault, int delayMs) {
    Json rule{{"path", kCheckoutPath}, {"times", 1}};
    switch (fault) {
    case Fault::None:
    case Fault::Refused:
        return std::nullopt;
    case Fault::Status500:
        rule["status"] = 500;
        return FaultSwitch{"/faults/status", rule};
    case Fault::BadGatewayAfterBooking:
        return FaultSwitch{"/faults/status-after", rule};
    case Fault::BookedThenCut:
        return FaultSwitch{"/faults/drop", rule};
    case Fault::Unreadable:
        return FaultSwitch{"/faults/unreadable", rule};
    case Fault::Delay:
        rule["ms"] = delayMs;
        return FaultSwitch{"/faults/delay", rule};
    }
    return std::nullopt;
}

// One request to the demo server's control port, waited for; true on 200.
inline bool controlPost(quint16 port, const QByteArray& path, const QByteArray& body) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                 body);
    QByteArray answer;
    const QDeadlineTimer deadline(5000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
    answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

} // namespace talvora::campaign
