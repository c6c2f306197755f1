#pragma once
#include <QByteArray>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>
#include <sys/types.h>

namespace kordo::test {

// A program run as a child, its standard output taken line by line as the
// event loop turns; standard input is empty, standard error is this test's.
// Started with posix_spawn: Qt starts children with a vfork-style clone in
// which the sanitizers' hooks run on this process's memory and corrupt
// ThreadSanitizer's state.
class ProcessoFilho {
public:
    ProcessoFilho(const QString& programa, const QStringList& argumentos);
    ~ProcessoFilho(); // killed and reaped
    ProcessoFilho(const ProcessoFilho&) = delete;
    ProcessoFilho& operator=(const ProcessoFilho&) = delete;

    const QStringList& linhas() const { return m_linhas; }
    bool rodando();

private:
    void ler();

    pid_t m_pid = -1;
    int m_saida = -1;
    std::unique_ptr<QSocketNotifier> m_notificador;
    QByteArray m_parcial;
    QStringList m_linhas;
};

} // namespace kordo::test
