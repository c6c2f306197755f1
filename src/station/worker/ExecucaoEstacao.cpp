#include "ExecucaoEstacao.h"

#include <stdexcept>

namespace station::worker {

ExecucaoEstacao::ExecucaoEstacao(StationView& view, FabricaEtapas fabrica, ParametrosExecucao parametros,
                                 FabricaFonte fabricaFonte)
    : m_view(view), m_fabrica(std::move(fabrica)), m_fabricaFonte(std::move(fabricaFonte)),
      m_parametros(std::move(parametros)), m_ponte(view)
{
    QObject::connect(&m_timerReinicio, &QTimer::timeout, this, [this] { reiniciarPeriodicamente(); });
}

ExecucaoEstacao::~ExecucaoEstacao()
{
    encerrar();
}

void ExecucaoEstacao::iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao)
{
    // The next run starts only after the previous one has ended and its end was told.
    if (m_estado != Estado::Parada)
        throw std::logic_error(QStringLiteral("O processo anterior ainda está terminando.").toStdString());
    m_linha = linha;
    m_nomeEstacao = nomeEstacao;
    criarWorker();
    m_estado = Estado::Executando;
}

void ExecucaoEstacao::criarWorker()
{
    ContextoExecucao ctx;
    ctx.linha = m_linha;
    ctx.nomeEstacao = m_nomeEstacao;
    ctx.parametros = m_parametros;
    ctx.avisarOperador = [this](const QString& chave, const QString& texto) { m_ponte.aviso(chave, texto); };
    ctx.avisoResolvido = [this](const QString& chave) { m_ponte.avisoResolvido(chave); };
    m_worker = std::make_unique<TThreadLeitura>(ctx, m_ponte, m_fabrica ? m_fabrica(ctx) : nullptr, m_fabricaFonte);
    const bool periodico = m_worker->fonte().reiniciaPeriodicamente();
    if (periodico) m_timerReinicio.start(m_parametros.intervaloReinicioAsuanMs);
    m_worker->Start(periodico || m_parametros.retomaAposQuedaBanco,
                    [this](const QString& falha) { m_ponte.postar([this, falha] { workerTerminou(falha); }); });
}

void ExecucaoEstacao::parar()
{
    m_timerReinicio.stop();
    m_reiniciar = false;
    if (!m_worker) return;
    m_estado = Estado::Terminando;
    m_worker->Terminate();
    m_cancelador.iniciar();
}

void ExecucaoEstacao::encerrar()
{
    parar();
    m_worker.reset(); // joins; the canceller frees a statement that holds the stop up
    m_ponte.descartarPendentes();
    m_cancelador.parar();
    m_estado = Estado::Parada;
}

void ExecucaoEstacao::reiniciarPeriodicamente()
{
    // A worker waiting for its database keeps the rows of the boxes it answered
    // meanwhile, and a new one could not even start without it: the restart
    // waits for a round with the database back.
    if (!m_worker || m_worker->AguardaBanco()) return;
    m_reiniciar = true;
    m_worker->Terminate();
}

// On the main thread, after everything the worker queued: a periodic restart
// starts the next worker, anything else ends the run.
void ExecucaoEstacao::workerTerminou(const QString& falha)
{
    m_worker.reset(); // joins: the thread has only its return left
    const bool reiniciar = m_reiniciar && falha.isEmpty();
    m_reiniciar = false;
    if (!reiniciar) {
        fim(falha);
        return;
    }
    try {
        criarWorker();
    } catch (const InicioAbortado& e) {
        fim(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        m_view.exibirMensagem(QString::fromStdString(e.what()), MessageKind::Error);
        fim(QString::fromStdString(e.what()));
    }
}

void ExecucaoEstacao::fim(const QString& falha)
{
    m_timerReinicio.stop();
    m_estado = Estado::Parada;
    m_ponte.esquecerAvisos(); // a fault seen again by the next run is told again
    emit terminou(falha);
    m_cancelador.parar(); // whoever hears of the end may still read rows behind the same lock
}

} // namespace station::worker
