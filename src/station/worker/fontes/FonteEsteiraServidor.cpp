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
        if (torfresma) responderNaConexao(QStringLiteral("200: Transação OK"));
        break;
    case Desfecho::Recusada:
        if (torfresma) responderNaConexao(QStringLiteral("400: ") + texto);
        break;
    case Desfecho::Falha: responderNaConexao(QStringLiteral("500: ") + texto); break;
    }
}

void FonteEsteiraServidor::retomar()
{
    FonteEsteira::retomar();
    FStringAnterior.clear();
}

// A text equal to the last one taken is the conveyor sending it again; one
// equal to the last box handled is handed over empty (no box, no reply).
// An error keyword is always a box of its own.
std::optional<CaixaLida> FonteEsteiraServidor::caixaDaMensagem(const QString& texto)
{
    CaixaLida lida;
    const int codigo = links::codigoPalavraErro(m_config.fornecedor, texto);
    if (codigo != 0) {
        lida.erro = textoErro(codigo);
        vControleValor.clear();
    } else if (texto.isEmpty() || texto == vControleValor) {
        return std::nullopt;
    }
    lida.caixa = texto == FStringAnterior ? QString() : texto;
    vControleValor = texto;
    m_ambiente.ponte.monitor(QStringLiteral("FStringAnterior   = ") + FStringAnterior);
    m_ambiente.ponte.monitor(QStringLiteral("String Lida Atual = ") + texto);
    if (!lida.vazia()) FStringAnterior = lida.caixa;
    return lida;
}

} // namespace station::worker
