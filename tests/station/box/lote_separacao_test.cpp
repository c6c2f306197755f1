/*
 * Checks the decisions about separation lots on plain figures, without a database: whether a box
 * opens a new lot, whether it closes one, which positions are samples and whether an order may go
 * on. Weights are in kg and pauses in days. The draw gives the positions that the sample rule
 * later looks up, and the per-order check answers with an empty text or an error text. The tables
 * carry a name in each row, printed when that row fails.
 */
#include "station/ErrorCodes.h"
#include "station/box/LoteSeparacao.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace station;

namespace {

// A fixed instant instead of the clock keeps the pauses exact to the second.
const QDateTime kAgora(QDate(2026, 3, 5), QTime(10, 0, 0));

// A limit of 0 stands for "no lot yet" and also gives the id 0; without seconds the time of the
// last box stays unset.
SituacaoLote lote(double pesoLiquido, double limite, std::optional<qint64> segundosDesdeUltima)
{
    SituacaoLote s;
    s.idLote = limite > 0 ? 7 : 0;
    s.pesoLiquido = pesoLiquido;
    s.pesoLimite = limite;
    if (segundosDesdeUltima) s.ultimaCaixa = kAgora.addSecs(-*segundosDesdeUltima);
    return s;
}

TEST(LoteSeparacao, LotDecisionByWeightAndPause)
{
    // 0.0208333 days are 1799.997 seconds, slightly under 30 minutes. A pause of 1800 seconds must
    // still continue the lot, so the comparison cannot be made on the raw fraction.
    const double meiaHora = 0.0208333; // as a plant stores 30 minutes, in days
    // The first row has neither a limit nor a last box and expects the weight as the reason, so
    // weight is judged before the pause. 119.7 + 0.3 must count as 120 while 110 + 9.999 must not:
    // the tolerance is under one gram.
    struct Caso {
        const char* nome;
        SituacaoLote lote;
        double peso;
        double tempoParada;
        DecisaoLote esperado;
    } casos[] = {
        {"first box of the day", lote(0, 0, std::nullopt), 10, meiaHora, DecisaoLote::NovoPorPeso},
        {"reaches the limit exactly", lote(110, 120, 60), 10, meiaHora, DecisaoLote::NovoPorPeso},
        {"reaches it through binary noise", lote(119.7, 120, 60), 0.3, meiaHora, DecisaoLote::NovoPorPeso},
        {"one gram under the limit", lote(110, 120, 60), 9.999, meiaHora, DecisaoLote::Continuar},
        {"pause equal to the longest pause", lote(50, 120, 1800), 10, meiaHora, DecisaoLote::Continuar},
        {"one second longer", lote(50, 120, 1801), 10, meiaHora, DecisaoLote::NovoPorPausa},
        {"lot without listed boxes", lote(0, 120, std::nullopt), 10, meiaHora, DecisaoLote::NovoPorPausa},
        {"no pause allowed, same second", lote(50, 120, 0), 10, 0, DecisaoLote::Continuar},
        {"no pause allowed, a second later", lote(50, 120, 1), 10, 0, DecisaoLote::NovoPorPausa},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(decidirLote(c.lote, c.peso, kAgora, c.tempoParada), c.esperado) << c.nome;
}

TEST(LoteSeparacao, ClosingLeavesNoRoomForAnAverageBox)
{
    // The lot's weight, the box and the average are added and have to pass the limit: 100 + 10 +
    // 10 = 120 does not, 120.01 does.
    EXPECT_FALSE(loteEncerrando(100, 10, 10, 120));   // exactly one average box still fits
    EXPECT_TRUE(loteEncerrando(100, 10, 10.01, 120));
    EXPECT_TRUE(loteEncerrando(0, 121, 0, 120));      // a box that opens a lot beyond its limit
}

TEST(LoteSeparacao, SamplePositionsFallOneInEachWindowNeverAdjacent)
{
    DestinoLote d;
    d.pesoLiquidoProduto = 10;
    d.qtdeCaixaColetaLote = 3;
    d.coletaPrimeiraCaixaLote = true;
    for (std::uint32_t semente = 0; semente < 200; ++semente) {
        std::mt19937 g(semente);
        const std::vector<int> p = sortearPosicoesAmostra(d, 300, g); // 30 boxes, interval 10
        ASSERT_EQ(p.size(), 3u);
        int de = 2; // box 1 is a sample anyway
        // Each window is measured from the position before it: after a draw of 5 the next lies in
        // 7 to 16, which leaves at least one box between two samples.
        for (int posicao : p) {
            EXPECT_GE(posicao, de) << semente;
            EXPECT_LT(posicao, de + 10) << semente;
            de = posicao + 2;
        }
    }
    std::mt19937 a(42), b(42);
    EXPECT_EQ(sortearPosicoesAmostra(d, 300, a), sortearPosicoesAmostra(d, 300, b)) << "the run's seed decides the draw";

    d.coletaPrimeiraCaixaLote = false;
    std::mt19937 g(1);
    EXPECT_GE(sortearPosicoesAmostra(d, 300, g).front(), 1);
}

TEST(LoteSeparacao, DrawWithoutWindowsIsEmptyOrBounded)
{
    std::mt19937 g(7);
    DestinoLote d;
    d.pesoLiquidoProduto = 10;
    d.qtdeCaixaColetaLote = 0;
    EXPECT_TRUE(sortearPosicoesAmostra(d, 300, g).empty()) << "no random samples";
    d.qtdeCaixaColetaLote = 3;
    d.pesoLiquidoProduto = 0;
    EXPECT_TRUE(sortearPosicoesAmostra(d, 300, g).empty()) << "no box weight to count boxes by";
    d.pesoLiquidoProduto = 10;
    EXPECT_TRUE(sortearPosicoesAmostra(d, 0, g).empty()) << "a lot without a limit";
    // 20 kg hold two boxes, fewer than the five samples, so only two positions are drawn, as close
    // together as the gap between samples allows.
    d.qtdeCaixaColetaLote = 5;
    EXPECT_EQ(sortearPosicoesAmostra(d, 20, g), (std::vector<int>{1, 3})) << "more samples than the lot's two boxes";
    // 1e9 kg are 1e8 boxes of 10 kg, so a cap at the box count alone would still allow a huge
    // vector.
    d.qtdeCaixaColetaLote = 1e12;
    EXPECT_LE(sortearPosicoesAmostra(d, 1e9, g).size(), 10000u);
}

// The destination's and the lot's figures come from the database: a limit
// beyond any lot's boxes (the column holds up to 1e12 kg) still gives positions
// in order, and a figure that is not a number draws none.
TEST(LoteSeparacao, DrawOfFiguresNoLotHasIsBoundedOrEmpty)
{
    std::mt19937 g(7);
    DestinoLote d;
    d.pesoLiquidoProduto = 10;
    d.qtdeCaixaColetaLote = 5;
    // About 1e11 boxes in five windows make each 2e10 wide, more than a 32-bit int position can
    // hold.
    const std::vector<int> p = sortearPosicoesAmostra(d, 999999999999.999, g);
    ASSERT_EQ(p.size(), 5u);
    for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1] + 1) << "in order, never adjacent";

    // A NaN makes every ordering comparison false, so a check such as peso <= 0 alone lets it
    // through.
    const double nan = std::nan("");
    const struct { const char* caso; double peso, amostras, limite; } casos[] = {
        {"box weight", nan, 5, 300}, {"samples", 10, nan, 300}, {"lot limit", 10, 5, nan}};
    for (const auto& c : casos) {
        d.pesoLiquidoProduto = c.peso;
        d.qtdeCaixaColetaLote = c.amostras;
        EXPECT_TRUE(sortearPosicoesAmostra(d, c.limite, g).empty()) << c.caso;
    }
}

TEST(LoteSeparacao, SampleRules)
{
    DestinoLote d;
    d.utilizaColetaLote = true;
    d.coletaPrimeiraCaixaLote = true;
    d.coletaUltimaCaixaLote = true;
    d.coletaAleatoriaCaixaLote = true;
    d.quantidadeProduzir = 600;
    const std::vector<int> sorteadas{5, 14};
    // The box weighs 10 kg in each row. 590 + 10 reaches the 600 planned, which makes it the
    // order's last box; a planned quantity of 0 switches that rule off. The altered rows work on a
    // copy of d, so their change does not reach the next row.
    struct Caso {
        const char* nome;
        DestinoLote destino;
        int posicao;
        bool encerrando;
        double pesoProduzido;
        bool esperado;
    } casos[] = {
        {"first box", d, 1, false, 10, true},
        {"closing box", d, 9, true, 90, true},
        {"drawn position", d, 5, false, 40, true},
        {"position not drawn", d, 6, false, 50, false},
        {"order's last box", d, 6, false, 590, true},
        {"sampling off", [&] { auto x = d; x.utilizaColetaLote = false; return x; }(), 1, true, 590, false},
        {"random sampling off: not drawn is no sample", [&] { auto x = d; x.coletaAleatoriaCaixaLote = false; return x; }(), 5, false, 40, false},
        {"item without planned quantity", [&] { auto x = d; x.quantidadeProduzir = 0; return x; }(), 6, false, 50, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(caixaAmostra(c.destino, c.posicao, c.encerrando, c.pesoProduzido, 10, sorteadas), c.esperado) << c.nome;
}

TEST(LoteSeparacao, PerOrderControl)
{
    DestinoLote d;
    d.controleLotePorOp = true;
    d.quantidadeProduzir = 100;
    SituacaoLote l = lote(95, 100, 60);
    l.pesoLiquidoOrdem = 95;
    l.media = 10;
    const double minhaOp = 5005;

    // 95 + 6 = 101 passes the planned 100; in the next check 50 + 6 = 56 does not, though the lot
    // itself holds 95.
    EXPECT_EQ(controlePorOrdem(d, l, 6, minhaOp, {}), textoErro(21)) << "the lot's boxes of the order plus this one exceed it";
    l.pesoLiquidoOrdem = 50;
    EXPECT_EQ(controlePorOrdem(d, l, 6, minhaOp, {}), QString()) << "another order's boxes in the shared lot do not count";
    EXPECT_EQ(controlePorOrdem(d, lote(95, 0, std::nullopt), 6, minhaOp, {}), QString()) << "no lot yet: that check is skipped";
    EXPECT_EQ(controlePorOrdem(d, lote(0, 0, std::nullopt), 6, minhaOp, {{minhaOp, 95, 5}}), textoErro(21)) << "own remaining weight";

    l = lote(10, 100, 60);
    l.media = 10;
    // Each entry gives an order, the weight it has and the weight it still misses. 5008 is started
    // and misses more than the average of 10, so it alone blocks.
    EXPECT_EQ(controlePorOrdem(d, l, 6, minhaOp, {{minhaOp, 10, 110}, {5006, 0, 120}, {5007, 50, 10}, {5008, 30, 1234.5}}),
              QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 5008 ), falta pesar 1.234,50 Kg, é necessário concluir a mesma!"))
        << "not started, within one average box and the box's own order never block";
    d.controleLotePorOp = false;
    EXPECT_EQ(controlePorOrdem(d, l, 600, minhaOp, {{5008, 30, 1234.5}}), QString());
}

TEST(LoteSeparacao, LastLabelOfTheLot)
{
    SituacaoLote l = lote(50, 120, 60);
    l.totalAmostras = 3;
    l.amostrasColetadas = 1;
    l.media = 10;
    // No reason applies yet: the order misses 550 kg, the lot comes to 60 of 120 kg and one of
    // three samples is taken. Each check below changes one of these figures.
    EXPECT_FALSE(ultimaEtiquetaLote(l, 600, 50, 10));
    EXPECT_TRUE(ultimaEtiquetaLote(l, 60, 50, 10)) << "the order misses no more than an average box";
    EXPECT_TRUE(ultimaEtiquetaLote(l, 600, 50, 71)) << "the box goes beyond the lot's limit";
    l.amostrasColetadas = 3;
    EXPECT_TRUE(ultimaEtiquetaLote(l, 600, 50, 10)) << "every planned sample taken";
}

} // namespace
