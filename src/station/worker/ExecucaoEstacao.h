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
// start while the last run is still ending is refused. The end handler runs
// on the main thread after every status the worker queued; a run whose source
// asks for it (the PLC) is stopped and started anew on its timer, the new
// worker only after the old one has ended.
class ExecucaoEstacao final : public StationRunner {
public:
    ExecucaoEstacao(StationView& view, FabricaEtapas fabrica, ParametrosExecucao parametros = lerParametrosExecucao(),
                    FabricaFonte fabricaFonte = criarFonteCaixas);
    ~ExecucaoEstacao() override;

    void iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao) override;
    void parar() override;
    bool emExecucao() const override { return m_worker != nullptr; }
    void aguardarFim() override;

    const ParametrosExecucao& parametros() const { return m_parametros; }

private:
    void ExecutarDepoisThread(const QString& falha);
    void encerrar(const QString& falha);
    void reiniciarPeriodicamente();

    StationView& m_view;
    FabricaEtapas m_fabrica;
    FabricaFonte m_fabricaFonte;
    ParametrosExecucao m_parametros;
    PonteView m_ponte;
    QTimer m_timerThread;
    CanceladorComandos m_cancelador; // a stop that a statement holds up cancels it
    std::unique_ptr<TThreadLeitura> m_worker;
    LinhaSelecionada m_linha;
    QString m_nomeEstacao;
    bool m_reiniciar = false;
};

} // namespace station::worker
