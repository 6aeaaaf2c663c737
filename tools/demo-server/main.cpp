// talvora-demo-server: a stand-in for the business server on loopback.
// The first two lines on standard output are "PORT <n>" and "CONTROL <m>".
#include "demo_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace talvora::demo;

namespace {

#ifdef Q_OS_UNIX
// Two connected sockets: the signal handler writes into index 1 and the event loop reads index 0;
// both hold -1 until quitOnSignals creates them.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than write one byte, which POSIX allows there;
// quitting the application directly from here would not be allowed. The result of write is
// ignored.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// Signals are turned into a byte on a socket, read on the event loop, so the
// server stops between two requests and the database closes cleanly.
void quitOnSignals(QCoreApplication& app) {
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    // Reading drains the byte so the notifier is not woken again by it; quit then makes app.exec()
    // return once the current event is done.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
#else
// Without sigaction, the handler queues a call to quit on the application object; the queued
// connection makes quit run later on the event loop rather than inside the handler.
void onSignal(int) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}
void quitOnSignals(QCoreApplication&) {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}
#endif

// Accepts decimal text from 0 to 65535, where 0 means any free port. For example, "-1" fails
// toUInt, and "70000" parses but is over range, so both give nullopt.
std::optional<quint16> portOf(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvora-demo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVORA_DEMO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in business server for Talvora POS on 127.0.0.1. Prints \"PORT <n>\" and \"CONTROL <m>\" "
        "as its first two lines; stops on SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Service port (0: any free port)."),
                                  QStringLiteral("n"), QStringLiteral("8765"));
    const QCommandLineOption control(QStringLiteral("control-port"),
                                     QStringLiteral("Control endpoint port (0: any free port)."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder of the SQLite data (default: in memory)."),
                                  QStringLiteral("dir"));
    const QCommandLineOption products(
        QStringLiteral("products"),
        QStringLiteral("Catalog size of a new data folder (default %1).").arg(DemoServer::kDefaultProducts),
        QStringLiteral("n"));
    const QCommandLineOption user(
        QStringLiteral("user"),
        QStringLiteral("Demo account NAME:PASSWORD, repeatable; replaces cashier/cashier "
                       "and manager/manager."),
        QStringLiteral("name:password"));
    const QCommandLineOption ttl(QStringLiteral("token-ttl"),
                                 QStringLiteral("Lifetime of access tokens in seconds (default 43200)."),
                                 QStringLiteral("seconds"), QStringLiteral("43200"));
    const QCommandLineOption updateVersion(
        QStringLiteral("update-version"),
        QStringLiteral("Version published by the update feed (default: this "
                       "version, so nothing newer)."),
        QStringLiteral("version"));
    const QCommandLineOption installer(
        QStringLiteral("installer"), QStringLiteral("File served as the installer of the published version."),
        QStringLiteral("file"));
    const QCommandLineOption updateFault(
        QStringLiteral("update-fault"),
        QStringLiteral("What goes wrong with the published release: wrong-sha256, missing-sha256, "
                       "cut-download or unknown-length."),
        QStringLiteral("fault"));
    parser.addOptions({port, control, data, products, user, ttl, updateVersion, installer, updateFault});
    // process() handles --help and --version itself and stops the program on unknown options
    // before anything below runs.
    parser.process(app);

    DemoServerOptions options;
    const auto servicePort = portOf(parser.value(port));
    const auto controlPort = portOf(parser.value(control));
    // Exit code 2 marks bad arguments, while 1 is kept for a server that fails to start.
    if (!servicePort || !controlPort) {
        std::fprintf(stderr, "talvora-demo-server: ports are numbers from 0 to 65535\n");
        return 2;
    }
    options.port = *servicePort;
    options.controlPort = *controlPort;
    options.dataDir = parser.value(data);
    // Without --products, options.products keeps the default from DemoServerOptions.
    if (parser.isSet(products)) {
        bool ok = false;
        const int n = parser.value(products).toInt(&ok);
        if (!ok || n < 1 || n > 2000000) {
            std::fprintf(stderr, "talvora-demo-server: --products takes a number from 1 to 2000000\n");
            return 2;
        }
        options.products = n;
    }
    // The list is empty when --user is not given; each repeat of the option adds one NAME:PASSWORD
    // entry.
    options.users = parser.values(user);
    bool ok = false;
    // The default of 43200 seconds is twelve hours; zero, negative or non-numeric text is refused.
    options.tokenTtlSeconds = parser.value(ttl).toLongLong(&ok);
    if (!ok || options.tokenTtlSeconds < 1) {
        std::fprintf(stderr, "talvora-demo-server: --token-ttl takes a number of seconds\n");
        return 2;
    }
    options.updateVersion = parser.value(updateVersion);
    options.installerPath = parser.value(installer);
    options.updateFault = parser.value(updateFault);

    // Handlers are installed before the server starts, so a signal during start-up is turned into
    // a quit that waits for the event loop rather than killing the process outright.
    quitOnSignals(app);
    DemoServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "talvora-demo-server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // These two lines are what a launching process reads, so they are flushed at once: stdout may
    // be a pipe, and would then be fully buffered.
    std::printf("PORT %u\nCONTROL %u\n", unsigned(server.port()), unsigned(server.controlPort()));
    std::fflush(stdout);
    // Human-readable status goes to stderr, which keeps stdout to the two lines alone.
    std::fprintf(stderr, "talvora-demo-server: serving http://127.0.0.1:%u (control port %u, data %s)\n",
                 unsigned(server.port()), unsigned(server.controlPort()),
                 options.dataDir.isEmpty() ? "in memory" : qPrintable(options.dataDir));
    // exec() returns after a signal leads to quit; stop() then runs with the event loop already
    // finished.
    const int code = app.exec();
    server.stop();
    return code;
}
