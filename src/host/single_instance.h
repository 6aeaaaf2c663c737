#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace talvora {

// One running instance per user profile. The first start holds a lock file in the data
// folder (beside the database) and listens on a local socket named after that folder; a
// later start finds the lock taken and asks the first, through the socket, to bring its
// window forward. Two copies over one database would each write the open sales over the
// other's and upload the same queued sales twice.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance: it holds the lock (taking over
    // one left behind by a process that died) and listens for later starts.
    bool claim();
    bool claimed() const { return m_lock.isLocked(); }
    // From a later start: asks the running instance to come forward. False when it could
    // not be reached within timeoutMs.
    bool activateRunning(int timeoutMs = 3000) const;

    QString lockFilePath() const { return m_lock.fileName(); }
    // The local socket's name: derived from the data folder, hence one per user profile.
    static QString serverName(const QString& dataFolder);

signals:
    // A later start asked this instance to bring its window forward.
    void activationRequested();

private:
    void onConnection();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace talvora
