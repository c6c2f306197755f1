#include "LoteSeparacao.h"
#include "base/NumeroDecimal.h"

#include "db/OracleFormat.h"
#include "station/ErrorCodes.h"

#include <algorithm>
#include <cmath>

namespace station {
namespace {

// No more random samples than a lot can hold, whatever the destination says.
constexpr double kMaximoAmostrasSorteadas = 10000;
// More boxes than any lot holds; a limit beyond it counts as this many, so the
// positions' arithmetic stays within an int.
constexpr double kMaximoCaixasLote = 1e8;

} // namespace

qint64 gramas(double kg)
{
    // Rounding to whole grams keeps binary fractions out of the comparisons: 0.1 + 0.2 and 0.3
    // both give 300.
    return qint64(std::llround(kg * 1000));
}

double mediaPesoLiquido(double total, int caixas)
{
    if (caixas <= 0) return 0;
    // Three boxes totalling 61 kg average 20.33.
    return double(std::llround(total / caixas * 100)) / 100;
}

QString textoOrdemPendente(double idTabelaPcp, double restante)
{
    return QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( ") + base::formatNumber(idTabelaPcp)
         + QStringLiteral(" ), falta pesar ") + db::formatNumberModel(restante, QStringLiteral("FM999G999G999G990D00"))
         + QStringLiteral(" Kg, é necessário concluir a mesma!");
}

QString controlePorOrdem(const DestinoLote& destino, const SituacaoLote& lote, double peso, double idTabelaPcp,
                         const std::vector<OrdemAtiva>& ordens)
{
    if (!destino.controleLotePorOp) return {};
    // Orders of other lines may share the lot: only this order's boxes count against its planned quantity.
    if (lote.idLote != 0 && gramas(lote.pesoLiquidoOrdem + peso) > gramas(destino.quantidadeProduzir)) return textoErro(21);
    // The box's own order may be absent from the list; its remaining weight is then not checked.
    const auto propria = std::find_if(ordens.begin(), ordens.end(), [&](const OrdemAtiva& o) { return o.idTabelaPcp == idTabelaPcp; });
    if (propria != ordens.end() && gramas(propria->restante - peso) < 0) return textoErro(21);
    // The first match in list order is the one named. Without a lot the average is 0, so a started
    // order missing a single gram already blocks.
    for (const OrdemAtiva& o : ordens)
        if (gramas(o.restante - lote.media) > 0 && o.pesoLiquido > 0 && o.idTabelaPcp != idTabelaPcp)
            return textoOrdemPendente(o.idTabelaPcp, o.restante);
    return {};
}

DecisaoLote decidirLote(const SituacaoLote& lote, double peso, const QDateTime& agora, double tempoParadaLote)
{
    // With no lot both limit and weight are 0, so a box of any weight from 0 up opens one here.
    // With a limit of 1000 kg and 980 kg inside, a 20 kg box goes to a new lot.
    if (gramas(lote.pesoLiquido + peso) >= gramas(lote.pesoLimite)) return DecisaoLote::NovoPorPeso;
    // A lot without listed boxes counts its pause from the zero date-time.
    if (!lote.ultimaCaixa || !lote.ultimaCaixa->isValid()) return DecisaoLote::NovoPorPausa;
    const qint64 pausa = lote.ultimaCaixa->secsTo(agora);
    // Half a day gives 43200 seconds; a negative setting counts as no pause.
    const qint64 pausaMaxima = std::llround(std::max(tempoParadaLote, 0.0) * 86400);
    return pausa > pausaMaxima ? DecisaoLote::NovoPorPausa : DecisaoLote::Continuar;
}

bool loteEncerrando(double pesoAntes, double peso, double media, double pesoLimite)
{
    return gramas(pesoAntes + peso + media) > gramas(pesoLimite);
}

std::vector<int> sortearPosicoesAmostra(const DestinoLote& destino, double pesoLimiteLote, std::mt19937& gerador)
{
    // written to fail on values that are not numbers too: they come from the database
    if (!(destino.pesoLiquidoProduto > 0) || !(destino.qtdeCaixaColetaLote >= 1)) return {};
    const double caixas = std::min(std::trunc(pesoLimiteLote / destino.pesoLiquidoProduto), kMaximoCaixasLote);
    if (!(caixas >= 1)) return {};
    const double n = std::min({std::trunc(destino.qtdeCaixaColetaLote), caixas, kMaximoAmostrasSorteadas});
    const int intervalo = int(std::trunc(caixas / n));
    std::vector<int> posicoes;
    posicoes.reserve(std::size_t(n));
    int de = (destino.coletaPrimeiraCaixaLote ? 1 : 0) + 1;
    int ate = de + intervalo;
    for (int i = 0; i < int(n); ++i) {
        int posicao = de;
        if (ate != de) posicao = std::uniform_int_distribution<int>(std::min(de, ate), std::max(de, ate) - 1)(gerador);
        posicoes.push_back(posicao);
        de = posicao + 2;
        ate = de + intervalo;
    }
    return posicoes;
}

bool caixaAmostra(const DestinoLote& destino, int posicao, bool encerrando, double pesoProduzidoLote, double media,
                  const std::vector<int>& posicoesSorteadas)
{
    if (!destino.utilizaColetaLote) return false;
    if (destino.coletaPrimeiraCaixaLote && posicao == 1) return true;
    if (destino.coletaUltimaCaixaLote && encerrando) return true;
    // An item without a planned quantity has no last box to sample.
    if (destino.quantidadeProduzir > 0 && gramas(pesoProduzidoLote + media) >= gramas(destino.quantidadeProduzir)) return true;
    if (!destino.coletaAleatoriaCaixaLote) return false;
    return std::find(posicoesSorteadas.begin(), posicoesSorteadas.end(), posicao) != posicoesSorteadas.end();
}

bool ultimaEtiquetaLote(const SituacaoLote& loteDaCaixa, double quantidadeProduzir, double pesoProduzidoLote, double peso)
{
    const bool deveAmostras = loteDaCaixa.totalAmostras > loteDaCaixa.amostrasColetadas;
    const bool ordemFalta = gramas(quantidadeProduzir) > gramas(pesoProduzidoLote + loteDaCaixa.media);
    const bool cabeNoLote = gramas(loteDaCaixa.pesoLiquido + peso) <= gramas(loteDaCaixa.pesoLimite);
    // One failed condition is enough to make the label the last, so a lot that plans no samples
    // gives true.
    return !(deveAmostras && ordemFalta && cabeNoLote);
}

} // namespace station
