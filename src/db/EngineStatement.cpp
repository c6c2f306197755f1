/*
 * Picks the native statement class by the connection's Qt driver name; any other driver gives null
 * and leaves error untouched.
 */
#include "EngineStatement.h"
#include "PgStatement.h"
#include "SqliteStatement.h"

namespace db {

std::unique_ptr<EngineStatement> EngineStatement::prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error)
{
    if (db.driverName() == QLatin1String("QSQLITE")) return SqliteStatement::prepare(db, sql, error);
    if (db.driverName() == QLatin1String("QPSQL")) return PgStatement::prepare(db, sql, error);
    return nullptr;
}

} // namespace db
