/*
 * One pending flag serves both the zero-delay timer and the direct call.
 */
#include "UmaVezPorRajada.h"

#include <QTimer>

namespace base {

UmaVezPorRajada::UmaVezPorRajada(QObject* contexto, std::function<void()> acao) : m_contexto(contexto), m_acao(std::move(acao)) {}

void UmaVezPorRajada::pedir()
{
    if (m_pendente) return;
    m_pendente = true;
    QTimer::singleShot(0, m_contexto, [this] { cumprirPendente(); });
}

void UmaVezPorRajada::cumprirPendente()
{
    if (!m_pendente) return;
    // Cleared before the action runs, so a pedir() made inside it queues another round.
    m_pendente = false;
    m_acao();
}

} // namespace base
