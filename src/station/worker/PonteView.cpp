#include "PonteView.h"
#include "devices/ChamadaEntreThreads.h"

#include <QPointer>

namespace station::worker {

namespace {
// Status lines reach the screen at most this late while a line runs at full speed.
constexpr int kPausaMs = 20;
} // namespace

PonteView::PonteView(StationView& view) : m_view(view)
{
    m_pausa.setSingleShot(true);
    m_pausa.setInterval(kPausaMs);
    QObject::connect(&m_pausa, &QTimer::timeout, this, [this] { executarFila(); });
}

void PonteView::postar(std::function<void()> f)
{
    std::unique_lock lock(m_mutex);
    enfileirar(lock, std::move(f));
}

// With the lock held, so that what is queued under one decision keeps its
// place; the wake goes out after the lock.
void PonteView::enfileirar(std::unique_lock<std::mutex>& lock, std::function<void()> f)
{
    m_fila.push_back(std::move(f));
    const bool acordar = !m_agendada;
    m_agendada = true;
    lock.unlock();
    if (acordar) devices::chamarNaThread(this, [this] { executarFila(); });
}

void PonteView::descartarPendentes()
{
    std::lock_guard lock(m_mutex);
    m_fila.clear();
}

void PonteView::aviso(const QString& chave, const QString& texto)
{
    std::unique_lock lock(m_mutex);
    if (m_avisosAtivos.insert(chave).second) enfileirar(lock, [this, chave, texto] { m_view.aviso(chave, texto); });
}

void PonteView::avisoResolvido(const QString& chave)
{
    std::unique_lock lock(m_mutex);
    if (m_avisosAtivos.erase(chave) > 0) enfileirar(lock, [this, chave] { m_view.avisoResolvido(chave); });
}

void PonteView::esquecerAvisos()
{
    std::lock_guard lock(m_mutex);
    m_avisosAtivos.clear();
}

// One procedure at a time from the front of the queue: a procedure that opens
// a dialog serves events, and the calls made meanwhile still keep the order.
void PonteView::executarFila()
{
    const QPointer<PonteView> viva(this);
    bool executou = false;
    for (;;) {
        std::function<void()> f;
        {
            std::lock_guard lock(m_mutex);
            if (m_fila.empty()) {
                m_agendada = executou;
                break;
            }
            f = std::move(m_fila.front());
            m_fila.pop_front();
        }
        executou = true;
        f();
        if (!viva) return; // the procedure ended the run that owned the bridge
    }
    if (executou) m_pausa.start();
}

} // namespace station::worker
