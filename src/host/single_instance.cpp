#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace talvora {

namespace {

constexpr char kActivate[] = "activate\n";

QString canonicalFolder(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(dataFolder))
    , m_lock(QDir(m_folder).filePath(QStringLiteral("offline_pos.db.lock"))) {
    // A running instance holds the lock for as long as it runs: age never makes it stale.
    // A lock whose process is gone is still recognised by its process id.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder) {
    const QByteArray digest =
        QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("talvora-pos-") + QString::fromLatin1(digest.toHex().left(32));
}

bool SingleInstance::claim() {
    if (m_lock.isLocked())
        return true;
    QDir().mkpath(m_folder);
    if (!m_lock.tryLock(0))
        return false;
    const QString name = serverName(m_folder);
    // Only the lock holder listens, so a socket left by a killed instance can go.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    // Unreachable by later starts, this is still the one instance: they will not run.
    if (!m_server->listen(name))
        qWarning() << "later starts cannot reach this instance:" << m_server->errorString();
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto readRequests = [this, socket] {
            while (socket->canReadLine())
                if (socket->readLine() == kActivate)
                    emit activationRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // What arrived before the connection was taken.
        readRequests();
    }
}

bool SingleInstance::activateRunning(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance takes the lock before it listens: a start in between waits.
    do {
        QLocalSocket socket;
        socket.connectToServer(serverName(m_folder));
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(kActivate);
            const bool sent = socket.waitForBytesWritten(int(deadline.remainingTime()));
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace talvora
