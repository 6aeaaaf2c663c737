/*
 * Runs the demo server on a dedicated QThread so that it never competes with the thread under
 * measurement. The constructor starts the thread, moves a context object onto it, then blocks
 * while the server is built and started there, recording its port and start time. The destructor
 * blocks again while the server and the context are destroyed on that same thread, and only then
 * stops the thread. port() and startMs() read values written once during construction.
 */
#pragma once

#include "demo_server.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <memory>

namespace talvora::bench {

// The demo server on its own thread, so that the till under measurement has the UI thread
// to itself.
class ServerThread {
public:
    ServerThread(const QString& dataDir, int products) {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // The blocking call returns only after the lambda has run, so port and start time are set
        // before the constructor returns; the caller must not be on m_thread.
        QMetaObject::invokeMethod(
            m_context,
            [this, dataDir, products] {
                demo::DemoServerOptions options;
                // Port 0 lets the system pick a free port, which is read back after start().
                options.port = 0;
                options.controlPort = 0;
                options.dataDir = dataDir;
                options.products = products;
                m_server = std::make_unique<demo::DemoServer>(options);
                QElapsedTimer started;
                started.start();
                if (!m_server->start())
                    qFatal("demo server: %s", qPrintable(m_server->errorString()));
                m_startMs = double(started.nsecsElapsed()) / 1e6;
                m_port = m_server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        // The server is destroyed on the thread that created it; the thread is quit only
        // afterwards, because its event loop has to run this lambda.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_server.reset();
                delete m_context;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    double startMs() const { return m_startMs; }

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    std::unique_ptr<demo::DemoServer> m_server;
    quint16 m_port = 0;
    double m_startMs = 0;
};

} // namespace talvora::bench
