#pragma once
#include "station/StationRunner.h"
#include "station/links/TextoEsteira.h"
#include "station/worker/EtapasCaixa.h"
#include "station/worker/PonteView.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace station::worker {

struct ContextoExecucao;

// What a source hands the loop for one pass: the box string and the error it
// already found. Both empty: nothing to handle this pass.
struct CaixaLida {
    QString caixa;
    QString erro;
    bool vazia() const { return caixa.isEmpty() && erro.isEmpty(); }
};

// How the box in hand ended, for the sources whose peer waits for a reply.
enum class Desfecho {
    Gravada,   // recorded (texto empty)
    Recusada,  // error path (texto: the full error text)
    Falha,     // the run ends on a failure (texto: the station's error text; the cause stays in the log)
};

// What a source uses of its run. The box steps are the worker's; a source
// calls them only from inside proximaCaixa().
struct AmbienteFonte {
    PonteView& ponte;
    EtapasCaixa& etapas;
    // A message the link refused (too long, queue overflow): one event row.
    std::function<void(const QString& motivo)> registrarRecusa;
};

// One source of boxes: a conveyor, a PLC, the workstation's reader and scale,
// or an in-process peer. Created and opened on the main thread when the run
// is built; proximaCaixa(), the status procedures, responder() and fechar()
// run on the worker's thread; interromper() from any thread.
class FonteCaixas {
public:
    virtual ~FonteCaixas() = default;
    // Opens the link. Warnings go to the operator and the run goes on; throws
    // with the operator's message when the start must be abandoned.
    virtual void abrir() = 0;
    // Blocks until the next box, a pass with nothing, or interromper(). The
    // repeat rule of the source is applied here.
    virtual CaixaLida proximaCaixa() = 0;
    // Status (and handshake) while waiting for a box, and once one is in hand.
    virtual void aguardando() = 0;
    virtual void sincronizar() = 0;
    virtual void responder(Desfecho desfecho, const QString& texto) { (void)desfecho, (void)texto; }
    // Ends the current and every later wait of proximaCaixa().
    virtual void interromper() = 0;
    // After interromper(): the next box the peer had sent before it, to be
    // handled as any box; nullopt once none is left. A peer that holds its
    // boxes until the station asks has none.
    virtual std::optional<CaixaLida> caixaPendente() { return std::nullopt; }
    // The run's cleanup: the peer is told the station is gone, the link closes.
    virtual void fechar() = 0;
    // After fechar(): the messages that came once the run was ending, which it
    // did not handle and can no longer answer.
    virtual QStringList mensagensNaoAtendidas() { return {}; }
    // The next proximaCaixa() comes back empty by this time at the latest: a
    // run waiting for its database paces its attempts by it. A source without
    // a queue ignores it, and its next reading brings the attempt.
    virtual void limitarProximaEspera(std::chrono::steady_clock::time_point ate) { (void)ate; }
    // The run starts again on the same link (its database came back): what the
    // source remembers of earlier boxes is forgotten.
    virtual void retomar() {}
    // Runs that the station stops and starts anew on a timer.
    virtual bool reiniciaPeriodicamente() const { return false; }
    virtual links::Fornecedor fornecedor() const = 0;
};

using FabricaFonte = std::function<std::unique_ptr<FonteCaixas>(const ContextoExecucao&, AmbienteFonte&)>;

// The line's source: its supplier, or for "TODAS" the first supplier the user
// has a line of (with that line's endpoint), or else reader and scale.
std::unique_ptr<FonteCaixas> criarFonteCaixas(const ContextoExecucao& contexto, AmbienteFonte& ambiente);

} // namespace station::worker
