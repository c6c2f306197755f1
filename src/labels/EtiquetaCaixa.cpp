/*
 * Turns the data of a box into a label job and runs that job to its end, reducing the outcome to
 * true or false. For an accepted box, MontarEtiquetaCaixa() fills the job, with TaraEtiqueta()
 * working out its tare, and ImprimirEtiquetaCaixa() runs it. For a rejected box,
 * MontarEtiquetaErro() fills a much smaller job that the caller hands to ImpressaoErro(). Both
 * print functions go through executar(), which picks the thread the builder works on.
 * DefinirLayout() is not called by them: its result has to be in idLayout beforehand.
 */
#include "labels/EtiquetaCaixa.h"

#include "db/DbUtils.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"

#include <cmath>

namespace labels {

namespace {

const QString kBase = QStringLiteral("Data_Base");

// Kilograms in and out: 1.23456 becomes 1234.56, is rounded to 1235 and returns as 1.235.
double gramas(double kg) { return std::round(kg * 1000) / 1000; } // std::round: halves away from zero

// Runs one job and waits for it; the outcome of its labels. A caller that
// cannot stop waiting runs it itself: the reading worker only waits, and a
// builder thread of its own would log in to the database for every box.
bool executar(const TEtiqueta& job, std::shared_ptr<PainelEtiqueta> painel, std::stop_token parada)
{
    // The builder's constructor throws when there is no panel, and starting a thread can fail too;
    // both end here as a logged false, so the caller has a single kind of failure to handle.
    try {
        // A default stop_token can never be stopped, so a caller that passes none gets the run on
        // its own thread.
        if (!parada.stop_possible()) {
            const ResultadoEtiqueta r = TGeraEtiquetaTesteira::ExecutarNaThread(job, false, std::move(painel));
            return !r.abortado && r.retornoValidacaoTesteira;
        }
        const auto gerador = TGeraEtiquetaTesteira::CriarEtq(job, false, std::move(painel));
        // A stopped wait gives an empty result and therefore false. The destructor of gerador then
        // joins the thread, so this function still returns only after the label in progress has
        // ended.
        const auto r = gerador->aguardar(parada);
        return r && !r->abortado && r->retornoValidacaoTesteira;
    } catch (const std::exception& e) {
        qWarning("Etiqueta: %s", e.what());
        return false;
    }
}

} // namespace

// Tries the order item first and the product's material second. The first query drops rows whose
// layout is NULL, so an item without a layout looks the same as no item at all and leads to the
// second query.
double DefinirLayout(const QString& operacao, bool informarLayoutReprocesso, const QString& codigoProduto,
                     std::optional<double> idTabelaPcp)
{
    if (operacao != QLatin1String("RE")) {
        db::Query ordem(kBase);
        // An order item without a layout of its own falls back to the material's.
        ordem.setSql(QStringList{
            QStringLiteral("SELECT DECODE(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) ID_LAYOUT_EXP"),
            QStringLiteral("  FROM kordo_pcp.item_tabela_pcp i JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto"),
            QStringLiteral(" WHERE i.id_tabela_pcp = :id_tabela_pcp AND p.codigo_produto = :codigo_produto"),
            QStringLiteral("   AND DECODE(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) IS NOT NULL")});
        // The reprocessing layout needs both the flag and operation "RP"; in the other cases "N"
        // makes DECODE choose the normal layout.
        ordem.paramByName(QStringLiteral("layout_reprocesso"))
            .setText(informarLayoutReprocesso && operacao == QLatin1String("RP") ? QStringLiteral("S") : QStringLiteral("N"));
        // A NULL id matches no row in the comparison, so a box without an order table ends up with
        // the material's layout.
        ordem.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(idTabelaPcp);
        ordem.paramByName(QStringLiteral("codigo_produto")).setText(codigoProduto);
        ordem.open();
        if (!ordem.isEmpty()) return ordem.field(0).asFloat();
    }
    db::Query material(kBase);
    // The LEFT JOIN with NVL(l.ativo, 1) keeps the material's row when its layout has no record or
    // no active flag, and counts it as active; only a stored 0 turns the layout off.
    material.setSql(QStringList{
        QStringLiteral("SELECT m.id_layout_exp ID_LAYOUT_EXP, NVL(l.ativo, 1) ATIVO"),
        QStringLiteral("  FROM kordo_ven.produto p JOIN kordo_mat.material m ON m.codigo_material = p.codigo_material"),
        QStringLiteral("  LEFT JOIN kordo_ven.layout_exp l ON l.id_layout_exp = m.id_layout_exp"),
        QStringLiteral(" WHERE p.codigo_produto = :codigo_produto")});
    material.paramByName(QStringLiteral("codigo_produto")).setText(codigoProduto);
    material.open();
    // An unknown product and an inactive layout both give 0, so the caller cannot tell them apart.
    if (material.isEmpty() || material.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) return 0;
    return material.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat();
}

// Rounding at each step can differ from rounding once at the end: two terms of 0.0004 kg both
// vanish here, while their sum of 0.0008 would count as 0.001. For example, 2.5 less 0.3, 0.2 and
// 0.0504, plus 0.1, goes 2.2, 2.0, 1.95 and ends at 2.05.
double TaraEtiqueta(double pTara, double pesoCarretilha, double pesoGancheira, double pesoEmbalagemAgregado, double taraAgregada)
{
    double t = gramas(pTara);
    for (const double termo : {-pesoCarretilha, -pesoGancheira, -pesoEmbalagemAgregado, taraAgregada}) t = gramas(t + gramas(termo));
    return t;
}

TEtiqueta MontarEtiquetaCaixa(const DadosEtiquetaCaixa& d, int quantidade)
{
    TEtiqueta e;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = quantidade;
    e.numeroCaixa = d.numeroCaixa;
    e.imprimeCodigoFabricaCodBar = d.imprimeEmpresa;
    e.codigoFabricaCodBar = d.codigoFabrica;
    e.dataProducao = d.dataProducao;
    e.dataImpressa = d.dataImpressa;
    e.utilizaRendimento = d.utilizaRendimento;
    e.origemProcessoLinha = d.origem;
    e.operacaoProcessoTela = d.operacao;
    e.numeroLote = base::parseNumber(d.numeroLote.trimmed()).value_or(0);
    e.pesoLiquido = d.pesoGravar;
    e.pesoPadraoReal = d.pesoPadraoReal;
    // Only the aggregated tare is added to the net weight; pTara and its deductions enter the job
    // through e.tara alone.
    e.pesoBruto = d.pesoGravar + d.taraAgregada;
    e.qtdPC = d.qtdPecas;
    e.qtdPcMinima = d.qtdPcMinima;
    e.qtdPcMaxima = d.qtdPcMaxima;
    e.unidadeMedidaProduto = d.unidadeMedida;
    e.idIdioma = d.idIdioma;
    e.idLayoutImpressao = d.idLayout;
    e.usoLayoutGravado = d.usoLayoutGravado;
    e.portaImpressora = d.portaImpressora;
    e.pesoMinimo = d.pesoMinimo;
    e.pesoMaximo = d.pesoMaximo;
    e.codigoSif = d.codigoSif;
    e.idParametroLote = d.idParametroLote;
    e.tipoEmbalagem = 1;
    e.taraEmbalagem = d.taraEmbalagem;
    e.taraCaixa = d.taraCaixa;
    e.idLinhaProducao = d.idLinhaProducao;
    e.idOrdemVenda = d.idOrdemVenda;
    e.idTabelaPcp = d.idTabelaPcp;
    e.idItemTabelaPcp = d.idItemTabelaPcp;
    e.sequencialProduto = d.sequencialProduto;
    e.codigoProduto = d.codigoProduto;
    e.validaPcPrdRastreabilidade = d.utilizaControlePC;
    e.nomeTerminal = d.nomeTerminal;
    e.idProcesso = d.idProcesso;
    e.agruparProcesso = d.agruparProcesso;
    e.utilizaProcessoProducao = d.utilizaProcessoProducao;

    // The default movement type, replaced below only when the reprocessing or reclassification
    // type is present.
    e.tipoMovimento = d.tipoMovimento;
    const QString especieRep = d.especieReprocessamento.isEmpty() ? QStringLiteral("REP") : d.especieReprocessamento;
    const QString especieRcl = d.especieReclassificacao.isEmpty() ? QStringLiteral("RCL") : d.especieReclassificacao;
    // Reprocessing is tested first and wins when both apply: reprocessa with operacaoLote "RC"
    // still gives the reprocessing species.
    if (d.reprocessa || d.operacaoLote == QLatin1String("RP")) {
        e.especieMovimento = especieRep;
        if (d.tipoMovimentoReprocessamento) e.tipoMovimento = *d.tipoMovimentoReprocessamento;
    } else if (d.reclassifica || d.operacaoLote == QLatin1String("RC")) {
        e.especieMovimento = especieRcl;
        if (d.tipoMovimentoReclassificacao) e.tipoMovimento = *d.tipoMovimentoReclassificacao;
    } else {
        e.especieMovimento = d.especieMovimento;
    }
    e.tara = TaraEtiqueta(d.pTara, d.pesoCarretilha, d.pesoGancheira, d.pesoEmbalagemAgregado, d.taraAgregada);

    if (d.operacao != QLatin1String("RE") && d.origem != QLatin1String("T")) {
        if (d.dataValidadeDetalhe) e.dataValidade = *d.dataValidadeDetalhe;
        else e.dataValidade = d.dataImpressa.addDays(d.diasValidade > 0 ? d.diasValidade : d.diasValidadeProduto);
        if (d.dataAbateDetalhe) e.dataAbate = *d.dataAbateDetalhe;
        if (d.diasCongelamento > 0) e.dataCongelamento = d.dataImpressa.addDays(d.diasCongelamento);
        e.sexo = d.sexo;
    } else {
        // Operation "RE" and origin "T" use diasValidade as it is, without the product's days: 0
        // means the label's own date. Slaughter date, freezing date and sexo keep the values a new
        // TEtiqueta has.
        e.dataValidade = d.dataImpressa.addDays(d.diasValidade);
    }
    return e;
}

TEtiqueta MontarEtiquetaErro(const QString& portaImpressora, double idLayoutErro, double idioma, int quantidade,
                             const QString& numeroCaixa, const QString& nomeTerminal)
{
    TEtiqueta e;
    e.imprimeTesteira = true;
    // A spool job does not take the builder's process-wide port lock, so an error label need not
    // wait for a label being printed to a port.
    e.usaSpoolImpressora = true;
    e.portaImpressora = portaImpressora.trimmed();
    e.idLayoutImpressao = idLayoutErro;
    e.codigoEmpresa = db::EmpresaAtual();
    e.idIdioma = idioma == 0 ? 14.0 : idioma;
    e.qtdEtiquetas = quantidade;
    e.numeroCaixa = numeroCaixa;
    // A name that is not blank makes the builder use it in place of the session's default name.
    e.dataBaseName = QStringLiteral("data_base");
    e.nomeTerminal = nomeTerminal;
    return e;
}

bool ImprimirEtiquetaCaixa(const DadosEtiquetaCaixa& d, int quantidade, std::shared_ptr<PainelEtiqueta> painel, std::stop_token parada)
{
    if (d.codigoProduto.trimmed().isEmpty()) return true;
    return executar(MontarEtiquetaCaixa(d, quantidade), std::move(painel), parada);
}

bool ImpressaoErro(const TEtiqueta& job, std::shared_ptr<PainelEtiqueta> painel, std::stop_token parada)
{
    return executar(job, std::move(painel), parada);
}

} // namespace labels
