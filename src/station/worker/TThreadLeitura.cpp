#include "TThreadLeitura.h"

#include "devices/Perifericos.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"

namespace station::worker {

TThreadLeitura::TThreadLeitura(const ContextoExecucao& contexto, PonteView& ponte, std::unique_ptr<EtapasCaixa> etapas,
                               const FabricaFonte& fabricaFonte)
    : m_ctx(contexto),
      m_ponte(ponte),
      m_etapas(etapas ? std::move(etapas) : throw std::invalid_argument("Etapas da caixa indisponíveis")),
      m_ambiente{ponte, *m_etapas, [this](const QString& motivo) { RegistrarRecusa(motivo); }}
{
    Metricas::daEstacao().novasLigacoes();
    m_fonte = fabricaFonte(m_ctx, m_ambiente);
    try {
        m_fonte->abrir();
    } catch (const devices::InicioAbandonado& e) {
        // The device check's warning is the one box the operator sees.
        ponte.view().exibirMensagem(e.aviso(), MessageKind::Warning);
        throw InicioAbortado(e.what());
    }
}

TThreadLeitura::~TThreadLeitura()
{
    Terminate();
    WaitFor();
}

void TThreadLeitura::Start(std::function<void(const QString&)> fim)
{
    Metricas::daEstacao().execucaoIniciada(m_ctx.linha.idLinhaProducao);
    m_thread = std::thread([this, fim = std::move(fim)] {
        Execute();
        Metricas::daEstacao().execucaoTerminada(!m_falha.isEmpty());
        fim(m_falha);
    });
}

void TThreadLeitura::Terminate()
{
    m_terminar = true;
    m_fonte->interromper();
}

void TThreadLeitura::WaitFor()
{
    if (m_thread.joinable()) m_thread.join();
}

void TThreadLeitura::Execute()
{
    try {
        m_etapas->iniciarExecucao();
        m_fonte->aguardando();
        while (!m_terminar) Passagem();
    } catch (const std::exception& e) {
        Falha(QString::fromStdString(e.what()));
    }
    Limpeza();
}

void TThreadLeitura::LimparDadosCaixa()
{
    FRetorno.clear();
    vERRO.clear();
    m_idLoteEntradaGravado.reset();
    m_caixaTomada.reset();
    m_etapas->novaCaixa();
}

// One box: taken from the source, checked by the box steps, recorded; any
// error on the way ends in the error path.
void TThreadLeitura::Passagem()
{
    LimparDadosCaixa();
    const CaixaLida lida = m_fonte->proximaCaixa();
    FRetorno = lida.caixa;
    vERRO = lida.erro;
    if (!lida.vazia()) m_caixaTomada = Metricas::Relogio::now();
    if (!FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        m_fonte->sincronizar();
        if (vERRO.isEmpty()) Gravar();
    }
    if (!vERRO.isEmpty()) CaminhoErro();
}

// Identification, weight and limits; then, in the recording's transaction, the
// separation lot and sample; then the label of the recorded box.
void TThreadLeitura::Gravar()
{
    DadosGravacao gravacao;
    vERRO = m_etapas->processar(FRetorno, gravacao);
    if (!vERRO.isEmpty()) return;
    gravacao.stringPlc = FRetorno;
    ResultadoGravacao r;
    try {
        r = GravarProducao(
            gravacao, [this](DadosGravacao& d) { return m_etapas->separacaoLoteAmostra(d); },
            [this](const QString& t) { Monitoragem(t); });
    } catch (const CaixaJaGravada&) {
        vERRO = textoErro(5);
        return;
    }
    if (!r.erroLote.isEmpty()) {
        vERRO = r.erroLote;
        return;
    }
    m_idLoteEntradaGravado = r.idLoteEntrada;
    Metricas::daEstacao().eventoRegistrado(gravacao.idLinhaProducao, 0);
    Metricas::daEstacao().caixaGravada(gravacao.idLinhaProducao, gravacao.idTabelaPcp, r.idLoteEntrada);
    vERRO = m_etapas->etiquetaDaCaixa(r, gravacao);
    Metricas::daEstacao().etiquetaDaCaixa(vERRO.isEmpty());
    // The box is recorded whatever its label did: that is answered first; a
    // label that failed then takes the error path with its own reply.
    Responder(Desfecho::Gravada, {});
    if (!vERRO.isEmpty()) return;
    m_fonte->aguardando();
    ExecutaBotaoAtualizar();
}

// The event row of the box in hand: its line, or the run's line before the
// box read its own.
EventoProducao TThreadLeitura::eventoDaCaixa(const QString& mensagem) const
{
    const ContextoCaixa caixa = m_etapas->caixaEmMaos();
    EventoProducao e;
    e.idLinhaProducao = caixa.vLinhaProducao != 0 ? caixa.vLinhaProducao : m_ctx.linha.idLinhaProducao;
    e.stringPlc = FRetorno;
    e.mensagemErro = mensagem;
    e.idPreEtiqueta = caixa.idPreEtiqueta;
    e.idTabelaPcp = caixa.numeroOp;
    e.idLoteEntrada = m_idLoteEntradaGravado;
    e.dataProducao = caixa.dataProducao;
    return e;
}

void TThreadLeitura::RegistrarRecusa(const QString& motivo)
{
    Monitoragem(motivo);
    RegistrarEvento(eventoDaCaixa(motivo));
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::CaminhoErro()
{
    EventoProducao e = eventoDaCaixa(vERRO);
    // A pre-label that does not exist cannot be named by the row.
    if (codigoDaMensagem(vERRO) == 4) e.idPreEtiqueta.reset();
    const double idEvento = RegistrarEvento(e);
    if (m_etapas->caixaEmMaos().vImprimiEtiquetaErro == 1) m_etapas->etiquetaDeErro(idEvento);
    Responder(Desfecho::Recusada, vERRO);
    m_fonte->aguardando();
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Falha(const QString& mensagem)
{
    m_falha = textoFalhaGeral(mensagem);
    try {
        Monitoragem(QStringLiteral("ERRO: \"except on E : Exception do\"") + mensagem);
        vERRO = textoErro(9999);
        Responder(Desfecho::Falha, vERRO + QLatin1Char('-') + mensagem);
        EventoProducao e = eventoDaCaixa(m_falha);
        e.idLinhaProducao = m_etapas->caixaEmMaos().vLinhaProducao; // 0 before the box read its line, as the row always carried
        RegistrarEvento(e);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a falha: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

// The first reply of a box gives its reply time; a recorded box whose label
// failed is answered twice and counted once.
void TThreadLeitura::Responder(Desfecho desfecho, const QString& texto)
{
    m_fonte->responder(desfecho, texto);
    if (!m_caixaTomada) return;
    Metricas::daEstacao().caixaRespondida(Metricas::Relogio::now() - *m_caixaTomada);
    m_caixaTomada.reset();
}

double TThreadLeitura::RegistrarEvento(const EventoProducao& e)
{
    const double id = InsereProducaoAutomatica(e);
    Metricas::daEstacao().eventoRegistrado(e.idLinhaProducao.value_or(0), codigoDoEvento(e.mensagemErro));
    return id;
}

void TThreadLeitura::Limpeza()
{
    m_fonte->fechar();
    Monitoragem(QStringLiteral("Finally do execute \"LiberaQuerys\""));
    Monitoragem(QStringLiteral("Finally do execute \"Terminate\""));
    m_terminar = true;
}

} // namespace station::worker
