#pragma once
#include "EtapasCaixa.h"
#include "PonteView.h"
#include "station/StationRunner.h"
#include "station/links/LinkEsteira.h"
#include "station/links/SessaoOpc.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace devices {
class Perifericos;
}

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
    LinhaSelecionada linha;
    double codigoEmpresa = 1;   // company of the chosen line (1 for "TODAS")
    QString nomeEstacao;
    ParametrosExecucao parametros;
};

// The reading worker of one run: opens the conveyor link, the OPC session, or
// the workstation's reader and scale, then loops one pass per box until asked
// to end or until a failure escapes a box; always closes what it opened.
// Status procedures go to the main thread through the bridge, queued, in order.
// The reader and scale ports belong to the main thread: they are opened by the
// constructor and closed by the destructor, both there; the thread only waits
// on their receive slots.
class TThreadLeitura {
public:
    // Create, on the main thread. Throws (message for the operator) when the
    // start must be abandoned; a conveyor socket or a device port that does not
    // open is only reported.
    TThreadLeitura(const ContextoExecucao& contexto, PonteView& ponte, std::unique_ptr<EtapasCaixa> etapas);
    // On the main thread too: ends the thread, then closes the reader and scale.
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

    links::Fornecedor fornecedor() const { return m_fornecedor; }

private:
    void Execute();
    void Passagem();
    void LimparDadosCaixa();
    QString LeituraCaixa();
    QString LeituraConveyorTcp();
    QString LeituraAsuan();
    QString LeituraSemFornecedor();
    QString Pesagem(const QString& caixa, int limiteMs);
    void AvisarFalhaDispositivo(const QString& texto);
    void RegistrarRecusa(const QString& motivo);
    void CaminhoErro();
    void Falha(const QString& mensagem);
    void Limpeza();

    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar() { m_ponte.atualizarGrade(); }
    void Monitoragem(const QString& texto) { m_ponte.monitor(texto); }
    void Responder(const QString& texto);
    void EscreverTagOpc(int indice, const QString& nomeTag, const QString& valor, const char* rotulo);

    LinhaSelecionada DefinirFornecedor();
    void PrepararEsteiraTcp(const LinhaSelecionada& linha);
    void PrepararOpc();
    void PrepararPerifericos();
    void RegistrarEventoConfiguracao(int codigo, double idLinha);
    bool pausar(int ms);

    ContextoExecucao m_ctx;
    PonteView& m_ponte;
    std::unique_ptr<EtapasCaixa> m_etapas;
    links::Fornecedor m_fornecedor = links::Fornecedor::Nenhum;
    std::unique_ptr<links::LinkEsteira> m_link;
    std::unique_ptr<links::SessaoOpc> m_opc;
    links::TagsPlc m_tags;
    std::unique_ptr<devices::Perifericos> m_perifericos;

    std::thread m_thread;
    std::atomic<bool> m_terminar{false};
    std::mutex m_paradaMutex;
    std::condition_variable m_paradaCv;

    // The box in hand
    QString FRetorno;
    QString vERRO;
    std::uint64_t m_conexaoCaixa = 0;
    ContextoCaixa m_caixa;
    std::optional<double> m_idLoteEntradaGravado; // only once the recording committed
    // Across boxes
    QString FStringAnterior;
    QString vControleValor;
    int m_falhasOpcSeguidas = 0;
    QString m_falha;
};

} // namespace station::worker
