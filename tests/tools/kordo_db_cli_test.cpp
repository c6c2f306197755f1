#include "support/QtPrinters.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code;
    QString out;
    QString err;
};

ToolRun kordoDb(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORDO_BIN_DIR "/kordo-db"), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// What an integrator does on a fresh machine: init with the demo plant, then look around.
TEST(KordoDbTool, InitThenOracleStyleQueriesOnSqlite)
{
    QTemporaryDir dir;
    const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("plant.db"));
    ToolRun init = kordoDb({QStringLiteral("init"), QStringLiteral("--db"), url, QStringLiteral("--demo")});
    ASSERT_EQ(init.code, 0) << init.err.toStdString();

    ToolRun again = kordoDb({QStringLiteral("init"), QStringLiteral("--db"), url});
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("--force")));

    ToolRun seq = kordoDb({QStringLiteral("query"), QStringLiteral("--db"), url,
                       QStringLiteral("select kordo_pcp.sq_numero_caixa.nextval n, nvl(null, 'x') a, decode(1, 1, 'um') b, user u from dual")});
    ASSERT_EQ(seq.code, 0) << seq.err.toStdString();
    const QStringList lines = seq.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("N,A,B,U"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",x,um,KORDO"))) << lines[1].toStdString();

    ToolRun param = kordoDb({QStringLiteral("query"), QStringLiteral("--db"), url, QStringLiteral("--param"), QStringLiteral("ID=2"),
                         QStringLiteral("select descricao from kordo_pcp.linha_producao where id_linha_producao = :id")});
    EXPECT_EQ(param.code, 0);
    EXPECT_EQ(param.out.count(QLatin1Char('\n')), 2);

    ToolRun change = kordoDb({QStringLiteral("query"), QStringLiteral("--db"), url, QStringLiteral("delete kordo_pcp.producao_automatica where 1 = 0")});
    EXPECT_EQ(change.out.trimmed(), QStringLiteral("0 linha(s) alterada(s)"));
}

TEST(KordoDbTool, BadInputNamesWhatFailedAndNeverThePassword)
{
    QTemporaryDir dir;
    struct Case { QStringList args; const char* says; };
    const Case cases[] = {
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("mysql://x/y"), QStringLiteral("select 1 from dual")}, "URL do banco inválida"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("none.db")), QStringLiteral("select 1 from dual")}, "não existe"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("oracle://scott@orcl"), QStringLiteral("select 1 from dual")}, "QOCI"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("postgresql://kordo@127.0.0.1:1/x"), QStringLiteral("select 1 from dual")}, "127.0.0.1"},
        // a password on the command line is seen by every user of the machine
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("oracle://scott:tiger@orcl"), QStringLiteral("select 1 from dual")}, "KORDO_DB_PASSWORD"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("postgresql://kordo:s3cr3t@127.0.0.1:1/x"), QStringLiteral("select 1 from dual")}, "PGPASSWORD"},
        // what the URL cannot carry is refused, never dropped: a login asked to use TLS would go in the clear
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("postgresql://kordo@127.0.0.1:1/x?sslmode=require"), QStringLiteral("select 1 from dual")}, "sslmode"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("postgresql://kordo@127.0.0.1:1/x?password=s3cr3t"), QStringLiteral("select 1 from dual")}, "password"},
        {{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("oracle://scott@orcl#tiger"), QStringLiteral("select 1 from dual")}, "#"},
    };
    for (const Case& c : cases) {
        const ToolRun r = kordoDb(c.args);
        EXPECT_NE(r.code, 0) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("tiger")) || r.err.contains(QStringLiteral("s3cr3t"))) << r.err.toStdString();
    }
    QTemporaryDir d2;
    const QString url = QStringLiteral("sqlite:") + d2.filePath(QStringLiteral("p.db"));
    ASSERT_EQ(kordoDb({QStringLiteral("init"), QStringLiteral("--db"), url}).code, 0);
    const ToolRun missing = kordoDb({QStringLiteral("query"), QStringLiteral("--db"), url, QStringLiteral("select x from kordo_pcp.nao_existe")});
    EXPECT_NE(missing.code, 0);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("nao_existe")));
}

// The plant's data and the statements it ran are the owner's only; a planted
// link never makes the station write through it, and a password written into
// a statement's text stays out of the trace.
TEST(KordoDbTool, DatabaseFilesAndTheStatementTraceArePrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.db"));
    ASSERT_EQ(kordoDb({QStringLiteral("init"), QStringLiteral("--db"), QStringLiteral("sqlite:") + path}).code, 0);
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0) << "group or others may read the plant's database";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString trace = dir.filePath(QStringLiteral("rastro.jsonl"));
    env.insert(QStringLiteral("KORDO_SQL_TRACE"), trace);
    const QStringList consulta{QStringLiteral("query"), QStringLiteral("--db"), QStringLiteral("sqlite:") + path,
                               QStringLiteral("select 'IDENTIFIED BY \"segredo\"' x from dual")};
    ASSERT_EQ(kordoDb(consulta, env).code, 0);
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray escrito = f.readAll();
    EXPECT_TRUE(escrito.contains("IDENTIFIED BY \\\"***\\\"")) << escrito.toStdString();
    EXPECT_FALSE(escrito.contains("segredo"));
    EXPECT_EQ(QFile::permissions(trace) & 0x0077, 0);

    // an existing name, a link among them, is refused: the run goes on without a trace
    const QString alvo = dir.filePath(QStringLiteral("alvo"));
    QFile a(alvo);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("intacto");
    a.close();
    const QString elo = dir.filePath(QStringLiteral("elo.jsonl"));
    ASSERT_TRUE(QFile::link(alvo, elo));
    env.insert(QStringLiteral("KORDO_SQL_TRACE"), elo);
    EXPECT_EQ(kordoDb(consulta, env).code, 0);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("intacto"));
}

// The same on the PostgreSQL server the test run started.
TEST(KordoDbTool, InitOnPostgres)
{
    const QString admin = QString::fromLocal8Bit(qgetenv("KORDO_TEST_PG_URL"));
    if (admin.isEmpty()) GTEST_SKIP() << "KORDO_TEST_PG_URL is not set";
    kordo::test::TestDatabase empty(db::Dialect::PostgreSQL, false); // gives a database with the objects
    const ToolRun again = kordoDb({QStringLiteral("init"), QStringLiteral("--db"), empty.url(), QStringLiteral("--demo")});
    EXPECT_NE(again.code, 0);
    const ToolRun forced = kordoDb({QStringLiteral("init"), QStringLiteral("--db"), empty.url(), QStringLiteral("--demo"), QStringLiteral("--force")});
    ASSERT_EQ(forced.code, 0) << forced.err.toStdString();
    const ToolRun q = kordoDb({QStringLiteral("query"), QStringLiteral("--db"), empty.url(),
                           QStringLiteral("select count(*) n, trunc(sysdate) hoje from kordo_pcp.linha_producao")});
    EXPECT_EQ(q.code, 0) << q.err.toStdString();
    EXPECT_TRUE(q.out.startsWith(QStringLiteral("N,HOJE\n")));
}

// Parameters and CSV are for scripts: a number binds as a number (PostgreSQL would
// not know what to add otherwise), and what comes out reads back in any locale.
class KordoDbQueryTest : public ::testing::TestWithParam<db::Dialect> {};

TEST_P(KordoDbQueryTest, NumbersBindAsNumbersAndCsvIsMachineReadable)
{
    if (!kordo::test::engineAvailable(GetParam())) GTEST_SKIP() << "KORDO_TEST_PG_URL is not set";
    const kordo::test::TestDatabase database(GetParam(), false);
    const auto query = [&](const QStringList& extra, const QString& sql) {
        const ToolRun r = kordoDb(QStringList{QStringLiteral("query"), QStringLiteral("--db"), database.url()} + extra + QStringList{sql});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(1);
    };
    struct Case { const char* value; const char* sum; };
    const Case sums[] = {{"2", "4"}, {"-1.25", "-2.5"}, {"0.1", "0.2"}, {"1000000", "2000000"}};
    for (const Case& c : sums)
        EXPECT_EQ(query({QStringLiteral("--param"), QStringLiteral("A=") + QLatin1String(c.value)}, QStringLiteral("select :a + :a s from dual")),
                  QLatin1String(c.sum)) << c.value;

    // a code with leading zeros, or one asked for as text, keeps its zeros
    EXPECT_EQ(query({QStringLiteral("--param"), QStringLiteral("C=007"), QStringLiteral("--text-param"), QStringLiteral("T=12")},
                    QStringLiteral("select :c c, :t t from dual")),
              QStringLiteral("007,12"));

    EXPECT_EQ(query({}, QStringLiteral("select 1.5 x, 1250 y, to_date('05/03/2024 10:30', 'dd/mm/yyyy hh24:mi') d, "
                                       "to_date('05/03/2024', 'dd/mm/yyyy') dia, 'a,b' t from dual")),
              QStringLiteral("1.5,1250,2024-03-05 10:30:00,2024-03-05 00:00:00,\"a,b\""));
}

INSTANTIATE_TEST_SUITE_P(Engines, KordoDbQueryTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
