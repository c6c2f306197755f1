#pragma once
#include "labels/TEtiqueta.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace db {
class Query;
}

namespace labels {

struct PecasRastreaveis;

// The steps the label builder runs on whoever shows the job (a screen, or
// nothing): each returns once done. The message step blocks the builder
// until the operator has read it. Defaults do nothing.
class PainelEtiqueta {
public:
    virtual ~PainelEtiqueta() = default;
    virtual void iniciaStatus(const QString& texto) { Q_UNUSED(texto); }
    virtual void iniciaProgresso(int maximo) { Q_UNUSED(maximo); }
    virtual void avancaProgresso() {}
    virtual void atualizaStatus(const QString& texto) { Q_UNUSED(texto); }
    // Reopens the caller's traceability, summary, pallet and balance lists.
    virtual void atualizaConsultas() {}
    // A confirmation panel shown after each good label; without one there is no pause.
    virtual bool temConfirmacao() const { return false; }
    virtual void confirmaPesagem(bool visivel) { Q_UNUSED(visivel); }
    virtual void mostraMensagem(const QString& texto, int tamanhoFonte, bool som) = 0;
};

// A panel that only shows the builder's messages, through the given function
// (a headless station logs them; a screen shows its message box).
class PainelMensagens : public PainelEtiqueta {
public:
    using Mostrar = std::function<void(const QString& texto, int tamanhoFonte, bool som)>;
    explicit PainelMensagens(Mostrar mostrar) : m_mostrar(std::move(mostrar)) {}
    void mostraMensagem(const QString& texto, int tamanhoFonte, bool som) override { m_mostrar(texto, tamanhoFonte, som); }

private:
    Mostrar m_mostrar;
};

// What the caller learns once the builder has ended.
struct ResultadoEtiqueta {
    bool retornoValidacaoTesteira = false; // the last label passed and (when asked) was printed
    bool etiquetaImpressa = false;         // the last print step's result
    bool abortado = false;                 // the run ended early (layout missing, recording failed)
    QString numeroCaixa;                   // the box number of the last label
    QVariant idLoteEntradaGerado;
};

// The label builder: one thread per job, making the job's labels one after
// the other. Jobs that print to a port hold one process-wide lock for their
// whole run, so two labels never interleave on a printer. The caller owns the
// builder: it waits on it, and destroying it asks it to end and joins.
class TGeraEtiquetaTesteira {
public:
    static std::unique_ptr<TGeraEtiquetaTesteira> CriarEtq(const TEtiqueta& etq, bool etqInterna,
                                                           std::shared_ptr<PainelEtiqueta> painel);
    // The same run on the calling thread, for a caller that would only wait:
    // its statements use the caller's database connection instead of a new
    // one per job (on a server, a login per label).
    static ResultadoEtiqueta ExecutarNaThread(const TEtiqueta& etq, bool etqInterna, std::shared_ptr<PainelEtiqueta> painel);
    ~TGeraEtiquetaTesteira();
    TGeraEtiquetaTesteira(const TGeraEtiquetaTesteira&) = delete;
    TGeraEtiquetaTesteira& operator=(const TGeraEtiquetaTesteira&) = delete;

    bool processoTerminado() const;
    // Blocks until the run is over.
    ResultadoEtiqueta aguardar();
    // Blocks until the run is over or a stop is requested; a stop also asks
    // the builder to make no further label. Empty when the wait was stopped.
    std::optional<ResultadoEtiqueta> aguardar(std::stop_token parada);
    // Asks the builder to make no further label (looked at before each one).
    void terminar() { m_terminar = true; }

private:
    TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna, std::shared_ptr<PainelEtiqueta> painel);

    void Execute();
    void ExecutarEtiquetas();
    void MarcarSegundaVia(int valor);
    bool ImprimirEtiqueta(bool secundaria);
    bool ImprimirLayoutArquivo(const db::Query& layout, double id, bool usoGravado);
    void GerarLoteEntrada();
    void VincularEtiquetasInternas(db::Query& etiquetas, double idLoteEntrada);
    void GravarLoteAbate();
    void CancelarEtiqueta(const QString& motivo);
    void AtualizarRegistroAbate();
    bool AtualizarPrateleira();
    void ValidarEtiqueta();
    void Recusar(const QString& texto, int tamanhoFonte);
    PecasRastreaveis pecasRastreaveis();
    void FecharItemGenerico();
    void ExigirOrdemIniciada();
    void ExigirSaldoRetorno();
    QString GerarNumeroCaixa();
    void MostraMensagem(const QString& texto, int tamanhoFonte);

    bool validouEtq = false;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    int quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;
    std::shared_ptr<PainelEtiqueta> m_painel;
    std::atomic<bool> m_terminar{false};
    bool m_abortado = false;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_fim;
    bool FprocessoTerminado = false;
    std::thread m_thread;
};

// Raised by a step that has shown its message and ends the run quietly.
class AbortoSilencioso : public std::exception {
public:
    const char* what() const noexcept override { return "aborto silencioso"; }
};

} // namespace labels
