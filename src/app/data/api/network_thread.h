#pragma once

#include "data/api/api_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QVariant>

#include <chrono>

class QNetworkAccessManager;

namespace talvora {

// One HTTP exchange, ready to go.
struct ExchangeRequest {
    // GET, or POST with the body.
    QByteArray method;
    QNetworkRequest request;
    QByteArray body;
    // Until the request is on the wire (see ApiTimeouts).
    std::chrono::milliseconds connectTimeout{15000};
    // A body announced, or arriving, beyond this is not taken in: the exchange is aborted.
    qint64 maxAnswerBytes = kMaxAnswerBytes;
};

// What one exchange came to, as the network saw it; judged by the caller.
struct ExchangeOutcome {
    // Invalid when no HTTP answer arrived.
    QVariant status;
    AnswerBody body;
    // Aborted for its size: the body is not there.
    bool tooLarge = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
};

// Runs HTTP exchanges on a thread of its own, from the request to the whole body. Qt hands
// a download to its reply in many small pieces on the reply's thread; during a large
// answer those hand-overs alone would hold the UI thread longer than a frame. The awaiting
// coroutine gets the outcome once, on its own thread.
class NetworkThread final {
public:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    QCoro::Task<ExchangeOutcome> run(ExchangeRequest request);
    // Closes the kept-alive connections (before a server goes away); returns once done.
    void clearConnectionCache();

private:
    QThread m_thread;
    // Lives on m_thread, deleted there when it ends.
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace talvora
