#include "devices/CanalIo.h"

namespace devices {

CanalIo::CanalIo(const QString& nome)
{
    m_thread.setObjectName(nome);
    m_contexto = new QObject;
    m_contexto->moveToThread(&m_thread);
    // the thread's last work happens before the destructor goes on
    QObject::connect(&m_thread, &QThread::finished, m_contexto, [c = m_contexto] { KORDO_TSAN_RELEASE(c); },
                     Qt::DirectConnection);
    m_thread.start();
}

CanalIo::~CanalIo()
{
    m_thread.quit();
    m_thread.wait();
    KORDO_TSAN_ACQUIRE(m_contexto);
    delete m_contexto; // its thread has ended: nothing of it runs any more
}

} // namespace devices
