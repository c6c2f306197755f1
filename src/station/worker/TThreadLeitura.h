#pragma once
#include "EtapasCaixa.h"
#include "PonteView.h"
#include "station/StationRunner.h"
#include "fontes/FonteCaixas.h"
#include "station/EventoProducao.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace station::worker {

// Settings of a run beyond the line record; the defaults suit a plant.
struct ParametrosExecucao {
    QString enderecoEscuta;            // address the Torfresma/WR server binds to; empty = all interfaces
    int tamanhoMaximoMensagem = 4096;  // bytes one conveyor message may hold
    std::size_t capacidadeFila = 64;   // conveyor messages kept while a box is in hand
    int pausaLeituraOpcMs = 5;         // pause after an Asuan read that found nothing
    int pausaMaximaFalhaOpcMs = 1000;  // back-off ceiling after failed Asuan reads
    QString pastaBibliotecaOpc;        // folder of the OPC client library; empty = the program's folder
    int intervaloReinicioAsuanMs = 1500000; // an Asuan run is stopped and started anew this often
};

// Everything a run is created from.
struct ContextoExecucao {
    LinhaSelecionada linha;     // with its current process, as the screen shows it
    QString nomeEstacao;
    ParametrosExecucao parametros;
    // A warning for the operator from the worker's thread; queued, never waited for.
    std::function<void(const QString& texto)> avisarOperador;
};

// The reading worker of one run: opens the line's source of boxes, then loops
// one pass per box until asked to end or until a failure escapes a box;
// always closes what it opened. Status procedures go to the main thread
// through the bridge, queued, in order.
class TThreadLeitura {
public:
    // Create, on the main thread, where the source opens. Throws when the start
    // must be abandoned: InicioAbortado after the operator's warning, else
    // with the message for the operator; a link that does not open is only reported.
    TThreadLeitura(const ContextoExecucao& contexto, PonteView& ponte, std::unique_ptr<EtapasCaixa> etapas,
                   const FabricaFonte& fabricaFonte = criarFonteCaixas);
    // On the main thread too: ends the thread, then the source goes.
    ~TThreadLeitura();
    TThreadLeitura(const TThreadLeitura&) = delete;
    TThreadLeitura& operator=(const TThreadLeitura&) = delete;

    // Starts the thread body; fim runs on the worker's thread once cleanup is
    // done, with the failure text (empty after a normal end).
    void Start(std::function<void(const QString& falha)> fim);
    // Asks the worker to end: the wait for a box ends at once; a box in hand
    // is finished and answered first.
    void Terminate();
    bool Terminated() const { return m_terminar.load(); }
    void WaitFor();

    const FonteCaixas& fonte() const { return *m_fonte; }

private:
    void Execute();
    void Passagem();
    void LimparDadosCaixa();
    void Gravar();
    void RegistrarRecusa(const QString& motivo);
    void CaminhoErro();
    void Falha(const QString& mensagem);
    void Responder(Desfecho desfecho, const QString& texto);
    double RegistrarEvento(const EventoProducao& e);
    void Limpeza();
    EventoProducao eventoDaCaixa(const QString& mensagem) const;

    void ExecutaBotaoAtualizar() { m_ponte.atualizarGrade(); }
    void Monitoragem(const QString& texto) { m_ponte.monitor(texto); }

    ContextoExecucao m_ctx;
    PonteView& m_ponte;
    std::unique_ptr<EtapasCaixa> m_etapas;
    AmbienteFonte m_ambiente;
    std::unique_ptr<FonteCaixas> m_fonte;

    std::thread m_thread;
    std::atomic<bool> m_terminar{false};

    // The box in hand
    QString FRetorno;
    QString vERRO;
    std::optional<double> m_idLoteEntradaGravado; // only once the recording committed
    QString m_falha;
    std::optional<std::chrono::steady_clock::time_point> m_caixaTomada; // the box in hand, until its first reply
};

} // namespace station::worker
