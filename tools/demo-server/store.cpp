/*
 * Wraps one SQLite connection and its prepared statements. prepare() caches each statement under
 * its SQL text and hands out a Statement that borrows it; the Statement's destructor resets it so
 * the next use starts clean. Every SQLite error becomes a StoreError through fail(). Transaction
 * brackets writes with BEGIN IMMEDIATE and COMMIT, and rolls back when it is destroyed
 * uncommitted.
 */
#include "store.h"

#include <sqlite3.h>

namespace talvora::demo {

Statement::Statement(sqlite3_stmt* stmt, Database* db)
    : m_stmt(stmt)
    , m_db(db) {}

// A moved-from handle holds a null pointer and leaves the shared statement alone. Otherwise the
// reset and the cleared bindings keep old parameters out of the next use.
Statement::~Statement() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(other.m_stmt)
    , m_db(other.m_db) {
    other.m_stmt = nullptr;
}

Statement& Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

Statement& Statement::bind(int index, const QString& value) {
    return bind(index, value.toUtf8());
}

Statement& Statement::bind(int index, const QByteArray& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which the QString overload needs because its
    // toUtf8() result is a temporary.
    if (sqlite3_bind_text(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<QString>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<qint64>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result code, such as a constraint failure, throws; fail() does not return.
    m_db->fail("step");
}

void Statement::run() {
    while (step()) {
    }
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The byte count lets text with embedded NUL bytes be read whole; a NULL column gives a null
    // QString.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray Statement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::optional<qint64> Statement::optInteger(int column) const {
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

std::optional<QString> Statement::optText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

Database::Database(const QString& path) {
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails, so the message is read from it
        // before it is closed.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open " + path.toStdString() + ": " + message);
    }
    // Waits up to 5000 ms for a lock held by another connection before reporting busy.
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA foreign_keys = ON");
    // WAL needs a file, so an in-memory database keeps its default journal.
    if (path != QLatin1String(":memory:")) {
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = FULL");
    }
}

Database::~Database() {
    // Cached statements are finalized first, because sqlite3_close will not close a connection
    // that still has unfinalized statements.
    for (sqlite3_stmt* s : std::as_const(m_cache))
        sqlite3_finalize(s);
    sqlite3_close(m_db);
}

void Database::fail(const char* what) const {
    throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(m_db));
}

void Database::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("sqlite exec: " + message);
    }
}

Statement Database::prepare(const char* sql) {
    const QByteArray key(sql);
    // Two live Statements for the same SQL text share this one sqlite3_stmt.
    sqlite3_stmt* stmt = m_cache.value(key);
    if (!stmt) {
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            fail("prepare");
        m_cache.insert(key, stmt);
    }
    return Statement(stmt, this);
}

qint64 Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

Database::Transaction::Transaction(Database& db)
    : m_db(db) {
    // IMMEDIATE takes the write lock at the start, so lock contention shows up here rather than at
    // a later write inside the transaction.
    m_db.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
    if (!m_done) {
        // A destructor must not throw, so a failed rollback is ignored.
        try {
            m_db.exec("ROLLBACK");
        } catch (const StoreError&) {
        }
    }
}

void Database::Transaction::commit() {
    m_db.exec("COMMIT");
    // Set only after COMMIT succeeds, so if COMMIT throws, the destructor still attempts a
    // rollback.
    m_done = true;
}

std::optional<QString> Database::meta(const QString& key) {
    Statement s = prepare("SELECT value FROM meta WHERE key = ?1");
    s.bind(1, key);
    if (s.step())
        return s.text(0);
    return std::nullopt;
}

void Database::setMeta(const QString& key, const QString& value) {
    prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)").bind(1, key).bind(2, value).run();
}

} // namespace talvora::demo
