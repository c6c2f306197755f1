#pragma once
#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define KORDO_TSAN_RELEASE(p) __tsan_release(p)
#define KORDO_TSAN_ACQUIRE(p) __tsan_acquire(p)
#else
#define KORDO_TSAN_RELEASE(p) ((void)(p))
#define KORDO_TSAN_ACQUIRE(p) ((void)(p))
#endif

namespace devices {

// Runs f on the thread of contexto through Qt's event queue, which orders it
// after everything the caller did before (and, blocking, the caller after it).
// ThreadSanitizer cannot see through Qt's own locks, so the hand-over is told
// to it where the call is stored and where it runs; in other builds this is
// plain invokeMethod.
template <class F>
class ChamadaEnfileirada {
public:
    ChamadaEnfileirada(QObject* contexto, F f) : m_contexto(contexto), m_f(std::move(f)) {}
    // Qt moves the call into its queue last: announce from there.
    ChamadaEnfileirada(ChamadaEnfileirada&& o) : m_contexto(o.m_contexto), m_f(std::move(o.m_f)) { KORDO_TSAN_RELEASE(this); }
    void operator()()
    {
        KORDO_TSAN_ACQUIRE(this);
        m_f();
        KORDO_TSAN_RELEASE(m_contexto);
    }

private:
    QObject* m_contexto;
    F m_f;
};

template <class F>
void chamarNaThread(QObject* contexto, F&& f, Qt::ConnectionType tipo = Qt::QueuedConnection)
{
    QMetaObject::invokeMethod(contexto, ChamadaEnfileirada<std::decay_t<F>>(contexto, std::forward<F>(f)), tipo);
    KORDO_TSAN_ACQUIRE(contexto); // a blocking call's work happens before the caller goes on
}

} // namespace devices
