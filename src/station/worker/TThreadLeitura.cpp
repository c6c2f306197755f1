#include "TThreadLeitura.h"

#include "devices/Perifericos.h"
#include "labels/NumeroCaixa.h"
#include "station/ErrorCodes.h"

namespace station::worker {
namespace {
const QString kAvisoNumeroCaixa = QStringLiteral("numero-caixa");
}

TThreadLeitura::TThreadLeitura(const ContextoExecucao& contexto, PonteView& ponte, std::unique_ptr<EtapasCaixa> etapas,
                               const FabricaFonte& fabricaFonte)
    : m_ctx(contexto),
      m_ponte(ponte),
      m_etapas(etapas ? std::move(etapas) : throw std::invalid_argument("Etapas da caixa indisponíveis")),
      m_ambiente{ponte, *m_etapas, [this](const QString& motivo) { RegistrarRecusa(motivo); }}
{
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
    m_thread = std::thread([this, fim = std::move(fim)] {
        Execute();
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
        while (!m_terminar) Passagem(false);
        // The boxes the peer had sent when the stop came are on the belt and
        // waiting for their replies: each is handled as any other.
        while (Passagem(true)) {}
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
    m_etapas->novaCaixa();
}

// One box: taken from the source (waiting for it, or after the stop only
// what the peer had already sent), checked by the box steps, recorded; any
// error on the way ends in the error path. False when there was no box to take.
bool TThreadLeitura::Passagem(bool aposParada)
{
    LimparDadosCaixa();
    const std::optional<CaixaLida> lida = aposParada ? m_fonte->caixaPendente() : m_fonte->proximaCaixa();
    if (!lida) return false;
    FRetorno = lida->caixa;
    vERRO = lida->erro;
    if (!FRetorno.isEmpty()) {
        Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
        m_fonte->sincronizar();
        if (vERRO.isEmpty()) Gravar();
    }
    if (!vERRO.isEmpty()) CaminhoErro();
    return true;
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
    } catch (const labels::NumeroCaixaImpossivel& e) {
        // A configuration fault refuses the box, not the line; the operator is told of each cause once,
        // and the warning goes when a box is numbered again.
        vERRO = textoFalhaGeral(QStringLiteral("Número de caixa não gerado: ") + e.causa());
        if (e.causa() != m_causaNumeroAvisada) {
            if (!m_causaNumeroAvisada.isEmpty()) m_ponte.avisoResolvido(kAvisoNumeroCaixa);
            m_ponte.aviso(kAvisoNumeroCaixa, vERRO);
            m_causaNumeroAvisada = e.causa();
        }
        return;
    }
    if (!m_causaNumeroAvisada.isEmpty()) {
        m_ponte.avisoResolvido(kAvisoNumeroCaixa);
        m_causaNumeroAvisada.clear();
    }
    if (!r.erroLote.isEmpty()) {
        vERRO = r.erroLote;
        return;
    }
    m_idLoteEntradaGravado = r.idLoteEntrada;
    vERRO = m_etapas->etiquetaDaCaixa(r, gravacao);
    // The box is recorded whatever its label did: that is answered first; a
    // label that failed then takes the error path with its own reply.
    m_fonte->responder(Desfecho::Gravada, {});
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
    InsereProducaoAutomatica(eventoDaCaixa(motivo));
    ExecutaBotaoAtualizar();
}

// A message the run ended without handling (it came while the run was
// ending, or after a failure): its row says so, with what it carried, so the
// box can be sent again. Its link is closed: no reply.
void TThreadLeitura::RegistrarNaoAtendida(const QString& mensagem)
{
    const QString motivo = textoFalhaGeral(QStringLiteral("Mensagem da esteira não processada: a estação parou"));
    Monitoragem(motivo + QStringLiteral(": ") + mensagem);
    try {
        EventoProducao e;
        e.idLinhaProducao = m_ctx.linha.idLinhaProducao;
        e.stringPlc = mensagem;
        e.mensagemErro = motivo;
        InsereProducaoAutomatica(e);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a mensagem não processada: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::CaminhoErro()
{
    EventoProducao e = eventoDaCaixa(vERRO);
    // A pre-label that does not exist cannot be named by the row.
    if (codigoDaMensagem(vERRO) == 4) e.idPreEtiqueta.reset();
    const double idEvento = InsereProducaoAutomatica(e);
    if (m_etapas->caixaEmMaos().vImprimiEtiquetaErro == 1) m_etapas->etiquetaDeErro(idEvento);
    m_fonte->responder(Desfecho::Recusada, vERRO);
    m_fonte->aguardando();
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Falha(const QString& mensagem)
{
    m_falha = textoFalhaGeral(mensagem);
    try {
        Monitoragem(QStringLiteral("ERRO: \"except on E : Exception do\"") + mensagem);
        vERRO = textoErro(9999);
        m_fonte->responder(Desfecho::Falha, vERRO); // the cause is for the log, not the conveyor
        EventoProducao e = eventoDaCaixa(m_falha);
        e.idLinhaProducao = m_etapas->caixaEmMaos().vLinhaProducao; // 0 before the box read its line, as the row always carried
        InsereProducaoAutomatica(e);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a falha: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Limpeza()
{
    m_fonte->fechar();
    for (const QString& mensagem : m_fonte->mensagensNaoAtendidas()) RegistrarNaoAtendida(mensagem);
    Monitoragem(QStringLiteral("Finally do execute \"LiberaQuerys\""));
    Monitoragem(QStringLiteral("Finally do execute \"Terminate\""));
    m_terminar = true;
}

} // namespace station::worker
