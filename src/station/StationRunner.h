#pragma once
#include "LinhasProducao.h"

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
