#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// A statement prepared on a SQLite connection's engine and run there, not
// through Qt's driver: the driver reads every column's declared type and
// builds a record of fields on every run, which costs more than most of a
// box's statements themselves. Values and errors come out as the driver
// gives them (numbers, text, bytes or null; the engine's code and message).
class SqliteStatement {
public:
    // Null with `error` set when the text does not prepare, or holds more than one statement.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds the values (null, double, integer, text or bytes) and runs the
    // statement to its end, each row's values in `rows`; false with `error`
    // set when it fails. The statement is reset afterwards either way, so it
    // holds no lock.
    bool run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error);
    // The names of the result's columns, quotes left out; empty for a statement without rows.
    QStringList columnNames() const;
    // Rows changed by the connection's last insert, update or delete.
    int rowsAffected() const;

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    QSqlError error(const QString& what, int code) const;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

} // namespace db
