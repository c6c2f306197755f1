#pragma once
#include <QString>
#include <algorithm>
#include <functional>

namespace devices {

// The one shape of every link to a device or a conveyor: built from its
// configuration record, opened and closed by its owner, its socket or port on
// an I/O thread, its text delivered into a receive slot or a queue.
class Link {
public:
    virtual ~Link() = default;
    // Starts the link. Throws std::runtime_error with the cause when its
    // settings cannot work; a peer that is not there yet is no error for a
    // link that connects again by itself.
    virtual void abrir() = 0;
    // Closes it; nothing is delivered afterwards. Harmless when closed.
    virtual void fechar() = 0;
    virtual bool aberto() const = 0;
    // Waits up to ms for the link to be up.
    virtual bool aguardarConexao(int ms) { (void)ms; return aberto(); }
    // Why the link is down (the last failure), for the operator.
    virtual QString erro() const { return {}; }

    // Called on the link's thread when the link goes up (true) or down, not
    // when its owner closes it. Set before abrir().
    std::function<void(bool conectado)> aoMudarConexao;
};

// The pause before a link that is down tries again: it grows, so a peer that
// stays away costs little, and starts short again once the link was up.
class PausaReconexao {
public:
    static constexpr int kInicialMs = 250;
    static constexpr int kMaximaMs = 5000;

    int proxima()
    {
        const int pausa = m_ms;
        m_ms = std::min(m_ms * 2, kMaximaMs);
        return pausa;
    }
    void reiniciar() { m_ms = kInicialMs; }

private:
    int m_ms = kInicialMs;
};

} // namespace devices
