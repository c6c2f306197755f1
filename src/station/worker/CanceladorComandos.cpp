/*
 * Cancels the default session's statements from a background thread, first after the grace time
 * and then at each interval, until parar() wakes and joins it.
 */
#include "CanceladorComandos.h"
#include "db/DbError.h"
#include "db/Session.h"

#include <chrono>

namespace station::worker {

void CanceladorComandos::iniciar()
{
    if (m_thread.joinable()) return;
    m_parar = false;
    m_thread = std::thread([this] { executar(); });
}

void CanceladorComandos::parar()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
        // test and its sleep.
        std::lock_guard lock(m_mutex);
        m_parar = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CanceladorComandos::executar()
{
    std::unique_lock lock(m_mutex);
    // With 2000 and 500, the waits are 2000 ms, then 500 ms each.
    for (int espera = m_carenciaMs; !m_cv.wait_for(lock, std::chrono::milliseconds(espera), [this] { return m_parar; });
         espera = m_intervaloMs) {
        try {
            db::Session::named(db::Session::DefaultName).cancelarComandos();
        } catch (const db::DatabaseError&) {
            return; // no session: nothing runs that could be cancelled
        }
    }
}

} // namespace station::worker
