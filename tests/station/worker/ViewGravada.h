#pragma once
#include "station/StationRunner.h"
#include "station/StationView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <functional>

namespace kordo::test {

// Keeps what the core told the screen, for the worker's tests.
class ViewGravada final : public station::StationView {
public:
    void mostrarStatus(const QString& t) override { status << t; }
    void atualizarGrade() override { ++grades; }
    void registrarMonitor(const QString& t) override { monitor << t; }
    void exibirMensagem(const QString& t, station::MessageKind) override { mensagens << t; }
    void aviso(const QString& chave, const QString& t) override
    {
        chavesAvisos << chave;
        avisos << t;
    }
    void avisoResolvido(const QString& chave) override { resolvidos << chave; }
    // Keeps the end of the run too.
    void acompanhar(station::StationRunner& execucao)
    {
        QObject::connect(&execucao, &station::StationRunner::terminou, [this](const QString& f) {
            falha = f;
            terminou = true;
        });
    }
    QStringList status, mensagens, monitor, avisos, chavesAvisos, resolvidos;
    int grades = 0;
    bool terminou = false;
    QString falha;
};

// Serves the main thread (queued status procedures, sockets, child processes)
// until `pronto` holds or the time runs out.
inline bool servirAte(const std::function<bool()>& pronto, int ms = 20000)
{
    QDeadlineTimer prazo(ms);
    while (!pronto() && !prazo.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pronto();
}

} // namespace kordo::test
