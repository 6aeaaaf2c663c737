#pragma once

// A second, plain SQLite connection to look at a database file as it is on disk, beside
// the program's own connection. Tests that link it also link SQLite::SQLite3.

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>

namespace talvora::test {

class RawDb {
public:
    explicit RawDb(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open the file");
        }
        // The program's worker may be writing at the same moment.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Every row, each column as text (`null` for a null).
    QList<QStringList> rows(const char* sql, const QString& null = QString()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        QList<QStringList> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row.append(text ? QString::fromUtf8(text) : null);
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }
    // The first column of every row, as text ("NULL" for null).
    QStringList column(const char* sql) {
        QStringList values;
        for (const QStringList& row : rows(sql, QStringLiteral("NULL")))
            values.append(row.value(0));
        return values;
    }
    QString value(const char* sql) { return column(sql).value(0); }
    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace talvora::test
