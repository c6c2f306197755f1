/*
 * Opens a pseudo-terminal pair, keeps the master end and offers the slave end by path or symbolic
 * link. The descriptor and the link live until desligar(), which the destructor also calls.
 */
#include "PseudoTerminal.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    // Raw line: no echo back to us, no line editing of the frames.
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t {};
        if (::tcgetattr(slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    // Never block the simulator when the station is not reading.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    desligar();
}

void PseudoTerminal::criarLink(const QString& link)
{
    const QFileInfo atual(link);
    // Also clears a dangling link left by a run that was killed. Anything else at that path stays,
    // and the link call below then fails and throws.
    if (atual.isSymLink() && atual.symLinkTarget().startsWith(QStringLiteral("/dev/pts/"))) QFile::remove(link);
    if (!QFile::link(m_slave, link))
        throw std::runtime_error("não foi possível criar o link " + link.toStdString());
    // Recorded only after success, so desligar() removes nothing this object did not create.
    m_link = link;
}

bool PseudoTerminal::enviar(const QByteArray& dados)
{
    if (m_master < 0) return false;
    qsizetype enviado = 0;
    // A write may take only part of the data: if 3 of 8 bytes go, the next round starts at byte 3.
    // On a false result some bytes may already have been sent.
    while (enviado < dados.size()) {
        const ssize_t n = ::write(m_master, dados.constData() + enviado, size_t(dados.size() - enviado));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        enviado += n;
    }
    return true;
}

void PseudoTerminal::desligar()
{
    if (m_master >= 0) ::close(m_master);
    // The -1 makes a second call harmless and enviar() return false from then on.
    m_master = -1;
    if (!m_link.isEmpty()) QFile::remove(m_link);
    m_link.clear();
}

} // namespace sim
