#pragma once

#include "data/storage/local_date_time.h"
#include "data/storage/sqlite_worker.h"
#include "domain/json/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace talvora {

// One queued sale as read back from the database.
struct PendingSale {
    qint64 id = 0;
    QString clientUuid;
    qint64 sessionId = 0;
    Json transactions = Json::array(); // an array of JSON objects, exactly as queued
    QString total;                     // plain decimal text
    LocalDateTime createdAt;

    // The temporary receipt number: "OFF-" yyyyMMdd "-" id.
    QString localReceipt() const;
};

// Start-up: proves that the SQLite library works by opening and closing an in-memory
// database. On failure, false with the reason in *error.
bool proveSqliteWorks(QString* error);

// "offline_pos.db" in the per-user application data folder.
QString defaultDatabasePath();

// The local database: a key/value cache of JSON documents and the queue of sales made
// offline. One connection on one worker thread; operations run one at a time in the order
// of call and are awaited from the calling thread. Once an operation has completed, what it
// wrote is on disk (WAL, synchronous=FULL). Database errors reach the caller as SqliteError.
class SqliteOfflineStore final {
public:
    // Opens or creates the file (and its folder) and creates the tables of a new file.
    static QCoro::Task<std::unique_ptr<SqliteOfflineStore>> open(QString path = defaultDatabasePath());
    ~SqliteOfflineStore();
    SqliteOfflineStore(const SqliteOfflineStore&) = delete;
    SqliteOfflineStore& operator=(const SqliteOfflineStore&) = delete;

    QCoro::Task<> saveCache(QString key, Json document);
    // Stores a JSON text as it is (an answer of the server as received); the caller
    // vouches that it is JSON.
    QCoro::Task<> saveCacheText(QString key, QByteArray jsonText);
    // None when there is no row with that key.
    QCoro::Task<std::optional<Json>> loadCache(QString key);
    // The stored text itself, unread (with kJsonPadding spare bytes of capacity); none when
    // there is no row with that key.
    QCoro::Task<std::optional<QByteArray>> loadCacheText(QString key);

    // A cache row written together with a queued sale.
    struct CacheText {
        QString key;
        QByteArray jsonText;
    };
    // Queues a sale with status "pending" and the current local time. transactions must
    // be an array of JSON objects: a row that cannot be read back would block the queue.
    // With alsoWrite, that cache row is written in the same transaction: both or neither.
    QCoro::Task<PendingSale> enqueue(QString clientUuid, qint64 sessionId, QString total, Json transactions,
                                     std::optional<CacheText> alsoWrite = std::nullopt);
    QCoro::Task<QList<PendingSale>> pending();
    QCoro::Task<QList<PendingSale>> failed();
    // Both change a row only while it is pending: a synced row stays synced, and a failed
    // one waits for retryFailed.
    QCoro::Task<> markSynced(qint64 id, QString serverReceipt);
    QCoro::Task<> markFailed(qint64 id, QString error);
    QCoro::Task<> retryFailed();

    const QString& path() const { return m_path; }

private:
    explicit SqliteOfflineStore(QString path);
    QCoro::Task<> openFile();
    QCoro::Task<QList<PendingSale>> withStatus(const char* status);

    QString m_path;
    SqliteWorker m_worker;
};

} // namespace talvora
