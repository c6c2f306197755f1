#pragma once
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace devices {

// The newest text a device delivered, handed from the thread that owns the
// port to the worker. Every write replaces the text and wakes the waiter; so
// does a cancel (the run is stopping). Thread-safe.
class ReceiveSlot {
public:
    using Relogio = std::chrono::steady_clock;

    // What a wait ended with.
    struct Evento {
        enum class Tipo { Texto, Prazo, Cancelado } tipo = Tipo::Prazo;
        QString texto;     // the newest text (Texto)
        std::uint64_t geracao = 0; // pass it back as `vista` to wait for the next write
    };

    // Called by the link, on the port's thread.
    void escrever(const QString& texto);

    // Drops the text: only later writes count.
    void limpar();
    // The text held now (empty after limpar()).
    QString texto() const;

    // Blocks until a write newer than `vista`, a cancel or the deadline,
    // whichever comes first. A text already written after `vista`
    // returns at once. Pass vista = 0 to take the text held now, if any.
    Evento aguardar(std::uint64_t vista, Relogio::time_point prazo) const;
    // Waits without a deadline (the reader between boxes).
    Evento aguardar(std::uint64_t vista) const;

    // Wakes every wait with Cancelado, now and from then on; used when the run stops.
    void cancelar();

private:
    Evento esperar(std::uint64_t vista, const Relogio::time_point* prazo) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    QString m_texto;
    std::uint64_t m_geracao = 0;   // counts every write ever made
    std::uint64_t m_base = 0;      // the count at the last limpar(): older writes no longer count
    bool m_cancelado = false;
};

} // namespace devices
