/*
 * Builds, detects, drops and fills the database objects of one Session on PostgreSQL or SQLite.
 * DDL runs through exec(), which hands its text to the driver unchanged, so it must already be in
 * the engine's dialect; install() passes each script statement through translateDdl() first. Demo
 * data goes through Query instead, which translates each statement as it runs. loadDemo() needs
 * the tables and sequences that install() creates, and install() expects a database without them,
 * so a rebuild starts with dropSchema().
 */
#include "SchemaInstaller.h"
#include "StatementCache.h"
#include "DbError.h"
#include "Query.h"
#include "SchemaScript.h"
#include "Session.h"
#include "SqlTranslator.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace db {
namespace {

const QStringList kSchemas = {QStringLiteral("kordo"), QStringLiteral("kordo_pcp"), QStringLiteral("kordo_ven"),
                              QStringLiteral("kordo_fis"), QStringLiteral("kordo_mat"), QStringLiteral("kordo_pec")};

QString stripLeadingComments(QString st)
{
    // Without the multiline option, ^ matches only at the start of the text, so comments further
    // inside a statement stay. "-- a\n-- b\nCREATE TABLE x" becomes "CREATE TABLE x", and a piece
    // made only of such lines becomes empty, which callers skip.
    static const QRegularExpression lead(QStringLiteral("^(\\s*--[^\n]*\n)+"));
    return st.remove(lead).trimmed();
}

} // namespace

SchemaInstaller::SchemaInstaller(Session& session, Progress progress) : m_session(session), m_progress(std::move(progress)) {}

void SchemaInstaller::exec(const QString& sql)
{
    QSqlDatabase db = m_session.connection();
    // This QSqlQuery bypasses Query, so writes left by Query::execQueued() are settled before it
    // uses the connection.
    flushQueued(db);
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        const QString why = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
        throw DatabaseError(why.trimmed(), sql);
    }
}

bool SchemaInstaller::hasSchema()
{
    QSqlDatabase db = m_session.connection();
    flushQueued(db);
    QSqlQuery q(db);
    // One table answers for the whole schema. SQLite has it under a single name, schema and table
    // joined by two underscores.
    const QString sql = m_session.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kordo_pcp__linha_producao'")
        : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'kordo_pcp' AND table_name = 'linha_producao'");
    if (!q.exec(sql)) throw DatabaseError(q.lastError().databaseText(), sql);
    return q.next();
}

void SchemaInstaller::dropSchema()
{
    // Statements prepared against the old objects must not outlive them.
    statements::forgetConnection(m_session.connection().connectionName());
    if (m_session.dialect() == Dialect::PostgreSQL) {
        for (const QString& s : kSchemas) exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(s));
        // compat is not in kSchemas, so the loop above does not reach it.
        exec(QStringLiteral("DROP SCHEMA IF EXISTS compat CASCADE"));
        return;
    }
    QSqlDatabase db = m_session.connection();
    QStringList tables;
    {
        // The names are collected and the query destroyed before the first drop, because SQLite
        // refuses to drop a table while a SELECT is still open on the connection.
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND (name LIKE 'kordo%' ESCAPE '\\')"));
        while (q.next()) tables << q.value(0).toString();
    }
    // Unqualified, a name would resolve to a temporary table first; main keeps the drop on the
    // stored one.
    for (const QString& t : tables) exec(QStringLiteral("DROP TABLE IF EXISTS main.\"%1\"").arg(t));
}

void SchemaInstaller::install()
{
    const Dialect d = m_session.dialect();
    if (d == Dialect::Oracle)
        throw DatabaseError(QStringLiteral("Num banco Oracle os objetos são do próprio ERP: kordo-db init não os cria"));
    Transaction t(m_session);
    if (d == Dialect::PostgreSQL) {
        QSqlDatabase db = m_session.connection();
        flushQueued(db);
        QSqlQuery q(db);
        // Passes when the extension is already there, so a DBA may create it beforehand. It is run
        // here and not by exec() so that a failure explains what to install.
        if (!q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS orafce")))
            throw DatabaseError(QStringLiteral("A extensão orafce não está disponível neste servidor PostgreSQL (instale o pacote postgresql-15-orafce e peça ao DBA \"CREATE EXTENSION orafce\"): %1")
                                    .arg(q.lastError().databaseText().trimmed()));
        // There is no IF NOT EXISTS: a schema left from an earlier install stops this one before
        // commit.
        for (const QString& s : kSchemas) exec(QStringLiteral("CREATE SCHEMA %1").arg(s));
        QFile f(QStringLiteral(":/sql/postgresql/compat.sql"));
        if (!f.open(QIODevice::ReadOnly)) throw DatabaseError(QStringLiteral("Recurso compat.sql ausente"));
        exec(QString::fromUtf8(f.readAll())); // one script of server functions, run as a whole
    } else {
        // Stands in for sequence objects, which SQLite lacks; loadDemo() moves last_value on by
        // name.
        exec(QStringLiteral("CREATE TABLE kordo_sequences (name VARCHAR(128) PRIMARY KEY, last_value INTEGER NOT NULL, increment_by INTEGER NOT NULL DEFAULT 1)"));
    }
    int n = 0;
    for (const QString& raw : splitSqlScript(schemaScript())) {
        const QString st = stripLeadingComments(raw);
        if (st.isEmpty() || isSessionPrivateStatement(st)) continue; // created per session at connect
        exec(translateDdl(st, d));
        ++n;
    }
    t.commit();
    // Reported after the commit, with skipped statements left out of the count.
    if (m_progress) m_progress(QStringLiteral("%1 objetos criados").arg(n));
}

void SchemaInstaller::loadDemo()
{
    const QString script = demoScript();
    runInTransaction(m_session, [&] {
        int n = 0;
        for (const QString& raw : splitSqlScript(script)) {
            const QString st = stripLeadingComments(raw);
            if (st.isEmpty()) continue;
            Query q(m_session.name());
            q.setSql(st);
            q.execSql();
            ++n;
        }
        // "-- sequence schema.sq_x follows schema.table.column": start past the demo's keys
        static const QRegularExpression follows(QStringLiteral("^--\\s*sequence\\s+([A-Za-z0-9_.]+)\\s+follows\\s+([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)\\.([A-Za-z0-9_]+)\\s*$"),
                                                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        // Scans the whole script once all its statements have run, so each MAX sees every demo row
        // wherever the directive stands.
        auto it = follows.globalMatch(script);
        while (it.hasNext()) {
            const auto m = it.next();
            Query max(m_session.name());
            max.setSql(QStringLiteral("SELECT MAX(%1) M FROM %2").arg(m.captured(3), m.captured(2))); // a text key is read as a number
            max.open();
            // MAX over an empty table still returns one row, holding null, which asInteger() reads
            // as 0.
            const qint64 top = max.fieldByName(QStringLiteral("M")).asInteger();
            const QString seq = m.captured(1).toLower();
            // With top 41, setval(seq, 41, true) makes the next value 42 for a step of 1; with top
            // 0, setval(seq, 1, false) makes it 1, as 0 is below a sequence's default minimum. On
            // SQLite the two-argument MAX keeps a last_value that is already higher.
            if (m_session.dialect() == Dialect::PostgreSQL)
                exec(QStringLiteral("SELECT setval('%1', %2, %3)").arg(seq).arg(std::max<qint64>(top, 1)).arg(top > 0 ? QStringLiteral("true") : QStringLiteral("false")));
            else
                exec(QStringLiteral("UPDATE kordo_sequences SET last_value = MAX(last_value, %2) WHERE name = '%1'").arg(seq).arg(top));
        }
        if (m_progress) m_progress(QStringLiteral("planta de demonstração: %1 comandos").arg(n));
    });
}

} // namespace db
