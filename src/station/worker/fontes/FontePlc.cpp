/*
 * Polls a PLC through an OPC session, turns what it reads into boxes, and answers with a ready tag
 * and a cleared identifier. abrir comes first, since it makes the session and loads the tags that
 * the other methods use. Each proximaCaixa is one read: an answer goes through fimDaQueda and a
 * failure through falhaDeLeitura, which share the count of failed reads. Handshake writes pass
 * through EscreverTagOpc, which logs a failure instead of throwing it. interromper may come from
 * another thread and cuts the pauses short.
 */
#include "FontePlc.h"
#include "db/Query.h"
#include "station/ErrorCodes.h"
#include "db/EventoProducao.h"
#include "station/Metricas.h"
#include "station/worker/TThreadLeitura.h"

#include <QCoreApplication>
#include <chrono>

namespace station::worker {

namespace {
// One key for both raising and resolving the operator's warning; with two different keys the
// warning would not be taken down.
const QString kChavePlc = QStringLiteral("plc");
} // namespace

// Keeps its own copies of the settings, but m_ambiente stays a reference and must outlive the
// source. An empty library folder means the folder of the executable.
FontePlc::FontePlc(AmbienteFonte& ambiente, const ContextoExecucao& contexto)
    : m_ambiente(ambiente),
      m_idLinha(contexto.linha.idLinhaProducao),
      m_codigoEmpresa(contexto.linha.codigoEmpresa),
      m_nomeEstacao(contexto.nomeEstacao),
      m_pastaBiblioteca(contexto.parametros.pastaBibliotecaOpc.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                          : contexto.parametros.pastaBibliotecaOpc),
      m_pausaLeituraMs(contexto.parametros.pausaLeituraOpcMs),
      m_pausaMaximaFalhaMs(contexto.parametros.pausaMaximaFalhaOpcMs)
{
}

// Reads the station's four tag settings, all or nothing: a missing row or a blank setting throws
// 9994, which abrir turns into an abandoned start.
links::TagsPlc FontePlc::lerTags()
{
    db::Query q(db::Session::DefaultName);
    q.setSql(QStringList{
        QStringLiteral("SELECT plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1"),
        QStringLiteral("  FROM kordo_pcp.parametro_balanca"),
        QStringLiteral(" WHERE codigo_empresa = :codigo_empresa AND estacao = :estacao")});
    q.paramByName(QStringLiteral("codigo_empresa")).setFloat(m_codigoEmpresa);
    q.paramByName(QStringLiteral("estacao")).setText(m_nomeEstacao);
    q.open();
    if (q.isEmpty()) throw links::ErroOpc(9994, QStringLiteral("Estação %1 sem parâmetros de PLC").arg(m_nomeEstacao));
    links::TagsPlc tags;
    tags.server = q.fieldByName(QStringLiteral("plc_tag_server")).asString();
    tags.ident = q.fieldByName(QStringLiteral("plc_tag_identificador")).asString();
    tags.read = q.fieldByName(QStringLiteral("plc_tag_read_item1")).asString();
    tags.write = q.fieldByName(QStringLiteral("plc_tag_write_item1")).asString();
    // Trimming is for the test only: a setting of nothing but spaces counts as missing, while one
    // with text is returned with its spaces as stored.
    if (tags.server.trimmed().isEmpty() || tags.ident.trimmed().isEmpty() || tags.read.trimmed().isEmpty()
        || tags.write.trimmed().isEmpty())
        throw links::ErroOpc(9994, QStringLiteral("Tags do PLC não parametrizadas para a estação %1").arg(m_nomeEstacao));
    return tags;
}

// Records the failed start as a production event. A failure to insert is only logged, so the
// caller still throws the error that stopped the start.
void FontePlc::registrarEventoConfiguracao(int codigo, double idLinha)
{
    db::EventoProducao e;
    e.idLinhaProducao = idLinha;
    e.mensagemErro = textoErro(codigo);
    try {
        InsereProducaoAutomatica(e);
    } catch (const std::exception& falha) {
        // The database may be what failed; the start is abandoned all the same.
        m_ambiente.ponte.monitor(QStringLiteral("Falha ao registrar %1: %2").arg(e.mensagemErro, QString::fromStdString(falha.what())));
    }
}

void FontePlc::abrir()
{
    // Builds the exception without throwing it, so each catch block below keeps its own throw. The
    // first line is the text of the code, the second the cause.
    const auto abandonar = [](int codigo, const std::exception& e) {
        return std::runtime_error(QStringLiteral("%1\n%2").arg(textoErro(codigo), QString::fromStdString(e.what())).toStdString());
    };
    try {
        m_opc = std::make_unique<links::SessaoOpc>(m_pastaBiblioteca);
        m_tags = lerTags();
    } catch (const std::exception& e) {
        // the library, its calls and the tag parameters: a database error too
        m_opc.reset();
        // Whatever failed in this block, library or query, is recorded and thrown as 9994.
        registrarEventoConfiguracao(9994, m_idLinha);
        throw abandonar(9994, e);
    }
    // A refused connection takes another way out than the other failures: the operator gets a
    // message, no event is recorded and the exception is InicioAbortado.
    if (!m_opc->conectar(m_tags.server)) {
        m_opc.reset();
        m_ambiente.ponte.view().exibirMensagem(textoErro(9995), MessageKind::Warning);
        throw InicioAbortado(textoErro(9995).toStdString());
    }
    try {
        m_opc->adicionarItens(m_tags);
        Metricas::daEstacao().ligacao(Ligacao::Plc, true);
    } catch (const links::ErroOpc& e) {
        // With the session gone, a later fechar or tag write returns at once instead of using a
        // half-opened one.
        m_opc.reset();
        registrarEventoConfiguracao(e.codigo(), e.codigo() == 9996 ? 0 : m_idLinha);
        throw abandonar(e.codigo(), e);
    }
}

// Does one read and returns a box, an error, or an empty CaixaLida when there is nothing to
// handle. It never loops, so the caller gets control back after each read.
CaixaLida FontePlc::proximaCaixa()
{
    CaixaLida lida;
    try {
        const bool nova = m_opc->lerCaixa(lida.caixa);
        // Comes before the test for a new box: an idle answer already proves that the PLC is back.
        fimDaQueda();
        Metricas::daEstacao().ligacao(Ligacao::Plc, true);
        if (!nova) {
            pausar(m_pausaLeituraMs);
            return {};
        }
    } catch (const links::ErroOpc& e) {
        Metricas::daEstacao().ligacao(Ligacao::Plc, false);
        return falhaDeLeitura(e);
    }
    // The PLC still showing the box handled last is no new box.
    if (lida.caixa == FStringAnterior) lida.caixa.clear();
    // An empty identifier and one cleared as a repeat both end as error 1.
    if (lida.caixa.isEmpty()) lida.erro = textoErro(1);
    FStringAnterior = lida.caixa;
    return lida;
}

// A PLC that does not answer fails every read for as long as it is down: the
// first failure of the outage is the pass's error (its event, its error label),
// the operator is warned, and the reads that follow are only logged, paced
// further apart up to the ceiling.
CaixaLida FontePlc::falhaDeLeitura(const links::ErroOpc& e)
{
    m_ambiente.ponte.monitor(QString::fromStdString(e.what()));
    // Forgets the last box, so the same identifier read after the outage counts as new.
    FStringAnterior.clear();
    ++m_falhasSeguidas;
    const bool inicioDaQueda = m_falhasSeguidas == 1;
    if (inicioDaQueda) m_ambiente.ponte.aviso(kChavePlc, textoErro(e.codigo()));
    // The pause doubles with each failure. With a read pause of 100 ms and a ceiling of 5000 the
    // pauses are 200, 400, 800, 1600, 3200, then 5000. A read pause of 0 counts as 1 so that it
    // can grow, and the shift stops at 10 to keep a long outage from overflowing it.
    pausar(std::min(m_pausaMaximaFalhaMs, std::max(1, m_pausaLeituraMs) << std::min(m_falhasSeguidas, 10)));
    CaixaLida lida;
    if (inicioDaQueda) lida.erro = textoErro(e.codigo());
    return lida;
}

// Runs after each read that returns, and does nothing unless failures were counted before it.
void FontePlc::fimDaQueda()
{
    if (m_falhasSeguidas == 0) return;
    m_ambiente.ponte.monitor(QStringLiteral("Comunicação com o PLC restabelecida após %1 leitura(s) com falha").arg(m_falhasSeguidas));
    m_ambiente.ponte.avisoResolvido(kChavePlc);
    m_falhasSeguidas = 0;
    aguardando(); // the ready tag written while it was down did not reach it
}

void FontePlc::aguardando()
{
    m_ambiente.ponte.status(QStringLiteral("ERP Disponível - Aguardando Retorno..."));
    EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("1"), "DSR: ");
}

void FontePlc::sincronizar()
{
    m_ambiente.ponte.status(QStringLiteral("Processando Retorno..."));
    EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("0"), "DSR: ");
    EscreverTagOpc(links::SessaoOpc::IndiceIdentTag, m_tags.read, QStringLiteral("0"), "DTR: ");
}

// The handshake is written here, on the worker, so the next read never sees
// the old identifier. A failed write shows up in the next read.
void FontePlc::EscreverTagOpc(int indice, const QString& nomeTag, const QString& valor, const char* rotulo)
{
    if (!m_opc) return;
    try {
        // The index selects the item written; nomeTag serves only the log.
        m_opc->escrever(indice, valor);
        m_ambiente.ponte.monitor(QLatin1String(rotulo) + nomeTag + QStringLiteral(" = ") + valor);
    } catch (const std::exception& e) {
        m_ambiente.ponte.monitor(QStringLiteral("Falha ao escrever %1 = %2: %3").arg(nomeTag, valor, QString::fromStdString(e.what())));
    }
}

void FontePlc::pausar(int ms)
{
    std::unique_lock lock(m_pausaMutex);
    // The predicate ignores spurious wake-ups and ends the wait at once if the stop came first.
    // The flag is not set back, so later pauses do not wait either.
    m_pausaCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_interrompida.load(); });
}

void FontePlc::interromper()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise the notification could fall
        // between the waiter's test and its sleep, and the pause would run its full length.
        std::lock_guard lock(m_pausaMutex);
        m_interrompida = true;
    }
    m_pausaCv.notify_all();
}

void FontePlc::fechar()
{
    if (!m_opc) return;
    // The ready tag has to be lowered while the session is still connected.
    EscreverTagOpc(links::SessaoOpc::IndiceProntoTag, m_tags.write, QStringLiteral("0"), "DSR: ");
    m_opc->desconectar();
    Metricas::daEstacao().ligacao(Ligacao::Plc, false);
}

} // namespace station::worker
