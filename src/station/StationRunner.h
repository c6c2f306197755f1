#pragma once
#include "links/TextoEsteira.h"

#include <QObject>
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

// The one owner of a run's life: starts it, stops it, restarts it when its
// source asks for a periodic restart, and says when it has ended. The screen
// and the headless station drive the worker only through this, so neither
// knows how a run works.
class StationRunner : public QObject {
    Q_OBJECT
public:
    enum class Estado {
        Parada,      // nothing runs: a start is taken
        Executando,  // started, restarts included
        Terminando,  // asked to stop, still finishing what the peer had sent
    };

    // Builds the worker and starts it; throws when the start is abandoned:
    // InicioAbortado once the operator was warned, else with the message to
    // show. A start unless stopped is refused (std::logic_error).
    virtual void iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao) = 0;
    // Asks the worker to end; what the peer had already sent is finished and
    // answered first, then terminou() follows on the main thread.
    virtual void parar() = 0;
    // Stops the run and joins its worker now, without serving events (the
    // screen or the library goes): what the worker had queued for the view is
    // dropped and terminou() does not follow. The state is Parada after it.
    virtual void encerrar() = 0;
    virtual Estado estado() const = 0;
    bool emExecucao() const { return estado() != Estado::Parada; }

signals:
    // The run has ended for good (a periodic restart is not an end), after
    // every status its worker queued; falha is empty after a normal stop,
    // else the recorded error text. The state is Parada already.
    void terminou(const QString& falha);
};

} // namespace station
