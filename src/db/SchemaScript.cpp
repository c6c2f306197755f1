/*
 * Cuts the embedded SQL scripts into single statements and rewrites each one for the engine in
 * use. A script read from the Qt resources goes through splitSqlScript, and each statement can
 * then be passed to translateDdl. The tables private to a session take a path of their own:
 * sessionPrivateTableDdl picks them out and makes them repeatable, still in Oracle form, so its
 * result needs translateDdl too.
 */
#include "SchemaScript.h"
#include "DbError.h"
#include "SqlTranslator.h"

#include <QFile>
#include <QRegularExpression>

namespace db {

QStringList splitSqlScript(const QString& s)
{
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('-') && i + 1 < s.size() && s[i + 1] == QLatin1Char('-')) {
            qsizetype j = s.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = s.size();
            cur += s.mid(i, j - i);
            // Stops just before the newline, which the next round copies as an ordinary character,
            // so the comment still ends where it did.
            i = j - 1;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Finds the closing quote; a doubled one belongs to the text. In 'a'';b' the pair is
            // skipped as two characters, so the semicolon does not split. An unclosed literal runs
            // to the end of the script.
            qsizetype j = i + 1;
            while (j < s.size() && !(s[j] == c && !(j + 1 < s.size() && s[j + 1] == c))) j += (s[j] == c ? 2 : 1);
            cur += s.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char(';')) {
            if (!cur.trimmed().isEmpty()) out << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    // a tail of comments only is not a statement
    QString tail = cur;
    tail.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    if (!tail.trimmed().isEmpty()) out << cur.trimmed();
    return out;
}

QString translateDdl(const QString& statementIn, Dialect target)
{
    QString st = statementIn;
    if (target == Dialect::Oracle) return st;
    static const QRegularExpression seq(QStringLiteral("^\\s*CREATE\\s+SEQUENCE\\s+([A-Za-z0-9_.]+)(?:\\s+START\\s+WITH\\s+(\\d+))?"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = seq.match(st);
    if (m.hasMatch() && target == Dialect::SQLite) {
        // The row holds the last value given out, hence one less: START WITH 100 stores 99, and no
        // START WITH stores 0.
        const qint64 start = m.captured(2).isEmpty() ? 1 : m.captured(2).toLongLong();
        return QStringLiteral("INSERT INTO kordo_sequences (name, last_value, increment_by) VALUES ('%1', %2, 1)")
            .arg(m.captured(1).toLower()).arg(start - 1);
    }
    if (target == Dialect::PostgreSQL) {
        // Oracle's DATE carries a time to the second, hence timestamp(0). Precision is kept:
        // NUMBER(10,2) becomes numeric(10,2).
        const std::pair<const char*, const char*> map[] = {
            {"\\bNUMBER(\\s*\\(\\s*\\d+\\s*(,\\s*-?\\d+\\s*)?\\))?", "numeric\\1"},
            {"\\bVARCHAR2\\b", "varchar"},
            {"\\bDATE\\b", "timestamp(0)"},
            {"\\bBLOB\\b", "bytea"},
            {"\\bCLOB\\b", "text"},
        };
        for (const auto& [from, to] : map)
            st.replace(QRegularExpression(QString::fromLatin1(from), QRegularExpression::CaseInsensitiveOption), QString::fromLatin1(to));
        // PostgreSQL keeps an index in its table's schema; the name stays unqualified
        st.replace(QRegularExpression(QStringLiteral("^(\\s*CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?)[A-Za-z0-9_]+\\."), QRegularExpression::CaseInsensitiveOption),
                   QStringLiteral("\\1"));
    }
    QString out = translateSql(st, target).pieces.join(QString());
    if (target == Dialect::SQLite) {
        // SQLite wants the schema on the index name, not on the table: CREATE INDEX ix ON temp.t
        // becomes CREATE INDEX temp.ix ON t.
        static const QRegularExpression tempIndex(QStringLiteral("^(\\s*CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?)(\\S+)(\\s+ON\\s+)temp\\."),
                                                  QRegularExpression::CaseInsensitiveOption);
        out.replace(tempIndex, QStringLiteral("\\1temp.\\2\\3"));
    }
    return out;
}

static QString resource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Recurso %1 não encontrado no programa").arg(path));
    return QString::fromUtf8(f.readAll());
}

QString schemaScript() { return resource(QStringLiteral(":/sql/schema.sql")); }
QString demoScript() { return resource(QStringLiteral(":/sql/demo.sql")); }

// The pattern is anchored at the start, so a statement with a leading comment, or one already
// carrying IF NOT EXISTS, does not match.
bool isSessionPrivateStatement(const QString& statement)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*CREATE\\s+(?:TABLE|(?:UNIQUE\\s+)?INDEX\\s+\\S+\\s+ON)\\s+(kordo\\.clausula_in|kordo\\.kordo_session|kordo_fis\\.inconsistencia_contabilizacao)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

QStringList sessionPrivateTableDdl()
{
    // Built once, on the first call, and shared by later connections.
    static const QStringList ddl = [] {
        QStringList out;
        for (QString st : splitSqlScript(schemaScript())) {
            // Comment lines go first, because the splitter leaves them in front of the statement
            // and the anchored test would miss it.
            st.remove(QRegularExpression(QStringLiteral("^\\s*--[^\n]*\n"), QRegularExpression::MultilineOption));
            if (!isSessionPrivateStatement(st)) continue;
            st.replace(QRegularExpression(QStringLiteral("^\\s*CREATE\\s+(TABLE|(?:UNIQUE\\s+)?INDEX)"), QRegularExpression::CaseInsensitiveOption),
                       QStringLiteral("CREATE \\1 IF NOT EXISTS"));
            out << st;
        }
        return out;
    }();
    return ddl;
}

} // namespace db
