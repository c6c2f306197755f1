/*
 * Checks how a ZPL template is filled from a row and how a stored layout becomes print jobs. The
 * plain tests call the substitution and the parameter list directly. The ZplTest cases store a
 * layout, bind the caller's parameters to its SQL and print to a SinkImpressora, whose received
 * jobs are then compared byte for byte. The fixture's three segunda_via rows feed most of the
 * queries, so a test that changes them also changes how many labels come out.
 */
#include "labels/SinkImpressora.h"
#include "support/TestDatabase.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "labels/ParametrosEtiqueta.h"

using namespace labels;
using kordo::test::DatabaseTest;
using kordo::test::SinkImpressora;

namespace {

// Writes each UTF-16 unit low byte first, as two hex digits per byte: "A" (0x0041) gives 4100 and
// "ç" (0x00E7) gives E700, so "Ação" becomes 4100E700E3006F00.
QString hexUtf16(const QString& texto)
{
    QString hex;
    for (const QChar c : texto) hex += QStringLiteral("%1%2").arg(c.unicode() & 0xff, 2, 16, QLatin1Char('0')).arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
    return hex.toUpper();
}

TEST(SubstituirCampos, PlaceholdersFollowTheCaseRulesAndValuesAreNeverReadAgain)
{
    const QStringList colunas{QStringLiteral("PESO"), QStringLiteral("NOME"), QStringLiteral("CAIXA")};
    // Values pair with colunas by position. A null esperado marks the row whose expected text is
    // built in the loop: <<NOME>> prints the hex as it stands, while <<UNICODE NOME>> prints it
    // decoded.
    const struct { const char* modelo; QStringList valores; const char* esperado; } casos[] = {
        {"^FD<<PESO>>^FS", {"12,5", "", ""}, "^FD12,5^FS"},
        // only a lower-case form: the presence test is exact, the placeholder stays
        {"^FD<<peso>>^FS", {"12,5", "", ""}, "^FD<<peso>>^FS"},
        // upper case present: the mixed-case one is replaced too
        {"<<PESO>>/<<Peso>>", {"7", "", ""}, "7/7"},
        {"<<NOME>>|<<UNICODE NOME>>", {"", hexUtf16(QStringLiteral("Ação")), ""}, nullptr},
        // a value that looks like a placeholder is printed as it is
        {"<<NOME>> <<CAIXA>>", {"", "<<CAIXA>>", "123"}, "<<CAIXA>> 123"},
        {"<<NOME>> <<CAIXA>>", {"", "Ana", "9"}, "Ana 9"}, // the next row of the same template
        {"<<<PESO>> <<PESO", {"1", "", ""}, "<1 <<PESO"},
        {"<<>><<X>>", {"1", "", ""}, "<<>><<X>>"},
    };
    for (const auto& c : casos) {
        const QString r = SubstituirCampos(QString::fromUtf8(c.modelo), colunas, c.valores);
        if (c.esperado) EXPECT_EQ(r, QString::fromUtf8(c.esperado)) << c.modelo;
        else EXPECT_EQ(r, c.valores[1] + QStringLiteral("|Ação")) << c.modelo;
    }
    // the same template under other columns
    const QString modelo = QStringLiteral("<<NOME>> <<CAIXA>>");
    EXPECT_EQ(SubstituirCampos(modelo, colunas, {"", "Ana", "9"}), QStringLiteral("Ana 9"));
    // CAIXA is now the first column, so its value comes from index 0, and NOME is no column at
    // all, so its placeholder stays. A column position remembered for the template text alone
    // would give a wrong result here.
    EXPECT_EQ(SubstituirCampos(modelo, {QStringLiteral("CAIXA")}, {QStringLiteral("5")}), QStringLiteral("<<NOME>> 5"));
}

TEST(ParametrosEtiquetaList, LookupIgnoresCaseAndTakesTheFirst)
{
    TParametrosEtiquetaList l;
    l.Add(QStringLiteral("Peso"), TipoDados::Float, 1.0);
    l.Add(QStringLiteral("PESO"), TipoDados::Float, 2.0);
    // Adding a second name that differs only in case is accepted, but the lookup stops at the
    // first, 1.0. An unknown name gives a null pointer, which callers have to test for.
    ASSERT_NE(l.GetParam(QStringLiteral("peso")), nullptr);
    EXPECT_EQ(l.GetParam(QStringLiteral("peso"))->valor.toDouble(), 1.0);
    EXPECT_EQ(l.GetParam(QStringLiteral("TARA")), nullptr);
}

class ZplTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the inserts would still run for a skipped test.
        if (IsSkipped()) return;
        for (int i = 1; i <= 3; ++i)
            exec(QStringLiteral("INSERT INTO kordo_pcp.segunda_via (id_lote_entrada, id_motivo_segunda_via, estacao) VALUES (%1, 7, 'E%1')").arg(i));
    }
    void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }
    // A ZPL layout over the rows of segunda_via; templates per resolution.
    void layout(int id, const QString& sql, const QString& zpl203, const QString& zpl300 = QString())
    {
        db::Query q;
        // The 600 dpi template is not among the columns written, and the fault test counts on it
        // being empty for resolution "3".
        q.setSql(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta, layout_etiqueta_300dpi) "
                                "VALUES (:id, 'T', :sql, 1, 1, :zpl, :zpl300)"));
        q.paramByName(QStringLiteral("id")).setFloat(id);
        q.paramByName(QStringLiteral("sql")).setText(sql);
        q.paramByName(QStringLiteral("zpl")).setText(zpl203);
        q.paramByName(QStringLiteral("zpl300")).setText(zpl300);
        q.execSql();
    }
    // Returns the exception's message, or an empty string when printing ends without one, so a
    // fault that goes unnoticed fails the comparison with the expected text. The message is
    // decoded as UTF-8 because it carries accents.
    QString erro(const TParametrosEtiquetaList& l, double id, const QString& resolucao)
    {
        try {
            l.ImprimirLayoutZPL(sink.endereco(), QString(), id, resolucao);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    SinkImpressora sink;
};

// The bind is called PESO but filters the reason, so the value 7 selects the three fixture rows.
// ORDER BY fixes the order in which the jobs can be compared.
const QString kPorMotivo = QStringLiteral("SELECT estacao ESTACAO FROM kordo_pcp.segunda_via WHERE id_motivo_segunda_via = :PESO ORDER BY estacao");

TEST_P(ZplTest, EveryRowIsOneLabelAndParametersMatchWithoutCase)
{
    layout(10, kPorMotivo, QStringLiteral("^XA^FD<<ESTACAO>>^XZ"));
    TParametrosEtiquetaList l;
    l.Add(QStringLiteral("Peso"), TipoDados::Float, 7.0);
    ASSERT_TRUE(l.ImprimirLayoutZPL(sink.endereco(), QString(), 10, QStringLiteral("1")));
    const auto jobs = sink.aguardar(3);
    ASSERT_EQ(jobs.size(), 3u);
    // The CR LF at the end is not in the template; printing adds it to each job.
    EXPECT_EQ(jobs[0], QByteArray("^XA^FDE1^XZ\r\n"));
    EXPECT_EQ(jobs[2], QByteArray("^XA^FDE3^XZ\r\n"));
    db::Query u;
    u.setSql(QStringLiteral("SELECT data_utilizacao FROM kordo_ven.layout_exp WHERE id_layout_exp = 10"));
    u.open();
    // layout() leaves data_utilizacao out of its insert, so a value here comes from the printing.
    EXPECT_FALSE(u.field(0).isNull());

    // no row: nothing printed, still a success
    l.Get(0)->valor = 99.0;
    // No row has reason 99, so the query is empty and the call still returns true.
    EXPECT_TRUE(l.ImprimirLayoutZPL(sink.endereco(), QString(), 10, QStringLiteral("1")));
}

TEST_P(ZplTest, EachFaultHasItsMessageAndPrintsNothing)
{
    // Layout 11 is complete and prints with peso at resolution "1"; the cases on it change one
    // thing each. Layouts 12 and 13 hold only blanks in the SQL and in the 300 dpi template, and
    // blanks count as empty.
    layout(11, kPorMotivo, QStringLiteral("^XA<<ESTACAO>>^XZ"));
    layout(12, QStringLiteral("  "), QStringLiteral("^XA^XZ"));
    layout(13, kPorMotivo, QStringLiteral("^XA<<ESTACAO>>^XZ"), QStringLiteral(" "));
    TParametrosEtiquetaList vazia;
    TParametrosEtiquetaList peso;
    peso.Add(QStringLiteral("PESO"), TipoDados::Float, 7.0);
    TParametrosEtiquetaList textoRuim;
    textoRuim.Add(QStringLiteral("PESO"), TipoDados::Float, QStringLiteral("abc"));
    const struct { const TParametrosEtiquetaList* lista; double id; const char* resolucao; const char* mensagem; } casos[] = {
        {&peso, 99, "1", "Layout Etiqueta (99) não localizado. Por favor verifique."},
        {&peso, 12, "1", "O campo Comando SQL do Layout Etiqueta (12) está vazio. Por favor verifique."},
        {&peso, 13, "2", "O campo Código ZPL 300 dpi do Layout Etiqueta (13) está vazio. Por favor verifique."},
        {&peso, 13, "3", "O campo Código ZPL 600 dpi do Layout Etiqueta (13) está vazio. Por favor verifique."},
        {&peso, 11, "4", "Resolução de impressora (4) inválida para o Layout Etiqueta (11). Use 1, 2 ou 3. Por favor verifique."},
        {&vazia, 11, "1", "Parâmetro (PESO) informado no SQL do Layout de Etiqueta (11) não previsto na Rotina de Impressão"},
        {&textoRuim, 11, "1", "Atenção Problemas no parâmetro PESO com valor abc e tipo de dados 6"},
    };
    for (const auto& c : casos) EXPECT_EQ(erro(*c.lista, c.id, QString::fromUtf8(c.resolucao)), QString::fromUtf8(c.mensagem)) << c.mensagem;
    EXPECT_TRUE(sink.trabalhos().empty());
}

TEST_P(ZplTest, WorkstationResolutionChoosesTheTemplateAndEmptyReadsAs203)
{
    layout(14, kPorMotivo, QStringLiteral("203:<<ESTACAO>>"), QStringLiteral("300:<<ESTACAO>>"));
    // Leaves only E1 with reason 7, so each of the three prints gives exactly one job and the job
    // index tells which call made it.
    exec(QStringLiteral("UPDATE kordo_pcp.segunda_via SET id_motivo_segunda_via = 8 WHERE estacao <> 'E1'"));
    TParametrosEtiquetaList l;
    l.Add(QStringLiteral("PESO"), TipoDados::Float, 7.0);
    // no workstation row: 203 dpi
    l.ImprimirLayoutZPL(sink.endereco(), QString(), 14, QString());
    exec(QStringLiteral("INSERT INTO kordo_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, resolucao_impressora_zebra) "
                        "VALUES (1, %1, '%2', '2')").arg(db::EmpresaAtual().toInt()).arg(db::NomeEstacao()));
    l.ImprimirLayoutZPL(sink.endereco(), QString(), 14, QString());
    // The workstation row still exists but its resolution is null, which must read as 203 dpi just
    // like having no row.
    exec(QStringLiteral("UPDATE kordo_pcp.parametro_balanca SET resolucao_impressora_zebra = NULL"));
    l.ImprimirLayoutZPL(sink.endereco(), QString(), 14, QString());
    const auto jobs = sink.aguardar(3);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0], QByteArray("203:E1\r\n"));
    EXPECT_EQ(jobs[1], QByteArray("300:E1\r\n"));
    EXPECT_EQ(jobs[2], QByteArray("203:E1\r\n"));
}

TEST_P(ZplTest, BoundTextStaysAValue)
{
    layout(15, QStringLiteral("SELECT :NOME NOME FROM DUAL"), QStringLiteral("<<NOME>>"));
    TParametrosEtiquetaList l;
    // The quote would end an SQL literal if the value were pasted into the statement. Bound, it
    // has to come back on the label unchanged and leave the three fixture rows in place.
    const QString astuto = QStringLiteral("x' OR '1'='1'; DELETE FROM kordo_pcp.segunda_via; --");
    l.Add(QStringLiteral("NOME"), TipoDados::String, astuto);
    l.ImprimirLayoutZPL(sink.endereco(), QStringLiteral("SELECT :NOME NOME FROM DUAL"), 15, QStringLiteral("1"));
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], astuto.toUtf8() + "\r\n");
    db::Query n;
    n.setSql(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.segunda_via"));
    n.open();
    EXPECT_EQ(n.field(0).asInteger(), 3);
}

// Runs every ZplTest case once per database engine; the plain TESTs above run once.
INSTANTIATE_TEST_SUITE_P(Engines, ZplTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
