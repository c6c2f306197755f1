#pragma once
#include <QSqlDatabase>

namespace db {

// Registers on a QSQLITE connection the Oracle functions the statements use
// (NVL, DECODE, TRUNC, TO_CHAR, TO_DATE, Unicode UPPER/LOWER, ...), the
// sequences, the session's user and the emulated ERP package functions.
// Throws DatabaseError when the driver's sqlite3 is not the one linked here.
void registerSqliteFunctions(QSqlDatabase& db);

// Finalizes the statements the functions keep prepared on that connection and
// keeps no more there; called before the connection closes or goes back to
// its owner, since SQLite does not close a connection with statements left.
void forgetSqliteStatements(const QString& connectionName);

} // namespace db
