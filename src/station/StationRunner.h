#pragma once
#include "links/TextoEsteira.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace station {

class StationView;

// The line's current process (Q_Processo: its processes weighed out by hand,
// by sequence; the first row is the current one).
struct ProcessoLinha {
    double idProcesso = 0;
    QString agrupar;
    double codigoAlmoxarifado = 0;  // 0 when the process names no warehouse
    int possuiProcessoIrmao = 0;    // the line's processes in the same group
};

// The line the operator chose, as the station reads it from kordo_pcp.linha_producao
// (the "TODAS" row carries id 0 and supplier "TODAS").
struct LinhaSelecionada {
    double idLinhaProducao = 0;
    double codigoEmpresa = 1;
    QString descricao;
    QString fornecedorEsteira;    // FORNECEDOR_ESTEIRA_AUTOMAT: "Asuan", "Aplipack", "Torfresma", "WR Automação", "TODAS" or empty
    QString hostAutomatizacao;    // HOST_AUTOMATIZACAO
    int portAutomatizacao = 0;    // PORT_AUTOMATIZACAO
    int timeoutPesagem = 0;       // ms
    int imprimeEtiquetaErro = 0;
    std::optional<double> idLayoutPreEtqErro; // ID_LAYOUT_PRE_ETQ_ERRO
    QString tipoProcesso;
    std::optional<ProcessoLinha> processo; // read again whenever the chosen line changes

    links::Fornecedor fornecedor() const { return links::fornecedorDoTexto(fornecedorEsteira); }
};

// The start was abandoned after the operator was warned (a warning box):
// nothing more is shown.
class InicioAbortado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts and stops one run of the reading worker. The screen and the headless
// station drive the worker only through this, so neither knows how a run works.
class StationRunner {
public:
    virtual ~StationRunner() = default;
    // Builds the worker and starts it; throws when the start is abandoned:
    // InicioAbortado once the operator was warned, else with the message to
    // show. A start while the previous run is still ending is refused.
    virtual void iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao) = 0;
    // Asks the worker to end; what the peer had already sent is finished and
    // answered first. fimDaExecucao() of the view follows on the main thread.
    virtual void parar() = 0;
    // From the start until fimDaExecucao(), the ending included.
    virtual bool emExecucao() const = 0;
    // Stops the run and blocks until it has ended and its end was handled
    // (used before the screen or the library goes).
    virtual void aguardarFim() = 0;
};

} // namespace station
