#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace station::worker {

// A stop finishes the box in hand first. A statement still waiting after a
// grace time (a lock another session holds, a server that does not answer) is
// cancelled, and again every while until the run has ended: the failure path
// that follows writes too, and any thread may be the one held up. Works from
// a thread of its own, since the main thread may be the one waiting.
class CanceladorComandos {
public:
    explicit CanceladorComandos(int carenciaMs = 2000, int intervaloMs = 500)
        : m_carenciaMs(carenciaMs), m_intervaloMs(intervaloMs) {}
    ~CanceladorComandos() { parar(); }
    CanceladorComandos(const CanceladorComandos&) = delete;
    CanceladorComandos& operator=(const CanceladorComandos&) = delete;

    // Starts counting the grace time, unless already counting.
    void iniciar();
    // The run has ended: nothing more is cancelled.
    void parar();

private:
    void executar();

    int m_carenciaMs;
    int m_intervaloMs;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_parar = false;
    std::thread m_thread;
};

} // namespace station::worker
