/*
 * Carries one box through the station's checks, lots and labels, keeping what is known of it in a
 * single DadosCaixa record. A reading resets that record and fills it; processar resets it again,
 * identifies the box, checks its weight and copies the result into the DadosGravacao that
 * GravarProducao stores. The lot step and gravarComCaixa then run inside that recording's
 * transaction, and the label steps read the same record afterwards, so no new box may begin before
 * they are done. iniciarExecucao has to come before the first box, or the lot step does nothing.
 */
#include "EtapasPadrao.h"

#include "TThreadLeitura.h"
#include "station/ErrorCodes.h"
#include "station/box/IdentificacaoCaixa.h"
#include "station/box/SeparacaoLotes.h"

#include <chrono>

namespace station::worker {
namespace {

std::optional<double> numeroOuNada(const QString& texto)
{
    bool ok = false;
    const double v = texto.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Turns an id of zero or below into no value, so that the column is written as NULL instead of 0.
std::optional<double> positivo(double v)
{
    return v > 0 ? std::optional<double>(v) : std::nullopt;
}

class EtapasPadrao final : public EtapasCaixa {
public:
    EtapasPadrao(const station::ContextoIdentificacao& c, int imprimeEtiquetaErro, QString nomeTerminal,
                 std::unique_ptr<EtiquetasEstacao> etiquetas)
        : m_identificacao(c), m_nomeTerminal(std::move(nomeTerminal)), m_etiquetas(std::move(etiquetas))
    {
        // Until a box reads its own line, the run's line says whether errors get a label.
        m_dados.linha.imprimeEtiquetaErro = imprimeEtiquetaErro;
    }

    void iniciarExecucao() override
    {
        // The run's sample draws come from a generator seeded from the clock.
        m_lotes.emplace(std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    }

    void novaCaixa() override { m_dados.novaCaixa(); }

    ContextoCaixa caixaEmMaos() const override
    {
        ContextoCaixa c;
        c.idLinhaProducao = m_dados.linha.idLinhaProducao;
        c.imprimeEtiquetaErro = m_dados.linha.imprimeEtiquetaErro;
        // An early error can leave the pre-label text empty; the event row then carries no
        // pre-label instead of a number made from nothing.
        if (!m_dados.leitura.preEtiqueta.isEmpty()) c.idPreEtiqueta = m_dados.leitura.numeroPreEtiqueta();
        c.numeroOp = m_dados.ordem.idTabelaPcp;
        if (m_dados.registro.datas) c.dataProducao = m_dados.registro.datas->dataProducao;
        return c;
    }

    LeituraLeitor receberLeitura(const QString& leitura) override
    {
        novaCaixa();
        LeituraLeitor r;
        r.pesar = m_identificacao.receberLeitura(leitura, m_dados);
        r.caixa = m_dados.leitura.texto;
        r.erro = m_dados.erro;
        // The line's registro is read only for a box to be weighed, since a failed reading may not
        // have found its line.
        if (r.pesar) r.limiteMs = m_dados.linha.registro->timeoutPesagem;
        return r;
    }

    double localizarPreEtiquetaAlfa(const QString& idAlfa, QString& erro) override
    {
        novaCaixa();
        const double numero = m_identificacao.localizarPreEtiquetaAlfa(idAlfa, m_dados);
        erro = m_dados.erro;
        return numero;
    }

    QString processar(const QString& caixa, DadosGravacao& g) override
    {
        // Whatever an earlier reading found is dropped and looked up again from the text in caixa,
        // so processar does not depend on which call came before it.
        novaCaixa();
        m_dados.leitura.texto = caixa;
        // A CaixaInvalida from identification, the weight check, the copy or the label preparation
        // rejects only this box, with error 29; other exceptions pass through and fail the run. In
        // that case g may already be filled, so only an empty result makes it usable.
        try {
            m_identificacao.identificar(m_dados);
            if (m_dados.semErro()) m_identificacao.validarPesoEPecas(m_dados);
            if (!m_dados.semErro()) return m_dados.erro;
            preencher(g);
            if (m_etiquetas) m_etiquetas->prepararEtiqueta(m_dados);
        } catch (const CaixaInvalida& e) {
            m_dados.erro = textoErro(29, e.mensagem());
        }
        return m_dados.erro;
    }

    // What the recording takes from the box that passed its checks.
    void preencher(DadosGravacao& g) const
    {
        const DadosCaixa& d = m_dados;
        // value() throws when the product details are unset, as it does for the dates below, so an
        // incomplete box is never recorded with defaults.
        const DetalhesProduto& produto = d.ordem.detalhes.value();
        const TaraCaixa& tara = d.pesagem.tara;
        const DatasCaixa& datas = d.registro.datas.value();
        g.idLinhaProducao = d.linha.idLinhaProducao;
        g.idPreEtiqueta = d.leitura.numeroPreEtiqueta();
        g.sequencialProduto = produto.sequencialProduto;
        g.codigoProduto = d.leitura.codigoProduto;
        g.peso = d.pesagem.peso;
        // Pieces that are empty or not a number are recorded as 0 and do not reject the box.
        g.quantidade = numeroOuNada(d.leitura.pecas).value_or(0);
        g.tipoMovimento = d.registro.tipoMovimento;
        g.especieMovimento = d.registro.especieMovimento;
        g.numeracao = d.linha.numeracao;
        g.codigoFabrica = d.linha.registro->codigoFabrica;
        g.codigoAlmoxarifado = d.registro.codigoAlmoxarifado;
        g.taraTotal = tara.total;
        g.taraEmbalagem = tara.embalagem;
        g.taraCaixa = tara.embalagemExterna;
        g.idIdioma = d.ordem.idiomaPadrao;
        g.dataProducao = datas.dataProducao;
        g.dataValidade = d.registro.dataValidade;
        g.dataImpressa = datas.dataImpressa;
        g.dataAbate = datas.dataAbate;
        g.sexo = produto.sexo;
        g.origem = d.linha.origem;
        g.nomeTerminal = m_nomeTerminal;
        g.idTabelaPcp = d.ordem.idTabelaPcp;
        g.idItemTabelaPcp = d.ordem.idItemTabelaPcp;
        g.idParametroLote = positivo(d.lote.idParametroLote);
        g.idOrdemVenda = produto.idOrdemVenda;
        g.tipoUnidadeMedida = produto.tipoUnidadeMedida;
        g.codigoSif = d.linha.codigoSif;
        g.pesoPadraoReal = d.pesagem.pesoPadraoReal;
        g.idProcesso = d.ordem.idProcesso;
        // The same order id as idTabelaPcp above: this copy goes to the event row, the other to
        // lote_entrada.
        g.numeroOp = d.ordem.idTabelaPcp;
    }

    void gravarComCaixa() override
    {
        if (m_etiquetas) m_etiquetas->gravarComCaixa();
    }

    // m_dados still holds the box that was just recorded or rejected.
    QString etiquetaDaCaixa(const ResultadoGravacao& gravada, const DadosGravacao&) override
    {
        // Without a label side the box counts as labelled; only a label that was tried and not
        // printed gives the error.
        if (!m_etiquetas || m_etiquetas->etiquetaDaCaixa(m_dados, gravada.numeroCaixa)) return {};
        return textoErro(9992);
    }

    void etiquetaDeErro(double idEvento) override
    {
        if (m_etiquetas) m_etiquetas->etiquetaDeErro(m_dados, idEvento);
    }

    QString separacaoLoteAmostra(DadosGravacao& g) override
    {
        // A box without an order takes part in no lot; the empty text lets its recording go on.
        if (!m_lotes || !g.idTabelaPcp) return {};
        CaixaLote lote;
        lote.idPreEtiqueta = g.idPreEtiqueta;
        lote.sequencialProduto = g.sequencialProduto;
        lote.idTabelaPcp = *g.idTabelaPcp;
        lote.idLinhaProducao = g.idLinhaProducao;
        lote.codigoEmpresa = m_dados.linha.codigoEmpresa;
        lote.dataProducao = g.dataProducao.value_or(QDateTime());
        lote.peso = g.peso;
        lote.tara = g.taraTotal;
        lote.pecas = g.quantidade;
        // This flag and the destination come from travarPreEtiqueta, read under the pre-label's
        // lock in the same transaction, so they must be taken from g and not from m_dados.
        lote.preEtiquetaEmLote = g.preEtiquetaEmLote;
        lote.destino = g.destinoLote;
        return m_lotes->aplicar(lote);
    }

private:
    IdentificacaoCaixa m_identificacao;
    std::optional<SeparacaoLotes> m_lotes; // of the run
    QString m_nomeTerminal;
    std::unique_ptr<EtiquetasEstacao> m_etiquetas;
    DadosCaixa m_dados; // the box in hand; the reset keeps the previous box's line
};

} // namespace

std::unique_ptr<EtapasCaixa> criarEtapas(const ContextoExecucao& contexto, std::unique_ptr<EtiquetasEstacao> etiquetas)
{
    station::ContextoIdentificacao c;
    // "TODAS" names no supplier: its boxes are checked as a reader-and-scale line's
    c.vEsteira = contexto.linha.fornecedor();
    c.empresaLinhaSelecionada = contexto.linha.codigoEmpresa;
    if (contexto.linha.processo) {
        c.idProcesso = contexto.linha.processo->idProcesso;
        c.almoxarifadoProcesso = contexto.linha.processo->codigoAlmoxarifado;
    }
    return std::make_unique<EtapasPadrao>(c, contexto.linha.imprimeEtiquetaErro, contexto.nomeEstacao, std::move(etiquetas));
}

std::unique_ptr<EtapasCaixa> criarEtapasPadrao(const ContextoExecucao& contexto)
{
    // With no label object the label steps do nothing and report no error.
    return criarEtapas(contexto, nullptr);
}

} // namespace station::worker
