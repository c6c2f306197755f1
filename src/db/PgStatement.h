#pragma once
#include "EngineStatement.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <memory>

struct pg_conn;

namespace db {

// On PostgreSQL: Qt's driver runs a prepared statement as the text
// "EXECUTE name (literals)", which the server parses and plans as a command
// of its own on every run. Here the statement is prepared and run with the
// extended protocol, its values bound as parameters ($1, $2, ... in the text).
class PgStatement final : public EngineStatement {
public:
    // Null with `error` set when the text does not prepare, or holds more than one statement.
    static std::unique_ptr<PgStatement> prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error);
    // Lets the server forget the statement when the connection can still take a command.
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    // Values: null, double, integer, boolean, text (date-times as text) or bytes.
    bool run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error) override;
    QStringList columnNames() const override { return m_columns; }
    int rowsAffected() const override { return m_rowsAffected; }

private:
    PgStatement(pg_conn* conn, QByteArray name) : m_conn(conn), m_name(std::move(name)) {}
    pg_conn* m_conn;
    QByteArray m_name;
    QStringList m_columns; // from the first run that returned a result
    bool m_columnsRead = false;
    int m_rowsAffected = 0;
};

} // namespace db
