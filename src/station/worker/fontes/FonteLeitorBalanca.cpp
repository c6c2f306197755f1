#include "FonteLeitorBalanca.h"
#include "base/NumeroDecimal.h"
#include "devices/Perifericos.h"
#include "devices/Pesagem.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"
#include "station/worker/TThreadLeitura.h"

namespace station::worker {

FonteLeitorBalanca::FonteLeitorBalanca(AmbienteFonte& ambiente, const ContextoExecucao& contexto)
    : m_ambiente(ambiente), m_codigoEmpresa(int(contexto.linha.codigoEmpresa)), m_nomeEstacao(contexto.nomeEstacao)
{
}

FonteLeitorBalanca::~FonteLeitorBalanca() = default;

void FonteLeitorBalanca::abrir()
{
    m_perifericos = std::make_unique<devices::Perifericos>(
        [this](const QString& aviso) { m_ambiente.ponte.view().exibirMensagem(aviso, MessageKind::Warning); },
        devices::ResolvedorPortas::doAmbiente(),
        [this](const QString& dispositivo, const QString& texto, bool conectado) { dispositivoMudou(dispositivo, texto, conectado); });
    // devices::InicioAbandonado carries the warning the start ends with.
    m_perifericos->configurar(m_codigoEmpresa, m_nomeEstacao);
    publicarLigacoes();
}

// For the status endpoint: a change names its device only in its text, so
// both links are asked.
void FonteLeitorBalanca::publicarLigacoes()
{
    devices::Perifericos& p = *m_perifericos;
    const devices::Link* balanca = p.balancaTcp() ? static_cast<const devices::Link*>(&p.clienteBalanca()) : p.portaBalanca();
    Metricas::daEstacao().ligacao(Ligacao::Leitor, p.leitor().aberto());
    Metricas::daEstacao().ligacao(Ligacao::Balanca, balanca && balanca->aberto());
}

CaixaLida FonteLeitorBalanca::proximaCaixa()
{
    // A reading older than this box is not its own.
    m_perifericos->slotLeitor().limpar();
    const QString leitura = aguardarLeitura();
    if (leitura.isEmpty()) return {};
    m_ambiente.ponte.monitor(QStringLiteral("Leitura do leitor serial: ") + leitura);
    const LeituraLeitor r = m_ambiente.etapas.receberLeitura(leitura);
    CaixaLida lida{r.caixa, r.erro};
    if (r.pesar) pesar(lida, r.limiteMs);
    m_perifericos->purgar();
    return lida;
}

// The newest text of the reader; empty when the run stops. A reader that is
// down is simply waited for: its link opens it again.
QString FonteLeitorBalanca::aguardarLeitura()
{
    m_ambiente.ponte.monitor(QStringLiteral("Aguardando leitura do leitor serial"));
    QString leitura;
    for (std::uint64_t vista = 0; leitura.isEmpty();) {
        const devices::ReceiveSlot::Evento e = m_perifericos->slotLeitor().aguardar(vista);
        if (e.tipo == devices::ReceiveSlot::Evento::Tipo::Cancelado) return {};
        vista = e.geracao;
        leitura = e.texto.trimmed();
    }
    return leitura;
}

// The weighing window of a box whose pre-label was found: the box string
// gets the grams of the scale's new weighing, or the box ERROR_0002.
void FonteLeitorBalanca::pesar(CaixaLida& lida, int limiteMs)
{
    sincronizar();
    const devices::ResultadoPesagem r = m_perifericos->pesagem().pesar(std::chrono::milliseconds(std::max(0, limiteMs)));
    using Tipo = devices::ResultadoPesagem::Tipo;
    if (r.tipo == Tipo::Peso) {
        m_ambiente.ponte.monitor(QStringLiteral("Peso lido: %1 kg em %2 leituras").arg(base::formatNumber(r.pesoKg)).arg(r.leituras));
        lida.caixa = devices::AnexarPesoGramas(lida.caixa, r.pesoKg);
        return;
    }
    // The operator was warned when the scale went down; the box is only refused.
    if (r.tipo == Tipo::Falha) m_ambiente.ponte.monitor(r.mensagem);
    lida.erro = textoErro(2);
}

// On the devices' I/O thread: the operator is warned while a device is down,
// the monitor log says when it went and when it is back.
void FonteLeitorBalanca::dispositivoMudou(const QString& dispositivo, const QString& texto, bool conectado)
{
    m_ambiente.ponte.monitor(texto);
    publicarLigacoes();
    if (conectado) m_ambiente.ponte.avisoResolvido(dispositivo);
    else m_ambiente.ponte.aviso(dispositivo, texto);
}

void FonteLeitorBalanca::aguardando() { m_ambiente.ponte.status(QStringLiteral("ERP Disponível - Aguardando...")); }

void FonteLeitorBalanca::sincronizar() { m_ambiente.ponte.status(QStringLiteral("Lendo Peso...")); }

// Only the wait for the next reading ends: a box on the scale is still weighed.
void FonteLeitorBalanca::interromper()
{
    if (m_perifericos) m_perifericos->slotLeitor().cancelar();
}

void FonteLeitorBalanca::fechar()
{
    if (!m_perifericos) return;
    m_perifericos->fechar();
    Metricas::daEstacao().ligacao(Ligacao::Leitor, false);
    Metricas::daEstacao().ligacao(Ligacao::Balanca, false);
}

} // namespace station::worker
