#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/SchemaScript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <cmath>
#include <semaphore>
#include <thread>
#include <utility>

using namespace db;
using kordo::test::DatabaseTest;

namespace {

class QueryTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        QSqlDatabase c = session().connection();
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec(translateDdl(QStringLiteral("CREATE TABLE kordo_pcp.teste_tipos (id NUMBER, n NUMBER(12,3), t VARCHAR2(40), d DATE)"), session().dialect())))
            << q.lastError().text().toStdString();
    }

    void insert(double id, const QVariant& n, const QVariant& t, const QVariant& d)
    {
        Query q;
        q.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id, n, t, d) VALUES (:id, :n, :t, :d)"));
        q.paramByName(QStringLiteral("ID")).setFloat(id);
        q.paramByName(QStringLiteral("n")).setValue(n);
        q.paramByName(QStringLiteral("t")).setValue(t);
        q.paramByName(QStringLiteral("d")).setValue(d);
        q.execSql();
    }
};

TEST_P(QueryTest, TypedValuesRoundTripAndEmptyTextIsNull)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(23, 30, 15));
    insert(1, 1.5, QStringLiteral("caixa"), when);
    insert(2, QVariant(), QString(), QVariant());
    Query q;
    q.setSql(QStringLiteral("SELECT id, n, t, d, NVL(t, 'vazio') tv FROM kordo_pcp.teste_tipos ORDER BY id"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("n")).asFloat(), 1.5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("T")).asString(), QStringLiteral("caixa"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("d")).asDateTime(), when);
    EXPECT_EQ(q.fieldByName(QStringLiteral("d")).asString(), QStringLiteral("05/03/2024 23:30:15"));
    q.next();
    EXPECT_TRUE(q.fieldByName(QStringLiteral("n")).isNull());
    EXPECT_TRUE(q.fieldByName(QStringLiteral("t")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("tv")).asString(), QStringLiteral("vazio"));
}

// The server's types as the station reads them: numbers of every width as
// numbers, date-times to the second in local time, bytes as bytes.
TEST_P(QueryTest, ServerTypesReadAsNumbersDateTimesAndBytes)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "the server's own types";
    Query q;
    q.setSql(QStringLiteral(
        "SELECT CAST(5 AS bigint) i8, CAST(-2 AS smallint) i2, CAST(1.25 AS real) f4, CAST('NaN' AS numeric) nan, "
        "CAST('t' AS boolean) b, DATE '2024-03-05' dt, TIMESTAMP '2024-03-05 23:30:15.75' ts, "
        "CAST('2024-03-05 23:30:15+02' AS timestamptz) tz, CAST('\\x00ff' AS bytea) by, CAST('ação' AS text) tx FROM dual"));
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("i8")).asFloat(), 5);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("i2")).asFloat(), -2);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("f4")).asFloat(), 1.25);
    EXPECT_TRUE(std::isnan(q.fieldByName(QStringLiteral("nan")).asFloat()));
    EXPECT_THROW(q.fieldByName(QStringLiteral("nan")).asInteger(), DatabaseError) << "no integer stands for NaN";
    EXPECT_EQ(q.fieldByName(QStringLiteral("b")).value(), QVariant(true));
    EXPECT_EQ(q.fieldByName(QStringLiteral("dt")).asDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(q.fieldByName(QStringLiteral("ts")).asDateTime(), QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15)));
    EXPECT_EQ(q.fieldByName(QStringLiteral("tz")).asDateTime(),
              QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15), Qt::OffsetFromUTC, 2 * 3600));
    EXPECT_EQ(q.fieldByName(QStringLiteral("by")).asBytes(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(q.fieldByName(QStringLiteral("tx")).asString(), QStringLiteral("ação"));
}

// Dates the server holds and no date-time of ours stands for are refused when
// read as dates, as a text that is no date is; never read as an empty date
// that counts as present. Years before 1 keep their era.
TEST_P(QueryTest, ServerDatesBeyondOursAreRefusedAndErasKept)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "the server's own date types";
    const char* const refused[] = {"CAST('infinity' AS timestamp)", "CAST('-infinity' AS date)",
                                   "CAST('infinity' AS timestamptz)", "CAST('10000-01-01 08:00' AS timestamp)",
                                   "CAST('12345-06-07' AS date)"};
    for (const char* value : refused) {
        Query q;
        q.setSql(QStringLiteral("SELECT %1 d FROM dual").arg(QLatin1String(value)));
        q.open();
        const Field d = q.fieldByName(QStringLiteral("d"));
        EXPECT_FALSE(d.isNull()) << value;
        EXPECT_THROW(d.asDateTime(), DatabaseError) << value;
    }
    Query bc;
    bc.setSql(QStringLiteral("SELECT CAST('0044-03-15 BC' AS date) d, CAST('0044-03-15 10:20:30 BC' AS timestamp) ts FROM dual"));
    bc.open();
    EXPECT_EQ(bc.fieldByName(QStringLiteral("d")).asDateTime(), QDateTime(QDate(-44, 3, 15), QTime(0, 0)));
    EXPECT_EQ(bc.fieldByName(QStringLiteral("ts")).asDateTime(), QDateTime(QDate(-44, 3, 15), QTime(10, 20, 30)));
}

// A statement the server failed to run inside a transaction runs again as it
// stands: one prepared afresh would leave the failed one on the server (a
// failed transaction takes no command but its end) until the session ends.
TEST_P(QueryTest, AStatementFailingInTransactionsRunsAgainAndPilesNothingUpOnTheServer)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "prepared statements on the server are PostgreSQL's";
    auto preparedOnServer = [] {
        Query q;
        q.setSql(QStringLiteral("SELECT COUNT(*) n FROM pg_prepared_statements"));
        q.open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    };
    Query divide;
    divide.setSql(QStringLiteral("SELECT 1 / :d r FROM dual"));
    divide.paramByName(QStringLiteral("d")).setFloat(1);
    divide.open();
    const qint64 before = preparedOnServer();
    for (int i = 0; i < 3; ++i) {
        Transaction t(session());
        divide.paramByName(QStringLiteral("d")).setFloat(0);
        EXPECT_THROW(divide.open(), DatabaseError);
    }
    divide.paramByName(QStringLiteral("d")).setFloat(4);
    divide.open();
    EXPECT_DOUBLE_EQ(divide.fieldByName(QStringLiteral("r")).asFloat(), 0.25);
    EXPECT_EQ(preparedOnServer(), before);
}

// A write queued in a transaction is answered with the next statement that
// waits, or with the commit: its failure is thrown there, names the write,
// and nothing of the transaction is kept. On engines without a queue it runs
// at once. Queued writes that succeed are committed with the rest.
TEST_P(QueryTest, AQueuedWriteFailsWhereTheTransactionNextWaitsNamingItself)
{
    QSqlQuery index(session().connection());
    ASSERT_TRUE(index.exec(translateDdl(QStringLiteral("CREATE UNIQUE INDEX kordo_pcp.ux_teste_tipos ON kordo_pcp.teste_tipos (id)"),
                                        session().dialect())));
    auto failingWrite = [] { // the row the transaction wrote already
        Query q;
        q.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id, n) VALUES (:id, 2)"));
        q.paramByName(QStringLiteral("id")).setFloat(1);
        q.execQueued();
    };
    auto rows = [] {
        Query q;
        q.setSql(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.teste_tipos"));
        q.open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    };
    const struct { const char* where; bool commit; } cases[] = {{"at the next statement", false}, {"at the commit", true}};
    for (const auto& c : cases) {
        try {
            Transaction t(session());
            insert(1, 1.0, QStringLiteral("antes"), QVariant());
            failingWrite();
            if (c.commit) t.commit();
            else rows();
            ADD_FAILURE() << "no failure " << c.where;
        } catch (const TransientError&) {
            ADD_FAILURE() << "a failed write is no conflict to retry, " << c.where;
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.statement().contains(QLatin1String("teste_tipos (id, n)"))) << c.where << ": "
                << e.statement().toStdString();
        }
        EXPECT_EQ(rows(), 0) << c.where;
    }
    Transaction t(session());
    for (int id = 1; id <= 2; ++id) {
        Query q;
        q.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id) VALUES (:id)"));
        q.paramByName(QStringLiteral("id")).setFloat(id);
        q.execQueued();
    }
    t.commit();
    EXPECT_EQ(rows(), 2);
}

// A queued write that must change one row: changing none fails it where the
// transaction next waits, or at the commit, which then commits nothing.
TEST_P(QueryTest, AQueuedWriteChangingOtherThanItsRowsFailsWithItsMessageAndNothingCommits)
{
    insert(1, 1.0, QStringLiteral("antes"), QVariant());
    auto update = [](double id) {
        Query q;
        q.setSql(QStringLiteral("UPDATE kordo_pcp.teste_tipos SET n = 5 WHERE id = :id"));
        q.paramByName(QStringLiteral("id")).setFloat(id);
        q.execQueued(ExpectedRows{1, QStringLiteral("linha %1 sumiu").arg(id)});
    };
    auto value = [](const QString& sql) {
        Query q;
        q.setSql(sql);
        q.open();
        return q.fieldByName(QStringLiteral("v")).asFloat();
    };
    const QString rowsAndTotal = QStringLiteral("SELECT COUNT(*) * 100 + SUM(n) v FROM kordo_pcp.teste_tipos");
    const struct { const char* where; bool commit; } cases[] = {{"at the next statement", false}, {"at the commit", true}};
    for (const auto& c : cases) {
        try {
            Transaction t(session());
            update(2);
            Query after; // queued after the failing write
            after.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id, n) VALUES (3, 1)"));
            after.execQueued();
            if (c.commit) t.commit();
            else value(rowsAndTotal);
            ADD_FAILURE() << "no failure " << c.where;
        } catch (const TransientError&) {
            ADD_FAILURE() << "a wrong count is no conflict to retry, " << c.where;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("linha 2 sumiu")) << c.where;
            EXPECT_TRUE(e.statement().contains(QLatin1String("SET n = 5"))) << c.where << ": " << e.statement().toStdString();
        }
        EXPECT_EQ(value(rowsAndTotal), 101) << c.where;
    }
    // outside a transaction it runs at once, and fails at once
    EXPECT_THROW(update(2), DatabaseError);
    Transaction t(session());
    update(1);
    t.commit();
    EXPECT_EQ(value(rowsAndTotal), 105);
}

// A statement is prepared once per connection and keeps what its last run
// bound: each run must still store what a statement prepared afresh would.
TEST_P(QueryTest, EachRunBindsItsOwnValuesWhateverTheLastRunBound)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(23, 30, 15));
    const struct { QVariant n, t, d; } runs[] = {
        {1.5, QStringLiteral("caixa"), when},
        {1.5, QStringLiteral("caixa"), when},            // all the same
        {QVariant(), QStringLiteral("caixa"), QVariant()}, // values to null
        {2.0, QVariant(), when},                           // and back
        {2.0, 5.0, when},                                  // text column given a number
        {2.0, qlonglong(5), when},                         // the same number as an integer
        {2.0, QStringLiteral("5"), when},                  // and as text
    };
    for (int i = 0; i < int(std::size(runs)); ++i) {
        insert(i, runs[i].n, runs[i].t, runs[i].d);
        Query fresh; // a text of its own, prepared for this row only
        fresh.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id, n, t, d) VALUES (:id, :n, :t, :d) -- %1").arg(i));
        fresh.paramByName(QStringLiteral("id")).setFloat(100 + i);
        fresh.paramByName(QStringLiteral("n")).setValue(runs[i].n);
        fresh.paramByName(QStringLiteral("t")).setValue(runs[i].t);
        fresh.paramByName(QStringLiteral("d")).setValue(runs[i].d);
        fresh.execSql();
    }
    Query q;
    q.setSql(QStringLiteral("SELECT a.id, a.n, a.t, a.d, b.n bn, b.t bt, b.d bd FROM kordo_pcp.teste_tipos a "
                            "JOIN kordo_pcp.teste_tipos b ON b.id = a.id + 100 ORDER BY a.id"));
    q.open();
    ASSERT_EQ(q.recordCount(), int(std::size(runs)));
    for (int i = 0; !q.eof(); q.next(), ++i) {
        EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asInteger(), i);
        for (const char* c : {"n", "t", "d"})
            EXPECT_EQ(q.fieldByName(QLatin1String(c)).value(), q.fieldByName(QLatin1String("b") + QLatin1String(c)).value())
                << "run " << i << ", column " << c;
    }
}

// SQLite runs one statement of a text and would drop the rest unseen.
TEST_P(QueryTest, ATextOfTwoStatementsIsRefusedAndRunsNeither)
{
    Query q;
    q.setSql(QStringLiteral("INSERT INTO kordo_pcp.teste_tipos (id) VALUES (1); INSERT INTO kordo_pcp.teste_tipos (id) VALUES (2)"));
    EXPECT_THROW(q.execSql(), DatabaseError);
    q.setSql(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.teste_tipos"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 0);
}

TEST_P(QueryTest, WindowsOfAStatementAndTheWholeOfItAreEachTheirOwn)
{
    for (int id = 1; id <= 5; ++id) insert(id, id * 1.5, QStringLiteral("caixa"), QVariant());
    Query q;
    q.setSql(QStringLiteral("SELECT id FROM kordo_pcp.teste_tipos WHERE id > :acima ORDER BY id"));
    q.paramByName(QStringLiteral("acima")).setFloat(1);
    auto ids = [&] {
        QList<int> r;
        for (q.first(); !q.eof(); q.next()) r << q.fieldByName(QStringLiteral("id")).asInteger();
        return r;
    };
    // one statement, run in turn with and without a window, and with its parameter as a number and as text
    q.openWindow(0, 2);
    EXPECT_EQ(ids(), (QList<int>{2, 3}));
    q.open();
    EXPECT_EQ(ids(), (QList<int>{2, 3, 4, 5}));
    q.openWindow(2, 10);
    EXPECT_EQ(ids(), (QList<int>{4, 5}));
    q.paramByName(QStringLiteral("acima")).setText(QStringLiteral("3"));
    q.open();
    EXPECT_EQ(ids(), (QList<int>{4, 5}));
    EXPECT_THROW(q.openWindow(-1, 2), DatabaseError);
}

TEST_P(QueryTest, DatesCompareAsDateTimesAndTheClockIsTheServers)
{
    insert(1, 1, QStringLiteral("a"), QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    insert(2, 2, QStringLiteral("b"), QDateTime(QDate(2024, 3, 5), QTime(23, 30)));
    Query q;
    q.setSql(QStringLiteral("SELECT COUNT(*) c FROM kordo_pcp.teste_tipos WHERE d >= :dia AND d < ADD_DAYS(:dia, 1) AND TRUNC(d) = :dia"));
    q.paramByName(QStringLiteral("dia")).setDate(QDate(2024, 3, 5));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("c")).asInteger(), 2);

    Query clock;
    clock.setSql(QStringLiteral("SELECT SYSDATE Data, TRUNC(SYSDATE) dia, ADD_DAYS(TRUNC(SYSDATE), 6/24) seis FROM DUAL"));
    clock.open();
    const QDateTime now = clock.fieldByName(QStringLiteral("Data")).asDateTime();
    EXPECT_TRUE(now.isValid());
    EXPECT_EQ(now.time().msec(), 0);
    EXPECT_EQ(clock.fieldByName(QStringLiteral("seis")).asDateTime(), QDateTime(now.date(), QTime(6, 0)));
}

// A count of days or months no calendar reaches (a mistyped shelf life) fails
// the statement on every engine, never a date it wrapped around to.
TEST_P(QueryTest, DateArithmeticBeyondAnyCalendarFails)
{
    const QDateTime abate(QDate(2024, 1, 1), QTime(0, 0));
    for (const double dias : {1e300, 1e14, -1e14}) {
        Query q;
        q.setSql(QStringLiteral("SELECT ADD_DAYS(:d, :n) v FROM dual"));
        q.paramByName(QStringLiteral("d")).setDateTime(abate);
        q.paramByName(QStringLiteral("n")).setFloat(dias);
        EXPECT_THROW(q.open(), DatabaseError) << dias;
    }
    if (GetParam() != Dialect::SQLite) return; // ADD_MONTHS is the SQLite emulation's
    for (const double meses : {1e12, -1e12}) {
        Query q;
        q.setSql(QStringLiteral("SELECT ADD_MONTHS(:d, :n) v FROM dual"));
        q.paramByName(QStringLiteral("d")).setDateTime(abate);
        q.paramByName(QStringLiteral("n")).setFloat(meses);
        EXPECT_THROW(q.open(), DatabaseError) << meses;
    }
}

TEST_P(QueryTest, NamedParametersAnyCaseRepeatedAndStrict)
{
    Query q;
    q.setSql(QStringList{QStringLiteral("SELECT :Valor + :VALOR dobro, :1 um"), QStringLiteral("FROM DUAL")});
    q.paramByName(QStringLiteral("valor")).setFloat(2.5);
    EXPECT_EQ(q.findParam(QStringLiteral("nada")), nullptr);
    EXPECT_THROW(q.paramByName(QStringLiteral("nada")), DatabaseError);
    EXPECT_THROW(q.open(), DatabaseError); // :1 has no value
    q.paramByName(QStringLiteral("1")).setText(QStringLiteral("x"));
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("dobro")).asFloat(), 5.0);
    EXPECT_EQ(q.fieldByName(QStringLiteral("UM")).asString(), QStringLiteral("x"));

    // A line added to the text brings its parameters; values already set stay.
    q.addSql(QStringLiteral("WHERE :limite > 0"));
    q.paramByName(QStringLiteral("limite")).setFloat(1);
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("dobro")).asFloat(), 5.0);

    // A text set whole, replaced whole, then edited as lines: each time its own parameters.
    q.setSql(QStringLiteral("SELECT :valor * 3 triplo\nFROM DUAL"));
    EXPECT_EQ(q.paramCount(), 1);
    q.setSql(QStringLiteral("SELECT :valor * :fator triplo\nFROM DUAL"));
    q.paramByName(QStringLiteral("fator")).setFloat(3);
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("triplo")).asFloat(), 7.5);
    EXPECT_EQ(q.sql(), (QStringList{QStringLiteral("SELECT :valor * :fator triplo"), QStringLiteral("FROM DUAL")}));
    q.sql()[0] = QStringLiteral("SELECT :valor * :fator * :mais triplo");
    q.paramByName(QStringLiteral("mais")).setFloat(2);
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("triplo")).asFloat(), 15.0);
}

TEST_P(QueryTest, ColumnsAreFoundByNameInAnyCaseAndOnlyByTheirName)
{
    Query q;
    q.setSql(QStringLiteral("SELECT 1 \"Ação\", 2 a_b, 3 \"x@\", 4 \"Ab\" FROM DUAL"));
    q.open();
    const struct { const char* asked; int found; } cases[] = {
        {"AÇÃO", 1}, {"ação", 1}, {"A_B", 2}, {"a_b", 2}, {"X@", 3}, {"aB", 4},
        {"x`", 0}, {"a_", 0}, {"acao", 0}, {"A_BC", 0}, {"Ab ", 0}, {"A\x7f" "B", 0},
    };
    for (const auto& c : cases) {
        const auto f = q.findField(QString::fromUtf8(c.asked));
        if (c.found == 0) EXPECT_FALSE(f.has_value()) << c.asked;
        else EXPECT_EQ(f ? f->asInteger() : -1, c.found) << c.asked;
    }
}

TEST_P(QueryTest, NavigationBookmarksLocateAndDuplicateColumns)
{
    for (int i = 1; i <= 3; ++i) insert(i, i * 10, QStringLiteral("t%1").arg(i), QVariant());
    Query q;
    q.setSql(QStringLiteral("SELECT id X1, n X1, t FROM kordo_pcp.teste_tipos ORDER BY id"));
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("X1"), QStringLiteral("X1_1"), QStringLiteral("T")}));
    EXPECT_FALSE(q.isEmpty());
    int seen = 0;
    for (q.first(); !q.eof(); q.next()) ++seen;
    EXPECT_EQ(seen, 3);
    ASSERT_TRUE(q.locate(QStringLiteral("t"), QStringLiteral("t2")));
    const int mark = q.bookmark();
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("X1_1")).asFloat(), 20);
    q.first();
    q.gotoBookmark(mark);
    EXPECT_EQ(q.field(2).asString(), QStringLiteral("t2"));
    EXPECT_FALSE(q.locate(QStringLiteral("t"), QStringLiteral("t9")));
    EXPECT_FALSE(q.findField(QStringLiteral("nenhum")));
    EXPECT_THROW(q.fieldByName(QStringLiteral("nenhum")), DatabaseError);
}

TEST_P(QueryTest, ServerErrorsCarryTheServersMessage)
{
    Query q;
    q.setSql(QStringLiteral("SELECT x FROM kordo_pcp.tabela_que_nao_existe"));
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("tabela_que_nao_existe"))) << e.message().toStdString();
    }
}

TEST_P(QueryTest, SequencesAdvanceOnEveryEngine)
{
    Query q;
    q.setSql(QStringLiteral("select kordo_pcp.sq_numero_caixa.nextval SEQUENCIAL from dual"));
    q.open();
    const double a = q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat(), a + 1);
}

// The functions keep the statements they run prepared: a connection let go of
// must still close, on the thread that made it and on the session's own (SQLite
// refuses to close a connection with statements left, and its log file stays).
TEST_P(QueryTest, ConnectionsWhoseFunctionsRanStillClose)
{
    if (GetParam() != Dialect::SQLite) GTEST_SKIP() << "the log file is SQLite's";
    auto runFunctions = [] {
        for (int i = 0; i < 2; ++i) {
            Query q;
            q.setSql(QStringLiteral("SELECT kordo_pcp.sq_numero_caixa.nextval s, kordo_ven.peso_bruto_produto(1, 2, 1, 1, 0) p FROM dual"));
            q.open();
        }
    };
    runFunctions();
    std::thread(runFunctions).join();
    const QString log = m_db->url().mid(QStringLiteral("sqlite:").size()) + QStringLiteral("-wal");
    ASSERT_TRUE(QFile::exists(log));
    session().close();
    EXPECT_FALSE(QFile::exists(log));
}

TEST_P(QueryTest, EachThreadLogsInAgainAndFollowsTheCompany)
{
    Query set;
    set.setSql(QStringLiteral("SELECT KORDO.PKG_KORDO.SET_EMPRESA(:e) x FROM DUAL"));
    set.paramByName(QStringLiteral("e")).setFloat(7);
    set.open();
    session().setCurrentCompany(7);

    // stands for the role and language settings: records where its statements go;
    // the first attempt is refused, as a wrong role password would be
    QStringList setupRanOn;
    bool refuse = true;
    session().setLoginSetup([&](Session& s) {
        Query q(s.name());
        q.setSql(QStringLiteral("SELECT 1 x FROM DUAL"));
        q.open();
        setupRanOn << s.connection().connectionName();
        if (std::exchange(refuse, false)) throw DatabaseError(QStringLiteral("papel recusado"));
    });

    QString mainConn = session().connection().connectionName();
    QString threadConn, firstFailure;
    double threadCompany = 0;
    std::string failure;
    std::thread t([&] {
        try {
            try {
                session().connection();
            } catch (const DatabaseError& e) {
                firstFailure = e.message();
            }
            threadConn = session().connection().connectionName();
            Query q;
            q.setSql(QStringLiteral("SELECT KORDO.PKG_KORDO.GET_EMPRESA EMPRESA FROM DUAL"));
            q.open();
            threadCompany = q.fieldByName(QStringLiteral("EMPRESA")).asFloat();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    t.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(firstFailure, QStringLiteral("papel recusado"));
    EXPECT_NE(threadConn, mainConn);
    // the refused login was not kept: the next statement logged in again, set up in full
    EXPECT_EQ(setupRanOn, QStringList({threadConn, threadConn}));
    EXPECT_EQ(threadCompany, 7);
}

// A PostgreSQL restart or an administrator ends the server side of a session:
// each thread's next statement connects again, set up as at its first login,
// the owner thread's connection under the name it had.
TEST_P(QueryTest, AConnectionTheServerEndedComesBackWithItsLoginSetUp)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "only a server ends sessions";
    session().setCurrentCompany(7);
    int setups = 0;
    session().setLoginSetup([&](Session&) { ++setups; });
    auto value = [](const char* sql) {
        Query q;
        q.setSql(QString::fromLatin1(sql));
        q.open();
        return q.field(0).asString();
    };
    auto endBackend = [&](const QString& pid) {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(session().connection(), QStringLiteral("verdugo"));
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("verdugo"));
        QThread::msleep(200); // the server's goodbye reaches the client
    };

    std::binary_semaphore ended{0}, asked{0};
    QString before, after, company, lockTimeout, failure;
    std::thread worker([&] {
        try {
            before = value("SELECT pg_backend_pid() p FROM DUAL");
            asked.release();
            ended.acquire();
            after = value("SELECT pg_backend_pid() p FROM DUAL");
            company = value("SELECT KORDO.PKG_KORDO.GET_EMPRESA e FROM DUAL");
            lockTimeout = value("SELECT current_setting('lock_timeout') t FROM DUAL");
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        }
    });
    asked.acquire();
    endBackend(before);
    ended.release();
    worker.join();
    EXPECT_EQ(failure, QString());
    EXPECT_NE(after, before);
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(company, QStringLiteral("7"));
    EXPECT_EQ(lockTimeout, QStringLiteral("10s"));

    const QString mainName = session().connection().connectionName();
    const QString mainBefore = value("SELECT pg_backend_pid() p FROM DUAL");
    endBackend(mainBefore);
    EXPECT_NE(value("SELECT pg_backend_pid() p FROM DUAL"), mainBefore);
    EXPECT_EQ(session().connection().connectionName(), mainName);
    EXPECT_EQ(value("SELECT KORDO.PKG_KORDO.GET_EMPRESA e FROM DUAL"), QStringLiteral("7"));
}

// A stop must not wait for a statement held up elsewhere: cancelled from
// another thread, it fails at once.
TEST_P(QueryTest, AStatementRunningOnAnyThreadCanBeCancelled)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "SQLite statements have no one to wait for";
    QString failure;
    std::atomic<bool> started{false};
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&] {
        Query warm;
        warm.setSql(QStringLiteral("SELECT 1 x FROM DUAL"));
        warm.open();
        started = true;
        try {
            Query q;
            q.setSql(QStringLiteral("SELECT COUNT(*) n FROM (SELECT pg_sleep(20)) s"));
            q.open();
        } catch (const DatabaseError& e) {
            failure = e.message();
        }
    });
    while (!started) QThread::msleep(10);
    QThread::msleep(300);
    session().cancelarComandos();
    worker.join();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(failure.contains(QStringLiteral("cancel"))) << failure.toStdString();
}

TEST_P(QueryTest, TransactionsRollBackAndWritersFromManyThreadsAllLand)
{
    {
        Transaction t(session());
        insert(1, 1, QStringLiteral("desfeito"), QVariant());
    } // not committed
    Query count;
    count.setSql(QStringLiteral("SELECT COUNT(*) c FROM kordo_pcp.teste_tipos"));
    count.open();
    EXPECT_EQ(count.fieldByName(QStringLiteral("c")).asInteger(), 0);

    // writers on their own connections: SQLite takes the write lock up front
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            try {
                for (int i = 0; i < 10; ++i)
                    runInTransaction(session(), [&] { insert(w * 100 + i, i, QStringLiteral("w"), QVariant()); });
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    count.open();
    EXPECT_EQ(count.fieldByName(QStringLiteral("c")).asInteger(), 40);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace

namespace {

// Number pictures print the same on every engine: D and G in the station's format
// (or the NLS characters given), '.' and ',' as themselves.
TEST_P(QueryTest, NumberPicturesPrintAlikeOnEveryEngine)
{
    Query q;
    q.setSql(QStringLiteral("SELECT TO_CHAR(1234.5, 'FM9G990D00') a, TO_CHAR(12.5, 'FM990.00') b, TO_CHAR(12.5) c, "
                            "TO_CHAR(1234.5, 'FM9G990D00', 'NLS_NUMERIC_CHARACTERS=''.,''') d FROM DUAL"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("a")).asString(), QStringLiteral("1.234,50"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("b")).asString(), QStringLiteral("12.50"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("c")).asString(), QStringLiteral("12,5"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("d")).asString(), QStringLiteral("1,234.50"));
}

} // namespace
