/*
 * Passes messages from the link's thread to the worker under one mutex, with every removal going
 * through proxima(). Drops are kept as a counter instead of queue entries, so the notice about
 * them needs no room in a full queue. An interruption is permanent: it ends the waits but leaves
 * the queue intact for tomar() and esvaziar().
 */
#include "FilaMensagens.h"

#include <chrono>

namespace station::links {

void FilaMensagens::colocar(MensagemEsteira m)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_fila.size() >= m_capacidade) {
            ++m_descartadas;
            return;
        }
        m_fila.push_back(std::move(m));
    }
    m_cv.notify_all();
}

std::optional<MensagemEsteira> FilaMensagens::aguardar(std::optional<std::chrono::steady_clock::time_point> ate)
{
    std::unique_lock lock(m_mutex);
    // A pending drop count also ends the wait, so proxima() always has something to return here.
    const auto pronta = [&] { return m_interrompida || !m_fila.empty() || m_descartadas > 0; };
    if (ate) {
        if (!m_cv.wait_until(lock, *ate, pronta)) return std::nullopt;
    } else {
        m_cv.wait(lock, pronta);
    }
    if (m_interrompida) return std::nullopt;
    return proxima();
}

std::optional<MensagemEsteira> FilaMensagens::tomar()
{
    std::lock_guard lock(m_mutex);
    // The overflow notice does not use up the count: with 2 queued and 3 dropped at the
    // interruption, tomar() gives the notice, both messages, then nullopt, even if more arrived
    // since.
    if (m_interrompida && m_descartadas == 0) {
        if (m_antesDaInterrupcao == 0) return std::nullopt;
        --m_antesDaInterrupcao;
    }
    return proxima();
}

std::vector<MensagemEsteira> FilaMensagens::esvaziar()
{
    std::lock_guard lock(m_mutex);
    std::vector<MensagemEsteira> r;
    while (std::optional<MensagemEsteira> m = proxima()) r.push_back(std::move(*m));
    // A stale count would let tomar() hand over messages queued after the interruption.
    m_antesDaInterrupcao = 0;
    return r;
}

std::optional<MensagemEsteira> FilaMensagens::proxima()
{
    if (m_descartadas > 0) {
        MensagemEsteira aviso{MensagemEsteira::Tipo::Recusada,
                              QStringLiteral("Fila de mensagens da esteira cheia: %1 mensagem(ns) descartada(s)")
                                  .arg(m_descartadas),
                              0,
                              {}};
        m_descartadas = 0;
        return aviso;
    }
    if (m_fila.empty()) return std::nullopt;
    MensagemEsteira m = std::move(m_fila.front());
    m_fila.pop_front();
    return m;
}

void FilaMensagens::interromper()
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first call counts; a repeat would include later arrivals.
        if (!m_interrompida) m_antesDaInterrupcao = m_fila.size();
        m_interrompida = true;
    }
    m_cv.notify_all();
}

bool FilaMensagens::esperarInterrupcao(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_interrompida; });
}

std::size_t FilaMensagens::tamanho() const
{
    std::lock_guard lock(m_mutex);
    return m_fila.size();
}

} // namespace station::links
