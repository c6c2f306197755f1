#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace db {

// What a queued write must change, checked where its answer is read: any
// other count fails it with `failure` as the engine's message.
struct ExpectedRows {
    int rows;
    QString failure;
    // Invalid when `changed` is what was expected.
    QSqlError check(int changed) const
    {
        return changed == rows ? QSqlError() : QSqlError(QString(), failure, QSqlError::StatementError);
    }
};

// A statement prepared on the engine's own client library and run there, not
// through Qt's driver, which costs more per run than most of a box's
// statements themselves. Values and errors come out as the driver gives them
// (numbers, text, date-times, bytes or null; the engine's code and message).
class EngineStatement {
public:
    // The text prepared on the connection's engine; null with `error` set when
    // it does not prepare, and null without an error for an engine reached
    // through Qt's driver only (Oracle).
    static std::unique_ptr<EngineStatement> prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error);
    virtual ~EngineStatement() = default;
    // Binds the values and runs the statement to its end, each row's values
    // in `rows`; false with `error` set when it fails.
    virtual bool run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error) = 0;
    // Sends a statement without rows whose answer may wait: on PostgreSQL it is
    // read with the next statement's or the transaction's end, one round trip
    // for both, and a failure surfaces there. Other engines run it at once.
    virtual bool queue(const QVariantList& values, const std::optional<ExpectedRows>& expected, QSqlError& error)
    {
        std::vector<std::vector<QVariant>> rows;
        if (!run(values, rows, error)) return false;
        if (expected) error = expected->check(rowsAffected());
        return !error.isValid();
    }
    // The names of the result's columns, quotes left out; empty for a statement without rows.
    virtual QStringList columnNames() const = 0;
    // Rows the last run inserted, changed or deleted.
    virtual int rowsAffected() const = 0;
};

} // namespace db
