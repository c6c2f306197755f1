#pragma once
#include <QObject>
#include <functional>

namespace base {

// An action asked for many times in a row that is worth doing once: the first
// request of a burst queues it on the context's event loop, the requests that
// follow before it runs find it queued. Gone with the context, queued or not.
class UmaVezPorRajada {
public:
    UmaVezPorRajada(QObject* contexto, std::function<void()> acao);
    void pedir();
    // Does it at once when it is asked for and not done yet (an end that cannot wait for the loop).
    void cumprirPendente();

private:
    QObject* m_contexto;
    std::function<void()> m_acao;
    bool m_pendente = false;
};

} // namespace base
