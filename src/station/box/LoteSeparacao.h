#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include <random>
#include <vector>

// Separation lots and sample boxes over plain values: the database reads
// and writes around them live in SeparacaoLotes.
namespace station {

// The slaughter destination of the box's order item (Q_DestinoOP), nulls read as 0.
struct DestinoLote {
    double idDestinoAbate = 0;
    bool utilizaSeparacaoLote = false;
    double qtdeMaximaKgLote = 0;
    double tempoParadaLote = 0;       // days
    bool utilizaColetaLote = false;
    bool coletaPrimeiraCaixaLote = false;
    bool coletaUltimaCaixaLote = false;
    bool coletaAleatoriaCaixaLote = false;
    double qtdeCaixaColetaLote = 0;
    bool controleLotePorOp = false;
    double quantidadeProduzir = 0;    // kg: the item's planned quantity as a weight
    double pesoLiquidoProduto = 0;    // net weight of one box, to estimate a lot's boxes

    // Weight at which a new lot is full.
    double pesoLimiteNovoLote() const { return controleLotePorOp ? quantidadeProduzir : qtdeMaximaKgLote; }
    // Samples a new lot plans.
    double totalAmostrasNovoLote() const
    {
        return (coletaPrimeiraCaixaLote ? 1 : 0) + (coletaUltimaCaixaLote ? 1 : 0) + qtdeCaixaColetaLote;
    }
};

// The latest lot of the box's product and production date, and what its own
// pre-labels hold. idLote 0: there is none.
struct SituacaoLote {
    double idLote = 0;
    double pesoLimite = 0;
    double totalAmostras = 0;
    double pesoLiquido = 0;            // sum of its pre-labels' net weights
    double pesoLiquidoOrdem = 0;       // the same over those of the box's own order
    int ultimaSequencia = 0;           // highest position
    double media = 0;                  // average net weight, 2 decimals
    int amostrasColetadas = 0;         // its pre-labels marked as samples
    std::optional<QDateTime> ultimaCaixa;
};

// MEDIA_PESO_LIQUIDO: total over boxes, rounded to 2 decimals; 0 without boxes.
double mediaPesoLiquido(double total, int caixas);

// A production order of the same destination, line and day that still takes
// lot weight (Q_BuscaOPAtiva).
struct OrdemAtiva {
    double idTabelaPcp = 0;
    double pesoLiquido = 0;   // its boxes' weight in lots
    double restante = 0;      // target weight minus pesoLiquido
};

// "ERROR_0022: ..." naming the unfinished order and the weight it still misses.
QString textoOrdemPendente(double idTabelaPcp, double restante);

// Lots controlled per order: ERROR_0021 when the box would exceed its order's
// planned weight (its order's boxes in the lot, or its remaining weight), the composed ERROR_0022 when another started order of the
// same destination, line and day still misses more than one average box;
// empty when the box may go on.
QString controlePorOrdem(const DestinoLote& destino, const SituacaoLote& lote, double peso, double idTabelaPcp,
                         const std::vector<OrdemAtiva>& ordens);

enum class DecisaoLote { Continuar, NovoPorPeso, NovoPorPausa };

// A lot is full at its limit itself; a pause up to the destination's longest
// pause (in days) continues it. Weights are compared to the gram, the pause to
// the second.
DecisaoLote decidirLote(const SituacaoLote& lote, double peso, const QDateTime& agora, double tempoParadaLote);

// The lot has no room left for one more box of average weight once this box is in.
bool loteEncerrando(double pesoAntes, double peso, double media, double pesoLimite);

// Positions of the random samples of a new lot: one in each window of
// `interval` boxes, after box 1 when the first box is a sample anyway, never
// two adjacent. Empty when the counts give no window (a zero count).
std::vector<int> sortearPosicoesAmostra(const DestinoLote& destino, double pesoLimiteLote, std::mt19937& gerador);

// Whether the box is a sample. `pesoProduzidoLote` is the lot's weight before
// this box (the box's own weight when it opened the lot).
bool caixaAmostra(const DestinoLote& destino, int posicao, bool encerrando, double pesoProduzidoLote, double media,
                  const std::vector<int>& posicoesSorteadas);

// ultima_etiqueta_lote: false while the lot still owes samples, the order still
// misses more than an average box and the box fits within the lot's limit.
bool ultimaEtiquetaLote(const SituacaoLote& loteDaCaixa, double quantidadeProduzir, double pesoProduzidoLote, double peso);

// Weights compared to the gram: sums of kilograms with three decimals.
qint64 gramas(double kg);

} // namespace station
