#pragma once
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace station::links {

// What a conveyor link hands the worker: one message each.
struct MensagemEsteira {
    enum class Tipo {
        Caixa,      // a message of the conveyor (texto as received, trimmed)
        Recusada,   // refused by the link (too long, control bytes, or the queue overflowed): texto says why
    };
    Tipo tipo = Tipo::Caixa;
    QString texto;
    std::uint64_t conexao = 0; // the connection it came on; replies go back there (0: none)
    QString conteudo;          // a refused message as it came, control bytes escaped
};

// Bounded first-in-first-out queue between a link's receive events and the
// worker. A message that arrives while a box is in hand waits its turn; when
// the queue is full the newest is dropped and counted, and the worker is told
// before its next message. A push or an interrupt wakes the waiting worker.
class FilaMensagens {
public:
    explicit FilaMensagens(std::size_t capacidade = 64) : m_capacidade(capacidade ? capacidade : 1) {}

    // Receive side (any thread).
    void colocar(MensagemEsteira m);

    // Worker side: blocks until a message, or nullopt once interrupted or
    // when the time given has come.
    std::optional<MensagemEsteira> aguardar(std::optional<std::chrono::steady_clock::time_point> ate = std::nullopt);
    // Worker side, without waiting: the next message, or nullopt when none is
    // left; after an interruption, only what came before it.
    std::optional<MensagemEsteira> tomar();
    // Everything still queued, the overflow notice first (once the link is closed).
    std::vector<MensagemEsteira> esvaziar();
    // Ends the current and every later wait (stop of the run).
    void interromper();
    // Waits up to ms, returning early (true) when interrupted; for paced loops.
    bool esperarInterrupcao(int ms);
    std::size_t tamanho() const;

private:
    std::optional<MensagemEsteira> proxima(); // the lock held
    std::size_t m_capacidade;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<MensagemEsteira> m_fila;
    std::size_t m_descartadas = 0;
    bool m_interrompida = false;
    std::size_t m_antesDaInterrupcao = 0; // queued when interrupted: tomar() still hands these over
};

} // namespace station::links
