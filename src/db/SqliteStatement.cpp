/*
 * Runs SQL directly on the sqlite3 handle inside a Qt connection, without QSqlQuery. prepare()
 * takes the handle from the driver, compiles one statement and hands the caller its owner. Each
 * run() then binds the values, steps through the rows and leaves the statement reset for the next
 * run. Failures come back as a QSqlError whose text is read from the connection, so it must be
 * taken before another call there replaces it.
 */
#include "SqliteStatement.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace db {

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The handle arrives as an untyped QVariant, so its type name is checked before the cast below
    // reads a pointer out of it.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        error = QSqlError(QStringLiteral("Conexão SQLite sem acesso ao motor"), QString(), QSqlError::ConnectionError);
        return nullptr;
    }
    sqlite3* engine = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    // The length is in bytes and counts the terminator: "SELECT 1" has 8 characters, so 18 is
    // passed.
    const int rc = sqlite3_prepare16_v2(engine, sql.constData(), int((sql.size() + 1) * sizeof(QChar)), &stmt, &tail);
    // Owned before rc is checked, so every early return finalizes it; after a failed prepare stmt
    // is null, which sqlite3_finalize ignores.
    std::unique_ptr<SqliteStatement> s(new SqliteStatement(engine, stmt));
    if (rc != SQLITE_OK) {
        error = s->error(QStringLiteral("Unable to execute statement"), rc);
        return nullptr;
    }
    // The tail starts after the first statement: "SELECT 1; SELECT 2" leaves " SELECT 2" and is
    // refused, while trailing blanks pass.
    if (tail && !QStringView(static_cast<const QChar*>(tail)).trimmed().isEmpty()) {
        error = s->error(QStringLiteral("Unable to execute multiple statements at a time"), SQLITE_MISUSE);
        return nullptr;
    }
    return s;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_stmt); }

QSqlError SqliteStatement::error(const QString& what, int code) const
{
    return QSqlError(what, QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(m_db))), QSqlError::StatementError,
                     QString::number(code));
}

// Rows are appended to what the caller passes in, and those fetched before a failure stay there.
bool SqliteStatement::run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error)
{
    struct Reset { // a statement left unfinished keeps the file's read lock
        sqlite3_stmt* stmt;
        // Runs on every return, after any error text has been read; a reset alone would keep the
        // old bindings.
        ~Reset() { sqlite3_reset(stmt); sqlite3_clear_bindings(stmt); }
    } reset{m_stmt};
    if (sqlite3_bind_parameter_count(m_stmt) != values.size()) {
        error = QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        int rc;
        // Tested before the type, since a null QVariant can still carry one: a null double would
        // otherwise be bound as 0.
        if (v.isNull()) rc = sqlite3_bind_null(m_stmt, i + 1);
        else switch (v.typeId()) {
        case QMetaType::Double: rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble()); break;
        case QMetaType::Int:
        case QMetaType::LongLong: rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLite must copy the bytes, because b is gone before the first step.
            rc = sqlite3_bind_blob(m_stmt, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // UTF-8 is the database's own encoding: SQLite takes it as it is, where UTF-16 it converts value by value
            const QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, i + 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) {
            error = this->error(QStringLiteral("Unable to bind parameters"), rc);
            return false;
        }
    }
    const int columns = sqlite3_column_count(m_stmt);
    for (;;) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            error = this->error(QStringLiteral("Unable to fetch row"), rc);
            return false;
        }
        if (columns == 0) continue;
        std::vector<QVariant> row;
        row.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c) {
            // The type belongs to each value, not to the column, so one column can give an integer
            // in one row and text in the next.
            switch (sqlite3_column_type(m_stmt, c)) {
            case SQLITE_NULL: row.emplace_back(); break;
            case SQLITE_INTEGER: row.emplace_back(qlonglong(sqlite3_column_int64(m_stmt, c))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(m_stmt, c)); break;
            case SQLITE_BLOB:
                row.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, c)), sqlite3_column_bytes(m_stmt, c)));
                break;
            default: {
                const char* texto = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
                row.emplace_back(QString::fromUtf8(texto, sqlite3_column_bytes(m_stmt, c)));
            }
            }
        }
        rows.push_back(std::move(row));
    }
}

QStringList SqliteStatement::columnNames() const
{
    QStringList names;
    const int columns = sqlite3_column_count(m_stmt);
    for (int c = 0; c < columns; ++c)
        names << QString(static_cast<const QChar*>(sqlite3_column_name16(m_stmt, c))).remove(QLatin1Char('"'));
    return names;
}

// Read it before another write on the connection; a SELECT leaves the earlier count in place.
int SqliteStatement::rowsAffected() const { return sqlite3_changes(m_db); }

} // namespace db
