#pragma once
#include "CalculosCaixa.h"
#include "labels/NumeroCaixa.h"
#include "station/LinhasProducao.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace station {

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
    std::optional<double> diasValidade;        // the item's, else the product's
    std::optional<double> diasValidadeProduto; // the product's own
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
    QString situacaoItem;                      // the order item's, empty without one
    double idProcessoItem = 0;                 // the order item's process, 0 without one
    bool controlePecasDestino = false;         // the destination of the item's sales order (or the home market) holds pieces
    TaraEmbalagem embalagem;                   // for the pieces read; meaningless when they are not a number
};

// What was read: the box string and its parts, as text.
struct LeituraCaixa {
    QString texto;          // the whole box string, as recorded in the event rows
    QString codigoProduto;
    QString preEtiqueta;    // the pre-label part
    QString temperatura;
    QString tipoLinha;
    QString pecas;
    QString peso;

    // The pre-label as a number (0 when the part is not one).
    double numeroPreEtiqueta() const;
};

// The pre-label's line and what its process makes of the box. Carried over
// from box to box until a box reads its own line.
struct LinhaDaCaixa {
    double idLinhaProducao = 0;
    double codigoEmpresa = 0;                // cleared for every box
    double ordemPreEtiqueta = 0;             // the order printed on the pre-label, 0 when none
    std::optional<LinhaProducao> registro;   // the line's row, once read
    int imprimeEtiquetaErro = 0;             // the run's line's until a box reads its own
    double codigoSif = 0;                    // of the line's company
    labels::NumeracaoEmpresa numeracao;      // the line's company's box numbering
    QString operacao;                        // the line's process type
    QString origem;                          // recorded origin: "P" for deboning, else the process type
};

// The order and item the box is produced for, and its product row.
struct OrdemCaixa {
    std::optional<double> idTabelaPcp;       // the box's order once found: the product row is read with it
    std::optional<double> idItemTabelaPcp;   // its item, the other key of that read
    std::optional<DetalhesProduto> detalhes;
    double idProcesso = 0;                   // the item's process
    double idiomaPadrao = 0;                 // the item's language; kept for the next box's error label
    bool utilizaControlePecas = false;       // the sales order's destination holds pieces to the raw material
};

// The weighing: what the scale read, less the tare, held to the limits.
struct PesagemCaixa {
    double peso = 0;             // kg: the reading, then the net, then what is recorded
    TaraCaixa tara;
    LimitesPeso limites;
    double pesoPadraoReal = 0;   // the weighed net of a standard-weight box
};

// The item's lot settings; a box without them keeps the previous box's.
struct LoteCaixa {
    double idParametroLote = 0;
    QString operacaoLote;        // "RP" / "RC"
    QString numeroLote;
};

// What the recording writes besides the parts above.
struct RegistroCaixa {
    double tipoMovimento = 0;    // producao of the company parameters
    QString especieMovimento;    // that movement type's species; null when it has none
    double codigoAlmoxarifado = 0;
    std::optional<DatasCaixa> datas;
    std::optional<QDateTime> dataValidade;
};

// The box in hand, from its reading to its label. The worker owns one and
// calls novaCaixa() before every box and at every start; what that does not
// clear carries over to the next box until a step overwrites it (the line of
// the previous box, the limits, lot data, flags, origin), so an error found
// before the new box's line is read is recorded against the previous one.
struct DadosCaixa {
    QString erro;                // empty, or the full text of the first code that failed
    LeituraCaixa leitura;
    LinhaDaCaixa linha;
    OrdemCaixa ordem;
    PesagemCaixa pesagem;
    LoteCaixa lote;
    RegistroCaixa registro;

    bool semErro() const { return erro.isEmpty(); }
    // Sets the error to the code's text unless an earlier check already failed.
    void definirErro(int codigo);

    // Forgets the box: what was read, the error, the order and item, the
    // dates, the company and the standard weight.
    void novaCaixa();
};

} // namespace station
