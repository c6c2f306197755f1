#pragma once
#include "GravacaoProducao.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace station::worker {

// What the error and failure paths record about the box in hand. The line and
// the error-label switch carry over from box to box until a box reads its own
// line, so an early error is recorded against the previous box's line.
struct ContextoCaixa {
    double idLinhaProducao = 0;
    int imprimeEtiquetaErro = 0;
    std::optional<double> idPreEtiqueta;   // once the pre-label number was read
    std::optional<double> numeroOp;        // numero_op once the order is known
    std::optional<QDateTime> dataProducao; // once the box's dates are set
};

// What a reader and scale line got from the reader for the box in hand.
struct LeituraLeitor {
    QString caixa;       // the 25 characters read, or the zero string of a bad reading
    QString erro;        // empty, or the full error text
    bool pesar = false;  // pre-label and line found: the box is weighed now
    int limiteMs = 0;    // weighing time of the pre-label's line
};

// The per-box steps around a box's recording: identification, weight and
// limits, then separation lot and sample, then the label of the recorded box.
// The steps hold the box in hand, one record from its reading to its label.
// Each runs only while the box has no error; the first failing check returns
// its full error text.
// An exception is a failure of the run (ERROR_9999 path).
class EtapasCaixa {
public:
    virtual ~EtapasCaixa() = default;
    // Called once per run, on the worker's thread, before the first box.
    virtual void iniciarExecucao() {}
    // A new box: what belonged to the previous one is forgotten, its line kept.
    virtual void novaCaixa() = 0;
    // What the event row of the box in hand says about it, whatever step it
    // reached, also when that step failed.
    virtual ContextoCaixa caixaEmMaos() const = 0;
    // Reader and scale lines: the reader's text (trimmed), checked up to the
    // pre-label and its line.
    virtual LeituraLeitor receberLeitura(const QString& leitura) = 0;
    // Aplipack frames: the number of the pre-label with this alphanumeric id,
    // or 0 with `erro` holding why it cannot be used.
    virtual double localizarPreEtiquetaAlfa(const QString& idAlfa, QString& erro) = 0;
    // Empty result = the box passed and `gravacao` holds what to record.
    virtual QString processar(const QString& caixa, DadosGravacao& gravacao) = 0;
    // Separation lot and sample of a box that passed processar(): runs inside
    // the box's recording transaction (GravarProducao, this thread's
    // "Data_Base" session), before the box number and lote_entrada. An
    // exception undoes every write of the recording; an error text ends the
    // recording with this step's own writes committed (a sample or refused box)
    // and sends the box down the error path with that text.
    virtual QString separacaoLoteAmostra(DadosGravacao& gravacao)
    {
        (void)gravacao;
        return {};
    }
    // Last in the box's recording transaction, after its event row: what the
    // label side writes with the box.
    virtual void gravarComCaixa() {}
    // The label of a box whose recording committed. An error text (ERROR_9992)
    // sends the box down the error path; the recording stays.
    virtual QString etiquetaDaCaixa(const ResultadoGravacao& gravada, const DadosGravacao& gravacao)
    {
        (void)gravada, (void)gravacao;
        return {};
    }
    // The error pre-label of a rejected box whose line asks for one, numbered
    // by its event row. A label that could not be printed changes nothing.
    virtual void etiquetaDeErro(double idEvento) { (void)idEvento; }
};

// Steps that hand every call on to other steps; a wrapper overrides the calls
// it watches or changes.
class EtapasDelegadas : public EtapasCaixa {
public:
    explicit EtapasDelegadas(std::unique_ptr<EtapasCaixa> etapas) : m_etapas(std::move(etapas)) {}
    void iniciarExecucao() override { m_etapas->iniciarExecucao(); }
    void novaCaixa() override { m_etapas->novaCaixa(); }
    ContextoCaixa caixaEmMaos() const override { return m_etapas->caixaEmMaos(); }
    LeituraLeitor receberLeitura(const QString& leitura) override { return m_etapas->receberLeitura(leitura); }
    double localizarPreEtiquetaAlfa(const QString& idAlfa, QString& erro) override
    {
        return m_etapas->localizarPreEtiquetaAlfa(idAlfa, erro);
    }
    QString processar(const QString& caixa, DadosGravacao& gravacao) override { return m_etapas->processar(caixa, gravacao); }
    QString separacaoLoteAmostra(DadosGravacao& gravacao) override { return m_etapas->separacaoLoteAmostra(gravacao); }
    void gravarComCaixa() override { m_etapas->gravarComCaixa(); }
    QString etiquetaDaCaixa(const ResultadoGravacao& gravada, const DadosGravacao& gravacao) override
    {
        return m_etapas->etiquetaDaCaixa(gravada, gravacao);
    }
    void etiquetaDeErro(double idEvento) override { m_etapas->etiquetaDeErro(idEvento); }

private:
    std::unique_ptr<EtapasCaixa> m_etapas;
};

} // namespace station::worker
