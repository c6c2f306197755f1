#pragma once
#include "Dialect.h"
#include "EngineStatement.h"
#include "Session.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;

namespace db {
namespace statements { struct Prepared; }

class Session;
class Query;
class ParsedSql;

enum class DataType { Unknown, Float, Integer, Text, Date, DateTime };

// A named parameter of a statement. Every occurrence of the name takes this one value.
class Param {
public:
    explicit Param(const QString& name) : m_name(name) {}
    QString name() const { return m_name; }
    DataType dataType() const { return m_type; }
    void setDataType(DataType t) { m_type = t; }

    void setFloat(double v) { m_type = DataType::Float; m_value = v; m_bound = true; }
    void setInteger(qint64 v) { m_type = DataType::Integer; m_value = v; m_bound = true; }
    void setText(const QString& v) { m_type = DataType::Text; m_value = v; m_bound = true; }
    void setDate(const QDate& v) { m_type = DataType::Date; m_value = QDateTime(v, QTime(0, 0)); m_bound = true; }
    void setDateTime(const QDateTime& v) { m_type = DataType::DateTime; m_value = v; m_bound = true; }
    // Null when absent; the type is declared either way, so every engine knows the column's kind.
    void setFloatOrNull(const std::optional<double>& v) { if (v) setFloat(*v); else { m_type = DataType::Float; clear(); } }
    void setDateTimeOrNull(const std::optional<QDateTime>& v)
    {
        if (v && v->isValid()) setDateTime(*v);
        else { m_type = DataType::DateTime; clear(); }
    }
    // Takes the kind from the value (double/int/string/date-time/null).
    void setValue(const QVariant& v);
    void clear() { m_value = QVariant(); m_bound = true; } // null, the declared type stays
    bool isNull() const;
    QVariant value() const { return m_value; }

private:
    friend class Query;
    QString m_name;
    DataType m_type = DataType::Unknown;
    QVariant m_value;
    bool m_bound = false;
};

// A column of the current row.
class Field {
public:
    QString fieldName() const;
    QString displayName() const { return fieldName(); }
    bool isNull() const;
    QVariant value() const;     // double, QString, QDateTime or null
    QString asString() const;   // numbers in the station's format, dates dd/mm/yyyy [hh:mm:ss]
    double asFloat() const;     // throws DatabaseError when the value is not a number
    qint64 asInteger() const;
    QDateTime asDateTime() const; // throws DatabaseError when not a date-time
    QByteArray asBytes() const;

private:
    friend class Query;
    Field(const Query* q, int i) : m_query(q), m_index(i) {}
    const Query* m_query;
    int m_index;
};

// A parameterised statement on a named session, with the whole result in memory.
class Query {
public:
    explicit Query(const QString& databaseName = Session::DefaultName);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& name);

    // SQL text as lines
    QStringList& sql();
    const QStringList& sql() const { return lines(); }
    void setSql(const QStringList& lines);
    void setSql(const QString& text);
    void addSql(const QString& line);
    QString sqlText() const { return m_text ? *m_text : m_sql.join(QLatin1Char('\n')); }

    std::vector<Param>& params();
    Param& paramByName(const QString& name);        // throws when absent
    Param* findParam(const QString& name);          // tentative
    int paramCount();

    void open();    // a statement that returns rows
    // Only the rows first .. first + count - 1 of the result, in the statement's
    // order: a large result read a window at a time.
    void openWindow(int first, int count);
    void execSql(); // a statement without rows
    // A statement whose rows and outcome nothing reads at once (a write, a
    // lock): inside a transaction on PostgreSQL it is answered with the next
    // statement that waits, or with the commit, and a failure is thrown there;
    // that next statement starts after it ended. rowsAffected() is unknown (0)
    // after it. Elsewhere the same as execSql(). With `expected`, a count of
    // changed rows other than its own fails the statement with its message,
    // and the transaction does not commit it.
    void execQueued(const std::optional<ExpectedRows>& expected = std::nullopt);
    void close();
    bool active() const { return m_active; }
    int rowsAffected() const { return m_rowsAffected; }

    void first();
    void next();
    bool eof() const;
    bool isEmpty() const { return m_rows.empty(); }
    int recordCount() const { return int(m_rows.size()); }
    int bookmark() const { return m_row; }
    void gotoBookmark(int b);
    // Moves to the first row whose column equals value (text comparison, case-sensitive); false when none.
    bool locate(const QString& column, const QVariant& value);

    int fieldCount() const { return int(m_columns.size()); }
    Field field(int index) const;
    Field fieldByName(const QString& name) const;   // throws when absent
    std::optional<Field> findField(const QString& name) const;
    QStringList fieldNames() const { return m_columns; }

    // The current row of `from` as the whole result of a query that runs
    // nothing: a row one statement brought, handed on to code that reads a
    // query's row. Null when `from` has no current row.
    static std::shared_ptr<const Query> currentRowOf(const Query& from);

private:
    friend class Field;
    QStringList& lines() const;
    void ensureParsed();
    struct Window { int first; int count; };
    void run(bool wantRows, std::optional<Window> window = std::nullopt, bool queued = false,
             const std::optional<ExpectedRows>& expected = std::nullopt);
    // One run of a prepared statement: its rows read and normalised, or sent to
    // the connection's queue; false with `error` set when it fails.
    bool execute(statements::Prepared& prepared, const QVariantList& values, Dialect dialect, bool wantRows, bool queued,
                 const std::optional<ExpectedRows>& expected, QSqlError& error);
    bool runNow(statements::Prepared& prepared, const QVariantList& values, Dialect dialect, bool wantRows, QSqlError& error);
    QVariant cell(int column) const;

    QString m_databaseName;
    // A text set whole stays whole until its lines are asked for: most are
    // only run, and cutting them into lines to join them again costs every run.
    mutable std::optional<QString> m_text;
    mutable QStringList m_sql;
    QStringList m_parsedSql; // the lines m_params were read from
    bool m_parsedWhole = false; // ... or m_text, as it stands
    std::shared_ptr<const ParsedSql> m_statement; // the same, parsed; null until then
    std::vector<Param> m_params;
    bool m_active = false;
    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    int m_row = 0;
    int m_rowsAffected = 0;
};

} // namespace db
