#include "ExecucaoEstacao.h"

#include <stdexcept>

namespace station::worker {

ExecucaoEstacao::ExecucaoEstacao(StationView& view, FabricaEtapas fabrica, ParametrosExecucao parametros,
                                 FabricaFonte fabricaFonte)
    : m_view(view), m_fabrica(std::move(fabrica)), m_fabricaFonte(std::move(fabricaFonte)),
      m_parametros(std::move(parametros)), m_ponte(view)
{
    m_timerThread.setSingleShot(false);
    QObject::connect(&m_timerThread, &QTimer::timeout, &m_ponte, [this] { reiniciarPeriodicamente(); });
}

// Joined without serving events: what the worker queued for the view is
// dropped with the bridge.
ExecucaoEstacao::~ExecucaoEstacao()
{
    m_timerThread.stop();
    m_reiniciar = false;
    m_worker.reset();
}

void ExecucaoEstacao::iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao)
{
    // The next run starts only after the previous one has ended and its end was handled.
    if (m_worker) throw std::logic_error(QStringLiteral("O processo anterior ainda está terminando.").toStdString());
    ContextoExecucao ctx;
    ctx.linha = linha;
    ctx.nomeEstacao = nomeEstacao;
    ctx.parametros = m_parametros;
    ctx.avisarOperador = [this](const QString& chave, const QString& texto) { m_ponte.aviso(chave, texto); };
    ctx.avisoResolvido = [this](const QString& chave) { m_ponte.avisoResolvido(chave); };
    auto worker = std::make_unique<TThreadLeitura>(ctx, m_ponte, m_fabrica ? m_fabrica(ctx) : nullptr, m_fabricaFonte);
    m_linha = linha;
    m_nomeEstacao = nomeEstacao;
    m_worker = std::move(worker);
    if (m_worker->fonte().reiniciaPeriodicamente()) m_timerThread.start(m_parametros.intervaloReinicioAsuanMs);
    m_worker->Start([this](const QString& falha) { m_ponte.postar([this, falha] { ExecutarDepoisThread(falha); }); });
}

void ExecucaoEstacao::parar()
{
    m_timerThread.stop();
    m_reiniciar = false;
    if (!m_worker) return;
    m_worker->Terminate();
    m_cancelador.iniciar();
}

// The worker never waits for the main thread: it is joined here, then what
// it queued runs in order, its end handler last.
void ExecucaoEstacao::aguardarFim()
{
    if (!m_worker) return;
    parar();
    m_worker->WaitFor();
    m_ponte.executarPendentes();
}

void ExecucaoEstacao::reiniciarPeriodicamente()
{
    if (!m_worker) return;
    m_reiniciar = true;
    m_worker->Terminate();
}

void ExecucaoEstacao::ExecutarDepoisThread(const QString& falha)
{
    if (!m_worker) return;
    m_worker->WaitFor();
    m_worker.reset();
    const bool reiniciar = m_reiniciar && falha.isEmpty();
    m_reiniciar = false;
    if (reiniciar) {
        try {
            iniciar(m_linha, m_nomeEstacao);
            return;
        } catch (const InicioAbortado& e) {
            encerrar(QString::fromStdString(e.what()));
            return;
        } catch (const std::exception& e) {
            m_view.exibirMensagem(QString::fromStdString(e.what()), MessageKind::Error);
            encerrar(QString::fromStdString(e.what()));
            return;
        }
    }
    encerrar(falha);
}

// The end of the run, for whoever waits on it and for the view.
void ExecucaoEstacao::encerrar(const QString& falha)
{
    m_timerThread.stop();
    m_ponte.esquecerAvisos();
    m_view.fimDaExecucao(falha);
    m_cancelador.parar(); // the view's last reading of the rows may wait on the same lock
}

} // namespace station::worker
