#pragma once
#include "labels/GeraEtiquetaTesteira.h"
#include "labels/TEtiqueta.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

// The station's two label jobs: the production label of a recorded box and
// the error pre-label of a rejected one. Plain functions over values; the
// reading worker calls them.
namespace labels {

// The layout of a box's label: the order item's (its reprocessing layout
// when asked), else the product material's, 0 when that layout is inactive.
// Operation "RE" skips the order item.
double DefinirLayout(const QString& operacao, bool informarLayoutReprocesso, const QString& codigoProduto,
                     std::optional<double> idTabelaPcp);

// The label tare: p_tara less trolley, hanger and film, plus the aggregated
// tare, each term and partial result rounded to grams (halves away from zero).
double TaraEtiqueta(double pTara, double pesoCarretilha, double pesoGancheira, double pesoEmbalagemAgregado, double taraAgregada);

// What the recording step knows of an accepted box, for its label job.
struct DadosEtiquetaCaixa {
    QString numeroCaixa;
    QString codigoProduto;
    double sequencialProduto = 0;
    double idLinhaProducao = 0;
    QString codigoFabrica;            // the line's codigo_fabrica
    bool imprimeEmpresa = false;      // imprime_empresa = 1 of the company parameters
    QString portaImpressora;          // PORTA_IMPRESSORA_1 of the workstation
    double idLayout = 0;              // DefinirLayout()
    bool usoLayoutGravado = false;    // its use was written in the box's transaction
    QDateTime dataProducao, dataImpressa; // data_producao, p_data
    QString operacao, origem;         // Operacao, v_origem
    QString numeroLote;               // numero_lote as read; 0 on the job when not a number
    double pesoGravar = 0;            // Peso_Gravar, kg
    double taraAgregada = 0;
    double pesoPadraoReal = 0;
    int qtdPecas = 0;                 // FPecas
    int qtdPcMinima = 0, qtdPcMaxima = 0;
    QString unidadeMedida;
    QVariant idIdioma;                // idioma when not 0, else idioma_padrao
    double pesoMinimo = 0, pesoMaximo = 0;
    QString codigoSif;
    double idParametroLote = 0;
    double pTara = 0, pesoCarretilha = 0, pesoGancheira = 0, pesoEmbalagemAgregado = 0;
    double taraEmbalagem = 0, taraCaixa = 0;
    double tipoMovimento = 0;         // tipo_movimento of the company parameters
    std::optional<double> tipoMovimentoReprocessamento, tipoMovimentoReclassificacao;
    QString especieMovimento;         // v_especieMovimento
    QString especieReprocessamento, especieReclassificacao; // "REP" / "RCL" when empty
    bool reprocessa = false, reclassifica = false;
    QString operacaoLote;             // "RP" / "RC"
    bool utilizaRendimento = false, utilizaControlePC = false;
    QVariant idOrdemVenda, idTabelaPcp, idItemTabelaPcp;
    // Dates of the order's detail row and the product
    std::optional<QDateTime> dataValidadeDetalhe, dataAbateDetalhe;
    int diasValidade = 0, diasValidadeProduto = 0, diasCongelamento = 0;
    QVariant sexo;
    QString nomeTerminal;
    double idProcesso = 0;
    QString agruparProcesso;
    bool utilizaProcessoProducao = false;
};

// The production label job of a recorded box, as the recording step fills it.
TEtiqueta MontarEtiquetaCaixa(const DadosEtiquetaCaixa& d, int quantidade);

// The error pre-label job of a rejected box; its number is the event's key.
TEtiqueta MontarEtiquetaErro(const QString& portaImpressora, double idLayoutErro, double idioma, int quantidade,
                             const QString& numeroCaixa, const QString& nomeTerminal);

// Prints the production label of a recorded box and returns once the builder
// has ended. True when the label was printed (or there is no product to label);
// false when the builder could not start, the label was not printed or the
// wait was stopped: the caller then records ERROR_9992. The builder shows its
// own messages through the panel.
bool ImprimirEtiquetaCaixa(const DadosEtiquetaCaixa& d, int quantidade, std::shared_ptr<PainelEtiqueta> painel,
                           std::stop_token parada = {});

// Prints the error pre-label of a rejected box and waits for it; false on any failure.
bool ImpressaoErro(const TEtiqueta& job, std::shared_ptr<PainelEtiqueta> painel, std::stop_token parada = {});

} // namespace labels
