#include "data/storage/sqlite_offline_store.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <stdexcept>

namespace talvora {

namespace {

// AUTOINCREMENT stops SQLite from reusing the id of a deleted row, so sale ids do not repeat.
// Because client_uuid is UNIQUE, a second enqueue with the same uuid fails inside its transaction.
constexpr const char* kCreatePendingSales =
    "CREATE TABLE pending_sales (id INTEGER PRIMARY KEY AUTOINCREMENT,client_uuid TEXT NOT NULL UNIQUE,"
    "session_id INTEGER NOT NULL,transactions_json TEXT NOT NULL,total TEXT NOT NULL,created_at TEXT NOT "
    "NULL,"
    "status TEXT NOT NULL,last_error TEXT,server_receipt TEXT)";
constexpr const char* kCreateCache = "CREATE TABLE cache (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

// The status is bound as the single parameter, and ORDER BY id returns sales in the order they
// were inserted.
constexpr const char* kSelectSales =
    "SELECT id, client_uuid, session_id, transactions_json, total, created_at, "
    "status, last_error, server_receipt FROM pending_sales WHERE status = ? "
    "ORDER BY id";

void openDatabase(SqliteConnection& db, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SqliteError(u"cannot create the folder "_qs + folder, SQLITE_CANTOPEN);
    db.open(path);
    // When another connection holds the lock, a statement waits up to 5000 ms instead of failing
    // at once with SQLITE_BUSY.
    db.exec("PRAGMA busy_timeout=5000");
    // The journal mode answers a row; exec steps through it.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    // The write lock is taken before user_version is read, so two openers of a new file cannot
    // both see version 0 and both try to create the tables.
    db.exec("BEGIN IMMEDIATE");
    try {
        auto version = db.prepare("PRAGMA user_version");
        version.step();
        // A new file reports 0; the tables are created only then and the version is set to 1, so
        // every later open skips creation.
        if (version.columnInt(0) == 0) {
            db.exec(kCreatePendingSales);
            db.exec(kCreateCache);
            db.exec("PRAGMA user_version=1");
        }
    } catch (...) {
        // Rolling back means a failed schema step leaves no partial set of tables, and the rethrow
        // makes open fail.
        db.exec("ROLLBACK");
        throw;
    }
    db.exec("COMMIT");
}

// Jobs are built outside any coroutine: g++ 12 mishandles a lambda with captures inside a
// co_await expression (its captures get destroyed twice).
template <typename T> QCoro::Task<T> finished(QFuture<T> future) {
    co_return co_await future;
}

QCoro::Task<> finished(QFuture<void> future) {
    co_await future;
}

// The text stored under key, with `padding` spare bytes of capacity; none without a row.
std::optional<QByteArray> cacheRow(SqliteConnection& db, const QString& key, qsizetype padding) {
    auto select = db.prepare("SELECT value FROM cache WHERE key = ?");
    select.bind(1, key);
    // The key is the primary key, so at most one row comes back; a false step means no row.
    if (!select.step())
        return std::nullopt;
    return select.columnBytes(0, padding);
}

[[noreturn]] void badRow(qint64 id, const char* what) {
    throw std::runtime_error("pending_sales row " + std::to_string(id) + ": " + what);
}

// Each column is checked before use and badRow throws on the first mismatch, so one malformed row
// fails the whole listing rather than yielding a partial sale.
PendingSale readSale(const SqliteStatement& row) {
    if (row.columnType(0) != SQLITE_INTEGER)
        badRow(0, "id is not an integer");
    const qint64 id = row.columnInt(0);
    if (row.columnType(1) != SQLITE_TEXT)
        badRow(id, "client_uuid is not a text");
    if (row.columnType(2) != SQLITE_INTEGER)
        badRow(id, "session_id is not an integer");
    PendingSale sale;
    sale.id = id;
    sale.clientUuid = row.columnText(1);
    sale.sessionId = row.columnInt(2);
    // The transactions text must parse, be an array and hold only objects, which is the same rule
    // enqueue enforces before writing.
    auto transactions = parseJson(row.columnBytes(3));
    if (!transactions)
        badRow(id, "transactions_json is not JSON");
    sale.transactions = std::move(*transactions);
    if (!sale.transactions.is_array())
        badRow(id, "transactions_json is not an array");
    for (const auto& element : sale.transactions)
        if (!element.is_object())
            badRow(id, "transactions_json holds a value that is not an object");
    sale.total = row.columnText(4);
    const auto created = LocalDateTime::fromIsoText(row.columnText(5));
    if (!created)
        badRow(id, "created_at is not a local date and time");
    sale.createdAt = *created;
    const QString status = row.columnText(6);
    // The text is read first and its type checked afterwards; any stored value outside the three
    // states is rejected.
    if (row.columnType(6) != SQLITE_TEXT ||
        (status != u"pending"_qs && status != u"synced"_qs && status != u"failed"_qs))
        badRow(id, "status is not pending, synced or failed");
    // These two columns are only type-checked; PendingSale has no field for them.
    for (int column : {7, 8})
        if (row.columnType(column) != SQLITE_TEXT && row.columnType(column) != SQLITE_NULL)
            badRow(id, "last_error or server_receipt is neither text nor null");
    return sale;
}

} // namespace

// Month and day are zero-padded to two digits and the id is not padded. Example: id 42, made on
// day 5 of month 3 of year Y, gives "OFF-Y0305-42".
QString PendingSale::localReceipt() const {
    const QDate day = createdAt.date();
    return QStringLiteral("OFF-%1%2%3-%4")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(id);
}

bool proveSqliteWorks(QString* error) {
    sqlite3* db = nullptr;
    // Uses the raw C API, so no worker thread and no file are involved.
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT 1", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // sqlite3_close accepts a null handle, so it runs on every path.
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

QString defaultDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + u"/offline_pos.db"_qs;
}

SqliteOfflineStore::SqliteOfflineStore(QString path)
    : m_path(std::move(path)) {}

SqliteOfflineStore::~SqliteOfflineStore() = default;

QCoro::Task<std::unique_ptr<SqliteOfflineStore>> SqliteOfflineStore::open(QString path) {
    // The constructor is private, so open is the only way to get a store. It hands one out only
    // after openFile succeeds; if openFile throws, the unique_ptr destroys the store, which joins
    // its worker.
    std::unique_ptr<SqliteOfflineStore> store(new SqliteOfflineStore(path));
    co_await store->openFile();
    co_return store;
}

QCoro::Task<> SqliteOfflineStore::openFile() {
    // The path is copied into the job because the job runs later on the worker thread.
    return finished(m_worker.run([path = m_path](SqliteConnection& db) { openDatabase(db, path); }));
}

QCoro::Task<> SqliteOfflineStore::saveCache(QString key, Json document) {
    return finished(m_worker.run([key, document = std::move(document)](SqliteConnection& db) {
        db.prepare("INSERT OR REPLACE INTO cache (key, value) VALUES (?, ?)")
            .bind(1, key)
            .bind(2, dumpJson(document))
            .run();
    }));
}

QCoro::Task<> SqliteOfflineStore::saveCacheText(QString key, QByteArray jsonText) {
    // A catalog answer is tens of megabytes: the job shares the caller's bytes and SQLite
    // reads them in place.
    return finished(m_worker.run([key, jsonText = std::move(jsonText)](SqliteConnection& db) {
        // bindUnowned is valid here because jsonText lives in the lambda's capture until the job
        // returns, which is after run has stepped the statement to the end.
        db.prepare("INSERT OR REPLACE INTO cache (key, value) VALUES (?, ?)")
            .bind(1, key)
            .bindUnowned(2, jsonText)
            .run();
    }));
}

QCoro::Task<std::optional<Json>> SqliteOfflineStore::loadCache(QString key) {
    // A row that does not parse is thrown as an error, not returned as none, so callers can tell a
    // missing entry from an unreadable one.
    return finished(m_worker.run([key](SqliteConnection& db) -> std::optional<Json> {
        const std::optional<QByteArray> text = cacheRow(db, key, 0);
        if (!text)
            return std::nullopt;
        auto document = parseJson(*text);
        if (!document)
            throw std::runtime_error("cache row " + key.toStdString() + " is not JSON");
        return document;
    }));
}

QCoro::Task<std::optional<QByteArray>> SqliteOfflineStore::loadCacheText(QString key) {
    return finished(m_worker.run([key](SqliteConnection& db) -> std::optional<QByteArray> {
        return cacheRow(db, key, kJsonPadding);
    }));
}

QCoro::Task<PendingSale> SqliteOfflineStore::enqueue(QString clientUuid, qint64 sessionId, QString total,
                                                     Json transactions, std::optional<CacheText> alsoWrite) {
    return finished(m_worker.run([clientUuid, sessionId, total, transactions = std::move(transactions),
                                  alsoWrite = std::move(alsoWrite)](SqliteConnection& db) {
        // These checks run on the worker and throw invalid_argument into the future before any
        // write happens.
        if (!transactions.is_array())
            throw std::invalid_argument("transactions must be a JSON array");
        for (const auto& element : transactions)
            if (!element.is_object())
                throw std::invalid_argument("every transaction must be a JSON object");
        PendingSale sale;
        sale.clientUuid = clientUuid;
        sale.sessionId = sessionId;
        sale.total = total;
        sale.transactions = transactions;
        // The time is taken once, so the returned sale and the stored created_at text match.
        sale.createdAt = LocalDateTime::now();
        // The sale and the optional cache row share one IMMEDIATE transaction; any throw between
        // BEGIN and COMMIT, including a duplicate client_uuid, rolls both back.
        db.exec("BEGIN IMMEDIATE");
        try {
            db.prepare("INSERT INTO pending_sales (client_uuid, session_id, transactions_json, total, "
                       "created_at, status, last_error, server_receipt) "
                       "VALUES (?, ?, ?, ?, ?, 'pending', NULL, NULL)")
                .bind(1, clientUuid)
                .bind(2, sessionId)
                .bind(3, dumpJson(transactions))
                .bind(4, total)
                .bind(5, sale.createdAt.toIsoText())
                .run();
            // The id is read on the same connection right after the insert, inside the same job,
            // so no other insert can come between.
            sale.id = db.lastInsertRowId();
            if (alsoWrite)
                db.prepare("INSERT OR REPLACE INTO cache (key, value) VALUES (?, ?)")
                    .bind(1, alsoWrite->key)
                    .bind(2, alsoWrite->jsonText)
                    .run();
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
        return sale;
    }));
}

QCoro::Task<QList<PendingSale>> SqliteOfflineStore::pending() {
    return withStatus("pending");
}

QCoro::Task<QList<PendingSale>> SqliteOfflineStore::failed() {
    return withStatus("failed");
}

// status is one of two string literals, so the raw pointer captured by the job stays valid until
// the job runs.
QCoro::Task<QList<PendingSale>> SqliteOfflineStore::withStatus(const char* status) {
    return finished(m_worker.run([status](SqliteConnection& db) {
        auto select = db.prepare(kSelectSales);
        select.bind(1, QByteArray(status));
        QList<PendingSale> sales;
        while (select.step())
            sales.append(readSale(select));
        return sales;
    }));
}

QCoro::Task<> SqliteOfflineStore::markSynced(qint64 id, QString serverReceipt) {
    // An id that is not pending, or that does not exist, matches no row; the update then changes
    // nothing and raises nothing.
    return finished(m_worker.run([id, serverReceipt](SqliteConnection& db) {
        // Only a pending row: a late pass must not undo what another outcome already decided.
        db.prepare("UPDATE pending_sales SET status = 'synced', server_receipt = ?, last_error = NULL WHERE "
                   "id = ? AND status = 'pending'")
            .bind(1, serverReceipt)
            .bind(2, id)
            .run();
    }));
}

QCoro::Task<> SqliteOfflineStore::markFailed(qint64 id, QString error) {
    return finished(m_worker.run([id, error](SqliteConnection& db) {
        db.prepare("UPDATE pending_sales SET status = 'failed', last_error = ? WHERE id = ? AND status = "
                   "'pending'")
            .bind(1, error)
            .bind(2, id)
            .run();
    }));
}

QCoro::Task<> SqliteOfflineStore::retryFailed() {
    return finished(m_worker.run([](SqliteConnection& db) {
        // Every failed row goes back to pending in one statement; last_error keeps its stored
        // text.
        db.prepare("UPDATE pending_sales SET status = 'pending' WHERE status = 'failed'").run();
    }));
}

} // namespace talvora
