/*
 * Covers the labels of a box and of an error, first as data and then as print jobs. The first
 * tests fill a DadosCaixa and look at the TEtiqueta built from it, with no database. The others
 * run on each engine: they print to a sink that stands in for the printer and compare the text
 * that arrives. A failed print comes back as false with a message on the panel, so both are looked
 * at.
 */
#include "labels/SinkImpressora.h"
#include "support/SqlDoTeste.h"
#include "support/TestDatabase.h"
#include "db/Query.h"
#include "station/etiquetas/EtiquetaCaixa.h"

#include <QFile>

#include <limits>

using namespace station;
using namespace station::etiquetas;
using kordo::test::DemoDatabaseTest;
using kordo::test::SinkImpressora;

namespace {

TEST(EtiquetaCaixa, TareRoundsEachStepAndTheLotDecidesTheMovement)
{
    EXPECT_DOUBLE_EQ(TaraEtiqueta(2.6, 2.1, 0, 0, 0), 0.5);
    // 1.0004 - 0.0004 gives 1.000; adding 0.0005 makes 1.0005, which rounds up to 1.001, so the
    // tare carries three decimals.
    EXPECT_DOUBLE_EQ(TaraEtiqueta(1.0004, 0.0004, 0, 0, 0.0005), 1.001);

    ParametrosDaEstacao p;
    p.tipoMovimentoReprocessamento = 7;
    DadosCaixa caixa;
    caixa.registro.tipoMovimento = 1;
    caixa.registro.especieMovimento = QStringLiteral("PRD");
    // L12 is no plain number and no operation is set, so the label keeps the record's own movement
    // and a lot number of 0.
    caixa.lote.numeroLote = QStringLiteral("L12");
    const labels::TEtiqueta producao = MontarEtiquetaCaixa(caixa, {}, p, 1);
    EXPECT_EQ(producao.numeroLote, 0);
    EXPECT_EQ(producao.especieMovimento, QStringLiteral("PRD"));
    EXPECT_EQ(producao.tipoMovimento, 1);
    EXPECT_FALSE(producao.geraLoteEntrada || producao.validaTesteira || producao.usaSpoolImpressora);

    // RP replaces the record's PRD and 1 with REP and the station's movement 7, and the lot text
    // "12" comes out as a number.
    caixa.lote = {1, QStringLiteral("RP"), QStringLiteral("12")};
    const labels::TEtiqueta reprocesso = MontarEtiquetaCaixa(caixa, {}, p, 1);
    EXPECT_EQ(reprocesso.numeroLote, 12);
    EXPECT_EQ(reprocesso.especieMovimento, QStringLiteral("REP"));
    EXPECT_EQ(reprocesso.tipoMovimento, 7);
    caixa.lote.operacaoLote = QStringLiteral("RC");
    const labels::TEtiqueta reclassificacao = MontarEtiquetaCaixa(caixa, {}, p, 1);
    EXPECT_EQ(reclassificacao.especieMovimento, QStringLiteral("RCL"));
    EXPECT_EQ(reclassificacao.tipoMovimento, 1); // the company names no reclassification movement
}

// The item's figures are the database's: a piece maximum meant as "no limit"
// or days beyond an int are held at the int's end, not turned into anything.
TEST(EtiquetaCaixa, FiguresBeyondAnIntAreHeldAtItsEnd)
{
    DadosCaixa caixa;
    caixa.registro.datas = DatasCaixa{};
    DetalhesProduto& d = caixa.ordem.detalhes.emplace();
    // Converting NaN or 1e10 to int is undefined in C++, so the bounds must be applied before the
    // cast. NaN has no end to be held at and becomes 0.
    d.qtdMinimaPecas = std::numeric_limits<double>::quiet_NaN();
    d.qtdMaximaPecas = 1e10;
    // No date is checked for these days; the label only has to be built without failing.
    d.diasValidade = 1e12;
    const labels::TEtiqueta e = MontarEtiquetaCaixa(caixa, {}, {}, 1);
    EXPECT_EQ(e.qtdPcMinima, 0);
    EXPECT_EQ(e.qtdPcMaxima, std::numeric_limits<int>::max());
}

// Expiry counts from the production date: the order's date, else the item's
// days, else the product's own; reprocessing counts the item's days only.
TEST(EtiquetaCaixa, ExpiryAndTheOrdersDates)
{
    const QDateTime producao(QDate(2024, 3, 5), QTime(0, 0));
    DadosCaixa caixa;
    caixa.registro.datas = DatasCaixa{producao, producao, producao};
    DetalhesProduto& d = caixa.ordem.detalhes.emplace();
    d.diasValidadeProduto = 30;
    d.diasCongelamento = 2;
    d.sexo = QStringLiteral("M");
    d.dataAbate = producao.addDays(-1);
    // Builds the label anew on each call, so it sees the changes made through d, which refers into
    // the box.
    const auto validade = [&] { return MontarEtiquetaCaixa(caixa, {}, {}, 1).dataValidade; };

    EXPECT_EQ(validade(), producao.addDays(30));
    d.diasValidade = 90;
    EXPECT_EQ(validade(), producao.addDays(90));
    // 30, 90 and 60 days are all set now, and the order's date wins although it is not the latest.
    d.dataValidade = producao.addDays(60);
    const labels::TEtiqueta e = MontarEtiquetaCaixa(caixa, {}, {}, 1);
    EXPECT_EQ(e.dataValidade, producao.addDays(60));
    EXPECT_EQ(e.dataImpressa, producao);
    EXPECT_EQ(e.dataAbate.toDateTime(), producao.addDays(-1));
    EXPECT_EQ(e.dataCongelamento.toDateTime(), producao.addDays(2));
    EXPECT_EQ(e.sexo.toString(), QStringLiteral("M"));

    // RE passes over the order's date: the expiry goes back to 90 days, and the slaughter date,
    // freezing date and sex stay null although the item has them.
    caixa.linha.operacao = QStringLiteral("RE");
    const labels::TEtiqueta reprocesso = MontarEtiquetaCaixa(caixa, {}, {}, 1);
    EXPECT_EQ(reprocesso.dataValidade, producao.addDays(90));
    EXPECT_TRUE(reprocesso.dataAbate.isNull() && reprocesso.dataCongelamento.isNull() && reprocesso.sexo.isNull());
}

// The sink takes the place of the printer and hands back the jobs it received. The panel puts its
// messages in a list, which stays empty when printing succeeds.
class EtiquetasDaEstacaoTest : public DemoDatabaseTest, protected kordo::test::SqlDoTeste {
protected:
    SinkImpressora sink;
    QStringList mensagens;
    std::shared_ptr<labels::PainelEtiqueta> painel =
        std::make_shared<labels::PainelMensagens>([this](const QString& t, int, bool) { mensagens << t; });
};

TEST_P(EtiquetasDaEstacaoTest, RecordedBoxGetsItsZplLabelWithNumberAndWeight)
{
    // The weight on the label, 12,500 kg, comes from this row; the box below is given none.
    exec(QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade, tara_total, "
                        "data_producao, data_validade, id_linha_producao, producao) VALUES (900, '00001234001', 101, 12.5, 4, 0.6, "
                        "TO_DATE('05/03/2024', 'DD/MM/YYYY'), TO_DATE('05/04/2024', 'DD/MM/YYYY'), 1, 1)"));
    DadosCaixa caixa;
    caixa.leitura.codigoProduto = QStringLiteral("1001");
    caixa.ordem.idiomaPadrao = 1;
    EtiquetaDaCaixa etiqueta;
    etiqueta.numeroCaixa = QStringLiteral("00001234001");
    etiqueta.layout = DefinirLayout(QString(), false, produtoDaEtiqueta(caixa), std::nullopt);
    ParametrosDaEstacao p;
    p.portaImpressora = sink.endereco();
    ASSERT_EQ(etiqueta.layout.id, 1);
    ASSERT_TRUE(etiqueta.layout.linha);
    // the row read with the choice is the one printed: the layout is not looked up again
    exec(QStringLiteral("UPDATE kordo_ven.layout_exp SET layout_etiqueta = 'EDITADO' WHERE id_layout_exp = 1"));
    // A second look-up would now print EDITADO, and the ^XA check below would fail.
    EXPECT_TRUE(ImprimirEtiquetaCaixa(caixa, etiqueta, p, 1, painel));
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    const QString zpl = QString::fromUtf8(jobs[0]);
    // Kept for a look (scripts/zpl-png.sh renders it) when a folder is named.
    if (const QString pasta = qEnvironmentVariable("KORDO_TEST_ETIQUETAS_DIR"); !pasta.isEmpty()) {
        QFile f(pasta + QStringLiteral("/caixa-%1.zpl").arg(kordo::test::engineName({GetParam(), 0}).c_str()));
        if (f.open(QIODevice::WriteOnly)) f.write(jobs[0]);
    }
    EXPECT_TRUE(zpl.startsWith(QStringLiteral("^XA"))) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(QStringLiteral("Caixa: 00001234001"))) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(QStringLiteral("Peso Líquido: 12,500 kg"))) << zpl.toStdString();
    EXPECT_TRUE(mensagens.isEmpty()) << mensagens.join(QLatin1Char('|')).toStdString();

    // "RE" takes the material's layout without looking at the order
    const QString pernil = QStringLiteral("SELECT codigo_produto FROM kordo_ven.produto WHERE codigo_material = 9004");
    // The query stays open, as its product code is used for the layouts and the last print below.
    db::Query q;
    q.setSql(pernil);
    q.open();
    const LayoutDaCaixa material = DefinirLayout(QStringLiteral("RE"), false, q.field(0).asString(), std::nullopt);
    EXPECT_EQ(material.id, 2);
    ASSERT_TRUE(material.linha);
    EXPECT_EQ(material.linha->fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat(), 2);

    // an inactive material layout is none; one that does not exist comes without a row, and printing says so
    exec(QStringLiteral("UPDATE kordo_ven.layout_exp SET ativo = 0 WHERE id_layout_exp = 2"));
    const LayoutDaCaixa inativo = DefinirLayout(QStringLiteral("RE"), false, q.field(0).asString(), std::nullopt);
    EXPECT_EQ(inativo.id, 0);
    EXPECT_FALSE(inativo.linha);
    exec(QStringLiteral("UPDATE kordo_mat.material SET id_layout_exp = 77 WHERE codigo_material = 9004"));
    const LayoutDaCaixa ausente = DefinirLayout(QStringLiteral("RE"), false, q.field(0).asString(), std::nullopt);
    EXPECT_EQ(ausente.id, 77);
    EXPECT_FALSE(ausente.linha);
    caixa.leitura.codigoProduto = q.field(0).asString();
    // Only the id is handed over, so printing has to look the layout up and finds none.
    EXPECT_FALSE(ImprimirEtiquetaCaixa(caixa, {QStringLiteral("00001234002"), false, {ausente.id}}, p, 1, painel));
    EXPECT_TRUE(mensagens.join(QLatin1Char('|')).contains(QStringLiteral("Verifique a existência do Layout Informado(77)")))
        << mensagens.join(QLatin1Char('|')).toStdString();
}

// Net and gross weights differ by the aggregated tare: each parameter gets its own.
TEST_P(EtiquetasDaEstacaoTest, WeightParametersCarryTheNetAndTheGrossWeight)
{
    // The layout's query echoes the three parameters, so the printed text shows what each was
    // given.
    exec(QStringLiteral("INSERT INTO kordo_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta) VALUES "
                        "(62, 'P', 'SELECT :PESO P, :PESO_LIQUIDO L, :PESO_BRUTO B FROM DUAL', 1, 1, 'P=<<P>>;L=<<L>>;B=<<B>>')"));
    DadosCaixa caixa;
    caixa.leitura.codigoProduto = QStringLiteral("1001");
    caixa.pesagem.peso = 10.5;
    caixa.pesagem.tara.agregada = 0.75;
    ParametrosDaEstacao p;
    p.portaImpressora = sink.endereco();
    EXPECT_TRUE(ImprimirEtiquetaCaixa(caixa, {QStringLiteral("CX-PESO"), false, {62}}, p, 1, painel));
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    // 10.5 net plus 0.75 aggregated tare is 11.25 gross; PESO carries the net weight too, and the
    // numbers print with a decimal comma.
    EXPECT_EQ(jobs[0], QByteArray("P=10,5;L=10,5;B=11,25\r\n"));
}

TEST_P(EtiquetasDaEstacaoTest, ErrorLabelCarriesTheEventNumber)
{
    exec(QStringLiteral("INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, mensagem_erro, data_criacao) "
                        "VALUES (4321, 1, 'ERROR_0005: teste', SYSDATE)"));
    // The call passes the event number alone, so the message on the label has to be read from the
    // row above. The address starts with a blank, and the job must reach the sink all the same.
    const labels::TEtiqueta e = MontarEtiquetaErro(QLatin1Char(' ') + sink.endereco(), 3, 0, 1, QStringLiteral("4321"), QStringLiteral("EST"));
    EXPECT_EQ(e.idIdioma.toDouble(), 14); // language 0 prints in 14
    EXPECT_TRUE(e.usaSpoolImpressora);
    EXPECT_TRUE(ImpressaoErro(e, painel));
    EXPECT_TRUE(mensagens.isEmpty());
    const auto jobs = sink.aguardar(1);
    ASSERT_EQ(jobs.size(), 1u);
    const QString zpl = QString::fromUtf8(jobs[0]);
    // ^FD and ^FS enclose the data of one ZPL field, so the number stands alone in its field.
    EXPECT_TRUE(zpl.contains(QStringLiteral("^FD4321^FS"))) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(QStringLiteral("ERROR_0005: teste"))) << zpl.toStdString();
}

// These run once for each engine; the plain TEST cases above need no database and run once.
INSTANTIATE_TEST_SUITE_P(Engines, EtiquetasDaEstacaoTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
