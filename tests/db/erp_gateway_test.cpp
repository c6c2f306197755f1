/*
 * Checks the ERP's server-side operations: the parameters of the Oracle blocks, the gateway calls
 * that change boxes, lots and settings, and the package functions used inside SELECT statements.
 * The gateway tests insert their own rows, call ErpGateway::daSessao() and read the tables back
 * with plain SQL. They run once for each engine, so the same results are demanded of all of them.
 * Fixed ids and counts over whole tables mean that each test relies on starting without rows left
 * by another.
 */
#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/ErpBlocks.h"
#include "db/ErpGateway.h"
#include "db/Query.h"
#include "db/Session.h"
#include "db/SqlTranslator.h"

using namespace db;
using kordo::test::DatabaseTest;

namespace {

// The blocks go to Oracle as written: assignments, SQL%ROWCOUNT and cursor
// fields must not be taken for parameters.
TEST(ErpBlocks, OracleBlocksBindOnlyTheirParameters)
{
    // Each block is paired with the names expected from it, without the colon and in the order
    // parameterNames returns them. An empty list means that the block must go out with nothing to
    // bind.
    const struct { const char* block; QStringList params; } cases[] = {
        {plsql::SetEmpresa, {QStringLiteral("empresa")}},
        {plsql::SetNlsParameters, {}},
        {plsql::SetarDataUtilizacaoLayout, {QStringLiteral("id_layout_exp")}},
        {plsql::SetarPortaSerialBalanca, {QStringLiteral("p_id_parametro_balanca_item"), QStringLiteral("p_porta")}},
        {plsql::ZeraInconsistencia, {}},
        {plsql::CancelarLoteEntrada, {QStringLiteral("motivo"), QStringLiteral("id_lote_entrada")}},
        {plsql::ReprocessarLoteAnterior, {QStringLiteral("id_lote_anterior")}},
        {plsql::DesfazerReprocessamento, {QStringLiteral("id_lote_anterior")}},
        {plsql::GravarLoteEntradaLoteAbate, {QStringLiteral("quantidade_peca"), QStringLiteral("id_lote_entrada"),
                                             QStringLiteral("id_lote_abate"), QStringLiteral("id_lote_entrada_lote_abate")}},
        {plsql::AtualizarPrateleira, {QStringLiteral("tipo_prateleira"), QStringLiteral("sequencial_produto"), QStringLiteral("numero_caixa")}},
        {plsql::TravarNumeracaoLotesSeparacao, {QStringLiteral("data_lote")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parameterNames(QString::fromUtf8(c.block)), c.params) << c.block;
    // Compares one block line by line, the blanks around begin and end included, so a change in
    // its layout fails here even when its parameters stay the same.
    EXPECT_EQ(QString::fromUtf8(plsql::SetarDataUtilizacaoLayout).split(QLatin1Char('\n')),
              (QStringList{QStringLiteral(" begin "), QStringLiteral("kordo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp);"),
                           QStringLiteral(" end; ")}));
}

// Helpers shared by the gateway tests. They run on the default session, the same one the gateway
// is taken from, so they see its changes without a commit in between.
class ErpGatewayTest : public DatabaseTest {
protected:
    void exec(const QString& sql)
    {
        Query q;
        q.setSql(sql);
        q.execSql();
    }
    // Returns the first column of the first row, or a null QVariant when there is no row. A NULL
    // column reads as null too, so isNull() alone does not tell the two apart.
    QVariant value(const QString& sql)
    {
        Query q;
        q.setSql(sql);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    // Inserts a box with fixed contents that later checks rely on: product 20, 12.5 of weight,
    // produced on 5 March 2024. The id fills both markers, so box(7) is numbered CX7.
    void box(int id)
    {
        exec(QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, "
                            "data_producao, tipo_movimento, especie_movimento) VALUES (%1, 'CX%1', 20, 12.5, "
                            "TO_DATE('05/03/2024', 'DD/MM/YYYY'), 1, 'PRD')").arg(id));
    }
};

// Cancelling deletes the box, frees the pre-label that pointed to it and keeps the reason with the
// box number. Box 8 is there to show that only the box asked for goes.
TEST_P(ErpGatewayTest, CancelledBoxIsDeletedAndItsReasonKept)
{
    box(7);
    box(8);
    // Ties pre-label 555 to box 7. Cancelling must clear this link but keep the event row.
    exec(QStringLiteral("INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, id_lote_entrada, data_criacao, "
                        "mensagem_erro) VALUES (1, 555, 7, SYSDATE, 'Gerado Lote Entrada')"));
    ErpGateway::daSessao()->cancelarLoteEntrada(7, QStringLiteral("04-Falha na impressão"));
    EXPECT_TRUE(value(QStringLiteral("SELECT id_lote_entrada FROM kordo_pcp.producao_automatica WHERE id_pre_etiqueta = 555")).isNull())
        << "the pre-label may be weighed again";
    EXPECT_TRUE(value(QStringLiteral("SELECT id_lote_entrada FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = 7")).isNull());
    EXPECT_EQ(value(QStringLiteral("SELECT motivo FROM kordo_pcp.etiqueta_nao_impressa WHERE id_lote_entrada = 7")).toString(),
              QStringLiteral("04-Falha na impressão"));
    EXPECT_EQ(value(QStringLiteral("SELECT numero_caixa FROM kordo_pcp.etiqueta_nao_impressa")).toString(), QStringLiteral("CX7"));

    // inside the caller's transaction it joins it, and goes with its rollback
    {
        // Left without a commit, so the end of the block rolls back the cancellation of box 8
        // together with the reason it recorded.
        Transaction t(session());
        ErpGateway::daSessao()->cancelarLoteEntrada(8, QStringLiteral("05-erro"));
    }
    // Two boxes went in, 7 was cancelled and 8 came back with the rollback, which leaves one box
    // and one recorded reason.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.etiqueta_nao_impressa")).toInt(), 1);
    // a box whose insert failed: nothing to delete, nothing recorded
    ErpGateway::daSessao()->cancelarLoteEntrada(99, QStringLiteral("05-erro"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.etiqueta_nao_impressa")).toInt(), 1);
}

// Reprocessing writes an outgoing movement copied from the box and flags the box; undoing removes
// the movement and resets the flags.
TEST_P(ErpGatewayTest, ReprocessingBooksTheEarlierBoxOutAndUndoingRemovesIt)
{
    // The warehouse is reached in steps: box 7 holds product 20, whose material is 30, kept in
    // warehouse 3. Without these two rows there would be no warehouse to find.
    exec(QStringLiteral("INSERT INTO kordo_mat.material (codigo_material, descricao, codigo_almoxarifado) VALUES (30, 'Caixa', 3)"));
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_material) VALUES (20, '1020', 'Picanha', 30)"));
    box(7);
    const auto g = ErpGateway::daSessao();
    g->reprocessarLoteAnterior(7);
    g->reprocessarLoteAnterior(99); // no such box: nothing
    Query q;
    q.setSql(QStringLiteral("SELECT id_lote_entrada, id_lote_entrada_origem, sequencial_produto, codigo_almoxarifado, numero_caixa, "
                            "data_movimento, peso, tipo_movimento, especie_movimento, entrada_saida, estorno, id_nota_fiscal "
                            "FROM kordo_pcp.conta_corrente_lote"));
    q.open();
    // Stops the test here if the count is off, since the checks below read the current row. A
    // single row also shows that the unknown box 99 booked nothing.
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_lote_entrada_origem")).asFloat(), 7);
    EXPECT_EQ(q.fieldByName(QStringLiteral("codigo_almoxarifado")).asFloat(), 3); // through the material
    EXPECT_EQ(q.fieldByName(QStringLiteral("numero_caixa")).asString(), QStringLiteral("CX7"));
    // The movement carries the box's production date, not the day it was reprocessed.
    EXPECT_EQ(q.fieldByName(QStringLiteral("data_movimento")).asDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("peso")).asFloat(), 12.5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("especie_movimento")).asString(), QStringLiteral("PRD"));
    // S marks the movement as going out.
    EXPECT_EQ(q.fieldByName(QStringLiteral("entrada_saida")).asString(), QStringLiteral("S"));
    EXPECT_TRUE(q.fieldByName(QStringLiteral("id_nota_fiscal")).isNull());
    // Adding the two flags checks both in one query: 1 + 1 = 2 after reprocessing, and 0 again
    // once it is undone.
    EXPECT_EQ(value(QStringLiteral("SELECT reprocessamento + cancelado FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = 7")).toInt(), 2);

    g->desfazerReprocessamento(7);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.conta_corrente_lote")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT reprocessamento + cancelado FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = 7")).toInt(), 0);
}

// A share is identified by its box and slaughter lot, not by the id passed first. For box 7 and
// lot 40 the second call adds to the first, 3 + 2 = 5 under id 1, while lot 41 gets a row of its
// own, which makes two rows.
TEST_P(ErpGatewayTest, SlaughterLotShareIsAddedToOrCreated)
{
    const auto g = ErpGateway::daSessao();
    g->gravarLoteEntradaLoteAbate(1, 7, 40, 3);
    g->gravarLoteEntradaLoteAbate(2, 7, 40, 2); // drawn id unused: the share exists
    g->gravarLoteEntradaLoteAbate(3, 7, 41, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT quantidade_peca FROM kordo_pcp.lote_entrada_lote_abate WHERE id_lote_entrada_lote_abate = 1")).toInt(), 5);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_entrada_lote_abate")).toInt(), 2);
}

// Two items of the same scale start on the same port, so an update that went by scale or by port
// instead of by item id would change item 6 as well.
TEST_P(ErpGatewayTest, ScalePortAndInconsistencies)
{
    exec(QStringLiteral("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, porta) VALUES (5, 1, 'COM1')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, porta) VALUES (6, 1, 'COM1')"));
    ErpGateway::daSessao()->setarPortaSerialBalanca(5, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(value(QStringLiteral("SELECT porta FROM kordo_pcp.parametro_balanca_item WHERE id_parametro_balanca_item = 5")).toString(),
              QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(value(QStringLiteral("SELECT porta FROM kordo_pcp.parametro_balanca_item WHERE id_parametro_balanca_item = 6")).toString(),
              QStringLiteral("COM1"));

    exec(QStringLiteral("INSERT INTO kordo_fis.inconsistencia_contabilizacao (codigo_empresa, descricao_erro) VALUES (1, 'conta')"));
    // Must leave the existing row alone: the count stays at 1 until zeraInconsistencia empties the
    // table.
    ErpGateway::daSessao()->gravaInconsistencia();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_fis.inconsistencia_contabilizacao")).toInt(), 1);
    ErpGateway::daSessao()->zeraInconsistencia();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM kordo_fis.inconsistencia_contabilizacao")).toInt(), 0);
    // Nothing is compared afterwards; the call passes by not throwing on any engine.
    ErpGateway::daSessao()->setNlsParameters();
}

// Turns the technical text of a server error into what the operator reads, through the same SQL
// function on each engine.
TEST_P(ErpGatewayTest, OperatorMessageOfAServerError)
{
    // The wordings of Oracle, PostgreSQL and SQLite are mixed on purpose, as each engine must
    // recognise them all. For the ORA-20001 and ORA-20010 cases the raised text itself is shown,
    // without its code and without the ORA-06512 lines before or after it. A text that matches
    // nothing gets the general message.
    const struct { const char* technical; const char* shown; } cases[] = {
        {"ORA-00001: unique constraint (KORDO_PCP.UX_LOTE_ENTRADA_PRE_ETQ) violated", "Registro já cadastrado. Verifique os dados informados."},
        {"duplicate key value violates unique constraint \"ux\"", "Registro já cadastrado. Verifique os dados informados."},
        {"NOT NULL constraint failed: kordo_pcp__lote_entrada.sequencial_produto", "Campo obrigatório não informado."},
        {"ORA-02292: integrity constraint violated - child record found", "Registro não pode ser excluído: existem registros dependentes."},
        {"database is locked", "Registro em uso por outro usuário. Tente novamente."},
        {"server closed the connection unexpectedly", "Conexão com o banco de dados perdida. Verifique a rede e entre novamente no sistema."},
        {"ORA-20001: Período contábil fechado!\nORA-06512: at line 4", "Período contábil fechado!"},
        {"ORA-06512: at line 2\nORA-20010: Lote bloqueado", "Lote bloqueado"},
        {"ORA-01722: invalid number", "Valor numérico inválido."},
        {"Sequence KORDO_PCP.SQ_X não existe!", "Sequence KORDO_PCP.SQ_X não existe!"},
        {"something else", "Ocorreu um erro não previsto. Copie as informações técnicas e entre em contato com o suporte."},
    };
    for (const auto& c : cases) {
        Query q;
        q.setSql(QStringLiteral("select kordo.pkg_erro.mensagem_erro(:1) mensagem from dual"));
        // The parameter is named by its number, as in :1. Binding the text spares escaping the
        // quotes and line breaks that it contains.
        q.paramByName(QStringLiteral("1")).setText(QString::fromUtf8(c.technical));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("mensagem")).asString(), QString::fromUtf8(c.shown)) << c.technical;
    }
}

// Calls the package functions from SELECT statements, as the station's queries do, and checks
// gross weight, table status, lot label and shift display.
TEST_P(ErpGatewayTest, PackageFunctionsReadInsideStatements)
{
    exec(QStringLiteral("INSERT INTO kordo_ven.embalagem (id_embalagem, descricao, peso, utiliza_embalagem_plastica, peso_embalagem_plastica) "
                        "VALUES (1, 'Caixa', 0.8, 1, 0.05)"));
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao) VALUES (21, '1021', 'Sem caixa')"));
    // Product 21 has no packaging, so its gross weight is the net weight of 12 unchanged.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT kordo_ven.peso_bruto_produto(21, 12, 4, 1, 0) p FROM dual")).toDouble(), 12);
    exec(QStringLiteral("INSERT INTO kordo_ven.produto (sequencial_produto, codigo_produto, descricao, id_embalagem, tara_producao) "
                        "VALUES (20, '1020', 'Picanha', 1, 0.01)"));
    auto peso = [&](const QString& args) {
        return value(QStringLiteral("SELECT kordo_ven.peso_bruto_produto(%1) p FROM dual").arg(args));
    };
    // The arguments are product, net weight, pieces, boxes and the order's tare: 0 + 1 × 0.8 + 4 ×
    // 0.05 = 1.0. The product's tara_producao of 0.01 does not enter the sum.
    EXPECT_DOUBLE_EQ(peso(QStringLiteral("20, 0, 4, 1, 0")).toDouble(), 1.0);   // box + film per piece
    // 1.2 for the order's tare plus 4 × 0.05 of film.
    EXPECT_DOUBLE_EQ(peso(QStringLiteral("20, 0, 4, 1, 1.2")).toDouble(), 1.4); // the order's tare replaces the box
    // 10 + 2 × 0.8 + 1 × 0.05 = 11.65, with zero pieces counted as one.
    EXPECT_DOUBLE_EQ(peso(QStringLiteral("20, 10, 0, 2, 0")).toDouble(), 11.65); // film for one piece at least
    // An unknown product gives null, unlike a known one without packaging, which gives its net
    // weight.
    EXPECT_TRUE(peso(QStringLiteral("99, 0, 4, 1, 0")).isNull());

    // The status comes from the latest history row of table 500, and having no row at all means
    // not started. The rows are therefore added one at a time, with a check after each.
    const QString situacao = QStringLiteral("SELECT SUBSTR(kordo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(500), 1, 30) s FROM dual");
    EXPECT_EQ(value(situacao).toString(), QStringLiteral("Não Iniciada"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio) "
                        "VALUES (1, 500, 'I', SYSDATE)"));
    EXPECT_EQ(value(situacao).toString(), QStringLiteral("Iniciada"));
    // SYSDATE may give this row the same second as the one before it, and the pause must still
    // win.
    exec(QStringLiteral("INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio) "
                        "VALUES (2, 500, 'P', SYSDATE)"));
    EXPECT_EQ(value(situacao).toString(), QStringLiteral("Pausada"));
    // Dated a day ahead, so it is later than both earlier rows whatever the clock says.
    exec(QStringLiteral("INSERT INTO kordo_pcp.historico_horas_tabela_pcp (id_historico_horas_tabela_pcp, id_tabela_pcp, situacao, data_inicio) "
                        "VALUES (3, 500, 'F', ADD_DAYS(SYSDATE, 1))"));
    EXPECT_EQ(value(situacao).toString(), QStringLiteral("Finalizada"));

    // Arguments are date, product code, sequence and picture. Without a picture the label is day,
    // month and two-digit year, then product and a three-digit sequence: 050324, 1020, 007.
    const QString lote = QStringLiteral("SELECT kordo_pcp.pkg_lote_separacao.etiqueta_lote(TO_DATE('05/03/2024', 'DD/MM/YYYY'), '1020', 7, %1) e FROM dual");
    EXPECT_EQ(value(lote.arg(QStringLiteral("NULL"))).toString(), QStringLiteral("0503241020007"));
    EXPECT_EQ(value(lote.arg(QStringLiteral("'AAMMDD-PROD-SEQ'"))).toString(), QStringLiteral("240305-1020-007"));
    // AAAA gives the four-digit year, and characters that belong to no field, such as the L, the
    // blank and the slash, are copied as they are.
    EXPECT_EQ(value(lote.arg(QStringLiteral("'L AAAA/SEQ'"))).toString(), QStringLiteral("L 2024/007"));
    // This test stores nothing about shifts, and the answer must still be 1.
    EXPECT_EQ(value(QStringLiteral("SELECT kordo_pcp.pkg_linha_producao.visualizaOpTurno(500, 3) v FROM dual")).toInt(), 1);
}

// Repeats each TEST_P of this fixture for every engine that engines() returns. The plain ErpBlocks
// test is outside it and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, ErpGatewayTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
