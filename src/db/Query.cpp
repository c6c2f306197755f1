#include "Query.h"
#include "base/NumeroDecimal.h"
#include "DbError.h"
#include "OracleFormat.h"
#include "PgStatement.h"
#include "ConexaoServidor.h"
#include "Session.h"
#include "SqlTranslator.h"
#include "StatementCache.h"
#include "StatementTrace.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <cmath>

namespace db {

namespace {

// Columns and parameters are found by name whatever its case. A station asks
// for them hundreds of times a box, and nearly all names are ASCII: a length
// that differs, or ASCII letters, answer without Unicode case folding.
bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size()) return false; // folding maps one UTF-16 unit to one
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        const char16_t lower = x | 0x20;
        if (lower != (y | 0x20) || lower < u'a' || lower > u'z') return false;
    }
    return true;
}

} // namespace

void Param::setValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) { clear(); return; }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: setFloat(v.toDouble()); break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: setInteger(v.toLongLong()); break;
    case QMetaType::QDateTime: setDateTime(v.toDateTime()); break;
    case QMetaType::QDate: setDate(v.toDate()); break;
    default: setText(v.toString());
    }
}

bool Param::isNull() const
{
    return m_value.isNull() || (m_value.typeId() == QMetaType::QString && m_value.toString().isEmpty());
}

// ---------------------------------------------------------------- Field

QString Field::fieldName() const { return m_query->m_columns.at(m_index); }
QVariant Field::value() const { return m_query->cell(m_index); }
bool Field::isNull() const { return value().isNull(); }

QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull()) return QString();
    if (v.typeId() == QMetaType::Double) return base::formatNumber(v.toDouble());
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy")) : d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return v.toString();
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (v.isNull()) return 0;
    if (v.typeId() == QMetaType::Double) return v.toDouble();
    if (const auto n = base::parseNumber(v.toString())) return *n;
    throw DatabaseError(QStringLiteral("'%1' não é um valor numérico válido (campo %2)").arg(v.toString(), fieldName()));
}

qint64 Field::asInteger() const
{
    const double d = asFloat();
    if (!(std::fabs(d) <= 9.2e18)) throw DatabaseError(QStringLiteral("Valor fora da faixa inteira (campo %1)").arg(fieldName())); // NaN too
    return qint64(std::llround(d));
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.isNull()) return QDateTime();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (const auto d = parseStoredDateTime(v.toString())) return *d;
    throw DatabaseError(QStringLiteral("'%1' não é uma data válida (campo %2)").arg(v.toString(), fieldName()));
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

// ---------------------------------------------------------------- Query

Query::Query(const QString& databaseName) : m_databaseName(databaseName) {}
Query::~Query() = default;

void Query::setDatabaseName(const QString& name) { close(); m_databaseName = name; }
QStringList& Query::lines() const
{
    if (m_text) {
        m_sql = m_text->split(QLatin1Char('\n'));
        m_text.reset();
    }
    return m_sql;
}

QStringList& Query::sql() { close(); return lines(); }
void Query::setSql(const QStringList& lines) { close(); m_text.reset(); m_sql = lines; }
void Query::setSql(const QString& text) { close(); m_text = text; m_sql.clear(); m_parsedWhole = false; }
void Query::addSql(const QString& line) { close(); lines() << line; }

void Query::ensureParsed()
{
    // Asked for each parameter set: the lines stay shared with the parsed copy
    // until the text changes, so this comparison costs next to nothing.
    if (m_statement && (m_text ? m_parsedWhole : m_sql == m_parsedSql)) return;
    auto statement = parseSqlCached(sqlText());
    std::vector<Param> fresh;
    for (const QString& n : statement->parameterNames()) {
        Param p(n);
        for (const Param& old : m_params) // values already set survive a text change
            if (sameName(old.m_name, n)) { p = old; p.m_name = n; }
        fresh.push_back(p);
    }
    m_params = std::move(fresh);
    m_statement = std::move(statement);
    m_parsedWhole = bool(m_text);
    m_parsedSql = m_text ? QStringList() : m_sql;
}

std::vector<Param>& Query::params() { ensureParsed(); return m_params; }
int Query::paramCount() { ensureParsed(); return int(m_params.size()); }

Param* Query::findParam(const QString& name)
{
    ensureParsed();
    for (Param& p : m_params)
        if (sameName(p.m_name, name)) return &p;
    return nullptr;
}

Param& Query::paramByName(const QString& name)
{
    if (Param* p = findParam(name)) return *p;
    throw DatabaseError(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
}

void Query::open() { run(true); }

void Query::openWindow(int first, int count)
{
    if (first < 0 || count <= 0) throw DatabaseError(QStringLiteral("Janela de registros inválida: %1, %2").arg(first).arg(count));
    run(true, Window{first, count});
}

void Query::execSql() { run(false); }

void Query::execQueued(const std::optional<ExpectedRows>& expected) { run(false, std::nullopt, true, expected); }

void Query::close()
{
    m_active = false;
    m_columns.clear();
    m_rows.clear();
    m_row = 0;
}

namespace {

// The kind of placeholder a parameter takes on the engine: PostgreSQL types
// its placeholders, so trunc(?), nvl(?, 0) and friends resolve, and leaves
// text untyped so the server converts it to the column's type, as Oracle
// does; Oracle converts dates from text; SQLite takes every value as it is.
char placeholderKind(Dialect d, const Param& p)
{
    if (d == Dialect::SQLite) return '?';
    switch (p.dataType()) {
    case DataType::Float:
    case DataType::Integer: return d == Dialect::PostgreSQL ? 'n' : '?';
    case DataType::Date:
    case DataType::DateTime: return 't';
    default: return '?';
    }
}

constexpr char kWindow = 'w';

// The text the engine runs: the translation with a placeholder of its kind
// for each parameter occurrence, and the row window when there is one.
QString engineText(const TranslatedSql& t, Dialect d, const std::string& shape)
{
    QString sql = t.pieces.first();
    for (int i = 0; i < t.params.size(); ++i) {
        const char kind = shape[std::size_t(i)];
        if (d == Dialect::Oracle) {
            const QString ph = QStringLiteral(":p%1").arg(i);
            sql += kind == 't' ? QStringLiteral("TO_DATE(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(ph) : ph;
        } else {
            // PostgreSQL numbers its placeholders
            const QString ph = d == Dialect::PostgreSQL ? QStringLiteral("$%1").arg(i + 1) : QStringLiteral("?");
            sql += kind == 'n' ? QStringLiteral("CAST(%1 AS numeric)").arg(ph) : kind == 't' ? QStringLiteral("CAST(%1 AS timestamp)").arg(ph) : ph;
        }
        sql += t.pieces[i + 1];
    }
    if (shape.size() > std::size_t(t.params.size())) { // ends in kWindow
        // Bound, so every window of a statement is one prepared text. SQLite has
        // no standard row-limiting clause; PostgreSQL and Oracle (12c on) do.
        const int n = int(t.params.size());
        sql += d == Dialect::SQLite ? QStringLiteral("\nLIMIT ? OFFSET ?")
             : d == Dialect::Oracle ? QStringLiteral("\nOFFSET :p%1 ROWS FETCH NEXT :p%2 ROWS ONLY").arg(n).arg(n + 1)
                                    : QStringLiteral("\nOFFSET $%1 ROWS FETCH NEXT $%2 ROWS ONLY").arg(n + 1).arg(n + 2);
    }
    return sql;
}

QVariant bindValue(const Param& p)
{
    if (p.isNull()) return QVariant();
    const QVariant v = p.value();
    switch (p.dataType()) {
    case DataType::Float: return v.toDouble();
    case DataType::Integer: return v.toLongLong();
    case DataType::Date: return storedDateTime(QDateTime(v.toDateTime().date(), QTime(0, 0)));
    case DataType::DateTime: return storedDateTime(v.toDateTime());
    default: return v.toString();
    }
}

// The same value of the same type: a number bound as a double is not the
// integer it equals, nor is null the empty text.
bool sameBinding(const QVariant& a, const QVariant& b)
{
    return a.metaType() == b.metaType() && a.isNull() == b.isNull() && a == b;
}

// A statement PostgreSQL failed to run stays prepared there and is run again:
// dropping it in a failed transaction would leave it on the server until the
// session ends, as that takes no command but the transaction's end. It is
// prepared afresh when the connection is gone, when the server no longer
// knows it, or when it must be planned anew (a table's columns changed).
bool staysPrepared(Dialect d, const QSqlDatabase& db, const QSqlError& e)
{
    if (d != Dialect::PostgreSQL || conexaoPerdida(db)) return false;
    const QString code = e.nativeErrorCode();
    return code != QLatin1String("26000") && code != QLatin1String("0A000");
}

QString serverMessage(const QSqlError& e)
{
    QString m = e.databaseText().trimmed();
    if (m.isEmpty()) m = e.text().trimmed();
    return m;
}

// A PL/SQL block: its first word is BEGIN or DECLARE.
bool isPlsqlBlock(QStringView text)
{
    text = text.trimmed();
    qsizetype end = 0;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QStringView head = text.left(end);
    return head.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0
        || head.compare(QLatin1String("DECLARE"), Qt::CaseInsensitive) == 0;
}

// Unique column names as the fields are asked for by: upper case where the
// engine folded an unquoted name to lower case, a suffix for a repeated name.
QStringList uniqueColumnNames(const QStringList& engineNames)
{
    QStringList names;
    for (QString n : engineNames) {
        if (n == n.toLower()) n = n.toUpper(); // PostgreSQL folds unquoted names to lower case
        QString unique = n;
        for (int k = 1; names.contains(unique, Qt::CaseInsensitive); ++k) unique = QStringLiteral("%1_%2").arg(n).arg(k);
        names << unique;
    }
    return names;
}

QVariant normalise(const QVariant& v)
{
    if (v.isNull()) return QVariant();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toDouble();
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isEmpty()) return QVariant(); // Oracle: '' is NULL
        // SQLite holds date-times in their one stored text form
        if (s.size() == 19 && s[4] == QLatin1Char('-') && s[10] == QLatin1Char(' ') && s[13] == QLatin1Char(':'))
            if (const auto d = parseStoredDateTime(s)) return *d;
        return s;
    }
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        return QDateTime(d.date(), QTime(d.time().hour(), d.time().minute(), d.time().second()));
    }
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QByteArray: return v.toByteArray().isEmpty() ? QVariant() : v;
    default: return v;
    }
}

} // namespace

void Query::run(bool wantRows, std::optional<Window> window, bool queued, const std::optional<ExpectedRows>& expected)
{
    close();
    ensureParsed();
    Session& session = Session::named(m_databaseName);
    const Dialect dialect = session.dialect();
    const QString& text = m_statement->text();
    if (dialect != Dialect::Oracle && isPlsqlBlock(text))
        throw DatabaseError(QStringLiteral("Blocos PL/SQL passam pelo gateway de procedimentos do ERP"), text);

    const TranslatedSql& t = m_statement->translated(dialect);
    statements::Key key{m_statement, {}};
    key.shape.reserve(std::size_t(t.params.size()) + 1);
    QVariantList values;
    values.reserve(t.params.size() + 2);
    for (int i = 0; i < t.params.size(); ++i) {
        // m_params holds the names of this very text, in the order the slots count
        const Param& p = m_params.at(std::size_t(t.paramSlots[i]));
        if (!p.m_bound)
            throw DatabaseError(QStringLiteral("Parâmetro :%1 sem valor").arg(p.m_name), text);
        key.shape += placeholderKind(dialect, p);
        values << bindValue(p);
    }
    if (window) {
        key.shape += kWindow;
        if (dialect == Dialect::SQLite) values << window->count << window->first;
        else values << window->first << window->count;
    }

    QSqlDatabase db = session.connection();
    queued = queued && inTransaction(db); // outside a transaction the outcome is the statement's own
    const bool ownLock = dialect == Dialect::SQLite && t.needsWriteLock && !inTransaction(db);
    for (int attempt = 1;; ++attempt) {
        bool begun = false;
        auto fail = [&](const QSqlError& e) {
            if (!staysPrepared(dialect, db, e)) statements::discard(db, key);
            if (begun) { QSqlQuery r(db); r.exec(QStringLiteral("ROLLBACK")); }
            if (isBusyError(e) && attempt < 8 && !inTransaction(db)) return true; // retry
            // a statement queued before this one may be the one that failed
            const QString sql = PgStatement::queuedStatementOf(e).value_or(engineText(t, dialect, key.shape));
            if (isBusyError(e)) throw TransientError(serverMessage(e), sql);
            if (conexaoPerdida(db)) throw ConexaoPerdida(serverMessage(e), sql);
            throw DatabaseError(serverMessage(e), sql);
        };
        if (ownLock) {
            QSqlQuery b(db);
            if (!b.exec(QStringLiteral("BEGIN IMMEDIATE"))) { if (fail(b.lastError())) { QThread::msleep(25 * attempt); continue; } }
            begun = true;
        }
        statements::Prepared* prepared = statements::find(db, key);
        if (!prepared) {
            QSqlError prepareError;
            prepared = statements::add(db, key, engineText(t, dialect, key.shape), prepareError);
            if (!prepared) { if (fail(prepareError)) { QThread::msleep(25 * attempt); continue; } }
        }
        QSqlError runError;
        if (!execute(*prepared, values, dialect, wantRows, queued, expected, runError)) {
            m_rows.clear();
            if (fail(runError)) { QThread::msleep(25 * attempt); continue; }
        }
        if (begun) trace::command(db.connectionName(), QStringLiteral("BEGIN IMMEDIATE"));
        trace::statement(db.connectionName(), prepared->sql, values, queued, expected ? std::optional<int>(expected->rows) : std::nullopt);
        if (begun) {
            QSqlQuery c(db);
            if (!c.exec(QStringLiteral("COMMIT"))) { m_rows.clear(); if (fail(c.lastError())) { QThread::msleep(25 * attempt); continue; } }
            trace::command(db.connectionName(), QStringLiteral("COMMIT"));
        }
        break;
    }
    if (wantRows) {
        m_active = true;
        m_row = 0;
    }
}

bool Query::execute(statements::Prepared& prepared, const QVariantList& values, Dialect dialect, bool wantRows, bool queued,
                    const std::optional<ExpectedRows>& expected, QSqlError& error)
{
    if (prepared.engine && queued) {
        m_rowsAffected = 0;
        return prepared.engine->queue(values, expected, error);
    }
    if (!runNow(prepared, values, dialect, wantRows, error)) return false;
    if (expected) error = expected->check(m_rowsAffected);
    return !error.isValid();
}

bool Query::runNow(statements::Prepared& prepared, const QVariantList& values, Dialect dialect, bool wantRows, QSqlError& error)
{
    if (prepared.engine) {
        EngineStatement& s = *prepared.engine;
        std::vector<std::vector<QVariant>> rows;
        if (!s.run(values, rows, error)) return false;
        if (!prepared.columns) prepared.columns = uniqueColumnNames(s.columnNames());
        if (wantRows || !prepared.columns->isEmpty()) {
            m_columns = *prepared.columns;
            for (std::vector<QVariant>& row : rows)
                for (QVariant& v : row) v = normalise(v);
            m_rows = std::move(rows);
        }
        m_rowsAffected = s.rowsAffected();
        return true;
    }
    QSqlQuery& q = *prepared.query;
    // The driver keeps what was bound between runs, and binding costs far
    // more than comparing: a value the last run bound already is left alone.
    const bool boundBefore = prepared.bound.size() == values.size();
    for (int i = 0; i < values.size(); ++i) {
        if (boundBefore && sameBinding(prepared.bound[i], values[i])) continue;
        if (dialect == Dialect::Oracle) q.bindValue(QStringLiteral(":p%1").arg(i), values[i]);
        else q.bindValue(i, values[i]);
    }
    prepared.bound = values;
    if (!q.exec()) { error = q.lastError(); return false; }
    if (wantRows || q.isSelect()) {
        if (!prepared.columns) {
            const QSqlRecord rec = q.record();
            QStringList names;
            for (int c = 0; c < rec.count(); ++c) names << rec.fieldName(c);
            prepared.columns = uniqueColumnNames(names);
        }
        m_columns = *prepared.columns;
        const int columns = int(m_columns.size());
        while (q.next()) {
            std::vector<QVariant> row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) row.push_back(normalise(q.value(c)));
            m_rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) { error = q.lastError(); return false; }
    }
    m_rowsAffected = q.numRowsAffected();
    q.finish(); // the driver lets the result go
    return true;
}

QVariant Query::cell(int column) const
{
    if (!m_active) throw DatabaseError(QStringLiteral("Consulta fechada"));
    if (eof()) throw DatabaseError(QStringLiteral("Sem registro corrente"));
    return m_rows[m_row][column];
}

void Query::first() { m_row = 0; }
void Query::next() { if (m_row < int(m_rows.size())) ++m_row; }
bool Query::eof() const { return m_row >= int(m_rows.size()); }

void Query::gotoBookmark(int b)
{
    if (b < 0 || b > int(m_rows.size())) throw DatabaseError(QStringLiteral("Marcador inválido"));
    m_row = b;
}

bool Query::locate(const QString& column, const QVariant& value)
{
    const int c = fieldByName(column).m_index;
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const QVariant& v = m_rows[r][c];
        const bool match = (v.isNull() && value.isNull())
            || (!v.isNull() && !value.isNull()
                && (v.typeId() == QMetaType::Double && value.canConvert<double>() ? v.toDouble() == value.toDouble()
                                                                                   : v.toString() == value.toString()));
        if (match) { m_row = r; return true; }
    }
    return false;
}

Field Query::field(int index) const
{
    if (index < 0 || index >= m_columns.size()) throw DatabaseError(QStringLiteral("Campo %1 fora da faixa").arg(index));
    return Field(this, index);
}

std::optional<Field> Query::findField(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (sameName(m_columns[i], name)) return Field(this, i);
    return std::nullopt;
}

std::shared_ptr<const Query> Query::currentRowOf(const Query& from)
{
    if (!from.m_active || from.eof()) return nullptr;
    auto q = std::make_shared<Query>(from.m_databaseName);
    q->m_active = true;
    q->m_columns = from.m_columns;
    q->m_rows.push_back(from.m_rows[from.m_row]);
    return q;
}

Field Query::fieldByName(const QString& name) const
{
    if (auto f = findField(name)) return *f;
    throw DatabaseError(QStringLiteral("Campo '%1' não encontrado").arg(name));
}

} // namespace db
