#include "FonteEsteira.h"
#include "station/Metricas.h"

namespace station::worker {

FonteEsteira::FonteEsteira(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                           std::unique_ptr<links::LinkEsteira> link)
    : m_ambiente(ambiente), m_config(config), m_link(std::move(link))
{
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
    m_conexaoCaixa = 0;
    for (;;) {
        // A message taken from the queue is a box in hand: it is finished even when a stop came meanwhile.
        std::optional<links::MensagemEsteira> m = m_link->fila().aguardar();
        if (!m) return {};
        if (m->tipo == links::MensagemEsteira::Tipo::Recusada) {
            m_ambiente.registrarRecusa(m->texto);
            continue;
        }
        if (std::optional<CaixaLida> caixa = caixaDaMensagem(m->texto.trimmed())) {
            m_conexaoCaixa = m->conexao;
            return *caixa;
        }
    }
}

} // namespace station::worker
