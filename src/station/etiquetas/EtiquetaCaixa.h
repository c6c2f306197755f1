#pragma once
#include "labels/GeraEtiquetaTesteira.h"
#include "labels/TEtiqueta.h"
#include "station/box/DadosCaixa.h"

#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

// The station's two label jobs: the production label of a recorded box and
// the error pre-label of a rejected one, built from the box in hand and
// printed by the label builder.
namespace station::etiquetas {

// The layout of a box's label, with its row as the label builder reads it
// (null when there is no such layout: printing then says so).
struct LayoutDaCaixa {
    double id = 0;
    std::shared_ptr<const db::Query> linha = nullptr;
};

// The layout of a box's label: the order item's (its reprocessing layout
// when asked), else the product material's, 0 when that layout is inactive.
// Operation "RE" skips the order item.
LayoutDaCaixa DefinirLayout(const QString& operacao, bool informarLayoutReprocesso, const QString& codigoProduto,
                            std::optional<double> idTabelaPcp);

// The label tare: the box's tare less trolley, hanger and film, plus the
// aggregated tare, each term and partial result rounded to grams (halves
// away from zero).
double TaraEtiqueta(double taraTotal, double carretilha, double gancheira, double filme, double taraAgregada);

// What every production label of a run shares.
struct ParametrosDaEstacao {
    QString portaImpressora;          // PORTA_IMPRESSORA_1 of the workstation
    bool informarLayoutReprocesso = false;
    std::optional<double> tipoMovimentoReprocessamento, tipoMovimentoReclassificacao;
    bool utilizaRendimento = false;
    QString nomeTerminal;
    std::optional<ProcessoLinha> processo; // the run's process row, as the screen shows it
};

// What the recording made of the box, for its label.
struct EtiquetaDaCaixa {
    QString numeroCaixa;
    bool imprimeEmpresa = false;      // the numbering that made the number ends it with the factory code
    LayoutDaCaixa layout;             // DefinirLayout()
    bool usoLayoutGravado = false;    // its use was written in the box's transaction
};

// The product the label is for: the box's product row, else what was read.
QString produtoDaEtiqueta(const DadosCaixa& caixa);

// The production label job of a recorded box.
labels::TEtiqueta MontarEtiquetaCaixa(const DadosCaixa& caixa, const EtiquetaDaCaixa& etiqueta, const ParametrosDaEstacao& parametros,
                              int quantidade);

// The error pre-label job of a rejected box; its number is the event's key.
labels::TEtiqueta MontarEtiquetaErro(const QString& portaImpressora, double idLayoutErro, double idioma, int quantidade,
                             const QString& numeroCaixa, const QString& nomeTerminal);

// Prints the production label of a recorded box and returns once the builder
// has ended. True when the label was printed (or there is no product to label);
// false when the builder could not start, the label was not printed or the
// wait was stopped: the caller then records ERROR_9992. The builder shows its
// own messages through the panel.
bool ImprimirEtiquetaCaixa(const DadosCaixa& caixa, const EtiquetaDaCaixa& etiqueta, const ParametrosDaEstacao& parametros,
                           int quantidade, std::shared_ptr<labels::PainelEtiqueta> painel, std::stop_token parada = {});

// Prints the error pre-label of a rejected box and waits for it; false on any failure.
bool ImpressaoErro(const labels::TEtiqueta& job, std::shared_ptr<labels::PainelEtiqueta> painel, std::stop_token parada = {});

} // namespace station::etiquetas
