// The talvora-demo-server program as scripts and end-to-end tests start it: on
// ephemeral ports announced on its first two lines, stopped with SIGTERM.
#include "demo_http.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using talvora::Json;

namespace {

// The two ports a started server announced; each stays 0 when readPorts could not find its line.
struct Started {
    quint16 port = 0;
    quint16 control = 0;
};

// Reads the "PORT <n>" and "CONTROL <m>" lines; the child is another process, so
// blocking waits are fine here.
Started readPorts(QProcess& process) {
    // Reads until two newlines have arrived, or until a 15-second wait brings nothing more. Only
    // then does it parse the first two lines. The values are taken after the prefix lengths, "PORT
    // " being 5 characters and "CONTROL " being 8. toUInt gives 0 for text that is not a number,
    // so a malformed line reads as not announced.
    Started s;
    QByteArray out;
    while (out.count('\n') < 2 && process.waitForReadyRead(15000))
        out += process.readAllStandardOutput();
    const QList<QByteArray> lines = out.split('\n');
    if (lines.size() >= 2 && lines[0].startsWith("PORT ") && lines[1].startsWith("CONTROL ")) {
        s.port = quint16(lines[0].mid(5).toUInt());
        s.control = quint16(lines[1].mid(8).toUInt());
    }
    return s;
}

// One cash line of product 2: quantity 1 at 22.0, with no discount, no customer and no split
// amounts. The server answers it with the booked receipt.
Json sale() {
    return Json{{"transactions", Json::array({Json{{"product", 2},
                                                   {"quantity", 1},
                                                   {"unit_price", 22.0},
                                                   {"discount_type", "none"},
                                                   {"discount_value", 0.0},
                                                   {"payment_method", "cash"},
                                                   {"customer", nullptr},
                                                   {"split_cash_amount", nullptr},
                                                   {"split_card_amount", nullptr}}})}};
}

} // namespace

class TestDemoServerProcess : public QObject {
    Q_OBJECT
private slots:
    void announcesItsPortsServesAndStopsOnSigterm() {
        // The data folder is passed on both starts through the same args, so the second run reads
        // what the first one wrote; the folder goes when the test ends.
        QTemporaryDir data;
        QProcess server;
        // Port 0 for both listeners lets the server choose free ports, which is why the test must
        // read them back from the first two output lines instead of knowing them.
        const QStringList args{QStringLiteral("--port"),         QStringLiteral("0"),
                               QStringLiteral("--control-port"), QStringLiteral("0"),
                               QStringLiteral("--data"),         data.path()};
        server.start(QStringLiteral(TALVORA_DEMO_SERVER_EXE), args);
        Started ports = readPorts(server);
        // Both ports must have been announced (readPorts leaves 0 otherwise), and they must
        // differ, since the shop API and the control API are separate listeners.
        QVERIFY(ports.port > 0 && ports.control > 0 && ports.port != ports.control);

        DemoHttp http(ports.port);
        QCOMPARE(http.signIn().status, 200);
        const qint64 session = http.openSession();
        QVERIFY(session > 0);
        // Each checkout carries a fresh UUID without braces as its Idempotency-Key header; 201
        // means the sale was booked.
        const HttpResult booked =
            http.post(QStringLiteral("/api/sales/pos/sessions/%1/checkout/").arg(session), sale(),
                      {{"Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()}});
        QCOMPARE(booked.status, 201);
        // The receipt number is kept so the sale can be looked up again after the restart.
        const QString receipt = QString::fromStdString(booked.json["receipt_number"].get<std::string>());
        QCOMPARE(DemoHttp(ports.control).get(QStringLiteral("/faults")).status, 200);

        // The exit must be normal with code 0, so the server handles SIGTERM and shuts itself
        // down; a process killed by the signal would report a crash exit instead.
        server.terminate(); // SIGTERM
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);

        // The same data folder after a restart: the day's sale and the sign-in are still there.
        server.start(QStringLiteral(TALVORA_DEMO_SERVER_EXE), args);
        // Port 0 again, so the new ports may differ from the first run and must be read afresh.
        ports = readPorts(server);
        QVERIFY(ports.port > 0);
        DemoHttp after(ports.port);
        // The token from the first run is reused without signing in again, so the sign-in must
        // have been kept in the data folder.
        after.setToken(http.token());
        const HttpResult full = after.get(QStringLiteral("/api/sales/pos/receipts/%1/").arg(receipt));
        QCOMPARE(full.status, 200);
        // dump() writes a JSON string with its quotes, so the total must come back as the string
        // "25.30" and not as a number. It differs from the 22.0 unit price sent, so the total is
        // the server's own figure.
        QCOMPARE(QString::fromStdString(full.json["total_amount"].dump()), QStringLiteral("\"25.30\""));
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitCode(), 0);
    }

    // BUSY is a placeholder that refusesToStart swaps for a port a local QTcpServer already holds.
    // 70000 is above the largest TCP port, 65535. Each message is a piece that stderr must
    // contain.
    void refusesToStart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("port in use") << QStringList{QStringLiteral("--port"), QStringLiteral("BUSY")}
                                     << "cannot listen";
        QTest::newRow("user without password")
            << QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--user"),
                           QStringLiteral("anna")}
            << "NAME:PASSWORD";
        QTest::newRow("bad port") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")}
                                  << "ports";
        QTest::newRow("bad products") << QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--products"), QStringLiteral("0")}
                                      << "--products";
    }
    void refusesToStart() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The busy listener is opened for every row, but only the row whose args contain BUSY uses
        // its port.
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
        args.replaceInStrings(QStringLiteral("BUSY"), QString::number(busy.serverPort()));
        // A control port of 0 is appended to every row, so only the row's own bad argument can
        // stop the start.
        args << QStringLiteral("--control-port") << QStringLiteral("0");
        QProcess server;
        server.start(QStringLiteral(TALVORA_DEMO_SERVER_EXE), args);
        // The server must exit on its own within 15 seconds, with a nonzero code.
        QVERIFY(server.waitForFinished(15000));
        QVERIFY(server.exitCode() != 0);
        QVERIFY(server.readAllStandardOutput().isEmpty()); // no PORT line for a server that is not up
        const QString errors = QString::fromUtf8(server.readAllStandardError());
        // On failure, QVERIFY2 prints the whole stderr, so a wrong message can be seen.
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestDemoServerProcess)
#include "test_demo_server_process.moc"
