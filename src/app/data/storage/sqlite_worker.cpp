/*
 * Wraps the SQLite C API in three layers. SqliteConnection owns the handle, SqliteStatement owns
 * one statement prepared on it, and SqliteWorker runs queued jobs on a dedicated thread that owns
 * the connection. Every failing SQLite call becomes a SqliteError carrying a message and, where a
 * handle exists, the extended result code. The queue is a deque guarded by a mutex with a
 * condition variable: post appends a job and wakes the thread, and loop takes one job at a time
 * and runs it outside the lock.
 */
#include "data/storage/sqlite_worker.h"

#include <sqlite3.h>

namespace talvora {

namespace {

// With a handle, both the message and the extended code come from the connection; without one,
// only the generic text of the given code is available.
[[noreturn]] void raise(sqlite3* db, int code, const QString& context) {
    const QString detail =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    throw SqliteError(context + u": "_qs + detail, db ? sqlite3_extended_errcode(db) : code);
}

} // namespace

SqliteError::SqliteError(const QString& message, int code)
    : std::runtime_error(message.toStdString())
    , m_code(code) {}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql)
    : m_db(db) {
    // Passing -1 makes SQLite read sql up to its terminating zero; with a null tail pointer only
    // the first statement is compiled.
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    if (rc != SQLITE_OK)
        raise(db, rc, u"prepare"_qs);
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK)
        raise(m_db, rc, u"bind"_qs);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text) {
    // The QString becomes a temporary UTF-8 array, so it has to go through the copying bind and
    // never through bindUnowned.
    return bind(index, text.toUtf8());
}

SqliteStatement& SqliteStatement::bind(int index, const QByteArray& utf8Text) {
    return bindText(index, utf8Text, SQLITE_TRANSIENT);
}

SqliteStatement& SqliteStatement::bindUnowned(int index, const QByteArray& utf8Text) {
    return bindText(index, utf8Text, SQLITE_STATIC);
}

SqliteStatement& SqliteStatement::bindText(int index, const QByteArray& utf8Text, void (*destructor)(void*)) {
    const int rc = sqlite3_bind_text64(m_statement, index, utf8Text.constData(),
                                       sqlite3_uint64(utf8Text.size()), destructor, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        raise(m_db, rc, u"bind"_qs);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK)
        raise(m_db, rc, u"bind"_qs);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code is an error, and the statement's own SQL text becomes the context of the
    // message.
    raise(m_db, rc, QString::fromUtf8(sqlite3_sql(m_statement)));
}

void SqliteStatement::run() {
    while (step()) {
    }
}

int SqliteStatement::columnType(int column) const {
    return sqlite3_column_type(m_statement, column);
}

qint64 SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::columnText(int column) const {
    return QString::fromUtf8(columnBytes(column));
}

QByteArray SqliteStatement::columnBytes(int column) const {
    // The text is fetched before its byte count so the count refers to the UTF-8 form. A NULL
    // column yields a null pointer and size 0, which gives an empty array.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqliteStatement::columnBytes(int column, qsizetype padding) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const qsizetype size = sqlite3_column_bytes(m_statement, column);
    QByteArray bytes;
    // Reserving before appending leaves padding bytes of spare capacity after the data while size
    // stays the byte count.
    bytes.reserve(size + padding);
    bytes.append(data, size);
    return bytes;
}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::open(const QString& path) {
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed before
        // throwing; closing a null handle does nothing.
        sqlite3_close(db);
        throw SqliteError(u"cannot open "_qs + path + u": "_qs + detail, rc);
    }
    // With extended codes on, sqlite3_extended_errcode reports the specific variant that
    // SqliteError carries.
    sqlite3_extended_result_codes(db, 1);
    m_db = db;
}

void SqliteConnection::close() {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteConnection::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message from sqlite3_exec is allocated by SQLite and has to be released with
        // sqlite3_free once it has been copied.
        const QString detail = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw SqliteError(QString::fromUtf8(sql) + u": "_qs + detail, sqlite3_extended_errcode(m_db));
    }
}

SqliteStatement SqliteConnection::prepare(const char* sql) {
    if (!m_db)
        throw SqliteError(u"the database is not open"_qs, SQLITE_MISUSE);
    return SqliteStatement(m_db, sql);
}

qint64 SqliteConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

// m_thread is declared last, so the mutex, queue, flag and connection are built before the thread
// starts using them.
SqliteWorker::SqliteWorker()
    : m_thread([this] { loop(); }) {}

SqliteWorker::~SqliteWorker() {
    {
        // The flag is set under the lock so loop cannot miss it between its predicate check and
        // its wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // join returns only after loop has drained the queue and closed the connection.
    m_thread.join();
}

void SqliteWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SqliteWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // An empty queue can only mean stopping here. Jobs still queued when stopping is set
            // keep running until the queue is empty.
            if (m_jobs.empty())
                break; // stopping, and every job given has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The job runs outside the lock so post can add work meanwhile; jobs built by run catch
        // their own exceptions into the promise.
        job();
    }
    m_connection.close();
}

} // namespace talvora
