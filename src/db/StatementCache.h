#pragma once
#include "EngineStatement.h"
#include "SqlTranslator.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace db::statements {

// Prepared statements kept per connection and reused by the next run of the
// same statement: on PostgreSQL a fresh prepare costs a PREPARE and a
// DEALLOCATE round trip, on SQLite a parse, for every statement of every box.
// A connection is used by one thread only, so a statement handed out is used
// by that thread alone; the cache keeps a bounded number per connection.
// Those on the engine's own library are unknown to Qt: the connection closes
// only once they are dropped (forgetConnection).
//
// A prepared statement, its text, and the names of its result columns once
// its first run has read them: a text's columns do not change between runs,
// and asking the driver for them again rebuilds a record per run.
struct Prepared {
    std::optional<QSqlQuery> query;         // through Qt's driver (Oracle) ...
    std::unique_ptr<EngineStatement> engine; // ... or on the engine's own library (SQLite, PostgreSQL)
    QString sql;
    std::optional<QStringList> columns;
    QVariantList bound; // the values the driver's last run bound, which it keeps; none before its first run
};

// What makes the text sent to the engine: the statement, and the kind of
// placeholder each of its parameters takes there (the engine's text follows
// from both, so it is built only when it is not prepared yet). Found without
// hashing the statement's text, which a run would otherwise pay again.
struct Key {
    std::shared_ptr<const ParsedSql> statement;
    std::string shape;
    bool operator==(const Key& o) const { return statement == o.statement && shape == o.shape; }
};

// The statement prepared for that key on this connection, or null.
Prepared* find(const QSqlDatabase& db, const Key& key);

// Prepares the engine's text for the key and keeps it; null with `error` set
// when it does not prepare (nothing is kept then).
Prepared* add(const QSqlDatabase& db, const Key& key, const QString& sql, QSqlError& error);

// Drops one statement after a failure, so the next run prepares it anew.
void discard(const QSqlDatabase& db, const Key& key);

// Drops every statement of a connection, those its SQLite functions keep
// included; called before the connection is closed, removed or handed back
// to the host.
void forgetConnection(const QString& connectionName);

} // namespace db::statements
