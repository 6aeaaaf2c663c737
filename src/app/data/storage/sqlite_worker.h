#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace talvora {

// An error reported by SQLite, with its (extended) result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(const QString& message, int code);
    int code() const { return m_code; }

private:
    int m_code;
};

// One prepared statement; parameters are numbered from 1, columns from 0.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bind(int index, const QByteArray& utf8Text);
    // Without a copy: utf8Text must outlive every step of the statement (a large text).
    SqliteStatement& bindUnowned(int index, const QByteArray& utf8Text);
    SqliteStatement& bindNull(int index);

    // True while a row is available; false when the statement is done.
    bool step();
    void run(); // steps to the end

    int columnType(int column) const; // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL...
    qint64 columnInt(int column) const;
    QString columnText(int column) const;
    QByteArray columnBytes(int column) const;
    // The same bytes with `padding` spare bytes of capacity after them.
    QByteArray columnBytes(int column, qsizetype padding) const;

private:
    // destructor: SQLITE_TRANSIENT (SQLite copies) or SQLITE_STATIC (it does not).
    SqliteStatement& bindText(int index, const QByteArray& utf8Text, void (*destructor)(void*));

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// The one connection, used only on the worker thread.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void open(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    void exec(const char* sql);
    SqliteStatement prepare(const char* sql);
    qint64 lastInsertRowId() const;

private:
    sqlite3* m_db = nullptr;
};

// One thread that owns one SQLite connection. Jobs run one at a time, in the order in
// which they were given; each answers through the returned future (an exception of the job
// travels with it). The destructor runs the jobs already given, closes the connection and
// joins the thread.
class SqliteWorker {
public:
    SqliteWorker();
    ~SqliteWorker();
    SqliteWorker(const SqliteWorker&) = delete;
    SqliteWorker& operator=(const SqliteWorker&) = delete;

    template <typename F> auto run(F job) -> QFuture<std::invoke_result_t<F&, SqliteConnection&>> {
        using R = std::invoke_result_t<F&, SqliteConnection&>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post([this, promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job(m_connection);
                else
                    promise->addResult(job(m_connection));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    void post(std::function<void()> job);
    void loop();

    SqliteConnection m_connection; // touched only by the worker thread
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace talvora
