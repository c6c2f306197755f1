#include "FonteEsteira.h"
#include "station/ErrorCodes.h"

#include <utility>
#include "station/Metricas.h"

namespace station::worker {

FonteEsteira::FonteEsteira(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                           std::unique_ptr<links::LinkEsteira> link)
    : m_ambiente(ambiente), m_config(config), m_link(std::move(link))
{
    m_link->aoAvisar = [this](const QString& texto) { m_ambiente.ponte.monitor(texto); };
}

void FonteEsteira::abrir()
{
    try {
        m_link->abrir();
    } catch (const std::exception& e) {
        m_ambiente.ponte.view().exibirMensagem(QStringLiteral("Não foi possível abrir a porta de comunicação \"")
                                                   + QString::fromStdString(e.what()),
                                               MessageKind::Warning);
    }
    // The client's connection check follows a failed open too: the port warning says which endpoint.
    aoAbrir();
    Metricas::daEstacao().ligacao(Ligacao::Esteira, m_link->aberto());
}

void FonteEsteira::fechar()
{
    m_link->fechar();
    Metricas::daEstacao().ligacao(Ligacao::Esteira, false);
}

CaixaLida FonteEsteira::proximaCaixa()
{
    const auto limite = std::exchange(m_limiteEspera, std::nullopt);
    return caixaDaFila([&] { return m_link->fila().aguardar(limite); }).value_or(CaixaLida{});
}

// What the conveyor sent before the stop: it waits for those boxes' replies.
std::optional<CaixaLida> FonteEsteira::caixaPendente()
{
    return caixaDaFila([&] { return m_link->fila().tomar(); });
}

std::optional<CaixaLida> FonteEsteira::caixaDaFila(const std::function<std::optional<links::MensagemEsteira>()>& tomar)
{
    m_conexaoCaixa = 0;
    for (;;) {
        // A message taken from the queue is a box in hand: it is finished even when a stop came meanwhile.
        std::optional<links::MensagemEsteira> m = tomar();
        if (!m) return std::nullopt;
        if (m->tipo == links::MensagemEsteira::Tipo::Recusada) {
            // A message the link refused is a box refused on its connection;
            // messages lost to a full queue have none: an event row says so.
            if (m->conexao == 0) {
                m_ambiente.registrarRecusa(m->texto);
                continue;
            }
            m_conexaoCaixa = m->conexao;
            return CaixaLida{m->conteudo, textoErro(29, m->texto)};
        }
        if (std::optional<CaixaLida> caixa = caixaDaMensagem(m->texto.trimmed(), m->conexao)) {
            m_conexaoCaixa = m->conexao;
            return *caixa;
        }
    }
}

QStringList FonteEsteira::mensagensNaoAtendidas()
{
    QStringList r;
    for (const links::MensagemEsteira& m : m_link->fila().esvaziar()) {
        if (m.tipo == links::MensagemEsteira::Tipo::Recusada) m_ambiente.registrarRecusa(m.texto);
        else if (!m.texto.trimmed().isEmpty()) r << m.texto.trimmed();
    }
    return r;
}

} // namespace station::worker
