#pragma once
#include "EsperaBanco.h"
#include "EtapasCaixa.h"
#include "PonteView.h"
#include "station/StationRunner.h"
#include "fontes/FonteCaixas.h"
#include "db/EventoProducao.h"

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
    int intervaloMensagemMs = 50;      // a conveyor message with no end of its own ends when its bytes pause this long
    int conexoesPorEndereco = 4;       // conveyor connections kept per address...
    int conexoesTotal = 16;            // ...and in all
    int conexaoOciosaMs = 300000;      // a conveyor connection silent this long is closed
    int pausaLeituraOpcMs = 5;         // pause after an Asuan read that found nothing
    int pausaMaximaFalhaOpcMs = 5000;  // back-off ceiling while the Asuan reads keep failing
    QString pastaBibliotecaOpc;        // folder of the OPC client library; empty = the program's folder
    int intervaloReinicioAsuanMs = 1500000; // an Asuan run is stopped and started anew this often
    // A run that loses its database waits for it on the same link and goes on
    // by itself (so does every run the station restarts on a timer);
    // otherwise it ends, and the operator starts it again.
    bool retomaAposQuedaBanco = false;
    int pausaInicialBancoMs = 500;     // first pause before reaching the database again
    int pausaMaximaBancoMs = 5000;     // the pause doubles up to this
};

// The workstation's settings (environment, else ~/.config/kordo/station.ini):
// KORDO_LISTEN (conveyor/listen), KORDO_CONVEYOR_GAP_MS (conveyor/gap_ms),
// KORDO_CONVEYOR_MAX_PER_ADDRESS (conveyor/max_per_address),
// KORDO_CONVEYOR_MAX_CONNECTIONS (conveyor/max_connections),
// KORDO_CONVEYOR_IDLE_SECONDS (conveyor/idle_seconds); defaults where unset
// or not a valid number (the log says which).
ParametrosExecucao lerParametrosExecucao();

// Everything a run is created from.
struct ContextoExecucao {
    LinhaSelecionada linha;     // with its current process, as the screen shows it
    QString nomeEstacao;
    ParametrosExecucao parametros;
    // A fault for the operator from the worker's thread, raised under a key and
    // resolved by it, told once per outage; queued, never waited for.
    std::function<void(const QString& chave, const QString& texto)> avisarOperador;
    std::function<void(const QString& chave)> avisoResolvido;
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
    // done, with the failure text (empty after a normal end). With
    // retomaAposQuedaBanco a lost database is waited for on the same link
    // and the run goes on; otherwise it ends the run.
    void Start(bool retomaAposQuedaBanco, std::function<void(const QString& falha)> fim);
    // Asks the worker to end: the wait for a box ends at once; a box in hand
    // is finished and answered first.
    void Terminate();
    bool Terminated() const { return m_terminar.load(); }
    // The run waits for its database (any thread may ask).
    bool AguardaBanco() const { return m_aguardaBanco.load(); }
    void WaitFor();

    const FonteCaixas& fonte() const { return *m_fonte; }

private:
    void Execute(bool retomaAposQuedaBanco);
    bool Passagem(bool aposParada);
    void LimparDadosCaixa();
    void Gravar();
    void RegistrarRecusa(const QString& motivo);
    void RegistrarNaoAtendida(const QString& mensagem);
    void CaminhoErro();
    void Falha(const QString& mensagem);
    void Responder(Desfecho desfecho, const QString& texto);
    void BancoPerdido(const QString& causa);
    bool BancoDeVolta();
    void RecusarSemBanco();
    void GravarGuardados();
    bool GravarPendentes();
    double RegistrarEvento(const db::EventoProducao& e);
    void Limpeza();
    db::EventoProducao eventoDaCaixa(const QString& mensagem) const;

    void ExecutaBotaoAtualizar() { m_ponte.atualizarGrade(); }
    void Monitoragem(const QString& texto) { m_ponte.monitor(texto); }

    ContextoExecucao m_ctx;
    PonteView& m_ponte;
    std::unique_ptr<EtapasCaixa> m_etapas;
    AmbienteFonte m_ambiente;
    std::unique_ptr<FonteCaixas> m_fonte;

    std::thread m_thread;
    std::atomic<bool> m_terminar{false};
    std::atomic<bool> m_aguardaBanco{false}; // m_semBanco is set, for the other threads

    // The box in hand
    QString FRetorno;
    QString vERRO;
    std::optional<double> m_idLoteEntradaGravado; // only once the recording committed
    QString m_falha;
    std::optional<NumerosCaixa> m_numerosReservados; // drawn by a box that did not record
    QString m_causaNumeroAvisada; // the box-number fault the operator is warned of, if any
    std::optional<EsperaBanco> m_semBanco; // while the run waits for its database
    std::optional<std::chrono::steady_clock::time_point> m_caixaTomada; // the box in hand, until its first reply
};

} // namespace station::worker
