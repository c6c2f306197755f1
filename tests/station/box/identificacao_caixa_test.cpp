/*
 * Checks how a box string turns into an identified and weighed box or an error text, against the
 * demo plant's database. Most tests build the string with stringCaixa and hand it to pesar, which
 * runs identification and then the weight and piece checks on one shared box. Others alter demo
 * rows or the context first, so that a different line, order, item or destination rule applies.
 * The last two tests enter through receberLeitura, where the reader's text arrives before the
 * weight. Several tests alter the same item 50051, so the expected numbers hold only when a test
 * starts from unaltered demo rows.
 */
#include "support/TestDatabase.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "station/ErrorCodes.h"
#include "station/box/IdentificacaoCaixa.h"

#include <functional>

using namespace station;
using kordo::test::DemoDatabaseTest;

namespace {

// The demo plant's line 5 weighs with its own reader and scale.
QString stringCaixa(int produto, qint64 preEtiqueta, const char* pecas, const QString& peso)
{
    // Fixed widths: nine digits of product, ten of pre-label, R1, a zero, the pieces and a percent
    // sign, then the weight. Product 1001, pre-label 500001, pieces 04 and 12500g give
    // 0000010010000500001R1004%12500g. With two-character pieces the part before the weight is 25
    // characters long. The pieces stay text so that tests can pass malformed ones.
    return QStringLiteral("%1%2R1%3%4%").arg(produto, 9, 10, QLatin1Char('0')).arg(preEtiqueta, 10, 10, QLatin1Char('0'))
               .arg(QLatin1Char('0')).arg(QString::fromLatin1(pecas))
        + peso;
}

// Fixture shared by the tests below. Its helpers reduce a test to the rows it changes, the box it
// weighs and the values it expects.
class IdentificacaoCaixaTest : public DemoDatabaseTest {
protected:
    // Tests change this before calling pesar; each call builds its IdentificacaoCaixa from it, so
    // the change counts from the next box on.
    ContextoIdentificacao contexto;
    DadosCaixa caixa;

    // Returns a reference to the fixture's own box, not a copy. The next call overwrites what an
    // earlier result shows, so a test must finish checking one box before it weighs another.
    DadosCaixa& pesar(const QString& texto)
    {
        IdentificacaoCaixa ident(contexto);
        // Clears what the previous box left, and so has to come before the new text is set.
        caixa.novaCaixa();
        caixa.leitura.texto = texto;
        ident.identificar(caixa);
        // Runs whatever identificar left in erro, so the expected errors are those that stand
        // after both steps.
        ident.validarPesoEPecas(caixa);
        return caixa;
    }
    DadosCaixa& pesar(int produto, qint64 preEtiqueta, const char* pecas, const char* gramas)
    {
        return pesar(stringCaixa(produto, preEtiqueta, pecas, QString::fromLatin1(gramas)));
    }
    static void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }
    // Reads the order keys that identification leaves in clausula_in under chave 9, which lets
    // tests see the candidate orders as well as the chosen one. The list is sorted by key, not by
    // priority: 5005 precedes 5006 even where 5006 is chosen.
    static QList<double> listaOrdens()
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT numero FROM kordo.clausula_in WHERE chave = 9 ORDER BY numero"));
        q.open();
        QList<double> ids;
        for (; !q.eof(); q.next()) ids << q.field(0).asFloat();
        return ids;
    }
};

TEST_P(IdentificacaoCaixaTest, DemoBoxIsIdentifiedAndWeighed)
{
    const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
    ASSERT_EQ(c.erro, QString());
    EXPECT_EQ(c.leitura.codigoProduto, QStringLiteral("1001"));
    EXPECT_EQ(c.ordem.detalhes->sequencialProduto, 101);
    EXPECT_EQ(c.leitura.preEtiqueta, QStringLiteral("0000500001"));
    EXPECT_EQ(c.linha.idLinhaProducao, 5);
    EXPECT_EQ(c.linha.codigoEmpresa, 1);
    EXPECT_EQ(c.linha.codigoSif, 2485);
    EXPECT_EQ(c.linha.origem, QStringLiteral("P"));
    EXPECT_EQ(c.registro.codigoAlmoxarifado, 10);
    EXPECT_EQ(c.ordem.idTabelaPcp, 5005);
    EXPECT_EQ(c.ordem.idItemTabelaPcp, 50051);
    EXPECT_EQ(c.ordem.idProcesso, 1);
    EXPECT_EQ(c.lote.idParametroLote, 1);
    EXPECT_EQ(c.lote.numeroLote, QStringLiteral("2045"));
    EXPECT_EQ(c.pesagem.limites.minimo, 10);
    EXPECT_EQ(c.pesagem.limites.maximo, 13);
    EXPECT_EQ(c.ordem.detalhes->qtdMaximaPecas, 6);
    EXPECT_EQ(c.registro.tipoMovimento, 1);
    // 12500g is 12.5 kg gross; less 0.5 kg of tare it leaves 12.0 kg, within the limits of 10 and
    // 13.
    EXPECT_EQ(c.pesagem.tara.total, 0.5);
    EXPECT_EQ(c.pesagem.peso, 12.0);
    EXPECT_EQ(c.pesagem.pesoPadraoReal, 0);
    EXPECT_FALSE(c.ordem.utilizaControlePecas);
    // Production, slaughter and expiry dates are counted from the database server's day, not the
    // test machine's, and fall at midnight.
    const QDate hoje = db::DataHoraServidor().date();
    EXPECT_EQ(c.registro.datas->dataProducao, QDateTime(hoje, QTime(0, 0)));
    EXPECT_EQ(c.registro.datas->dataAbate, QDateTime(hoje.addDays(-2), QTime(0, 0)));
    EXPECT_EQ(c.registro.dataValidade, QDateTime(hoje.addDays(90), QTime(0, 0)));
    EXPECT_EQ(listaOrdens(), QList<double>{5005});
}

TEST_P(IdentificacaoCaixaTest, RejectedBoxesCarryTheirCode)
{
    struct Caso { int produto; qint64 preEtiqueta; const char* pecas; const char* gramas; int erro; };
    // The limits apply to the net weight. With 0.5 kg of tare, 10400g leaves 9.9 kg, below 10,
    // although its gross weight is above it; 13650g leaves 13.15 kg, above 13. Nine pieces exceed
    // the item's maximum of 6. An erro of 0 means the box must pass.
    const Caso casos[] = {
        {1001, 500099, "04", "12500g", 5},  // already produced
        {1001, 500098, "04", "12500g", 0},  // rejected once: weighed again
        {1001, 500097, "04", "12500g", 18}, // sample not collected
        {1007, 500096, "04", "12500g", 6},  // product without order
        {1006, 200099, "04", "12500g", 16}, // item concluded
        {1001, 200098, "04", "12500g", 6},  // line takes the pre-label's order, which has none
        {1001, 600001, "04", "12500g", 14}, // inactive line
        {1001, 599999, "04", "12500g", 4},  // unknown pre-label
        {0, 500001, "04", "12500g", 1},
        {1001, 0, "04", "12500g", 1},
        {1001, 500001, "04", "0g", 2},
        {1001, 500001, "04", "-500g", 2},
        {1001, 500001, "04", "abcg", 2},
        {1001, 500001, "04", "12.500g", 2}, // a point is no decimal separator, nor a group one
        {1001, 500001, "04", "1000000000000000g", 9},
        {1001, 500001, "04", "13650g", 9},
        {1001, 500001, "04", "10400g", 8},
        {1001, 500001, "09", "12500g", 12},
        {1001, 500001, "00", "12500g", 11},
    };
    for (const Caso& c : casos) {
        const QString esperado = c.erro ? textoErro(c.erro) : QString();
        EXPECT_EQ(pesar(c.produto, c.preEtiqueta, c.pecas, c.gramas).erro, esperado)
            << c.produto << "/" << c.preEtiqueta << " " << c.pecas << " " << c.gramas;
    }
    // short strings: the missing parts are empty
    EXPECT_EQ(pesar(QStringLiteral("000001001")).erro, textoErro(1));
    // Here the 25 leading characters are complete and only the weight is missing, so the error is
    // the weight's, 2, instead of 1.
    EXPECT_EQ(pesar(stringCaixa(1001, 500001, "04", QString())).erro, textoErro(2));
}

TEST_P(IdentificacaoCaixaTest, SampleWithoutCollectionOnAnInactiveLineIsASampleError)
{
    // The new pre-label has two faults at once: it is marked as a sample and belongs to an
    // inactive line. Error 18 must win over 14, so the order of those two checks matters.
    exec(QStringLiteral("INSERT INTO kordo_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto,"
                        " id_tabela_pcp, amostra) VALUES (600002, 6, 101, 5005, 'S')"));
    EXPECT_EQ(pesar(1001, 600002, "04", "12500g").erro, textoErro(18));
}

TEST_P(IdentificacaoCaixaTest, BadBoxStringsEndTheRun)
{
    // A letter among the product digits, or pieces that are not a number, raise an exception
    // instead of filling erro. An unreadable weight such as abcg differs: it is an ordinary
    // rejection with error 2.
    EXPECT_THROW(pesar(QStringLiteral("0000A10010000500001R1004%12500g")), CaixaInvalida);
    EXPECT_THROW(pesar(1001, 500001, "0X", "12500g"), CaixaInvalida);
    EXPECT_THROW(pesar(1001, 500001, "  ", "12500g"), CaixaInvalida);
}

TEST_P(IdentificacaoCaixaTest, AsuanNeedsThePieces)
{
    // With this supplier a box of zero pieces gets error 10, where the default context gives 11
    // for the same string.
    contexto.vEsteira = station::links::Fornecedor::Asuan;
    EXPECT_EQ(pesar(1001, 500001, "00", "12500g").erro, textoErro(10));
    EXPECT_EQ(pesar(1001, 500001, "04", "12500g").erro, QString());
}

TEST_P(IdentificacaoCaixaTest, StandardWeightBoxIsRecordedAtItsStandard)
{
    const DadosCaixa& c = pesar(1002, 500002, "04", "12300g");
    ASSERT_EQ(c.erro, QString());
    // The box is recorded at 12 kg while pesoPadraoReal keeps the weight really measured: 12.3 kg
    // gross less 0.5 kg is 11.8. At 12750g the same tare leaves 12.25 kg, which is refused.
    EXPECT_EQ(c.pesagem.peso, 12);
    EXPECT_EQ(c.pesagem.pesoPadraoReal, 11.8);
    EXPECT_EQ(pesar(1002, 500002, "04", "12750g").erro, textoErro(15));
}

TEST_P(IdentificacaoCaixaTest, TareOfFilmTrolleyAndHanger)
{
    // packaging 0.45 kg with 0.03 kg of film per piece: empty box 0.57, film counted back 0.42
    const DadosCaixa& filme = pesar(1004, 500004, "04", "15150g");
    ASSERT_EQ(filme.erro, QString());
    // 0.57 less 0.42 leaves a tare of 0.15 kg, so 15.15 kg gross becomes 15.0. These sums of
    // decimal fractions are not exact in a double, hence the tolerance.
    EXPECT_NEAR(filme.pesagem.tara.total, 0.15, 1e-9);
    EXPECT_EQ(filme.pesagem.tara.agregada, 0.45);
    EXPECT_NEAR(filme.pesagem.peso, 15.0, 1e-9);

    // half carcass: company trolley 2.1, own hanger 0.35
    const DadosCaixa& cco = pesar(1003, 500003, "01", "47450g");
    // The same box object as filme, now overwritten. Trolley and hanger both come off: 47.45 - 2.1
    // - 0.35 = 45.0.
    ASSERT_EQ(cco.erro, QString());
    EXPECT_EQ(cco.pesagem.tara.carretilha, 2.1);
    EXPECT_EQ(cco.pesagem.tara.gancheira, 0.35);
    EXPECT_NEAR(cco.pesagem.peso, 45.0, 1e-9);
}

TEST_P(IdentificacaoCaixaTest, TareOfTheBoxsOwnOrderItem)
{
    // The tare set on the order item replaces the usual 0.5 kg: 12.5 - 0.7 = 11.8.
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET tara_embalagem = 0.7 WHERE id_item_tabela_pcp = 50051"));
    const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
    EXPECT_EQ(c.pesagem.tara.total, 0.7);
    EXPECT_EQ(c.pesagem.peso, 11.8);
}

TEST_P(IdentificacaoCaixaTest, DefaultOrderFirstThenPriority)
{
    // the company's generic default order
    const DadosCaixa& generica = pesar(1008, 500006, "04", "20800g");
    ASSERT_EQ(generica.erro, QString());
    EXPECT_EQ(generica.ordem.idTabelaPcp, 5009);
    EXPECT_EQ(generica.pesagem.peso, 20.0);
    EXPECT_EQ(listaOrdens(), QList<double>{5009});

    // nothing programmed for the day: the line's active orders by priority
    exec(QStringLiteral("UPDATE kordo_pcp.tabela_pcp SET data_programacao = ADD_DAYS(TRUNC(SYSDATE), -3) WHERE id_tabela_pcp = 5005"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, data_programacao,"
                        " situacao, prioridade, origem, operacao) VALUES (5006, 1, 5, ADD_DAYS(TRUNC(SYSDATE), -3), 'A', 0, 'P', 'P')"));
    exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                        " prioridade_producao, limite_minimo_peso, limite_maximo_peso, qtd_minima_pecas, qtd_maxima_pecas,"
                        " codigo_almoxarifado) VALUES (50061, 5006, 101, 'A', 1, 11, 12.5, 1, 6, 11)"));
    const DadosCaixa& prioridade = pesar(1001, 500001, "04", "12500g");
    ASSERT_EQ(prioridade.erro, QString());
    EXPECT_EQ(prioridade.ordem.idTabelaPcp, 5006);
    EXPECT_EQ(prioridade.ordem.idItemTabelaPcp, 50061);
    // Limits of 11 to 12.5 exist only on item 50061, so a minimum of 11 shows that the limits
    // follow the chosen order's item.
    EXPECT_EQ(prioridade.pesagem.limites.minimo, 11);
    EXPECT_EQ(listaOrdens(), (QList<double>{5005, 5006}));

    // a concluded item is no candidate: its order has no item for the product
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET situacao = 'C' WHERE id_item_tabela_pcp = 50061"));
    EXPECT_EQ(pesar(1001, 500001, "04", "12500g").ordem.idTabelaPcp, 5005);
}

// A line that takes the order from the pre-label weighs for the order's first
// item of the product: by production priority, those without one last, then
// by key; the item comes with the product's details.
TEST_P(IdentificacaoCaixaTest, PreLabelsOrderGivesItsFirstItemByPriorityThenKey)
{
    // This flag makes the line take its order from the pre-label, here 5005, instead of searching
    // for one.
    exec(QStringLiteral("UPDATE kordo_pcp.linha_producao SET pre_etiqueta_id_tabela_pcp = 1 WHERE id_linha_producao = 5"));
    // The priority is passed as text because it is pasted into the SQL unquoted, where NULL has to
    // remain a keyword.
    auto item = [](int id, const char* prioridade) {
        exec(QStringLiteral("INSERT INTO kordo_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,"
                            " prioridade_producao, limite_minimo_peso, limite_maximo_peso, qtd_minima_pecas, qtd_maxima_pecas)"
                            " VALUES (%1, 5005, 101, 'A', %2, 10, 13, 1, 6)").arg(id).arg(QLatin1String(prioridade)));
    };
    // The changes add up from case to case, so their order matters. In the fourth case 50051 ties
    // with the 50060 added just before, and in the last one 50040, added in the second, wins
    // because all the priorities are gone.
    const struct {
        std::function<void()> mudanca;
        double item;
    } casos[] = {
        {[] {}, 50051},                                   // the demo's item, priority 1
        {[&] { item(50040, "NULL"); }, 50051},            // a lower key without priority comes last
        {[&] { item(50060, "0"); }, 50060},               // a higher priority first
        {[] { exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET prioridade_producao = 0 WHERE id_item_tabela_pcp = 50051")); },
         50051},                                          // the same priority: the lower key
        {[] { exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET prioridade_producao = NULL WHERE id_tabela_pcp = 5005")); },
         50040},                                          // none with a priority: the lowest key
    };
    for (const auto& caso : casos) {
        caso.mudanca();
        const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
        ASSERT_EQ(c.erro, QString());
        EXPECT_EQ(c.ordem.idTabelaPcp, 5005);
        EXPECT_EQ(c.ordem.idItemTabelaPcp, caso.item);
        EXPECT_EQ(c.ordem.detalhes->idItemTabelaPcp, caso.item);
    }
    // an order without an item of the product: none
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET id_tabela_pcp = 5001 WHERE id_tabela_pcp = 5005 AND sequencial_produto = 101"));
    const DadosCaixa& sem = pesar(1001, 500001, "04", "12500g");
    EXPECT_EQ(sem.ordem.idItemTabelaPcp, std::nullopt);
}

// Order keys are numbers of any size: one beyond an int is still that order.
TEST_P(IdentificacaoCaixaTest, PreLabelsOrderWithALargeKeyIsThatOrder)
{
    exec(QStringLiteral("UPDATE kordo_pcp.linha_producao SET pre_etiqueta_id_tabela_pcp = 1 WHERE id_linha_producao = 5"));
    // The key changes in the order, its items and the pre-labels alike, so that they still refer
    // to each other. 3000005005 exceeds 2147483647, the largest 32-bit signed int, but a double
    // holds it exactly.
    for (const char* tabela : {"tabela_pcp", "item_tabela_pcp", "pre_etiqueta"})
        exec(QStringLiteral("UPDATE kordo_pcp.%1 SET id_tabela_pcp = 3000005005 WHERE id_tabela_pcp = 5005").arg(QLatin1String(tabela)));
    const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
    ASSERT_EQ(c.erro, QString());
    EXPECT_EQ(c.ordem.idTabelaPcp, 3000005005.0);
    EXPECT_EQ(c.ordem.idItemTabelaPcp, 50051);
}

TEST_P(IdentificacaoCaixaTest, LineWithoutWarehouseTakesTheOrderItemsAndNullSifReadsZero)
{
    exec(QStringLiteral("UPDATE kordo_pcp.linha_producao SET codigo_almoxarifado_producao = NULL WHERE id_linha_producao = 5"));
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET codigo_almoxarifado = 11 WHERE id_item_tabela_pcp = 50051"));
    exec(QStringLiteral("UPDATE kordo_fis.empresa SET sif = NULL WHERE codigo_empresa = 1"));
    const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
    ASSERT_EQ(c.erro, QString());
    // With no warehouse on the line, the item's 11 is used.
    EXPECT_EQ(c.registro.codigoAlmoxarifado, 11);
    EXPECT_EQ(c.linha.codigoSif, 0);

    // A warehouse given in the context goes before the item's: the rows are unchanged, yet the
    // result is now 10.
    contexto.almoxarifadoProcesso = 10;
    EXPECT_EQ(pesar(1001, 500001, "04", "12500g").registro.codigoAlmoxarifado, 10);
}

TEST_P(IdentificacaoCaixaTest, ItemWithoutLimitsUsesTheGrossWeight)
{
    exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET limite_minimo_peso = NULL, limite_maximo_peso = NULL,"
                        " qtd_minima_pecas = NULL, qtd_maxima_pecas = NULL WHERE id_item_tabela_pcp = 50051"));
    const DadosCaixa& c = pesar(1001, 500001, "00", "12500g");
    // Missing limits are derived from the gross weight, not the net: 12.5 kg gives 8.75 to 21.25
    // kg, and the net weight of 12.0 fits.
    EXPECT_DOUBLE_EQ(c.pesagem.limites.minimo, 12.5 * 0.7);
    EXPECT_DOUBLE_EQ(c.pesagem.limites.maximo, 12.5 * 1.7);
    EXPECT_EQ(c.erro, QString());
    // A missing maximum does not mean unlimited pieces: zero passes above, five is refused.
    EXPECT_EQ(pesar(1001, 500001, "05", "12500g").erro, textoErro(12));
}

TEST_P(IdentificacaoCaixaTest, PiecesAreHeldToTheRawMaterialThatEnteredProduction)
{
    const DadosCaixa& c = pesar(1005, 500005, "04", "10500g");
    ASSERT_EQ(c.erro, QString());
    EXPECT_TRUE(c.ordem.utilizaControlePecas);

    // 58 pieces packed at 2 per forequarter: 29 of the 30 forequarters used
    exec(QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, sequencial_produto, id_tabela_pcp,"
                        " id_item_tabela_pcp, quantidade, producao) VALUES (900, 105, 5005, 50055, 58, 1)"));
    // After those 58 pieces the limit lies between one and two more: a box of one passes, a box of
    // two gets error 17.
    EXPECT_EQ(pesar(1005, 500005, "01", "10500g").erro, QString());
    EXPECT_EQ(pesar(1005, 500005, "02", "10500g").erro, textoErro(17));

    // Switching the control off for the line lets through the box of two that was just refused.
    exec(QStringLiteral("UPDATE kordo_pcp.linha_producao SET desativar_controle_pc_produz = 1 WHERE id_linha_producao = 5"));
    EXPECT_EQ(pesar(1005, 500005, "02", "10500g").erro, QString());
}

// The item's sales order names the destination; an item without one takes
// the home market's, the first of them.
TEST_P(IdentificacaoCaixaTest, PieceControlIsTheDestinationsOfTheItemsOrderOrElseTheHomeMarkets)
{
    // The first and third cases set the home market's flag opposite to the expected result, which
    // proves that the order's own destination decides. Without a sales order the result follows
    // the home market's flag.
    const struct { const char* ordemVenda; int controleMercadoInterno; bool controla; } casos[] = {
        {"7001", 0, true},  // Hilton quota: pieces held
        {"7002", 1, true},  // the home market, named by the order
        {"7003", 1, false}, // lots of 120 kg: pieces free
        {"NULL", 0, false},
        {"NULL", 1, true},
    };
    for (const auto& caso : casos) {
        exec(QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET id_ordem_venda = %1 WHERE id_item_tabela_pcp = 50051")
                 .arg(QLatin1String(caso.ordemVenda)));
        exec(QStringLiteral("UPDATE kordo_pec.destino_abate SET utiliza_controle_peca = %1 WHERE id_destino_abate = 1")
                 .arg(caso.controleMercadoInterno));
        const DadosCaixa& c = pesar(1001, 500001, "04", "12500g");
        // The result's details are needed here, not an empty erro, since only the piece control
        // flag is under test.
        ASSERT_TRUE(c.ordem.detalhes) << caso.ordemVenda << ": " << c.erro.toStdString();
        EXPECT_EQ(c.ordem.utilizaControlePecas, caso.controla) << caso.ordemVenda << ", home market " << caso.controleMercadoInterno;
    }
}

TEST_P(IdentificacaoCaixaTest, ReaderTextsAndAlphanumericIds)
{
    IdentificacaoCaixa ident(contexto);
    // One character less and one more than the 25 of a complete reading. Either is refused, the
    // box text is replaced by the zeroed string, and the error quotes the reading as it came.
    for (const int tamanho : {24, 26}) {
        DadosCaixa c;
        const QString leitura = stringCaixa(1001, 500001, "04", QString()).left(tamanho).leftJustified(tamanho, QLatin1Char('%'));
        EXPECT_FALSE(ident.receberLeitura(leitura, c));
        EXPECT_EQ(c.leitura.texto, stringCaixaZerada());
        EXPECT_EQ(c.erro, textoErro(19) + QStringLiteral(": ") + leitura);
    }
    DadosCaixa c;
    ASSERT_TRUE(ident.receberLeitura(stringCaixa(1001, 500001, "04", QString()), c)) << c.erro.toStdString();
    EXPECT_EQ(c.linha.registro->timeoutPesagem, 3000);
    EXPECT_EQ(c.linha.imprimeEtiquetaErro, 1);

    DadosCaixa inativa;
    EXPECT_FALSE(ident.receberLeitura(stringCaixa(1001, 600001, "04", QString()), inativa));
    EXPECT_EQ(inativa.erro, textoErro(14));
    DadosCaixa zerada;
    EXPECT_FALSE(ident.receberLeitura(stringCaixa(1001, 0, "04", QString()), zerada));
    EXPECT_EQ(zerada.erro, textoErro(1));

    DadosCaixa alfa;
    // The search returns the numeric pre-label and also fills in the line of the box. When nothing
    // is found it returns 0 and leaves error 4.
    EXPECT_EQ(ident.localizarPreEtiquetaAlfa(QStringLiteral("A100001"), alfa), 100001);
    EXPECT_EQ(alfa.linha.idLinhaProducao, 1);
    DadosCaixa desconhecida;
    EXPECT_EQ(ident.localizarPreEtiquetaAlfa(QString(), desconhecida), 0);
    EXPECT_EQ(desconhecida.erro, textoErro(4));
}

// Every pre-label of the demo's reader-and-scale line, at its nominal weight,
// comes out ready to be recorded.
TEST_P(IdentificacaoCaixaTest, DemoLineBoxesAreReadyToRecord)
{
    struct Nominal { const char* pecas; const char* gramas; double liquido; };
    const QMap<int, Nominal> porProduto{
        {1001, {"04", "12500g", 12.0}}, {1002, {"04", "12500g", 12.0}}, {1003, {"01", "47450g", 45.0}},
        {1004, {"04", "15150g", 15.0}}, {1005, {"04", "10500g", 10.0}}, {1008, {"04", "20800g", 20.0}},
    };
    db::Query pre;
    pre.setSql(QStringLiteral("SELECT pe.id_pre_etiqueta, p.codigo_produto FROM kordo_pcp.pre_etiqueta pe"
                              " JOIN kordo_ven.produto p ON p.sequencial_produto = pe.sequencial_produto"
                              " WHERE pe.id_pre_etiqueta BETWEEN 500001 AND 500024 ORDER BY pe.id_pre_etiqueta"));
    pre.open();
    // Without this check an empty result would skip the loop and the test would pass without
    // weighing a box.
    ASSERT_EQ(pre.recordCount(), 24);
    IdentificacaoCaixa ident(contexto);
    for (; !pre.eof(); pre.next()) {
        const int produto = int(pre.field(1).asInteger());
        // A product absent from the map yields null texts for pieces and weight. The reading is
        // then two characters short and receberLeitura refuses it, so a new product in this range
        // of pre-labels needs its own entry above.
        const Nominal n = porProduto.value(produto);
        DadosCaixa& c = caixa;
        c.novaCaixa();
        ASSERT_TRUE(ident.receberLeitura(stringCaixa(produto, pre.field(0).asInteger(), n.pecas, QString()), c))
            << c.erro.toStdString();
        // The weight is appended only after the reading is accepted, which completes the string
        // that identificar takes apart. The steps must keep this order: reset, reading, weight,
        // identification, checks.
        c.leitura.texto += QString::fromLatin1(n.gramas);
        ident.identificar(c);
        ident.validarPesoEPecas(c);
        EXPECT_EQ(c.erro, QString()) << pre.field(0).asInteger();
        EXPECT_NEAR(c.pesagem.peso, n.liquido, 1e-9) << pre.field(0).asInteger();
        EXPECT_GT(c.ordem.idTabelaPcp.value_or(0), 0);
    }
}

// Runs every test above once per database engine, so the SQL in the tests has to work on each of
// them.
INSTANTIATE_TEST_SUITE_P(Engines, IdentificacaoCaixaTest, ::testing::ValuesIn(kordo::test::engines()),
                         kordo::test::engineName);

} // namespace
