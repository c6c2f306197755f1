// kordo-db: creates the ERP objects the station relies on (and a demo plant),
// and runs single statements through the station's database layer.
#include "db/Segredos.h"
#include "db/DbError.h"
#include "db/OracleFormat.h"
#include "db/Query.h"
#include "db/SchemaInstaller.h"
#include "db/Session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Built on first use and shared by the whole program. Text stays buffered until a flush or until
// the stream is destroyed at exit.
QTextStream& out() { static QTextStream s(stdout); return s; }
QTextStream& err() { static QTextStream s(stderr); return s; }

// Returns 2 so that main can end with it directly; 1 is kept for commands that were understood but
// failed.
int usage()
{
    err() << "uso:\n"
             "  kordo-db init  --db URL [--demo] [--force]\n"
             "  kordo-db query --db URL [--param NOME=VALOR]... [--text-param NOME=VALOR]... \"SQL\"\n"
             "--param liga um número (como 12 ou -1.5, com ponto) como número e o resto como texto;\n"
             "--text-param liga sempre como texto (códigos como 007).\n"
             "URL: sqlite:ARQUIVO | postgresql://usuario@host:porta/banco | oracle://usuario@servico\n"
             "A senha vem de KORDO_DB_PASSWORD (PGPASSWORD no PostgreSQL), nunca da URL.\n";
    err().flush();
    return 2;
}

// Quotes only fields that a CSV reader would otherwise split or misread, and doubles the quotes
// inside: a"b is written as "a""b".
QString csvField(const QString& s)
{
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

// CSV is read by programs: numbers with a decimal point, dates in the stored form.
QString csvValue(const db::Field& f)
{
    const QVariant v = f.value();
    // A null becomes an empty field, which looks the same as an empty text in the output.
    if (v.isNull()) return QString();
    // The 'f' format avoids exponents, which cliNumber does not accept: one million is written
    // 1000000 and not 1e+06. The shortest form keeps 0.1 as 0.1.
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    if (v.typeId() == QMetaType::QDateTime) return db::storedDateTime(v.toDateTime());
    return f.asString();
}

// The form a number takes in this tool's own CSV, so a value read from it binds back as
// a number; leading zeros mark a code, which stays text.
std::optional<double> cliNumber(const QString& text)
{
    // Accepts 12, 0.5 and -1.5; leaves 007, 1e5, +3 and .5 as text.
    static const QRegularExpression form(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A string of digits too long for a double passes the pattern but fails here, and is bound as
    // text.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Holds one --param or --text-param as typed; runQuery splits it, so a malformed one is reported
// there, after the database has been opened.
struct Binding {
    QString nameValue;
    bool asText;
};

// Without --force an existing schema is left as it is and the result is 1. With it the objects are
// dropped before the install, and the demo rows come last because they need the new tables.
int runInit(db::Session& session, bool demo, bool force)
{
    // Flushing on each message shows progress while a long install is still running.
    db::SchemaInstaller installer(session, [](const QString& m) { out() << m << "\n"; out().flush(); });
    if (installer.hasSchema()) {
        if (!force) {
            err() << "O banco já contém os objetos do ERP (kordo_pcp.linha_producao existe); use --force para recriá-los, apagando os dados.\n";
            return 1;
        }
        out() << "removendo os objetos existentes\n";
        installer.dropSchema();
    }
    installer.install();
    if (demo) installer.loadDemo();
    out() << "banco pronto\n";
    return 0;
}

int runQuery(const QString& sql, const std::vector<Binding>& params)
{
    db::Query q;
    q.setSql(sql);
    for (const Binding& b : params) {
        const qsizetype eq = b.nameValue.indexOf(QLatin1Char('='));
        // indexOf gives -1 without an equals sign and 0 with an empty name; both are refused. Only
        // the first sign splits, so "f=a=b" binds "a=b" to f, and "f=" binds an empty text.
        if (eq <= 0) { err() << "parâmetro inválido (use NOME=VALOR): " << b.nameValue << "\n"; return 2; }
        db::Param& p = q.paramByName(b.nameValue.left(eq));
        const QString value = b.nameValue.mid(eq + 1);
        const std::optional<double> number = b.asText ? std::nullopt : cliNumber(value);
        if (number) p.setFloat(*number);
        else p.setText(value);
    }
    // The text up to the first space, in upper case, picks the path: SELECT and WITH print a
    // header and rows, and other statements are executed and report the number of rows changed.
    const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    if (head == QLatin1String("SELECT") || head == QLatin1String("WITH")) {
        q.open();
        QStringList header;
        // Column names go through the same quoting as values, since an alias may contain a comma.
        for (int i = 0; i < q.fieldCount(); ++i) header << csvField(q.field(i).fieldName());
        out() << header.join(QLatin1Char(',')) << "\n";
        for (q.first(); !q.eof(); q.next()) {
            QStringList row;
            for (int i = 0; i < q.fieldCount(); ++i) row << csvField(csvValue(q.field(i)));
            out() << row.join(QLatin1Char(',')) << "\n";
        }
    } else {
        q.execSql();
        out() << q.rowsAffected() << " linha(s) alterada(s)\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    QString url, sql;
    std::vector<Binding> params;
    bool demo = false, force = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // An option that lacks its value fails this test and, as it starts with "--", the one for
        // the SQL text too, so it ends in usage(). A second free argument also ends there, because
        // sql is already set.
        if (a == QLatin1String("--db") && !args.isEmpty()) url = args.takeFirst();
        else if (a == QLatin1String("--param") && !args.isEmpty()) params.push_back({args.takeFirst(), false});
        else if (a == QLatin1String("--text-param") && !args.isEmpty()) params.push_back({args.takeFirst(), true});
        else if (a == QLatin1String("--demo")) demo = true;
        else if (a == QLatin1String("--force")) force = true;
        else if (!a.startsWith(QLatin1String("--")) && sql.isEmpty()) sql = a;
        else return usage();
    }
    if (url.isEmpty()) return usage();
    try {
        // Parsing stands inside the try because a malformed URL is reported as a DatabaseError.
        const db::DatabaseUrl parsed = db::DatabaseUrl::parse(url);
        // only init may create a database file; a mistyped path must not leave an empty one
        if (command != QLatin1String("init") && parsed.dialect == db::Dialect::SQLite && !QFileInfo::exists(parsed.path)) {
            err() << "erro: o arquivo " << parsed.path << " não existe (crie-o com kordo-db init)\n";
            return 1;
        }
        db::segredos::protegerProcesso();
        db::Session session;
        session.open(parsed);
        // Must follow open(), which needs the password; from here on the environment no longer
        // carries it.
        db::segredos::esquecerSenhasDoAmbiente();
        if (command == QLatin1String("init")) return runInit(session, demo, force);
        // An unknown command, or a query without SQL, falls through to usage() below.
        if (command == QLatin1String("query") && !sql.isEmpty()) return runQuery(sql, params);
        return usage();
    } catch (const db::DatabaseError& e) {
        err() << "erro: " << e.message() << "\n";
        // The statement is cut to 2000 characters so that a long script does not bury the error
        // message above it.
        if (!e.statement().isEmpty()) err() << "comando: " << e.statement().left(2000) << "\n";
        return 1;
    }
}
