#pragma once
#include "labels/NumeroCaixa.h"
#include "station/box/LoteSeparacao.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace station::worker {

// What the recording of an accepted box writes, taken from the box's data
// once identification, weight and lots have passed.
struct DadosGravacao {
    double idLinhaProducao = 0;       // vLinhaProducao
    double idPreEtiqueta = 0;
    double sequencialProduto = 0;
    QString codigoProduto;
    double peso = 0;                  // Peso_Gravar, kg
    double quantidade = 0;            // FPecas
    double tipoMovimento = 0;         // producao of the company parameters
    QString especieMovimento;         // its species; null when it has none
    double codigoAlmoxarifado = 0;
    double taraTotal = 0;             // p_tara
    double taraEmbalagem = 0;
    double taraCaixa = 0;             // peso_embalagem_externa
    double idIdioma = 0;
    std::optional<QDateTime> dataProducao, dataValidade, dataImpressa, dataAbate;
    QString sexo, origem, nomeTerminal;
    std::optional<double> idTabelaPcp, idItemTabelaPcp, idParametroLote, idOrdemVenda;
    double codigoSif = 0;
    double pesoPadraoReal = 0;        // null when 0
    double idProcesso = 0;            // null when 0
    QString tipoUnidadeMedida;        // "U" counts boxes, anything else sums weight
    QString stringPlc;                // FRetorno
    std::optional<double> numeroOp;   // numero_op of the event row
    labels::NumeracaoEmpresa numeracao; // the line's company's box numbering
    QString codigoFabrica;            // the line's, for the box number
    // Set by the recording once it holds the pre-label's lock: the pre-label
    // is already in a separation lot.
    std::optional<bool> preEtiquetaEmLote;
    // Read with it: the lot settings of the box's destination, or none.
    std::optional<std::optional<station::DestinoLote>> destinoLote;
};

struct ResultadoGravacao {
    QString erroLote;          // the pre-label or lot step ended the recording: nothing else was written
    double idLoteEntrada = 0;
    QString numeroCaixa;
};

// The sequence values a recorded box takes: its lote_entrada row and box
// number. They are drawn before the box knows it will record; a box that ends
// without recording leaves them, once its transaction committed, to the
// station's next box, so a sample or a refused box takes no number.
struct NumerosCaixa {
    double idLoteEntrada = 0;
    double numeroCaixa = 0;
};

// The pre-label already has a recorded box (another station was first).
class CaixaJaGravada : public std::runtime_error {
public:
    CaixaJaGravada() : std::runtime_error("lote_entrada da pré-etiqueta já existe") {}
};

// The lot step of the recording (EtapasCaixa::separacaoLoteAmostra).
using EtapaLote = std::function<QString(DadosGravacao&)>;

// Records the box in one transaction: its pre-label locked and found not yet
// produced (else CaixaJaGravada) nor set aside as a sample meanwhile (else
// ERROR_0018 in erroLote), the lot step, box number, lote_entrada row,
// closing of a completed order item, success event, then what the label side
// writes with the box (gravarComCaixa, when given). Nothing of it stays
// when any step fails; a box is never recorded without a number. The log
// callback gets the station's monitor lines. `reserva` holds the numbers an
// earlier box left, and what this one leaves. Throws db::DatabaseError,
// CaixaJaGravada, or labels::NumeroCaixaImpossivel when the line's
// configuration cannot number the box.
ResultadoGravacao GravarProducao(const DadosGravacao& dados, std::optional<NumerosCaixa>& reserva, const EtapaLote& etapaLote,
                                 const std::function<void(const QString&)>& log,
                                 const std::function<void()>& gravarComCaixa = {});

} // namespace station::worker
