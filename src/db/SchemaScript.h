#pragma once
#include "Dialect.h"
#include <QString>
#include <QStringList>

namespace db {

// Splits an SQL script into statements at semicolons outside literals and comments.
QStringList splitSqlScript(const QString& script);

// The ERP's object definitions and the demo plant, as shipped with the program.
QString schemaScript();
QString demoScript();

// One statement of the ERP's Oracle DDL in the target engine's form: Oracle
// types mapped (PostgreSQL), index names unqualified (PostgreSQL), sequences as
// counter rows (SQLite), schema-qualified names as the engine holds them.
QString translateDdl(const QString& statement, Dialect target);

// True for the definitions of the tables each database session keeps to itself
// (and their indexes): they are created per connection, never in the database.
bool isSessionPrivateStatement(const QString& statement);

// Those definitions, made idempotent (IF NOT EXISTS).
QStringList sessionPrivateTableDdl();

} // namespace db
