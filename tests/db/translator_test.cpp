/*
 * Pins the exact text produced when Oracle-style SQL is translated for SQLite, PostgreSQL and
 * Oracle, and the behaviour of the Oracle number and date models. Everything runs on strings and
 * values, with no database connection. A translation yields text pieces and a list of parameter
 * names, which the cached parser must reproduce while handing back the same objects on repeated
 * calls.
 */
#include "support/QtPrinters.h"
#include "db/DbError.h"
#include "db/OracleFormat.h"
#include "db/SqlTranslator.h"

#include <gtest/gtest.h>

using namespace db;

namespace {

// Pieces are the text between parameters, so joining them with ? shows where each value is bound:
// ":p = 1" comes out as "? = 1".
QString pg(const QString& s) { return translateSql(s, Dialect::PostgreSQL).pieces.join(QStringLiteral("?")); }
QString lite(const QString& s) { return translateSql(s, Dialect::SQLite).pieces.join(QStringLiteral("?")); }
QString ora(const QString& s) { return translateSql(s, Dialect::Oracle).pieces.join(QStringLiteral("?")); }

} // namespace

TEST(Translator, ParametersAreFoundOutsideLiteralsAndComments)
{
    // The colons in the literal, the comments and the quoted name yield no parameter, and a
    // doubled colon is an escape for a single one, so "::=" becomes ":=". Params holds one entry
    // per occurrence in its own spelling, which is why Id and id both appear.
    const TranslatedSql t = translateSql(QStringLiteral("select ':x' a, /* :y */ \"b:c\", :Id, :id, :1 -- :z\n from dual where x ::= 1"),
                                         Dialect::SQLite);
    EXPECT_EQ(t.params, (QStringList{QStringLiteral("Id"), QStringLiteral("id"), QStringLiteral("1")}));
    EXPECT_TRUE(t.pieces.last().contains(QStringLiteral("x := 1"))) << t.pieces.last().toStdString();
    // one value per name, any case
    EXPECT_EQ(parameterNames(QStringLiteral("select :Id, :ID, :id2 from dual")), (QStringList{QStringLiteral("Id"), QStringLiteral("id2")}));
    // a colon before what cannot start a name is no parameter, never one without a name
    for (const char* semNome : {"select :# from dual", "select :$a from dual", "select : a from dual"})
        EXPECT_EQ(translateSql(QString::fromUtf8(semNome), Dialect::SQLite).params, QStringList()) << semNome;
}

TEST(Translator, RewritesPerEngine)
{
    // SQLite folds the schema into the table name with a double underscore, while PostgreSQL keeps
    // real schemas. KORDO.CLAUSULA_IN is mapped to a temporary table on both.
    struct Case { const char* in; const char* sqlite; const char* postgres; };
    // Several rewrites preserve Oracle semantics. An empty literal is NULL there, concatenation
    // ignores NULL operands, and 7 / 2 is 3.5, so the factor 1.0 prevents integer division. Quoted
    // names are lowered for PostgreSQL, which folds unquoted names to lower case.
    const Case cases[] = {
        {"select kordo_pcp.sq_numero_caixa.nextval from dual", "select kordo_nextval('kordo_pcp.sq_numero_caixa') from dual",
         "select nextval('kordo_pcp.sq_numero_caixa') from dual"},
        {"select user from dual", "select kordo_user() from dual", "select UPPER(SESSION_USER) from dual"},
        {"DELETE KORDO.CLAUSULA_IN WHERE CHAVE = 9", "DELETE FROM temp.kordo__clausula_in WHERE CHAVE = 9",
         "DELETE FROM pg_temp.kordo__clausula_in WHERE CHAVE = 9"},
        {"select a from kordo_pcp.lote_entrada le where le.x = ''", "select a from kordo_pcp__lote_entrada le where le.x = NULL",
         "select a from kordo_pcp.lote_entrada le where le.x = NULL"},
        {"select KORDO.PKG_KORDO.GET_EMPRESA e from dual", "select kordo__pkg_kordo__get_empresa() e from dual",
         "select kordo.pkg_kordo__get_empresa() e from dual"},
        {"select a from t minus select a from u", "select a from t EXCEPT select a from u", "select a from t EXCEPT select a from u"},
        {"select 'a' || x || f(y) c from t", "select kordo_concat('a', x, f(y)) c from t", "select concat('a', x, f(y)) c from t"},
        {"select n / 2 h from t", "select n * 1.0 / 2 h from t", "select n * 1.0 / 2 h from t"},
        {"select \"NOME\" from t", "select \"NOME\" from t", "select \"nome\" from t"},
        {"select a from t where k = 1 for update", "select a from t where k = 1 ", "select a from t where k = 1 FOR NO KEY UPDATE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lite(QString::fromUtf8(c.in)), QString::fromUtf8(c.sqlite)) << c.in;
        EXPECT_EQ(pg(QString::fromUtf8(c.in)), QString::fromUtf8(c.postgres)) << c.in;
    }
}

TEST(Translator, OracleFormIsTheTextWithMacrosExpanded)
{
    // Only ADD_DAYS and DAYS_BETWEEN change; nextval, nvl and decode are native to Oracle.
    // Arguments are wrapped in parentheses so that subtracting an expression such as a - b keeps
    // its sign, and the blank after the comma survives as "( -1)".
    const QString text = QStringLiteral("select x.nextval, nvl(a, 0), decode(b, 1, 'x') from dual where d > ADD_DAYS(sysdate, -1) and DAYS_BETWEEN(sysdate, d) < 2 and :p = 1");
    EXPECT_EQ(ora(text), QStringLiteral("select x.nextval, nvl(a, 0), decode(b, 1, 'x') from dual where d > (sysdate + ( -1)) and (sysdate - ( d)) < 2 and ? = 1"));
}

TEST(Translator, ConcatenationOperandsKeepArithmeticAndCalls)
{
    // An operand extends over arithmetic and whole calls but stops at the alias, so n stays
    // outside concat. In the second case the enclosing parentheses bound the chain.
    EXPECT_EQ(pg(QStringLiteral("select a + 1 || 'x' || upper(b) n, c from t")), QStringLiteral("select concat(a + 1, 'x', upper(b)) n, c from t"));
    EXPECT_EQ(pg(QStringLiteral("where (p || q) = 'pq'")), QStringLiteral("where (concat(p, q)) = 'pq'"));
}

TEST(Translator, DecodeBecomesCaseOnPostgres)
{
    // The doubled blanks are expected: each argument keeps its own leading space after the
    // keyword's.
    EXPECT_EQ(pg(QStringLiteral("select decode(a, 1, 'um', 2, 'dois', 'outro') from t")),
              QStringLiteral("select CASE a WHEN  1 THEN  'um' WHEN  2 THEN  'dois' ELSE  'outro' END from t"));
    // a NULL search value matches a NULL expression
    EXPECT_TRUE(pg(QStringLiteral("select decode(a, null, 'n', 'v') from t")).contains(QStringLiteral("(a) IS NULL")));
}

TEST(Translator, MalformedTextIsAnErrorNotACrash)
{
    for (const char* bad : {"select 'open from dual", "select (1 from dual", "select 1) from dual", "select /* x from dual"})
        EXPECT_THROW(translateSql(QString::fromUtf8(bad), Dialect::SQLite), DatabaseError) << bad;
}

TEST(OracleNumberModels, FormatsAsToChar)
{
    struct Case { double v; const char* model; const char* out; };
    // G and D give the point and comma, while a plain dot stays a dot. Without FM the result is
    // padded and reserves a sign position, so 7 under "000" has a leading blank. 123456 does not
    // fit three digits and becomes four # signs, one of them for the sign.
    const Case cases[] = {
        {1234.5, "FM9G990D00", "1.234,50"}, {0.5, "FM990D00", "0,50"}, {12.345, "990.00", "  12.35"},
        {-3, "FM990", "-3"}, {7, "000", " 007"}, {-12.5, "990D00", " -12,50"}, {123456, "FM990", "####"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumberModel(c.v, QString::fromUtf8(c.model)), QString::fromUtf8(c.out)) << c.model;
    EXPECT_THROW(formatNumberModel(1, QStringLiteral("9X9")), DatabaseError);
}

TEST(StationDates, ModelsRoundTrip)
{
    const QDateTime d(QDate(2024, 3, 5), QTime(23, 30, 15));
    EXPECT_EQ(formatDateModel(d, QStringLiteral("DD/MM/YYYY HH24:MI:SS")), QStringLiteral("05/03/2024 23:30:15"));
    EXPECT_EQ(parseDateModel(QStringLiteral("05/03/2024 10:30"), QStringLiteral("DD/MM/YYYY HH24:MI")).value(),
              QDateTime(QDate(2024, 3, 5), QTime(10, 30)));
    // An impossible day yields no value instead of rolling over into March.
    EXPECT_FALSE(parseDateModel(QStringLiteral("31/02/2024"), QStringLiteral("DD/MM/YYYY")));
    // Models ignore case, and MI is minutes where MM is the month. HH and HH12 both turn 23 into
    // 11. D counts from Sunday, so Tuesday 5 March 2024 gives 3. Quoted text is copied as it
    // stands.
    const std::pair<const char*, const char*> modelos[] = {
        {"dd/mm/yyyy hh24:mi:ss", "05/03/2024 23:30:15"}, {"YYMMDD", "240305"}, {"DD-MON-YYYY", "05-MAR-2024"},
        {"HH:MI HH12", "11:30 11"}, {"D", "3"}, {"\"Dia\" DD \"de\" MM", "Dia 05 de 03"}, {"YYYY.MM", "2024.03"},
    };
    for (const auto& [modelo, texto] : modelos)
        EXPECT_EQ(formatDateModel(d, QString::fromUtf8(modelo)), QString::fromUtf8(texto)) << modelo;
    // The hour after midnight is 12 on a twelve-hour clock, not 00.
    EXPECT_EQ(formatDateModel(QDateTime(QDate(2024, 3, 5), QTime(0, 5)), QStringLiteral("HH12:MI")), QStringLiteral("12:05"));
    // Unknown elements and an unclosed quote raise an error instead of leaking into the output.
    EXPECT_THROW(formatDateModel(d, QStringLiteral("DD/Q")), DatabaseError);
    EXPECT_THROW(formatDateModel(d, QStringLiteral("DD \"de")), DatabaseError);
    // Milliseconds are cut, not rounded, so 15.999 seconds stays 15. Years are padded to four
    // digits but may be longer, and an invalid date is stored as empty text.
    const std::pair<QDateTime, const char*> guardados[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15, 999)), "2024-03-05 23:30:15"},
        {QDateTime(QDate(812, 12, 31), QTime(0, 0, 9)), "0812-12-31 00:00:09"},
        {QDateTime(QDate(9999, 1, 1), QTime(9, 5)), "9999-01-01 09:05:00"},
        {QDateTime(QDate(12024, 3, 5), QTime(1, 2, 3)), "12024-03-05 01:02:03"},
        {QDateTime(), ""},
    };
    for (const auto& [valor, texto] : guardados) {
        EXPECT_EQ(storedDateTime(valor), QString::fromLatin1(texto)) << texto;
        if (*texto) {
            // Qt's own formatting serves as the reference for every valid date.
            EXPECT_EQ(storedDateTime(valor), valor.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }
    struct Lido { const char* texto; std::optional<QDateTime> valor; };
    // Reading accepts a blank or T as separator, trims outer blanks, drops the fraction and takes
    // a lone date as midnight. Otherwise the layout is strict: fields have fixed widths, seconds
    // are required once a time is given, and hour 24 is refused.
    const Lido lidos[] = {
        {"2024-03-05 23:30:15", QDateTime(QDate(2024, 3, 5), QTime(23, 30, 15))},
        {" 2024-03-05T07:08:09.250 ", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))},
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-02-30", std::nullopt}, {"2024-3-05 10:00:00", std::nullopt}, {"-024-03-05", std::nullopt},
        {"2024-03-05 24:00:00", std::nullopt}, {"2024-03-05 10:0a:00", std::nullopt}, {"2024-03-05 10:00", std::nullopt},
        {"2024-03-05x10:00:00", std::nullopt}, {"20240305", std::nullopt}, {"", std::nullopt},
    };
    for (const Lido& l : lidos)
        EXPECT_EQ(parseStoredDateTime(QString::fromLatin1(l.texto)), l.valor) << l.texto;
}

TEST(Translator, CachedTranslationMatchesAndMalformedTextKeepsFailing)
{
    const QString text = QStringLiteral("select nvl(:a, 0) x, user u from kordo_pcp.lote_entrada");
    const auto parsed = parseSqlCached(text);
    // Compares the returned handles, so an equal but freshly parsed copy would fail.
    EXPECT_EQ(parseSqlCached(text), parsed) << "one object per text";
    EXPECT_EQ(parsed->parameterNames(), parameterNames(text));
    for (Dialect d : {Dialect::SQLite, Dialect::PostgreSQL, Dialect::Oracle}) {
        EXPECT_EQ(parsed->translated(d).pieces, translateSql(text, d).pieces);
        EXPECT_EQ(parsed->translated(d).params, translateSql(text, d).params);
        // Comparing addresses shows that a dialect's translation is kept and returned by
        // reference, not rebuilt per call.
        EXPECT_EQ(&parsed->translated(d), &parsed->translated(d));
    }
    // The second round proves that a failed parse leaves nothing in the cache that a later call
    // could take for a result.
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(parseSqlCached(QStringLiteral("select 'open")), DatabaseError);
}
