#pragma once
#include "devices/ChamadaEntreThreads.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <utility>

namespace devices {

// The thread a link's sockets and ports live on, and a way to run code there,
// so neither a busy screen nor the worker delays a receive. The links on it
// close before it goes.
class CanalIo {
public:
    explicit CanalIo(const QString& nome);
    ~CanalIo();
    CanalIo(const CanalIo&) = delete;
    CanalIo& operator=(const CanalIo&) = delete;

    // Parent for the objects that live on the thread.
    QObject* contexto() const { return m_contexto; }
    // Runs f there and waits for it; at once when called from there (a link's
    // own callback), where waiting would never end.
    template <class F> void executar(F&& f)
    {
        if (QThread::currentThread() == &m_thread) f();
        else chamarNaThread(m_contexto, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }
    // Runs f there after what was queued before it, without waiting.
    template <class F> void postar(F&& f) { chamarNaThread(m_contexto, std::forward<F>(f)); }

private:
    QThread m_thread;
    QObject* m_contexto;
};

} // namespace devices
