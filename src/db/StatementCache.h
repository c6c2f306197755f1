#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <optional>

namespace db::statements {

// Prepared statements kept per connection and reused by the next run of the
// same text: on PostgreSQL a fresh prepare costs a PREPARE and a DEALLOCATE
// round trip, on SQLite a parse, for every statement of every box.
// A connection is used by one thread only, so a statement handed out is used
// by that thread alone; the cache keeps a bounded number per connection.
//
// A prepared statement, and the names of its result columns once its first
// run has read them: a text's columns do not change between runs, and asking
// the driver for them again rebuilds a record per run.
struct Prepared {
    QSqlQuery query;
    std::optional<QStringList> columns;
};

// Returns the prepared statement, or null with `error` set when it does not
// prepare (nothing is kept then).
Prepared* prepared(const QSqlDatabase& db, const QString& sql, QSqlError& error);

// Drops one statement after a failure, so the next run prepares it anew.
void discard(const QSqlDatabase& db, const QString& sql);

// Drops every statement of a connection; called before the connection is
// closed, removed or handed back to the host.
void forgetConnection(const QString& connectionName);

} // namespace db::statements
