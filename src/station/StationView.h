#pragma once
#include <QString>

namespace station {

enum class MessageKind { Information, Warning, Error };

// What the station core tells whoever shows it (the Qt screen, or the headless
// runner) while a run goes on; its end comes from the StationRunner. The core
// calls these on the main thread only: the worker queues them, in order, and
// never waits for them.
class StationView {
public:
    virtual ~StationView() = default;
    // The large status line ("ERP Disponível - Aguardando...", "Lendo Peso...", "Parado").
    virtual void mostrarStatus(const QString& texto) = 0;
    // A box was handled: reload the grid of the day's events.
    virtual void atualizarGrade() = 0;
    // One line for the monitor log (the view adds the time stamp when it keeps one).
    virtual void registrarMonitor(const QString& texto) = 0;
    // An operator message that the run cannot go on without (warning boxes of the device check).
    virtual void exibirMensagem(const QString& texto, MessageKind tipo) = 0;
    // A fault the line runs on with (a printer that is off, a device that is
    // down): shown without holding anything up, under its key, until
    // avisoResolvido() with the same key says it is over. The core raises
    // each key once per outage.
    virtual void aviso(const QString& chave, const QString& texto) = 0;
    virtual void avisoResolvido(const QString& chave) = 0;
};

} // namespace station
