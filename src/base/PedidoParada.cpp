/*
 * Carries a signal from its handler to the callback through a non-blocking pipe watched by a
 * notifier. The handlers are installed last, once both exist, and removed first on destruction.
 */
#include "PedidoParada.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
// A failed write is ignored: if the pipe is full, unread bytes already announce the request.
void aoSinal(int) { const char c = 1; [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1); }

} // namespace

namespace base {

PedidoParada::PedidoParada(std::function<void()> aoPedir) : m_aoPedir(std::move(aoPedir))
{
    if (g_pipe[0] >= 0) throw std::logic_error("one stop request per process");
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    m_notificador = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notificador, &QSocketNotifier::activated, this, [this] {
        char c;
        // Empties the pipe, so signals that piled up make one call; O_NONBLOCK ends the loop.
        while (::read(g_pipe[0], &c, 1) > 0) {}
        m_aoPedir();
    });
    std::signal(SIGINT, aoSinal);
    std::signal(SIGTERM, aoSinal);
}

PedidoParada::~PedidoParada()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_notificador;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace base
