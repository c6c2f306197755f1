#pragma once
#include "LinhasProducao.h"

#include <QObject>
#include <QString>
#include <stdexcept>

namespace station {

class StationView;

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
