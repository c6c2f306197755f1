#pragma once
#include "EngineStatement.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <memory>
#include <optional>

struct pg_conn;

namespace db {

// On PostgreSQL: Qt's driver runs a prepared statement as the text
// "EXECUTE name (literals)", which the server parses and plans as a command
// of its own on every run. Here the statement is prepared and run with the
// extended protocol, its values bound as parameters ($1, $2, ... in the text).
//
// What a transaction sends without waiting for the answer (its BEGIN, writes
// whose outcome nothing reads at once) goes out in the connection's pipeline
// and is answered together with the next statement that waits, or with the
// transaction's end: one round trip where there were several. A failure of a
// queued statement is reported there, naming the queued statement.
class PgStatement final : public EngineStatement {
public:
    // Null with `error` set when the text does not prepare, or holds more than
    // one statement. With statements queued on the connection, the prepare is
    // queued too and a failure shows with the next answer.
    static std::unique_ptr<PgStatement> prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error);
    // Lets the server forget the statement when the connection can still take a command.
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    // Values: null, double, integer or text (date-times as text). The answers
    // of what was queued before are read first.
    bool run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error) override;
    bool queue(const QVariantList& values, const std::optional<ExpectedRows>& expected, QSqlError& error) override;
    QStringList columnNames() const override { return m_columns; }
    int rowsAffected() const override { return m_rowsAffected; }

    // A transaction command (BEGIN) sent without waiting for its answer.
    static bool queueCommand(const QSqlDatabase& db, const char* command, QSqlError& error);
    // Reads the answers of everything queued on the connection, after sending
    // `command` (COMMIT, ROLLBACK) with it when given; false with the first
    // failure in `error`. Without a queue the command simply runs. A queued
    // write with an expected row count goes out with it all the same: the
    // server fails that write on a wrong count, and what follows it then does
    // not run, so a wrong count is never committed.
    static bool finish(const QSqlDatabase& db, const char* command, QSqlError& error);
    // The text of the queued statement a failure came from; none when it came
    // from the statement that waited, or the command the queue ended with.
    static std::optional<QString> queuedStatementOf(const QSqlError& error);

private:
    // A text prepared under a name on the server.
    struct Forma {
        QByteArray name;
        QString sql;
        // False once the server is known not to hold it: its prepare was queued
        // behind a statement that failed, and never ran. Sent again before its next run.
        std::shared_ptr<bool> prepared = std::make_shared<bool>(true);
    };
    PgStatement(pg_conn* conn, QByteArray name, QString sql) : m_conn(conn), m_simples{std::move(name), std::move(sql)} {}
    bool sendPrepare(Forma& forma, QSqlError& error);
    bool send(Forma& forma, const QVariantList& values, QSqlError& error);
    pg_conn* m_conn;
    Forma m_simples;
    // The write inside the check of its count, prepared with its first run that expects one.
    std::optional<Forma> m_contada;
    QStringList m_columns; // from the first run that returned a result
    bool m_columnsRead = false;
    int m_rowsAffected = 0;
};

} // namespace db
