#pragma once
#include "Dialect.h"
#include <QString>

namespace db {

// sqlite:PATH[?user=NAME] | postgresql://user@host[:port]/dbname | oracle://user@service
// The password comes from KORDO_DB_PASSWORD (or PGPASSWORD for PostgreSQL); one
// inside the URL is refused.
struct DatabaseUrl {
    Dialect dialect = Dialect::SQLite;
    QString path;      // SQLite file
    QString host;
    int port = 0;
    QString database;  // PostgreSQL database or Oracle service
    QString user;
    QString password;

    static DatabaseUrl parse(const QString& text); // throws DatabaseError on a malformed URL
    QString qtDriver() const;
    // The URL without its password, for messages and logs.
    QString display() const;
};

} // namespace db
