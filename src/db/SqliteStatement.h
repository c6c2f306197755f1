#pragma once
#include "EngineStatement.h"

#include <QSqlDatabase>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// On SQLite: Qt's driver reads every column's declared type and builds a
// record of fields on every run.
class SqliteStatement final : public EngineStatement {
public:
    // Null with `error` set when the text does not prepare, or holds more than one statement.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Values: null, double, integer, text or bytes. The statement is reset
    // afterwards either way, so it holds no lock.
    bool run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error) override;
    QStringList columnNames() const override;
    // The connection's last insert, update or delete.
    int rowsAffected() const override;

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    QSqlError error(const QString& what, int code) const;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

} // namespace db
