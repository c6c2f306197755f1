/*
 * Lists the supported database engines and declares their printable names.
 */
#pragma once
#include <QString>

namespace db {

enum class Dialect { SQLite, PostgreSQL, Oracle };

QString dialectName(Dialect d);

} // namespace db
