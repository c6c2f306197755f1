/*
 * Holds the process-wide keep-alive times behind a mutex and applies them to single sockets.
 * ManterConexaoViva reads the times when called, so a later definirTemposConexaoViva leaves
 * sockets already set up as they are.
 */
#include "devices/ConexaoViva.h"

#include <QAbstractSocket>
#include <QVariant>

#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace devices {

namespace {
std::mutex g_mutex;
TemposConexaoViva g_tempos;

void opcao(int descritor, int nivel, int nome, int valor)
{
    // A socket that refuses an option keeps the kernel's default for it: nothing to stop for.
    ::setsockopt(descritor, nivel, nome, &valor, sizeof valor);
}
} // namespace

TemposConexaoViva temposConexaoViva()
{
    std::lock_guard lock(g_mutex);
    return g_tempos;
}

void definirTemposConexaoViva(const TemposConexaoViva& t)
{
    std::lock_guard lock(g_mutex);
    g_tempos = t;
}

void ManterConexaoViva(QAbstractSocket& socket)
{
    const qintptr descritor = socket.socketDescriptor();
    // Without a descriptor there is no system socket yet to set options on.
    if (descritor < 0) return;
    // One copy taken under the lock, so the four values belong to the same setting.
    const TemposConexaoViva t = temposConexaoViva();
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(descritor);
    opcao(fd, IPPROTO_TCP, TCP_KEEPIDLE, t.ociosoS);
    opcao(fd, IPPROTO_TCP, TCP_KEEPINTVL, t.intervaloS);
    opcao(fd, IPPROTO_TCP, TCP_KEEPCNT, t.sondas);
    // This option counts in milliseconds, unlike the keep-alive ones in seconds: 20 becomes 20000.
    opcao(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, t.semRespostaS * 1000);
}

} // namespace devices
