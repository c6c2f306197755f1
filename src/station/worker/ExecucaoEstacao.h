#pragma once
#include "CanceladorComandos.h"
#include "PonteView.h"
#include "TThreadLeitura.h"
#include "station/StationRunner.h"

#include <QTimer>
#include <functional>
#include <memory>

namespace station::worker {

using FabricaEtapas = std::function<std::unique_ptr<EtapasCaixa>(const ContextoExecucao&)>;

// The station's runs: one worker at a time, created on the main thread; a
// start unless stopped is refused. A run whose source asks for it (the PLC) is
// stopped and started anew on its timer, the new worker only after the old
// one has ended; a run waits out a lost database when the station restarts it
// on that timer or was told to (nobody stands by to press start). Its end goes
// out through terminou(), on the main thread after every status the worker queued.
class ExecucaoEstacao final : public StationRunner {
public:
    ExecucaoEstacao(StationView& view, FabricaEtapas fabrica, ParametrosExecucao parametros = lerParametrosExecucao(),
                    FabricaFonte fabricaFonte = criarFonteCaixas);
    ~ExecucaoEstacao() override; // encerrar()

    void iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao) override;
    void parar() override;
    void encerrar() override;
    Estado estado() const override { return m_estado; }

    const ParametrosExecucao& parametros() const { return m_parametros; }

private:
    void criarWorker();
    void workerTerminou(const QString& falha);
    void reiniciarPeriodicamente();
    void fim(const QString& falha);

    StationView& m_view;
    FabricaEtapas m_fabrica;
    FabricaFonte m_fabricaFonte;
    ParametrosExecucao m_parametros;
    PonteView m_ponte;
    QTimer m_timerReinicio;
    CanceladorComandos m_cancelador; // a stop that a statement holds up cancels it
    std::unique_ptr<TThreadLeitura> m_worker;
    LinhaSelecionada m_linha;
    QString m_nomeEstacao;
    Estado m_estado = Estado::Parada;
    bool m_reiniciar = false; // the worker was asked to end for a periodic restart
};

} // namespace station::worker
