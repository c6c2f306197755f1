/*
 * Runs a program with its output on a pipe and turns that output into lines. The constructor
 * spawns the child and hooks the pipe's read end to ler(), which needs a running event loop to be
 * called. rodando() and the destructor share m_pid, where -1 means nothing is left to reap.
 */
#include "support/ProcessoFilho.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kordo::test {

ProcessoFilho::ProcessoFilho(const QString& programa, const QStringList& argumentos)
{
    int canal[2];
    if (::pipe2(canal, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    std::vector<QByteArray> textos{programa.toLocal8Bit()};
    for (const QString& a : argumentos) textos.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers borrow the buffers in textos, which must stay alive and unchanged until the
    // spawn.
    for (QByteArray& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate does not inherit close-on-exec, so only descriptor 1 keeps the pipe open in
    // the child.
    posix_spawn_file_actions_adddup2(&acoes, canal[1], STDOUT_FILENO);
    const int r = ::posix_spawn(&m_pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(canal[1]);
    if (r != 0) {
        ::close(canal[0]);
        m_pid = -1;
        throw std::system_error(r, std::generic_category(), "posix_spawn " + programa.toStdString());
    }
    m_saida = canal[0];
    ::fcntl(m_saida, F_SETFL, O_NONBLOCK);
    m_notificador = std::make_unique<QSocketNotifier>(m_saida, QSocketNotifier::Read);
    QObject::connect(m_notificador.get(), &QSocketNotifier::activated, [this] { ler(); });
}

ProcessoFilho::~ProcessoFilho()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_notificador.reset();
    ::close(m_saida);
}

bool ProcessoFilho::rodando()
{
    // A successful waitpid frees the pid for reuse; clearing it keeps the destructor from killing
    // an unrelated process.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
}

void ProcessoFilho::ler()
{
    char bloco[4096];
    ssize_t n;
    while ((n = ::read(m_saida, bloco, sizeof bloco)) > 0) m_parcial.append(bloco, n);
    // At end of file the pipe stays readable, so an enabled notifier would fire endlessly.
    if (n == 0) m_notificador->setEnabled(false); // the child closed its output
    // With "ab\ncd" buffered, "ab" becomes a line and "cd" waits for its newline, so UTF-8
    // characters split between reads decode whole.
    for (qsizetype fim; (fim = m_parcial.indexOf('\n')) >= 0; m_parcial.remove(0, fim + 1))
        m_linhas << QString::fromUtf8(m_parcial.left(fim)).trimmed();
}

} // namespace kordo::test
