#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace talvora::demo {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database;

// A prepared statement of the database's cache, reset when this handle goes away.
// Parameters are numbered from 1, columns from 0.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, Database* db);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, const std::optional<QString>& value);
    Statement& bind(int index, const std::optional<qint64>& value);

    bool step(); // true while a row is there
    void run();  // steps a statement that returns no row

    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;
    std::optional<qint64> optInteger(int column) const;
    std::optional<QString> optText(int column) const;

private:
    sqlite3_stmt* m_stmt;
    Database* m_db;
};

// One SQLite connection, used from one thread. A file gets WAL with
// synchronous=FULL, so a booked sale survives a crash once its answer is sent.
class Database {
public:
    explicit Database(const QString& path); // ":memory:" for a database without file
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    Statement prepare(const char* sql);
    qint64 lastInsertId() const;
    int changes() const;
    [[noreturn]] void fail(const char* what) const;

    // Begins on construction; rolls back unless commit() was called.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();

    private:
        Database& m_db;
        bool m_done = false;
    };

    std::optional<QString> meta(const QString& key);
    void setMeta(const QString& key, const QString& value);

private:
    sqlite3* m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_cache;
};

} // namespace talvora::demo
