/*
 * Passes the latest text between threads by counting writes: a waiter sleeps until the count
 * exceeds what it last saw, so several writes in between yield just the newest text.
 */
#include "devices/ReceiveSlot.h"

#include <algorithm>

namespace devices {

void ReceiveSlot::escrever(const QString& texto)
{
    {
        std::lock_guard lock(m_mutex);
        m_texto = texto;
        ++m_geracao;
    }
    m_cond.notify_all();
}

void ReceiveSlot::limpar()
{
    std::lock_guard lock(m_mutex);
    m_texto.clear();
    // After three writes the base is 3, so even vista = 0 waits for the fourth.
    m_base = m_geracao;
}

QString ReceiveSlot::texto() const
{
    std::lock_guard lock(m_mutex);
    return m_texto;
}

ReceiveSlot::Evento ReceiveSlot::esperar(std::uint64_t vista, const Relogio::time_point* prazo) const
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t desde = std::max(vista, m_base);
    // Reads m_base again at each check: if limpar() gets in between a write and the waking, the
    // wait goes on instead of returning an emptied text.
    auto pronto = [&] { return m_cancelado || std::max(desde, m_base) < m_geracao; };
    const bool acordou = prazo ? m_cond.wait_until(lock, *prazo, pronto) : (m_cond.wait(lock, pronto), true);
    Evento e;
    e.geracao = m_geracao;
    // Tested first, so a cancel wins over a text that is also ready.
    if (m_cancelado) e.tipo = Evento::Tipo::Cancelado;
    else if (acordou) { e.tipo = Evento::Tipo::Texto; e.texto = m_texto; }
    else e.tipo = Evento::Tipo::Prazo;
    return e;
}

ReceiveSlot::Evento ReceiveSlot::aguardar(std::uint64_t vista, Relogio::time_point prazo) const
{
    return esperar(vista, &prazo);
}

ReceiveSlot::Evento ReceiveSlot::aguardar(std::uint64_t vista) const
{
    return esperar(vista, nullptr);
}

void ReceiveSlot::cancelar()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelado = true;
    }
    m_cond.notify_all();
}

} // namespace devices
