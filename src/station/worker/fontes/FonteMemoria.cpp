/*
 * Feeds a run from inside the process: enviar() queues boxes, proximaCaixa() blocks until it can
 * take one, and respostas() returns a copy of the replies so far. One mutex guards the boxes, the
 * replies and the stop flag.
 */
#include "FonteMemoria.h"

namespace station::worker {

void CanalMemoria::enviar(CaixaLida caixa)
{
    {
        std::lock_guard lock(m_mutex);
        m_caixas.push_back(std::move(caixa));
    }
    m_cv.notify_all();
}

std::vector<CanalMemoria::Resposta> CanalMemoria::respostas() const
{
    std::lock_guard lock(m_mutex);
    return m_respostas;
}

FonteMemoria::FonteMemoria(AmbienteFonte& ambiente, std::shared_ptr<CanalMemoria> canal)
    : m_ambiente(ambiente), m_canal(std::move(canal))
{
}

CaixaLida FonteMemoria::proximaCaixa()
{
    CanalMemoria& c = *m_canal;
    std::unique_lock lock(c.m_mutex);
    c.m_cv.wait(lock, [&] { return c.m_interrompido || !c.m_caixas.empty(); });
    // Boxes still queued at a stop are handed out first; the empty result means interrupted and
    // drained.
    if (c.m_caixas.empty()) return {};
    CaixaLida caixa = std::move(c.m_caixas.front());
    c.m_caixas.pop_front();
    return caixa;
}

void FonteMemoria::responder(Desfecho desfecho, const QString& texto)
{
    std::lock_guard lock(m_canal->m_mutex);
    m_canal->m_respostas.emplace_back(desfecho, texto);
}

void FonteMemoria::interromper()
{
    {
        std::lock_guard lock(m_canal->m_mutex);
        m_canal->m_interrompido = true;
    }
    m_canal->m_cv.notify_all();
}

} // namespace station::worker
