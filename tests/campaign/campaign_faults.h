#pragma once

// What a campaign's cashier is told on its command line, the faults of the demo server
// that it switches on before a sale, and the blocking request to the server's control port
// that switches them.

#include "domain/json/json.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <cstdio>
#include <optional>

namespace talvora::campaign {

struct Options {
    QString folder;
    QString server;
    quint16 control = 0;
    quint32 seed = 0;
    int life = 0;
    bool drain = false;
};

// The cashier's options from its command line; none (with a line on standard error) when
// one that is needed is missing.
inline std::optional<Options> parseOptions(const QCoreApplication& app, const char* program) {
    QCommandLineParser parser;
    const QCommandLineOption folder(u"folder"_qs, u"Campaign folder."_qs, u"dir"_qs);
    const QCommandLineOption server(u"server"_qs, u"Server address."_qs, u"url"_qs);
    const QCommandLineOption control(u"control"_qs, u"Control port of the demo server."_qs, u"port"_qs);
    const QCommandLineOption seed(u"seed"_qs, u"Seed of the campaign."_qs, u"n"_qs, u"1"_qs);
    const QCommandLineOption life(u"life"_qs, u"Number of this life."_qs, u"n"_qs, u"0"_qs);
    const QCommandLineOption drain(u"drain"_qs, u"Deliver the queue, sell nothing."_qs);
    parser.addOptions({folder, server, control, seed, life, drain});
    parser.process(app);
    Options options{
        parser.value(folder),        parser.value(server),       quint16(parser.value(control).toUInt()),
        parser.value(seed).toUInt(), parser.value(life).toInt(), parser.isSet(drain)};
    if (options.folder.isEmpty() || options.server.isEmpty() || options.control == 0) {
        std::fprintf(stderr, "%s: --folder, --server and --control are required\n", program);
        return std::nullopt;
    }
    return options;
}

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
