#pragma once
#include "CalculosCaixa.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace station {

// The box's line as Q_LinhaProducao returns it (active, automated, permitted
// and linked to the database user).
struct LinhaCaixa {
    double idLinhaProducao = 0;
    double codigoEmpresa = 0;
    QString descricao;
    std::optional<double> codigoAlmoxarifadoProducao;
    QString fornecedorEsteiraAutomat;
    QString tipoProcesso;
    QString codigoFabrica;
    bool desativarControlePcProduz = false;
    bool permiteSelecionarOp = false;
    std::optional<double> idLayoutPreEtqErro;
    int imprimeEtiquetaErro = 0;
    int timeoutPesagem = 0;
    QString hostAutomatizacao;
    int portAutomatizacao = 0;
    int preEtiquetaIdTabelaPcp = 0;
};

// The Q_DetalhesProduto row of the box: the product, and the order item it
// is produced for (item columns are empty when the order has no such item).
struct DetalhesProduto {
    double sequencialProduto = 0;
    QString codigoProduto;
    std::optional<double> idTabelaPcp;
    std::optional<double> idItemTabelaPcp;
    std::optional<double> idIdioma;
    std::optional<double> idParametroLote;
    QString operacaoLote;
    QString numeroLote;
    double pesoBruto = 0;
    double limiteMinimoPeso = 0;
    double limiteMaximoPeso = 0;
    double qtdMinimaPecas = 0;
    double qtdMaximaPecas = 0;
    std::optional<QDateTime> dataProducao;
    std::optional<QDateTime> dataAbate;
    std::optional<QDateTime> dataEtiqueta;
    std::optional<double> diasValidade;
    std::optional<double> diasCongelamento;
    std::optional<QDateTime> dataValidade;
    QString sexo;
    QString operacao;
    std::optional<double> idOrdemVenda;
    std::optional<double> codigoAlmoxarifadoItem;
    QString tipoUnidadeMedida;
    PesoPadrao pesoPadrao;
    QString tipoClassificacao;
    double taraCarretilha = 0;
    bool utilizaGancheira = false;
    double taraGancheira = 0;
};

// The worker's working data of the box in hand, for identification and
// weight. The worker owns one and calls limparDadosCaixa() before every box
// and at every start; what it does not clear carries over to the next box
// until a step overwrites it (the line of the previous box, the limits,
// lot data, flags, Origem), so an error found before the new box's line is
// read is recorded against the previous one.
struct DadosCaixa {
    // the box string and its parts
    QString FRetorno;
    QString FCodigoProduto;
    QString FSequencialProduto;
    QString FNumeroCaixa;
    QString FTemperatura;
    QString FTipoLinha;
    QString FPecas;
    QString FPeso;
    QString FPesoUN;

    // empty, or the full text of the first code that failed
    QString vERRO;

    // the pre-label and its line
    double vLinhaProducao = 0;
    double vEmpresa = 0;
    int vPreEtiquetaOP = 0;       // order printed on the pre-label
    int vEtiquetaOP = 0;          // > 0: the line takes the pre-label's order
    int vImprimiEtiquetaErro = 0;
    int vLimite = 0;              // weighing time, ms (serial path)
    std::optional<LinhaCaixa> linha;
    double codigoSIF = 0;

    QString Operacao;
    QString v_origem;
    QString Origem;
    double codigo_almoxarifado = 0;
    bool producao = false;
    bool reprocessa = false;
    bool reimpressao = false;

    // the production order
    QString numero_op;
    double vIdTabelaPcP = 0;
    double generica = 0;
    bool data_etiqueta_informada_op = false;
    std::optional<double> ordemProducao;    // ORDEM_PRODUCAO of Q_DetalhesProduto: the box's order
    std::optional<double> idItemTabelaPcp;  // ID_ITEM_TABELA_PCP of Q_DetalhesProduto: its item
    std::optional<DetalhesProduto> detalhes;
    double vIdProcesso = 0;
    double idioma_padrao = 0;
    double parametro_lote = 0;
    QString operacao_lote;
    QString numero_lote;
    QString sexo;
    double peso_minimo = 0;
    double peso_maximo = 0;
    double peca_minima = 0;
    double peca_maxima = 0;
    bool utilizaControlePC = false;
    bool DataProducaoDataAbate = false;

    // dates
    double tipo_movimento = 0;
    std::optional<QDateTime> data_producao;
    std::optional<QDateTime> data_abate;
    std::optional<QDateTime> data_impressa;
    std::optional<QDateTime> data_Validade;
    QDateTime p_data;

    // weight
    double Peso_Gravar = 0;       // kg: the reading, then the net, then what is recorded
    TaraCaixa tara;
    double vPesoPadraoReal = 0;
    double pesopadraoMinimo = 0;
    double pesopadraoMaximo = 0;

    bool semErro() const { return vERRO.isEmpty(); }
    // Sets vERRO to the code's text unless an earlier check already failed.
    void definirErro(int codigo);
    // The pre-label number as a number (0 when the part is not one).
    double numeroPreEtiqueta() const;

    // Per-box reset: the box string, its parts, the error, the order number,
    // the dates, the company, the process and the previous box's product row.
    void limparDadosCaixa();
};

} // namespace station
