/*
 * Turns frames from the Aplipack conveyor into boxes and keeps the status line in step with the
 * connection. The base takes a message off the link's queue and hands it to caixaDaMensagem(),
 * which drops repeats and has the box steps look up the pre-label. No outcome is sent back, as
 * responder() stays the empty default.
 */
#include "FonteEsteira.h"
#include "station/ErrorCodes.h"
#include "station/Metricas.h"

namespace station::worker {

FonteEsteiraCliente::FonteEsteiraCliente(AmbienteFonte& ambiente, const links::ConfiguracaoEsteira& config,
                                         std::unique_ptr<links::LinkEsteira> link)
    : FonteEsteira(ambiente, config, std::move(link))
{
    m_link->aoMudarConexao = [this](bool conectado) {
        Metricas::daEstacao().ligacao(Ligacao::Esteira, conectado);
        if (conectado) aguardando();
        else m_ambiente.ponte.status(QStringLiteral("Conexão com a esteira Aplipack perdida - reconectando..."));
    };
}

// The link's connection changes call back into this object from the link's
// thread: they stop here, while it is still whole, not in the base's destructor.
FonteEsteiraCliente::~FonteEsteiraCliente() { m_link->fechar(); }

void FonteEsteiraCliente::aoAbrir()
{
    // No connection within this wait only warns: nothing is thrown, so the run still starts.
    if (!m_link->aguardarConexao(600)) {
        m_ambiente.ponte.view().exibirMensagem(QStringLiteral("Porta de Comunicação parametrizada \"%1:%2\" não existe ou está indisponível.")
                                                   .arg(m_config.host)
                                                   .arg(m_config.porta),
                                               MessageKind::Warning);
    }
}

void FonteEsteiraCliente::aguardando()
{
    m_ambiente.ponte.status(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
}

void FonteEsteiraCliente::sincronizar() { m_ambiente.ponte.status(QStringLiteral("Executando Processo...")); }

// The same frame twice is one box.
std::optional<CaixaLida> FonteEsteiraCliente::caixaDaMensagem(const QString& texto, std::uint64_t)
{
    if (texto.isEmpty() || texto == vControleValor) return std::nullopt;
    m_ambiente.ponte.monitor(QStringLiteral("Retorno PLC: ") + texto);
    // Kept before the lookup, so a repeat of a frame that failed is dropped too. Only the last
    // frame counts: in A, B, A the second A is a new box.
    vControleValor = texto;
    // The lookup gives 0 and fills numero, or gives an error code, 4 when the message carries
    // none. Without qint64, 1234567 would print as 1.23457e+06.
    const links::CaixaAplipack r = links::montarCaixaAplipack(texto, [this](const QString& id, QString& numero) {
        QString erro;
        const double n = m_ambiente.etapas.localizarPreEtiquetaAlfa(id, erro);
        if (!erro.isEmpty()) return codigoDaMensagem(erro).value_or(4);
        numero = QString::number(qint64(n));
        return 0;
    });
    CaixaLida lida;
    lida.caixa = r.caixa;
    if (r.codigoErro != 0) lida.erro = r.detalhe.isEmpty() ? textoErro(r.codigoErro) : textoErro(r.codigoErro, r.detalhe);
    return lida;
}

} // namespace station::worker
