#include "FonteEsteira.h"
#include "station/ErrorCodes.h"

namespace station::worker {

FonteEsteiraServidor::FonteEsteiraServidor(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                                           std::unique_ptr<links::LinkEsteira> link)
    : FonteEsteira(ambiente, config, std::move(link))
{
    m_link->aoMudarConexao = [this](bool) { aguardando(); };
}

// The link's changes call back into this object from the link's thread: they
// stop here, while it is still whole.
FonteEsteiraServidor::~FonteEsteiraServidor() { m_link->fechar(); }

void FonteEsteiraServidor::aguardando()
{
    const QString semEntrada = m_link->aberto() ? QString() : m_link->erro();
    m_ambiente.ponte.status(semEntrada.isEmpty() ? QStringLiteral("ERP Disponível - Aguardando...") : semEntrada);
}

void FonteEsteiraServidor::sincronizar() { m_ambiente.ponte.status(QStringLiteral("Lendo Peso...")); }

void FonteEsteiraServidor::responder(Desfecho desfecho, const QString& texto)
{
    const bool torfresma = m_config.fornecedor == links::Fornecedor::Torfresma;
    switch (desfecho) {
    case Desfecho::Gravada:
        if (torfresma) responderDaCaixa(QStringLiteral("200: Transação OK"));
        break;
    case Desfecho::Recusada:
        if (torfresma) responderDaCaixa(QStringLiteral("400: ") + texto);
        break;
    case Desfecho::Falha: responderDaCaixa(QStringLiteral("500: ") + texto); break;
    }
}

void FonteEsteiraServidor::responderDaCaixa(const QString& texto)
{
    responderNaConexao(texto);
    m_respostasDaCaixa << texto;
}

void FonteEsteiraServidor::retomar()
{
    FonteEsteira::retomar();
    FStringAnterior.clear();
}

// A text equal to the last one taken is the conveyor sending it again; one
// equal to the last box handled is handed over empty (no box, no reply).
// An error keyword is always a box of its own.
std::optional<CaixaLida> FonteEsteiraServidor::caixaDaMensagem(const QString& texto, std::uint64_t conexao)
{
    CaixaLida lida;
    const int codigo = links::codigoPalavraErro(m_config.fornecedor, texto);
    if (codigo != 0) {
        lida.erro = textoErro(codigo);
        vControleValor.clear();
    } else if (texto.isEmpty()) {
        return std::nullopt;
    } else if (texto == vControleValor) {
        // Sent again on a new connection, the conveyor lost the old one before
        // its replies came: they are given again, once. On the connection that
        // had them it is the conveyor repeating itself, which gets nothing.
        if (conexao != m_conexaoRespondida && !m_respostasDaCaixa.isEmpty()) {
            m_ambiente.ponte.monitor(QStringLiteral("Mensagem repetida em outra conexão: respostas dadas de novo"));
            for (const QString& r : std::as_const(m_respostasDaCaixa)) m_link->responder(conexao, r);
        }
        m_conexaoRespondida = conexao;
        return std::nullopt;
    }
    m_respostasDaCaixa.clear();
    m_conexaoRespondida = conexao;
    lida.caixa = texto == FStringAnterior ? QString() : texto;
    vControleValor = texto;
    m_ambiente.ponte.monitor(QStringLiteral("FStringAnterior   = ") + FStringAnterior);
    m_ambiente.ponte.monitor(QStringLiteral("String Lida Atual = ") + texto);
    if (!lida.vazia()) FStringAnterior = lida.caixa;
    return lida;
}

} // namespace station::worker
