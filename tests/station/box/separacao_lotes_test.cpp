/*
 * Runs the lot step against the demo database on each engine that engines() lists and reads back
 * what it wrote. A test sets the lot rules of destination 2, inserts a pre-label for each box,
 * passes the box to the step and then compares the pre-label row and the lot row. An empty text
 * means that the box may be recorded; error 20 marks a sample, whose lot writes stay, and error 21
 * refuses the box with nothing written. The step object also keeps the drawn sample positions in
 * memory, which must follow the transaction just as the rows do.
 */
#include "support/SqlDoTeste.h"
#include "support/TestDatabase.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "db/Session.h"
#include "station/ErrorCodes.h"
#include "station/box/ComandosCaixa.h"
#include "station/box/SeparacaoLotes.h"

#include <atomic>
#include <thread>

using namespace station;
using kordo::test::DemoDatabaseTest;

namespace {

// The demo plant's order 5005 makes product 105 for a sales order of
// destination 2, which groups boxes into lots; order 5001's product 101 goes
// to destination 1, without lots.
class SeparacaoLotesTest : public DemoDatabaseTest, protected kordo::test::SqlDoTeste {
protected:
    static double valor(const QString& sql) { return SqlDoTeste::valor(sql).toDouble(); }
    // Destination 2 with these lot rules; it plans 4 samples a lot, taken only when sampling is switched on.
    static void destino(const QString& atribuicoes)
    {
        // Each test starts from 30 kg, 30 minutes, no sampling and no per-order control. The other
        // sampling columns keep the demo's values unless a test sets them.
        exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET utiliza_separacao_lote = 1, qtde_maxima_kg_lote = 30,"
                            " tempo_parada_lote = 0.0208333, utiliza_coleta_lote = 0, controle_lote_por_op = 0"
                            " WHERE id_destino_abate = 2"));
        if (!atribuicoes.isEmpty()) exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET %1 WHERE id_destino_abate = 2").arg(atribuicoes));
    }
    // Inserts the pre-label as well as building the box, because the step writes lot, position and
    // weight to that row. Each call adds a row, so the tests pass a fresh id.
    CaixaLote caixa(double preEtiqueta, double peso, double linha = 5, double produto = 105, double ordem = 5005)
    {
        exec(QStringLiteral("INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, id_tabela_pcp)"
                            " VALUES (%1, %2, %3, %4)").arg(preEtiqueta).arg(linha).arg(produto).arg(ordem));
        CaixaLote c;
        c.idPreEtiqueta = preEtiqueta;
        c.sequencialProduto = produto;
        c.idTabelaPcp = ordem;
        c.idLinhaProducao = linha;
        c.codigoEmpresa = 1;
        // Midnight of the server's date, the same day value that TRUNC(SYSDATE) gives a lot
        // inserted by hand; otherwise the two would not count as one day.
        c.dataProducao = QDateTime(db::DataHoraServidor().date(), QTime(0, 0));
        c.peso = peso;
        c.tara = 0.5;
        c.pecas = 4;
        return c;
    }
    struct PreEtiqueta {
        double lote;
        double posicao;
        QString amostra;
        double peso;
    };
    // A null lot or position reads as 0, so a lot of 0 in the checks means that the box is in
    // none.
    static PreEtiqueta preEtiqueta(double id)
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT id_lote_separacao, sequencia_etiqueta, amostra, peso_liquido FROM kordo_pcp.pre_etiqueta"
                                " WHERE id_pre_etiqueta = %1").arg(id));
        q.open();
        auto n = [&](int i) { return q.field(i).isNull() ? 0 : q.field(i).asFloat(); };
        return {n(0), n(1), q.field(2).asString(), n(3)};
    }
    // Gives a lot as one text: number, weight, state, limit and planned samples. "5 29 F 30 4" is
    // lot number 5 with 29 of 30 kg, closed, with 4 samples planned; A marks an open lot.
    static QString lote(double id)
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT sequencia_lote, peso_produzido, situacao, peso_limite_lote, total_amostras"
                                " FROM kordo_pcp.lote_separacao WHERE id_lote_separacao = %1").arg(id));
        q.open();
        if (q.isEmpty()) return QStringLiteral("none");
        QStringList v;
        for (int i = 0; i < q.fieldCount(); ++i) v << q.field(i).asString();
        return v.join(QLatin1Char(' '));
    }
    static double lotes() { return valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_separacao")); }

    void estacoesDisputamLotes();

    SeparacaoLotes separacao{12345};
};

TEST_P(SeparacaoLotesTest, BoxesOfDestinationsWithoutLotsPassUntouched)
{
    destino({});
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET id_ordem_venda = NULL WHERE id_item_tabela_pcp = 50012"));
    exec(QStringLiteral("INSERT INTO kordo_ven.ordem_venda (id_ordem_venda, codigo_empresa, id_destino_abate) VALUES (7999, 1, NULL)"));
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET id_ordem_venda = 7999 WHERE id_item_tabela_pcp = 50051"));
    // Only the box carries the case's order and product; the inserted row keeps 5005 and 105,
    // which would lead to a lot. Finding no lot below thus also shows that the rules are looked up
    // from the box.
    auto outra = [&](double preEtiqueta, double ordem, double produto) {
        CaixaLote c = caixa(preEtiqueta, 10);
        c.idTabelaPcp = ordem;
        c.sequencialProduto = produto;
        return c;
    };
    const CaixaLote casos[] = {
        outra(900001, 5001, 101),  // destination without lots
        outra(900002, 5001, 104),  // item without sales order
        outra(900003, 5005, 101),  // sales order without destination
        outra(900004, 5001, 105),  // order without an item of the product
    };
    for (const CaixaLote& c : casos) {
        EXPECT_EQ(separacao.executar(c, {}), QString());
        EXPECT_EQ(preEtiqueta(c.idPreEtiqueta).lote, 0);
    }
    EXPECT_EQ(lotes(), 0);
}

// The order's first item of the product by key that has a destination gives
// the rules, read by the step itself or with the recording's pre-label check.
TEST_P(SeparacaoLotesTest, LotRulesComeFromTheOrdersFirstItemWithADestination)
{
    destino({});
    exec(QStringLiteral("INSERT INTO kordo_ven.ordem_venda (id_ordem_venda, codigo_empresa, id_destino_abate) VALUES (7999, 1, NULL)"));
    // Key 50050 sorts before the demo's item 50055, so this one is looked at first.
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                        " tipo_unidade_medida, quantidade_produzir, id_ordem_venda) VALUES (50050, 5005, 105, 'A', 'P', 600, 7999)"));
    // Fills the destination in advance from the pre-label query, as the recording does, so that
    // the step is handed the rules.
    auto comAVerificacao = [](CaixaLote c) {
        db::Query q;
        q.setSql(comandos::PreEtiquetaProduzida());
        q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(c.idPreEtiqueta);
        q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(c.idTabelaPcp);
        q.paramByName(QStringLiteral("sequencial_produto")).setFloat(c.sequencialProduto);
        q.open();
        c.destino = destinoDaConsulta(q);
        return c;
    };
    double preEtiquetaId = 900001;
    // With NULL the first item is passed over and item 50055 leads to destination 2, so the box
    // gets a lot; with 1 the first item counts and its destination groups nothing. The value goes
    // into the SQL as text, so that NULL is the keyword.
    for (const auto& [destinoDoPrimeiro, emLote] : {std::pair<const char*, bool>{"NULL", true}, {"1", false}}) {
        exec(QStringLiteral("UPDATE kordo_ven.ordem_venda SET id_destino_abate = %1 WHERE id_ordem_venda = 7999").arg(QLatin1String(destinoDoPrimeiro)));
        for (bool lidoComAPreEtiqueta : {false, true}) {
            SCOPED_TRACE(QStringLiteral("first item's destination %1, read %2").arg(QLatin1String(destinoDoPrimeiro),
                         lidoComAPreEtiqueta ? QStringLiteral("with the pre-label") : QStringLiteral("by the step")).toStdString());
            CaixaLote c = caixa(preEtiquetaId++, 10);
            if (lidoComAPreEtiqueta) c = comAVerificacao(c);
            EXPECT_EQ(separacao.executar(c, {}), QString());
            EXPECT_EQ(preEtiqueta(c.idPreEtiqueta).lote != 0, emLote);
        }
    }
}

TEST_P(SeparacaoLotesTest, BoxesFillALotUpToItsLimitThenOpenTheNext)
{
    destino({});
    // another product's lot of the same day: lot numbers count over all products
    exec(QStringLiteral("INSERT INTO kordo_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto,"
                        " sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao)"
                        " VALUES (90, 1, TRUNC(SYSDATE), 101, 4, 30, 0, 0, 'A')"));
    // 10, 20 and 29 kg stay under 30. After 20 kg an average box of 10 still fits exactly, so the
    // lot stays open; after 29 kg it does not, and the third box closes it. The 1 kg box then
    // opens lot 6, one above the 5 that followed product 101's lot 4.
    const std::pair<double, double> pesadas[] = {{900001, 10}, {900002, 10}, {900003, 9}, {900004, 1}};
    for (const auto& [id, peso] : pesadas) EXPECT_EQ(separacao.executar(caixa(id, peso), {}), QString());

    const PreEtiqueta a = preEtiqueta(900001), b = preEtiqueta(900002), c = preEtiqueta(900003), d = preEtiqueta(900004);
    EXPECT_NE(a.lote, 0);
    EXPECT_EQ(b.lote, a.lote);
    EXPECT_EQ(c.lote, a.lote);
    EXPECT_EQ((std::vector<double>{a.posicao, b.posicao, c.posicao}), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(a.peso, 10);
    EXPECT_EQ(lote(a.lote), QStringLiteral("5 29 F 30 4")) << "closed by the box that left no room for an average one";
    EXPECT_NE(d.lote, a.lote) << "29 kg plus 1 reaches the limit itself";
    EXPECT_EQ(d.posicao, 1);
    EXPECT_EQ(lote(d.lote), QStringLiteral("6 1 A 30 4"));
}

TEST_P(SeparacaoLotesTest, ALongerPauseOpensANewLot)
{
    destino({});
    ASSERT_EQ(separacao.executar(caixa(900001, 10), {}), QString());
    // Moves the box back in time instead of waiting: 0.0209 days are 1805.8 seconds, about six
    // more than the allowed pause.
    exec(QStringLiteral("UPDATE kordo_pcp.pre_etiqueta SET data_criacao = ADD_DAYS(SYSDATE, -0.0209) WHERE id_pre_etiqueta = 900001"));
    ASSERT_EQ(separacao.executar(caixa(900002, 10), {}), QString());
    EXPECT_NE(preEtiqueta(900002).lote, preEtiqueta(900001).lote);
    // The old lot has 20 kg of room left, so it is the opening of the next one that closes it.
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 10 F 30 4"));
}

TEST_P(SeparacaoLotesTest, SampleIsLinkedAndCountedThenKeptWhenWeighedAgain)
{
    destino(QStringLiteral("utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 0,"
                           " coleta_aleatoria_caixa_lote = 0, qtde_caixa_coleta_lote = 0"));
    EXPECT_EQ(separacao.executar(caixa(900001, 10), {}), textoErro(20));
    const PreEtiqueta amostra = preEtiqueta(900001);
    EXPECT_EQ(amostra.amostra, QStringLiteral("S"));
    EXPECT_EQ(amostra.posicao, 1);
    EXPECT_EQ(lote(amostra.lote), QStringLiteral("1 10 A 30 1"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = 900001"
                                   " AND amostra_automatica = 1 AND user_separacao_amostra IS NOT NULL AND data_separacao_amostra IS NOT NULL")),
              1);

    EXPECT_EQ(separacao.executar(caixa(900002, 10), {}), QString()) << "not drawn and random sampling off: recorded";

    // collected and weighed again: it keeps its lot, position and weight
    CaixaLote denovo = caixa(900003, 12);
    // Points the box at the sample's pre-label with another weight; the row just inserted as
    // 900003 stays unused.
    denovo.idPreEtiqueta = 900001;
    EXPECT_EQ(separacao.executar(denovo, {}), QString());
    const PreEtiqueta depois = preEtiqueta(900001);
    EXPECT_EQ(depois.peso, 10);
    EXPECT_EQ(depois.amostra, QStringLiteral("S"));
    // The 20 kg are the two boxes of 10; the 12 kg of the second weighing are not added.
    EXPECT_EQ(lote(amostra.lote), QStringLiteral("1 20 A 30 1"));
}

TEST_P(SeparacaoLotesTest, OrderOverItsPlannedWeightIsRefusedWithNothingWritten)
{
    destino(QStringLiteral("controle_lote_por_op = 1, qtde_maxima_kg_lote = 15"));
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = 15 WHERE id_item_tabela_pcp = 50055"));
    ASSERT_EQ(separacao.executar(caixa(900001, 10), {}), QString());
    // This box would also need a new lot, as 10 + 10 passes the 15 kg limit. The first lot must
    // still be open afterwards, so the refusal may not leave a half-done change of lots.
    EXPECT_EQ(separacao.executar(caixa(900002, 10), {}), textoErro(21));
    EXPECT_EQ(preEtiqueta(900002).lote, 0);
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 10 A 15 4"));
}

// The lot has room, the order's own boxes in it are what reach its planned weight.
TEST_P(SeparacaoLotesTest, OrdersPlannedWeightHoldsInALotWithRoomLeft)
{
    destino(QStringLiteral("controle_lote_por_op = 1, qtde_maxima_kg_lote = 100"));
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = 15 WHERE id_item_tabela_pcp = 50055"));
    ASSERT_EQ(separacao.executar(caixa(900001, 10), {}), QString());
    EXPECT_EQ(separacao.executar(caixa(900002, 10), {}), textoErro(21));
}

// Two lines weigh two orders of the same product, destination and day: they
// share the lots, and each order is held to its own planned weight.
TEST_P(SeparacaoLotesTest, TwoOrdersSharingALotAreEachRecordedToTheirPlannedWeight)
{
    destino(QStringLiteral("controle_lote_por_op = 1, qtde_maxima_kg_lote = 100"));
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET quantidade_produzir = 100 WHERE id_item_tabela_pcp = 50055"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, descricao, id_linha_producao, data_programacao,"
                        " situacao, prioridade, origem, operacao, data_producao) SELECT 5015, codigo_empresa, 'OP 5015', 4,"
                        " data_programacao, situacao, prioridade, origem, operacao, data_producao FROM kordo_pcp.tabela_pcp WHERE id_tabela_pcp = 5005"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                        " tipo_unidade_medida, quantidade_produzir, id_ordem_venda) SELECT 50155, 5015, sequencial_produto, situacao,"
                        " tipo_unidade_medida, 100, id_ordem_venda FROM kordo_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 50055"));
    double id = 900000;
    auto pesar = [&](double linha, double ordem, double peso) { return separacao.executar(caixa(++id, peso, linha, 105, ordem), {}); };
    auto pesoDaOrdem = [](double ordem) {
        return valor(QStringLiteral("SELECT NVL(SUM(peso_liquido), 0) FROM kordo_pcp.pre_etiqueta WHERE id_tabela_pcp = %1"
                                    " AND id_lote_separacao IS NOT NULL").arg(ordem));
    };

    // 50 kg of order 5005 on line 5 and 45 kg of order 5015 on line 4: 95 kg of the first 100 kg lot
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(pesar(5, 5005, 10), QString());
        ASSERT_EQ(pesar(4, 5015, 9), QString());
    }
    // 5 kg are left, less than the average of 9.5, so the tenth box closed the lot.
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 95 F 100 4"));
    // This half adds 50 and 55 kg, which brings both orders to 100 exactly; reaching the plan is
    // allowed, passing it is not. The 105 kg do not fit in one more lot: at 94 kg the last box of
    // 11 has to go to a third.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pesar(5, 5005, 10), QString()) << "box " << i + 6 << " of order 5005";
        EXPECT_EQ(pesar(4, 5015, 11), QString()) << "box " << i + 6 << " of order 5015";
    }
    EXPECT_EQ(pesoDaOrdem(5005), 100);
    EXPECT_EQ(pesoDaOrdem(5015), 100);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_separacao WHERE peso_produzido > peso_limite_lote")), 0);
}

// The worker's recording runs the step inside its own transaction: a failure
// after the step opened a lot takes back the lot and the positions drawn for it.
TEST_P(SeparacaoLotesTest, FailedRecordingTakesBackTheSamplePositionsOfTheLotItOpened)
{
    // 30 kg lots of 10 kg boxes, 3 random samples: one in each window of one box after the first
    destino(QStringLiteral("utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 0,"
                           " coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 3"));
    // 30 / 10 = 3 boxes for 3 samples give windows of one position. Starting at 2 with a gap after
    // each draw, only 2, 4 and 6 are possible, whatever the seed.
    exec(QStringLiteral("UPDATE kordo_ven.produto SET peso_liquido = 10 WHERE sequencial_produto = 105"));
    ASSERT_EQ(separacao.executar(caixa(900001, 10), {}), textoErro(20)) << "the first box";
    ASSERT_EQ(separacao.posicoesAmostra(), (std::vector<int>{2, 4, 6}));

    // product 101 goes to destination 3: lots without random samples
    exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET utiliza_separacao_lote = 1, qtde_caixa_coleta_lote = 0 WHERE id_destino_abate = 3"));
    const CaixaLote outra = caixa(900002, 10, 5, 101);
    // aplicar works inside the transaction opened here, while executar is called without one
    // around it. Opening the new lot replaces the kept positions, here with an empty list.
    EXPECT_THROW(db::runInTransaction(session(), [&] {
                     EXPECT_EQ(separacao.aplicar(outra), QString());
                     EXPECT_EQ(separacao.posicoesAmostra(), std::vector<int>{});
                     throw db::DatabaseError(QStringLiteral("gravação falhou"));
                 }),
                 db::DatabaseError);
    // A rollback undoes the rows but not an object's memory, so the positions of the first lot
    // have to be put back as well.
    EXPECT_EQ(separacao.posicoesAmostra(), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(preEtiqueta(900002).lote, 0);
    // With the positions lost this box would pass as an ordinary one, since position 2 is a sample
    // only by the draw.
    EXPECT_EQ(separacao.executar(caixa(900003, 10), {}), textoErro(20)) << "the first lot's second box is drawn";
}

TEST_P(SeparacaoLotesTest, LotWritesCommitWithTheRecordingOrNotAtAll)
{
    destino(QStringLiteral("utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 0,"
                           " coleta_aleatoria_caixa_lote = 0, qtde_caixa_coleta_lote = 0"));
    const CaixaLote primeira = caixa(900001, 10), segunda = caixa(900002, 10);
    bool gravou = false;
    EXPECT_EQ(separacao.executar(primeira, [&] { gravou = true; }), textoErro(20));
    EXPECT_FALSE(gravou) << "a sample is not recorded";
    EXPECT_EQ(lotes(), 1) << "but its lot writes stay";

    // A recording that throws takes the lot writes with it: the lot stays at 10 kg and the same
    // box can be passed again, as the last part does.
    EXPECT_THROW(separacao.executar(segunda, [] { throw db::DatabaseError(QStringLiteral("gravação falhou")); }), db::DatabaseError);
    EXPECT_EQ(preEtiqueta(900002).lote, 0);
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 10 A 30 1"));

    EXPECT_EQ(separacao.executar(segunda, [&] { gravou = true; }), QString());
    EXPECT_TRUE(gravou);
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 20 A 30 1"));
}

// Lots switched on without a weight limit or a pause: nulls read as 0, so
// each box is a lot of its own, numbered in turn and never half written.
TEST_P(SeparacaoLotesTest, DestinationWithoutLimitOrPauseGivesEachBoxItsOwnLot)
{
    destino(QStringLiteral("qtde_maxima_kg_lote = NULL, tempo_parada_lote = NULL, qtde_caixa_coleta_lote = NULL"));
    // Any weight reaches a limit of 0, so each box opens a lot. The first lot ends as F because
    // the second was opened; the second, with an equal box, is still A. Without the quantity in
    // its column the planned samples drop from 4 to 2.
    for (double id : {900001, 900002}) ASSERT_EQ(separacao.executar(caixa(id, 10), {}), QString());
    EXPECT_EQ(lote(preEtiqueta(900001).lote), QStringLiteral("1 10 F 0 2"));
    EXPECT_EQ(lote(preEtiqueta(900002).lote), QStringLiteral("2 10 A 0 2"));
    EXPECT_EQ(preEtiqueta(900002).posicao, 1);
}

TEST_P(SeparacaoLotesTest, LotDeletedByAnotherStationIsNotContinued)
{
    destino({});
    ASSERT_EQ(separacao.executar(caixa(900001, 10), {}), QString());
    // Box 900001 still carries the id of the deleted lot. The next box must not follow it, and
    // with no lot row left the numbering starts at 1 again.
    exec(QStringLiteral("DELETE FROM kordo_pcp.lote_separacao"));
    ASSERT_EQ(separacao.executar(caixa(900002, 10), {}), QString());
    EXPECT_EQ(lote(preEtiqueta(900002).lote), QStringLiteral("1 10 A 30 4"));
}

// Stations on four lines weigh the same products for the same day at once:
// they share the lots of a product and the lot numbers of the day.
void SeparacaoLotesTest::estacoesDisputamLotes()
{
    destino(QStringLiteral("qtde_maxima_kg_lote = 50, utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1,"
                           " coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 2"));
    exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET qtde_maxima_kg_lote = 30 WHERE id_destino_abate = 3")); // product 101
    constexpr int estacoes = 4, caixasPorEstacao = 15;
    std::vector<std::vector<CaixaLote>> caixas(estacoes);
    // The boxes are inserted before any thread starts, so only the step itself runs in parallel.
    // Weights go from 9.5 to 13 kg, (e + i) % 2 lets each line weigh both products in turn, and
    // the ids stay apart as long as a station has no more than 100 boxes.
    for (int e = 0; e < estacoes; ++e)
        for (int i = 0; i < caixasPorEstacao; ++i)
            caixas[e].push_back(caixa(910000 + e * 100 + i, 9.5 + 0.25 * i, e + 1, (e + i) % 2 ? 105 : 101));

    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int e = 0; e < estacoes; ++e)
        threads.emplace_back([&, e] {
            // One step object per thread, as each keeps sample positions of its own.
            SeparacaoLotes estacao{std::uint32_t(e)};
            // An exception that leaves a std::thread ends the whole program, so it is turned into
            // a test failure here.
            try {
                // The texts returned are ignored: a sample answers with error 20, but its lot
                // writes stay, and those are what is checked.
                for (const CaixaLote& c : caixas[e]) estacao.executar(c, {});
            } catch (const std::exception& ex) {
                ADD_FAILURE() << ex.what();
                ++falhas;
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(falhas, 0);

    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta >= 910000"
                                   " AND id_lote_separacao IS NULL")), 0);
    // A lost update would show here: two stations that read the same weight and each add their box
    // would leave the lot below the sum of its pre-labels.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_separacao l WHERE ABS(l.peso_produzido -"
                                   " (SELECT NVL(SUM(p.peso_liquido), 0) FROM kordo_pcp.pre_etiqueta p WHERE p.id_lote_separacao = l.id_lote_separacao)) > 0.0001")),
              0);
    // 4 stations times (15 * 9.5 + 0.25 * 105) = 4 * 168.75 = 675 kg.
    EXPECT_NEAR(valor(QStringLiteral("SELECT SUM(peso_produzido) FROM kordo_pcp.lote_separacao")),
                estacoes * (caixasPorEstacao * 9.5 + 0.25 * caixasPorEstacao * (caixasPorEstacao - 1) / 2), 0.0001);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(DISTINCT sequencia_lote) FROM kordo_pcp.lote_separacao")), lotes());
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM (SELECT id_lote_separacao, sequencia_etiqueta FROM kordo_pcp.pre_etiqueta"
                                   " WHERE id_lote_separacao IS NOT NULL GROUP BY id_lote_separacao, sequencia_etiqueta HAVING COUNT(*) > 1) x")),
              0) << "two boxes in one position";
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.lote_separacao WHERE peso_produzido > peso_limite_lote")), 0);
    // Two stations that both find no open lot could each open one.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM (SELECT sequencial_produto FROM kordo_pcp.lote_separacao WHERE situacao = 'A'"
                                   " GROUP BY sequencial_produto, data_lote HAVING COUNT(*) > 1) x")),
              0) << "two open lots of one product and day";
}

TEST_P(SeparacaoLotesTest, StationsSharingLotsLoseNoWeightAndNumberNoLotTwice) { estacoesDisputamLotes(); }

TEST_P(SeparacaoLotesTest, StationsSharingLotsNeedNoIndexOfOurs)
{
    semIndicesDeDefesa();
    estacoesDisputamLotes();
}

// TEST_P cases run only when given parameters; each one runs once per entry of engines().
INSTANTIATE_TEST_SUITE_P(Engines, SeparacaoLotesTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
