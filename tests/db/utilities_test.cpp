/*
 * Runs the database helper functions and compares what they return, or the rows they leave behind,
 * with fixed expectations. The DbUtilsPure tests need no open session, while the DbUtilsTest tests
 * run against the engines listed at the end of the file, on a database set up by their fixture. A
 * test there usually inserts rows through the default session, calls a helper and then checks its
 * result or counts rows. Two tests also open a second named session on the same database, to show
 * which rows and row locks cross from one connection to the other.
 */
#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/ErpGateway.h"
#include "db/Query.h"
#include "db/SqlTranslator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <thread>

using namespace db;
using kordo::test::DatabaseTest;

namespace {

// No session is open outside the fixtures: a query here would throw.
TEST(DbUtilsPure, NomeEmpresaOfNoCompanyNeedsNoDatabase)
{
    // Zero and a negative code both give the label, so neither is looked up as a company.
    EXPECT_EQ(NomeEmpresa(0), QStringLiteral("<Todas>"));
    EXPECT_EQ(NomeEmpresa(-5), QStringLiteral("<Todas>"));
}

// The first argument is the terminal client's name and the second the machine's own name, used as
// the fallback. "pc-01" has five characters, none of them refused, and becomes "PC-01"; "abc" has
// three, so the machine name is used.
TEST(DbUtilsPure, NomeEstacaoChoosesTheTerminalClientOnlyWhenItLooksLikeOne)
{
    const QString pc = QStringLiteral("balanca-03");
    // " abc " is five characters long but three once trimmed, so it falls back, while " pc-01 "
    // passes and keeps its blanks. The U+00FF literal is split in two because a hex escape would
    // otherwise take the digits of "01" as its own.
    const struct { const char* client; const char* expected; } cases[] = {
        {"", "BALANCA-03"},
        {"   ", "BALANCA-03"},
        {"abc", "BALANCA-03"},            // fewer than 4 characters
        {" abc ", "BALANCA-03"},          // trimmed for the test only
        {"Console", "BALANCA-03"},
        {"MS Sans Serif", "BALANCA-03"},
        {"console", "CONSOLE"},           // the comparison is exact
        {"pc-01", "PC-01"},
        {" pc-01 ", " PC-01 "},           // returned untrimmed
        {"pc?01", "BALANCA-03"},
        {"pc\xC3\xBF" "01", "BALANCA-03"}, // U+00FF
        {"estação", "ESTAçãO"},          // only a to z change case
    };
    // The literals hold UTF-8 bytes, so they are decoded first: the pair C3 BF must reach the
    // helper as one character.
    for (const auto& c : cases)
        EXPECT_EQ(NomeEstacao(QString::fromUtf8(c.client), pc), QString::fromUtf8(c.expected)) << c.client;
}

TEST(DbUtilsPure, NomeEstacaoOfThisMachineIsUpperCaseAndAtMost15Characters)
{
    // Without the variable, the overload with no arguments has just the machine's name to work
    // with.
    qunsetenv("ClientName");
    const QString n = NomeEstacao();
    EXPECT_LE(n.size(), 15);
    // The machine's name differs from host to host, so the test checks that converting it again
    // changes nothing instead of expecting a fixed text.
    EXPECT_EQ(n, MaiusculasAZ(n));
    qputenv("ClientName", "term-7");
    EXPECT_EQ(NomeEstacao(), QStringLiteral("TERM-7"));
    // The environment belongs to the whole process: a value left here would change the station
    // name in later tests.
    qunsetenv("ClientName");
}

// Four hex digits make one character, low byte first: "4100" is the bytes 41 and 00, so 0x0041,
// the letter A. A last byte without its partner is dropped, which is why "41" alone gives no text.
TEST(DbUtilsPure, HexParaTextoDecodesLittleEndianCodeUnits)
{
    // A null QString equals an empty one, so the rows expecting QString() check for no text and
    // not for null.
    const struct { const char* hex; QString expected; } cases[] = {
        {"", QString()},
        {"4100", QStringLiteral("A")},
        {"410042", QStringLiteral("A")},          // three bytes: one code unit
        {"41004200", QStringLiteral("AB")},
        {"e300", QString(QChar(0x00E3))},         // lower-case digits
        {"AC20", QString(QChar(0x20AC))},         // euro sign, high byte second
        {"4100zz00", QStringLiteral("A")},        // stops at the first bad pair
        {"41", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexParaTexto(QByteArray(c.hex)), c.expected) << c.hex;
}

class DbUtilsTest : public DatabaseTest {
protected:
    // Runs a statement that returns no rows, on the default session.
    void exec(const QString& sql)
    {
        Query q;
        q.setSql(sql);
        q.execSql();
    }
    // Returns the first column of the first row. The second argument names the session to ask, so
    // one query can be compared between two connections.
    int count(const QString& sql, const QString& database = db::Session::DefaultName)
    {
        Query q(database);
        q.setSql(sql);
        q.open();
        return int(q.field(0).asInteger());
    }
    // Binds the bytes through a plain QSqlQuery, below the Query class, so it has to translate the
    // SQL for the session's dialect itself. The pieces are the text around the parameters: two
    // parameters leave three pieces, and joining them with '?' puts two placeholders back.
    void setLogo(double company, const QByteArray& bytes)
    {
        QSqlDatabase c = session().connection();
        QSqlQuery q(c);
        const TranslatedSql t = translateSql(QStringLiteral("UPDATE kordo_fis.empresa SET logotipo = :l WHERE codigo_empresa = :c"),
                                             session().dialect());
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(q.prepare(t.pieces.join(QLatin1Char('?'))));
        // Positional values must follow the order of the names in the SQL: :l first, then :c.
        q.addBindValue(bytes);
        q.addBindValue(company);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
};

TEST_P(DbUtilsTest, CompanyNameCurrentCompanyAndLogo)
{
    exec(QStringLiteral("INSERT INTO kordo_fis.empresa (codigo_empresa, razao_social) VALUES (1, 'Frigorífico São João ltda')"));
    exec(QStringLiteral("INSERT INTO kordo_fis.empresa (codigo_empresa, razao_social) VALUES (2, 'Outra')"));
    // The accented letters stay in lower case because the conversion touches a to z only.
    EXPECT_EQ(NomeEmpresa(1), QStringLiteral("FRIGORíFICO SãO JOãO LTDA"));
    // An unknown positive code gives an empty text, not the label used for zero.
    EXPECT_EQ(NomeEmpresa(99), QString());

    // With no company chosen yet, the value converts to 0 and there is no logo to return.
    EXPECT_EQ(EmpresaAtual().toInt(), 0);
    EXPECT_FALSE(LogotipoEmpresa());
    // The gateway of the session holds the current company; EmpresaAtual and LogotipoEmpresa both
    // follow it.
    ErpGateway::daSessao()->setEmpresa(1);
    EXPECT_EQ(EmpresaAtual(), QVariant(1));
    EXPECT_FALSE(LogotipoEmpresa()) << "a company without a logo";

    // The length is passed because a constructor that looks for the end of the text would stop at
    // the NUL, the ninth of the ten bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\xff", 10); // binary: a NUL and a high byte must survive
    setLogo(1, png);
    // Company 2 gets other bytes, so a lookup that ignored the current company would show up
    // below.
    setLogo(2, QByteArray("not an image"));
    EXPECT_EQ(LogotipoEmpresa(), png) << "the stored bytes, as they are";
    ErpGateway::daSessao()->setEmpresa(2);
    EXPECT_EQ(LogotipoEmpresa(), QByteArray("not an image")) << "judging the image is the report's business";
}

TEST_P(DbUtilsTest, CurrentCompanyFollowsToConnectionsOfOtherThreads)
{
    ErpGateway::daSessao()->setEmpresa(3);
    EXPECT_EQ(EmpresaAtual().toInt(), 3);
    // No company is -1, so this value surviving means the thread never got an answer.
    int seen = -1;
    std::thread t([&] {
        // An exception leaving a thread function ends the whole process, so it is turned into a
        // test failure here.
        try { seen = EmpresaAtual().toInt(); } catch (const std::exception& e) { ADD_FAILURE() << e.what(); }
    });
    // The join must come before seen is read, as the other thread writes it without a lock.
    t.join();
    EXPECT_EQ(seen, 3);
}

TEST_P(DbUtilsTest, BuscaValorBindsTheKeyByItsKind)
{
    exec(QStringLiteral("INSERT INTO kordo_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao) VALUES (10, 1, 'Corte 1')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, host_automatizacao) VALUES (11, 2, 'Corte 2', 'esteira')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao) VALUES (12, 2, 'Corte 3')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, data_programacao) VALUES (500, 1, TO_DATE('05/03/2024', 'DD/MM/YYYY'))"));
    const QString linha = QStringLiteral("KORDO_PCP.LINHA_PRODUCAO"), id = QStringLiteral("ID_LINHA_PRODUCAO");

    // The arguments are table, wanted column, key column, extra condition and key value. The same
    // numeric column is searched with an int, a double and a text.
    EXPECT_EQ(BuscaValor(linha, QStringLiteral("DESCRICAO"), id, {}, 10).toString(), QStringLiteral("Corte 1"));
    EXPECT_EQ(BuscaValor(linha, QStringLiteral("DESCRICAO"), id, {}, 11.0).toString(), QStringLiteral("Corte 2"));
    EXPECT_EQ(BuscaValor(linha, QStringLiteral("DESCRICAO"), id, {}, QStringLiteral("12")).toString(), QStringLiteral("Corte 3"));
    // A missing row and a NULL column both come back as null, so the caller can't tell one from
    // the other.
    EXPECT_TRUE(BuscaValor(linha, QStringLiteral("DESCRICAO"), id, {}, 99).isNull());
    EXPECT_TRUE(BuscaValor(linha, QStringLiteral("HOST_AUTOMATIZACAO"), id, {}, 10).isNull());
    EXPECT_DOUBLE_EQ(BuscaValor(QStringLiteral("KORDO_PCP.TABELA_PCP"), QStringLiteral("ID_TABELA_PCP"),
                                QStringLiteral("DATA_PROGRAMACAO"), {}, QDate(2024, 3, 5)).toDouble(), 500);

    // several rows: the first one's value
    const QString first = BuscaValor(linha, QStringLiteral("DESCRICAO"), QStringLiteral("CODIGO_EMPRESA"), {}, 2).toString();
    // Nothing orders the two matching rows, so either description is accepted.
    EXPECT_TRUE(first == QStringLiteral("Corte 2") || first == QStringLiteral("Corte 3")) << first.toStdString();
    EXPECT_EQ(BuscaValor(linha, QStringLiteral("DESCRICAO"), QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("ID_LINHA_PRODUCAO = 12"), 2)
                  .toString(), QStringLiteral("Corte 3"));
}

TEST_P(DbUtilsTest, BuscaValorSendsTheExtraConditionOnASecondLineOnly)
{
    // Asks for an unknown column on purpose: the error carries the SQL that was sent, which lets
    // the test read it.
    auto statementOf = [&](const QString& extra) {
        try {
            BuscaValor(QStringLiteral("KORDO_PCP.LINHA_PRODUCAO"), QStringLiteral("COLUNA_QUE_NAO_EXISTE"),
                       QStringLiteral("ID_LINHA_PRODUCAO"), extra, 1);
        } catch (const DatabaseError& e) {
            return e.statement();
        }
        ADD_FAILURE() << "an unknown column must fail";
        // Both returns must have the same type, since the lambda's return type is deduced from
        // them.
        return QString();
    };
    EXPECT_FALSE(statementOf({}).contains(QLatin1Char('\n')));
    // The parentheses keep an OR inside the extra condition from escaping the AND with the key.
    EXPECT_TRUE(statementOf(QStringLiteral("ATIVA = 1")).contains(QStringLiteral("\nAND (ATIVA = 1)")));
}

TEST_P(DbUtilsTest, ProximoSequencialTrimsTheNameAndHidesTheCause)
{
    const double a = ProximoSequencial(QStringLiteral(" KORDO_PCP.SQ_NUMERO_CAIXA "));
    const double b = ProximoSequencial(QStringLiteral("KORDO_PCP.SQ_NUMERO_CAIXA"));
    EXPECT_GT(a, 0);
    // Consecutive values show that the padded and the plain name reach the same sequence.
    EXPECT_EQ(b, a + 1);
    try {
        ProximoSequencial(QStringLiteral("  KORDO_PCP.SQ_NAO_EXISTE "));
        FAIL() << "a missing sequence must fail";
    } catch (const DatabaseError& e) {
        // The message holds the trimmed name and no engine text, while the statement stays
        // available for diagnosis.
        EXPECT_EQ(e.message(), QStringLiteral("Sequence KORDO_PCP.SQ_NAO_EXISTE não existe!"));
        EXPECT_TRUE(e.statement().contains(QStringLiteral("sq_nao_existe"), Qt::CaseInsensitive)) << e.statement().toStdString();
    }
}

TEST_P(DbUtilsTest, ClausulaInTakesNumbersDatesAndTextsOfThisSessionOnly)
{
    // Key 9 names one list and key 8 another in the same table. Clearing a list that has no rows
    // yet must work too.
    LimparClausulaIn(9);
    InserirClausulaIn(9, 5);
    InserirClausulaIn(9, 2.5);
    // An unsigned char counts as a number, although several other integer types are refused below.
    InserirClausulaIn(9, QVariant::fromValue<uchar>(7));
    InserirClausulaIn(9, QDate(2024, 3, 5));
    InserirClausulaIn(9, QDateTime(QDate(2024, 3, 5), QTime(10, 30)));
    InserirClausulaIn(9, QStringLiteral("caixa"));
    // This row of another list must outlive the clearing of key 9 at the end.
    InserirClausulaIn(8, 1);

    Query q;
    q.setSql(QStringLiteral("SELECT numero FROM kordo.clausula_in WHERE chave = 9 AND numero IS NOT NULL ORDER BY numero"));
    q.open();
    // The numbers are 5, 2.5 and 7; dates and text leave this column NULL. The ordering puts 2.5
    // first.
    ASSERT_EQ(q.recordCount(), 3);
    EXPECT_DOUBLE_EQ(q.field(0).asFloat(), 2.5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in WHERE chave = 9 AND data = TO_DATE('05/03/2024 10:30', 'DD/MM/YYYY HH24:MI')")), 1);
    // A date without a time is stored as midnight, so the 10:30 row doesn't match.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in WHERE chave = 9 AND data = TO_DATE('05/03/2024', 'DD/MM/YYYY')")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in WHERE chave = 9 AND caracter = 'caixa'")), 1);
    // the list reads as an IN list
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM dual WHERE 5 IN (SELECT numero FROM kordo.clausula_in WHERE chave = 9)")), 1);

    // Acceptance goes by the exact type held, not by whether the value is a number: int passes
    // above, but qint64 and unsigned int don't.
    const QVariant invalid[] = {QVariant(true), QVariant(), QVariant(qint64(5)), QVariant(5u), QVariant::fromValue<ushort>(5),
                                QVariant::fromValue<signed char>(5), QVariant(QStringList{QStringLiteral("a")})};
    for (const QVariant& v : invalid) {
        try {
            InserirClausulaIn(9, v);
            ADD_FAILURE() << "accepted " << v.typeName();
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Tipo de dado inválido!"));
        }
    }
    // Three numbers, two dates and one text make six: the refused values left no row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in WHERE chave = 9")), 6);

    {
        // The second session reads the same database and table but sees none of the rows, so
        // stations can use equal keys without mixing their lists.
        Session other(QStringLiteral("Outra_Sessao"));
        other.open(DatabaseUrl::parse(m_db->url()));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in"), QStringLiteral("Outra_Sessao")), 0);
    }
    LimparClausulaIn(9);
    // This count has no key filter: the one row left is that of key 8.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo.clausula_in")), 1);
}

TEST_P(DbUtilsTest, ConfigurationClockUserAndLayoutUse)
{
    // With no configuration row at all the answer is null, not an error.
    EXPECT_TRUE(LerConfiguracao(QStringLiteral("utiliza_rendimento")).isNull());
    exec(QStringLiteral("INSERT INTO kordo.config_kordo (id_config_kordo, utiliza_rendimento) VALUES (1, 1)"));
    EXPECT_EQ(LerConfiguracao(QStringLiteral("utiliza_rendimento")).toInt(), 1);

    const QDateTime agora = DataHoraServidor();
    ASSERT_TRUE(agora.isValid());
    // A margin of 86400 seconds, one day, leaves room for a server in another time zone.
    EXPECT_LT(std::abs(agora.secsTo(QDateTime::currentDateTime())), 86400);
    // The server's time comes in whole seconds; the layout lock test relies on this to compare two
    // readings for equality.
    EXPECT_EQ(agora.time().msec(), 0);

    const QString user = UsuarioBanco();
    EXPECT_FALSE(user.isEmpty());
    EXPECT_EQ(user, user.toUpper());

    exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao) VALUES (4, 'Caixa')"));
    exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao) VALUES (5, 'Outra')"));
    SetarDataUtilizacaoLayout(db::Session::DefaultName, 4);
    // TRUNC(SYSDATE) is the start of the server's day, so the stamp has to be from today.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo_ven.layout_exp WHERE id_layout_exp = 4 AND data_utilizacao >= TRUNC(SYSDATE)")), 1);
    // Layout 5 keeps its NULL, so the update touched the requested row alone.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo_ven.layout_exp WHERE data_utilizacao IS NULL")), 1);
}

// Stations share a layout: a box whose layout already holds this second's date
// of use does not wait on another station's box that holds the layout's row.
TEST_P(DbUtilsTest, ALayoutUsedThisSecondAlreadyTakesNoLockOnItsRow)
{
    if (GetParam() != Dialect::PostgreSQL) GTEST_SKIP() << "SQLite has one writer at a time";
    exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao) VALUES (4, 'Caixa')"));
    QSqlQuery wait(session().connection());
    // A wait on a row lock now fails after 300 ms, so blocking shows up as an exception instead of
    // hanging the test. The setting belongs to this connection, the one that stamps the layout.
    ASSERT_TRUE(wait.exec(QStringLiteral("SET lock_timeout = '300ms'")));
    Session other(QStringLiteral("Outra_Sessao"));
    other.open(DatabaseUrl::parse(m_db->url()));
    for (int attempt = 0; attempt < 5; ++attempt) { // the two uses must fall in one second
        // Read before the first use. If the server gives the same second at the end of the pass,
        // both uses fell within it.
        const QDateTime before = DataHoraServidor();
        SetarDataUtilizacaoLayout(Session::DefaultName, 4);
        // The row lock lasts as long as its transaction, which lives inside the loop body so that
        // another attempt starts with the row free.
        Transaction holder(other);
        Query lock(QStringLiteral("Outra_Sessao"));
        lock.setSql(QStringLiteral("SELECT id_layout_exp FROM kordo_ven.layout_exp WHERE id_layout_exp = 4 FOR UPDATE"));
        lock.open();
        // The first use has stored this second already, so the call has nothing to write and
        // returns while the other session holds the row.
        EXPECT_NO_THROW(SetarDataUtilizacaoLayout(Session::DefaultName, 4));
        if (DataHoraServidor() == before) break;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kordo_ven.layout_exp WHERE data_utilizacao IS NOT NULL")), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbUtilsTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
