/*
 * Paces the attempts to reach a lost database and holds event rows until they can be written.
 * tentar() does not wait by itself: the caller checks when it is due.
 */
#include "EsperaBanco.h"
#include "db/DbError.h"

#include <algorithm>

namespace station::worker {

// The pause is at least 1 ms, since doubling 0 would never grow, and the maximum is never below
// it.
EsperaBanco::EsperaBanco(const QString& causa, int pausaInicialMs, int pausaMaximaMs)
    : m_causa(causa), m_pausaMs(std::max(1, pausaInicialMs)), m_pausaMaximaMs(std::max(m_pausaMs, pausaMaximaMs)),
      m_proxima(Relogio::now() + std::chrono::milliseconds(m_pausaMs))
{
}

bool EsperaBanco::tentar(const std::function<void()>& consulta)
{
    try {
        consulta();
        return true;
    } catch (const db::DatabaseError& e) {
        m_causa = e.message();
    }
    // Starting at 1000 with a maximum of 5000, failures give 2000, 4000, 5000, 5000.
    m_pausaMs = std::min(m_pausaMs * 2, m_pausaMaximaMs);
    m_proxima = Relogio::now() + std::chrono::milliseconds(m_pausaMs);
    return false;
}

QStringList EsperaBanco::gravarPendentes(const std::function<void(const db::EventoProducao&)>& gravar)
{
    QStringList perdidos;
    std::size_t i = 0;
    try {
        for (; i < m_pendentes.size(); ++i) gravar(m_pendentes[i]);
    } catch (const db::DatabaseError&) {
        for (; i < m_pendentes.size(); ++i)
            perdidos << QStringLiteral("\"%1\" %2").arg(m_pendentes[i].stringPlc, m_pendentes[i].mensagemErro);
    }
    // Lost rows are dropped as well, so a later call does not write them.
    m_pendentes.clear();
    return perdidos;
}

} // namespace station::worker
