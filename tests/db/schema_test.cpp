/*
 * Runs the schema tests once per engine: column names parsed from the script text are selected
 * from the real tables, the demo rows are counted, and on SQLite the query planner is asked which
 * index it uses. The expected columns come from the script, not a database catalogue, so any
 * difference between the two shows up as a failed select.
 */
#include "support/TestDatabase.h"
#include "support/SqlDoTeste.h"
#include "db/Query.h"
#include "db/SchemaScript.h"

#include <QRegularExpression>
#include <QSqlQuery>

using namespace db;
using kordo::test::DemoDatabaseTest;

namespace {

class SchemaTest : public DemoDatabaseTest {};

// Every table and column of the shipped definitions can be selected by its name.
TEST_P(SchemaTest, EveryDefinedColumnAnswersByName)
{
    // The greedy body runs to the last closing parenthesis, so a type such as NUMBER(10,2) stays
    // inside it. Statements of another shape are skipped.
    static const QRegularExpression table(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+([a-z_]+\\.[a-z_0-9]+)\\s*\\((.*)\\)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    int tables = 0;
    for (QString st : splitSqlScript(schemaScript())) {
        // Stripped before matching, since a comment ahead of CREATE would defeat the ^ anchor.
        st.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
        const auto m = table.match(st);
        if (!m.hasMatch()) continue;
        QStringList columns;
        // Relies on the script giving each column its own line, where the first word is the name.
        // A PRIMARY KEY line is left out.
        for (const QString& line : m.captured(2).split(QLatin1Char('\n'))) {
            const QString w = line.trimmed().section(QLatin1Char(' '), 0, 0);
            if (!w.isEmpty() && w.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) != 0 && !w.startsWith(QLatin1Char(')'))
                && w[0].isLetter())
                columns << w;
        }
        Query q;
        // No row can match, yet the engine must still resolve every name.
        q.setSql(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(columns.join(QStringLiteral(", ")), m.captured(1)));
        EXPECT_NO_THROW(q.open()) << m.captured(1).toStdString();
        ++tables;
    }
    // Without this floor, a pattern that matched nothing would let the test pass unchecked.
    EXPECT_GT(tables, 30);
}

TEST_P(SchemaTest, DemoPlantHasLinesOfEverySupplierAndTheUserLinked)
{
    Query q;
    // COUNT(DISTINCT) ignores NULL, so NVL makes lines without a supplier count as one more value.
    q.setSql(QStringLiteral("SELECT COUNT(DISTINCT NVL(FORNECEDOR_ESTEIRA_AUTOMAT, '-')) n FROM kordo_pcp.linha_producao"));
    q.open();
    EXPECT_GE(q.fieldByName(QStringLiteral("n")).asInteger(), 5);
    Query u;
    u.setSql(QStringLiteral("SELECT COUNT(*) n FROM kordo_pcp.usuario_linha_producao WHERE UPPER(usuario) = USER"));
    u.open();
    EXPECT_GE(u.fieldByName(QStringLiteral("n")).asInteger(), 5);
}

// Years of pre-labels outside any separation lot must not turn SQLite's planner,
// once statistics count their NULLs, into scanning them all for each box.
TEST_P(SchemaTest, LotPreLabelsAreFoundByIndexWhateverTheHistory)
{
    if (session().dialect() != Dialect::SQLite) GTEST_SKIP() << "the NULL-counting statistics are SQLite's";
    const auto executar = &kordo::test::SqlDoTeste::exec;
    executar(QStringLiteral("INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, peso_liquido) "
                            "WITH RECURSIVE n (i) AS (SELECT 1 FROM DUAL UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                            "SELECT 900000000 + i, 12 FROM n"));
    // Statistics must be taken while the new rows still hold NULL; lot 7 is filled in afterwards,
    // so the planner works from the skewed picture.
    executar(QStringLiteral("ANALYZE"));
    executar(QStringLiteral("UPDATE kordo_pcp.pre_etiqueta SET id_lote_separacao = 7 WHERE id_pre_etiqueta <= 900000010"));
    // This query bypasses the translator, hence the table name in its SQLite form.
    QSqlQuery plano(session().connection());
    ASSERT_TRUE(plano.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT SUM(peso_liquido) FROM kordo_pcp__pre_etiqueta "
                                          "WHERE id_lote_separacao = 7")));
    QStringList passos;
    while (plano.next()) passos << plano.value(3).toString();
    EXPECT_TRUE(passos.join(QLatin1Char(' ')).contains(QLatin1String("ix_pre_etiqueta_lote_sep"))) << passos.join(QLatin1String("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
