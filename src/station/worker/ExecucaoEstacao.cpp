#include "ExecucaoEstacao.h"

#include "db/Query.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace station::worker {

double empresaDaLinha(double idLinhaProducao)
{
    if (idLinhaProducao == 0) return 1;
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(QStringLiteral("SELECT codigo_empresa FROM kordo_pcp.linha_producao WHERE id_linha_producao = :id_linha_producao"));
    q.paramByName(QStringLiteral("id_linha_producao")).setFloat(idLinhaProducao);
    q.open();
    return q.isEmpty() ? 1 : q.fieldByName(QStringLiteral("codigo_empresa")).asFloat();
}

ExecucaoEstacao::ExecucaoEstacao(StationView& view, FabricaEtapas fabrica, ParametrosExecucao parametros)
    : m_view(view), m_fabrica(std::move(fabrica)), m_parametros(std::move(parametros)), m_ponte(view)
{
    m_timerThread.setSingleShot(false);
    QObject::connect(&m_timerThread, &QTimer::timeout, &m_ponte, [this] { reiniciarAsuan(); });
}

ExecucaoEstacao::~ExecucaoEstacao()
{
    m_timerThread.stop();
    m_reiniciar = false;
    if (m_worker) {
        m_worker->Terminate();
        m_worker->WaitFor();
        m_worker.reset();
    }
}

void ExecucaoEstacao::iniciar(const LinhaSelecionada& linha, const QString& nomeEstacao)
{
    if (m_worker) aguardarFim(); // the next run starts only after the previous one has ended
    ContextoExecucao ctx;
    ctx.linha = linha;
    ctx.codigoEmpresa = empresaDaLinha(linha.idLinhaProducao);
    ctx.nomeEstacao = nomeEstacao;
    ctx.parametros = m_parametros;
    auto worker = std::make_unique<TThreadLeitura>(ctx, m_ponte, m_fabrica ? m_fabrica(ctx) : nullptr);
    m_linha = linha;
    m_nomeEstacao = nomeEstacao;
    m_worker = std::move(worker);
    if (m_worker->fornecedor() == links::Fornecedor::Asuan) m_timerThread.start(m_parametros.intervaloReinicioAsuanMs);
    m_worker->Start([this](const QString& falha) { m_ponte.postar([this, falha] { ExecutarDepoisThread(falha); }); });
}

void ExecucaoEstacao::parar()
{
    m_timerThread.stop();
    m_reiniciar = false;
    if (m_worker) m_worker->Terminate();
}

void ExecucaoEstacao::aguardarFim()
{
    if (!m_worker) return;
    // Serve the queued status procedures while waiting: the end handler is one of them.
    while (m_worker) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ExecucaoEstacao::reiniciarAsuan()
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
    if (!reiniciar) {
        m_timerThread.stop();
        m_view.fimDaExecucao(falha);
        return;
    }
    try {
        iniciar(m_linha, m_nomeEstacao);
    } catch (const std::exception& e) {
        m_view.exibirMensagem(QString::fromStdString(e.what()), MessageKind::Error);
        m_view.fimDaExecucao(QString::fromStdString(e.what()));
    }
}

} // namespace station::worker
