// The pure pieces every box goes through: statement translation, the scale
// frame, the box string and the weight arithmetic.
#include "db/SqlTranslator.h"
#include "devices/Balanca.h"
#include "station/box/CalculosCaixa.h"
#include "station/box/ComandosCaixa.h"
#include "station/box/StringCaixa.h"

#include <benchmark/benchmark.h>

namespace {

// The product-and-order statement each box opens (the longest of the box's reads).
void BM_TraducaoDetalhesProduto(benchmark::State& state)
{
    const auto dialeto = static_cast<db::Dialect>(state.range(0));
    const QString sql = station::comandos::DetalhesProduto(station::comandos::ItemDosDetalhes::PrimeiroDaOrdem);
    for (auto _ : state) benchmark::DoNotOptimize(db::translateSql(sql, dialeto));
    state.SetLabel(dialeto == db::Dialect::SQLite ? "SQLite" : "PostgreSQL");
}
BENCHMARK(BM_TraducaoDetalhesProduto)->Arg(int(db::Dialect::SQLite))->Arg(int(db::Dialect::PostgreSQL));

// The demo scales: six weight digits, three decimals, stable on repeats; a
// network scale frames its readings with a start character and a length.
devices::TBalanca balancaDemo(int inicioQuadro, int tamanhoQuadro, int posicaoPeso)
{
    devices::TBalanca::Configuracao c;
    c.FCaracterInicioString = inicioQuadro;
    c.FTamanhoBuffer = qint16(tamanhoQuadro);
    c.FPosicaoInicioPeso = qint16(posicaoPeso);
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    c.FQuantidadeVerificacoesPeso = 3;
    devices::TBalanca b;
    b.configurar(c);
    return b;
}

// A serial reading.
void BM_BalancaLeituraSerial(benchmark::State& state)
{
    devices::TBalanca balanca = balancaDemo(0, 0, 1);
    const QString leitura = QStringLiteral("012500");
    for (auto _ : state) {
        balanca.processarString(leitura);
        benchmark::DoNotOptimize(balanca.peso());
    }
}
BENCHMARK(BM_BalancaLeituraSerial);

// A network scale: a frame cut out of the stream, then parsed.
void BM_BalancaQuadroTcp(benchmark::State& state)
{
    devices::TBalanca balanca = balancaDemo(2, 10, 2);
    const QString chegada = QStringLiteral("\x02 012500 kg");
    for (auto _ : state) {
        balanca.processarString(balanca.geraStringLeitura(chegada));
        benchmark::DoNotOptimize(balanca.peso());
    }
}
BENCHMARK(BM_BalancaQuadroTcp);

// Every field the identification takes from a box string.
void BM_StringCaixa(benchmark::State& state)
{
    const station::StringCaixa caixa{QStringLiteral("0000010010000200001R1004%12500g")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(station::codigoProdutoDaParte(caixa.parteProduto()));
        benchmark::DoNotOptimize(station::preEtiquetaVazia(caixa.partePreEtiqueta()));
        benchmark::DoNotOptimize(station::numeroPreEtiqueta(caixa.partePreEtiqueta()));
        benchmark::DoNotOptimize(caixa.temperatura());
        benchmark::DoNotOptimize(caixa.tipoLinha());
        benchmark::DoNotOptimize(station::pecasDaParte(caixa.partePecas()));
        benchmark::DoNotOptimize(station::pesoKgDaParte(caixa.partePeso()));
    }
}
BENCHMARK(BM_StringCaixa);

// Tare, net weight, limits and the piece range of one box.
void BM_CalculosPeso(benchmark::State& state)
{
    station::TaraEmbalagem embalagem;
    embalagem.pesoEmbalagem = 0.45;
    embalagem.taraEmbalagem = 0.05;
    embalagem.taraTotal = 0.5;
    const station::TaraPendurado pendurado;
    station::PesoPadrao padrao;
    for (auto _ : state) {
        const station::TaraCaixa tara = station::calcularTara(embalagem, pendurado);
        const station::LimitesPeso limites = station::limitesPeso(0, 0, 12.5);
        const double liquido = station::pesoLiquido(12.5, tara.total);
        benchmark::DoNotOptimize(station::validarPeso(liquido, padrao, limites.minimo, limites.maximo));
        benchmark::DoNotOptimize(station::validarFaixaPecas(4, 1, 10));
    }
}
BENCHMARK(BM_CalculosPeso);

} // namespace

BENCHMARK_MAIN();
