#include "TThreadLeitura.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "devices/Perifericos.h"
#include "labels/NumeroCaixa.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"

namespace station::worker {
namespace {
const QString kAvisoNumeroCaixa = QStringLiteral("numero-caixa");
const QString kAvisoBanco = QStringLiteral("banco");
const QString kAvisoEventosPerdidos = QStringLiteral("banco-eventos");
}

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

void TThreadLeitura::Start(bool retomaAposQuedaBanco, std::function<void(const QString&)> fim)
{
    Metricas::daEstacao().execucaoIniciada(m_ctx.linha.idLinhaProducao);
    m_thread = std::thread([this, retomaAposQuedaBanco, fim = std::move(fim)] {
        Execute(retomaAposQuedaBanco);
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

void TThreadLeitura::Execute(bool retoma)
{
    try {
        try {
            m_etapas->iniciarExecucao();
            m_fonte->aguardando();
        } catch (const db::ConexaoPerdida& e) {
            if (!retoma) throw;
            BancoPerdido(e.message()); // the run starts once the database answers
        }
        while (!m_terminar) {
            try {
                Passagem(false);
            } catch (const db::ConexaoPerdida& e) {
                if (!retoma) throw;
                BancoPerdido(e.message());
            }
        }
        // The boxes the peer had sent when the stop came are on the belt and
        // waiting for their replies: each is handled as any other.
        while (Passagem(true)) {}
    } catch (const db::ConexaoPerdida& e) {
        Falha(e.message().section(QLatin1Char('\n'), 0, 0)
              + QStringLiteral("\nO processo foi parado; pressione Iniciar quando o banco de dados voltar."));
    } catch (const std::exception& e) {
        Falha(QString::fromStdString(e.what()));
    }
    GravarGuardados();
    Limpeza();
}

// The run ends while it waits for its database: the rows it kept meanwhile
// get one more attempt instead of going with it.
void TThreadLeitura::GravarGuardados()
{
    if (!m_semBanco || m_semBanco->pendentes() == 0) return;
    if (GravarPendentes()) ExecutaBotaoAtualizar();
}

// Writes the rows kept while the database was away; those it cannot write are
// named to the operator. True when every row was written.
bool TThreadLeitura::GravarPendentes()
{
    QStringList perdidos;
    try {
        perdidos = m_semBanco->gravarPendentes([this](const db::EventoProducao& e) { RegistrarEvento(e); });
    } catch (const std::exception& e) {
        perdidos << QString::fromStdString(e.what());
    }
    if (perdidos.isEmpty()) return true;
    const QString texto = QStringLiteral("Eventos não gravados enquanto o banco de dados esteve fora:\n") + perdidos.join(QLatin1Char('\n'));
    Monitoragem(texto);
    m_ponte.aviso(kAvisoEventosPerdidos, texto);
    return false;
}

void TThreadLeitura::LimparDadosCaixa()
{
    FRetorno.clear();
    vERRO.clear();
    m_idLoteEntradaGravado.reset();
    m_caixaTomada.reset();
    m_etapas->novaCaixa();
}

// One box: taken from the source (waiting for it, or after the stop only
// what the peer had already sent), checked by the box steps, recorded; any
// error on the way ends in the error path. False when there was no box to take.
bool TThreadLeitura::Passagem(bool aposParada)
{
    LimparDadosCaixa();
    if (m_semBanco && !aposParada) m_fonte->limitarProximaEspera(m_semBanco->proximaTentativa());
    const std::optional<CaixaLida> lida = aposParada ? m_fonte->caixaPendente() : m_fonte->proximaCaixa();
    if (!lida) return false;
    FRetorno = lida->caixa;
    vERRO = lida->erro;
    if (!lida->vazia()) m_caixaTomada = Metricas::Relogio::now();
    if (m_semBanco && !BancoDeVolta()) {
        if (!lida->vazia()) RecusarSemBanco();
        return true;
    }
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
            gravacao, m_numerosReservados, [this](DadosGravacao& d) { return m_etapas->separacaoLoteAmostra(d); },
            [this](const QString& t) { Monitoragem(t); }, [this] { m_etapas->gravarComCaixa(); });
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
db::EventoProducao TThreadLeitura::eventoDaCaixa(const QString& mensagem) const
{
    const ContextoCaixa caixa = m_etapas->caixaEmMaos();
    db::EventoProducao e;
    e.idLinhaProducao = caixa.idLinhaProducao != 0 ? caixa.idLinhaProducao : m_ctx.linha.idLinhaProducao;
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
    if (m_semBanco) {
        m_semBanco->guardar(eventoDaCaixa(motivo));
        return;
    }
    RegistrarEvento(eventoDaCaixa(motivo));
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
        db::EventoProducao e;
        e.idLinhaProducao = m_ctx.linha.idLinhaProducao;
        e.stringPlc = mensagem;
        e.mensagemErro = motivo;
        RegistrarEvento(e);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a mensagem não processada: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::CaminhoErro()
{
    db::EventoProducao e = eventoDaCaixa(vERRO);
    // A pre-label that does not exist cannot be named by the row.
    if (codigoDaMensagem(vERRO) == 4) e.idPreEtiqueta.reset();
    const double idEvento = RegistrarEvento(e);
    if (m_etapas->caixaEmMaos().imprimeEtiquetaErro == 1) m_etapas->etiquetaDeErro(idEvento);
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
        Responder(Desfecho::Falha, vERRO); // the cause is for the log, not the conveyor
        db::EventoProducao e = eventoDaCaixa(m_falha);
        e.idLinhaProducao = m_etapas->caixaEmMaos().idLinhaProducao; // 0 before the box read its line, as the row always carried
        RegistrarEvento(e);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("Falha ao registrar a falha: ") + QString::fromStdString(e.what()));
    }
    ExecutaBotaoAtualizar();
}

void TThreadLeitura::Responder(Desfecho desfecho, const QString& texto)
{
    m_fonte->responder(desfecho, texto);
    if (!m_caixaTomada) return;
    Metricas::daEstacao().caixaRespondida(Metricas::Relogio::now() - *m_caixaTomada);
    m_caixaTomada.reset();
}

double TThreadLeitura::RegistrarEvento(const db::EventoProducao& e)
{
    const double id = InsereProducaoAutomatica(e);
    Metricas::daEstacao().eventoRegistrado(e.idLinhaProducao.value_or(0), codigoDoEvento(e.mensagemErro));
    return id;
}

namespace {
const QString kBancoIndisponivel = QStringLiteral("Banco de dados indisponível");
}

// The database went away in a pass (or stays away): the box in hand is
// answered as one the station could not handle, and its event row waits with
// the others; the source keeps its link, so every box meanwhile is answered.
void TThreadLeitura::BancoPerdido(const QString& causa)
{
    const QString primeiraLinha = causa.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!m_semBanco) {
        m_semBanco.emplace(primeiraLinha, m_ctx.parametros.pausaInicialBancoMs, m_ctx.parametros.pausaMaximaBancoMs);
        m_aguardaBanco = true;
        m_ponte.status(kBancoIndisponivel + QStringLiteral(" - aguardando..."));
        m_ponte.aviso(kAvisoBanco, QStringLiteral("Conexão com o banco de dados perdida: %1\n"
                                                  "O processo recomeça sozinho quando o banco de dados voltar.").arg(primeiraLinha));
    } else {
        m_semBanco->novaCausa(primeiraLinha);
    }
    Monitoragem(QStringLiteral("Conexão com o banco de dados perdida: ") + primeiraLinha);
    if (!FRetorno.isEmpty() || !vERRO.isEmpty()) {
        db::EventoProducao e;
        if (m_idLoteEntradaGravado && !vERRO.isEmpty()) {
            // A recorded box whose label failed: the conveyor still has to hear
            // it, to put the box aside unlabelled, and its row says why.
            Responder(Desfecho::Recusada, vERRO);
            e = eventoDaCaixa(vERRO);
        } else {
            if (m_caixaTomada) Responder(Desfecho::Falha, textoFalhaGeral(kBancoIndisponivel)); // not answered yet
            e = eventoDaCaixa(textoFalhaGeral(kBancoIndisponivel + QStringLiteral(": ") + primeiraLinha));
        }
        e.idLinhaProducao = m_etapas->caixaEmMaos().idLinhaProducao; // as the failure path records it
        m_semBanco->guardar(e);
    }
}

// When an attempt is due: true once the database answers again, the rows kept
// meanwhile are written and the run has started again on the same link.
bool TThreadLeitura::BancoDeVolta()
{
    if (!m_semBanco->tentativaVencida()) return false;
    const bool voltou = m_semBanco->tentar([] {
        db::Query q;
        q.setSql(QStringLiteral("SELECT 1 um FROM DUAL"));
        q.open();
    });
    if (!voltou) return false;
    m_ponte.status(QStringLiteral("Banco de dados restabelecido - reiniciando o processo..."));
    Monitoragem(QStringLiteral("Banco de dados restabelecido: %1 evento(s) guardado(s) a gravar").arg(m_semBanco->pendentes()));
    GravarPendentes();
    m_ponte.avisoResolvido(kAvisoBanco);
    m_etapas->iniciarExecucao();
    m_fonte->retomar();
    m_semBanco.reset();
    m_aguardaBanco = false;
    m_fonte->aguardando();
    ExecutaBotaoAtualizar();
    return true;
}

// A box while the database is away: answered at once, so the conveyor can put
// it aside, and written down when the database is back.
void TThreadLeitura::RecusarSemBanco()
{
    Monitoragem(QStringLiteral("Caixa não tratada, banco de dados indisponível: ") + (FRetorno.isEmpty() ? vERRO : FRetorno));
    Responder(Desfecho::Falha, textoFalhaGeral(kBancoIndisponivel));
    m_semBanco->guardar(eventoDaCaixa(textoFalhaGeral(kBancoIndisponivel + QStringLiteral(": ") + m_semBanco->causa())));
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
