/*
 * Chooses the layout of a box's label, turns the box's data into a print job and runs that job to
 * a plain printed or not printed result. DefinirLayout asks the database first for the order
 * item's layout and then for the material's; its answer reaches MontarEtiquetaCaixa inside
 * EtiquetaDaCaixa, so the choice must be made before the job is built. The two Montar functions
 * only fill a TEtiqueta, one for a recorded box and one for a rejected one. Both kinds of job end
 * in the local executar, which turns a standard exception into a logged false, so a failed print
 * does not throw one at the caller.
 */
#include "EtiquetaCaixa.h"

#include "station/Log.h"
#include "base/NumeroDecimal.h"
#include "db/CamposConsulta.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "labels/ParametrosEtiqueta.h"

#include <cmath>

namespace station::etiquetas {

using labels::TEtiqueta;

namespace {

const QString kBase = db::Session::DefaultName;

// Rounds kilograms to three decimals: 0.0625 becomes 62.5, then 63, then 0.063. Because halves go
// away from zero, -0.0625 gives -0.063, so a term may be negated before or after rounding with the
// same result.
double gramas(double kg) { return std::round(kg * 1000) / 1000; } // std::round: halves away from zero

// Text that is not a whole number, or does not fit an int, counts as 0: " 12 " gives 12, "1x"
// gives 0.
int inteiro(const QString& texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Runs one job and waits for it; the outcome of its labels. A caller that
// cannot stop waiting runs it itself: the reading worker only waits, and a
// builder thread of its own would log in to the database for every box.
bool executar(const TEtiqueta& job, std::shared_ptr<labels::PainelEtiqueta> painel, std::stop_token parada)
{
    try {
        // A default stop_token has no stop state, so callers that leave the argument out take this
        // branch and print on their own thread.
        if (!parada.stop_possible()) {
            const labels::ResultadoEtiqueta r = labels::TGeraEtiquetaTesteira::ExecutarNaThread(job, false, std::move(painel));
            return !r.abortado && r.retornoValidacaoTesteira;
        }
        const auto gerador = labels::TGeraEtiquetaTesteira::CriarEtq(job, false, std::move(painel));
        const auto r = gerador->aguardar(parada);
        // An empty result counts as not printed; one that came back must also be free of an abort
        // and have passed the belt validation.
        return r && !r->abortado && r->retornoValidacaoTesteira;
    } catch (const std::exception& e) {
        qCWarning(lcStation, "Etiqueta: %s", e.what());
        return false;
    }
}

} // namespace
// Two look-ups in order of preference, each returning the layout id together with its row. The
// order item's query leaves out items whose chosen layout is null, so an empty answer means
// falling through to the material.
LayoutDaCaixa DefinirLayout(const QString& operacao, bool informarLayoutReprocesso, const QString& codigoProduto,
                            std::optional<double> idTabelaPcp)
{
    // the layout's row comes with its choice: one look-up of it per box
    auto comLinha = [](const db::Query& q) {
        LayoutDaCaixa l{q.fieldByName(QStringLiteral("LAYOUT_DA_CAIXA")).asFloat(), nullptr};
        // The layout table is left-joined, so an id can come back without a matching row. The id
        // is kept and linha stays null.
        if (!q.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).isNull()) l.linha = db::Query::currentRowOf(q);
        return l;
    };
    if (operacao != QLatin1String("RE")) {
        db::Query ordem(kBase);
        // An order item without a layout of its own falls back to the material's.
        ordem.setSql(QStringList{
            QStringLiteral("SELECT DECODE(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) LAYOUT_DA_CAIXA,"),
            QStringLiteral("       ") + labels::colunasLayout(),
            QStringLiteral("  FROM kordo_pcp.item_tabela_pcp i JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto"),
            QStringLiteral("  LEFT JOIN kordo_ven.layout_exp l"),
            QStringLiteral("    ON l.id_layout_exp = DECODE(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp)"),
            QStringLiteral(" WHERE i.id_tabela_pcp = :id_tabela_pcp AND p.codigo_produto = :codigo_produto"),
            QStringLiteral("   AND DECODE(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) IS NOT NULL")});
        // The reprocessing layout needs both the parameter and operation "RP". When it is asked
        // for but null on the item, the item's ordinary layout is not tried: the material's is
        // next.
        ordem.paramByName(QStringLiteral("layout_reprocesso"))
            .setText(informarLayoutReprocesso && operacao == QLatin1String("RP") ? QStringLiteral("S") : QStringLiteral("N"));
        // A box without an order binds NULL, which equals no id in SQL, so the query finds nothing
        // and the material decides.
        ordem.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(idTabelaPcp);
        ordem.paramByName(QStringLiteral("codigo_produto")).setText(codigoProduto);
        labels::vincularColunasLayout(ordem);
        ordem.open();
        if (!ordem.isEmpty()) return comLinha(ordem);
    }
    db::Query material(kBase);
    material.setSql(QStringList{
        QStringLiteral("SELECT m.id_layout_exp LAYOUT_DA_CAIXA, NVL(l.ativo, 1) LAYOUT_ATIVO,"),
        QStringLiteral("       ") + labels::colunasLayout(),
        QStringLiteral("  FROM kordo_ven.produto p JOIN kordo_mat.material m ON m.codigo_material = p.codigo_material"),
        QStringLiteral("  LEFT JOIN kordo_ven.layout_exp l ON l.id_layout_exp = m.id_layout_exp"),
        QStringLiteral(" WHERE p.codigo_produto = :codigo_produto")});
    material.paramByName(QStringLiteral("codigo_produto")).setText(codigoProduto);
    labels::vincularColunasLayout(material);
    material.open();
    // Only a layout row marked 0 is refused here; NVL lets a missing row or a null flag through as
    // active. The empty result has id 0, for which no layout use is written with the box.
    if (material.isEmpty() || material.fieldByName(QStringLiteral("LAYOUT_ATIVO")).asFloat() == 0) return {};
    return comLinha(material);
}

double TaraEtiqueta(double taraTotal, double carretilha, double gancheira, double filme, double taraAgregada)
{
    double t = gramas(taraTotal);
    // Rounding at every step can differ from rounding once at the end. With total 1.5, trolley
    // 0.0625 and aggregated 0.25 the steps give 1.437 and then 1.687, while the unrounded sum
    // 1.6875 would become 1.688.
    for (const double termo : {-carretilha, -gancheira, -filme, taraAgregada}) t = gramas(t + gramas(termo));
    return t;
}

QString produtoDaEtiqueta(const DadosCaixa& caixa)
{
    // When the product row is present its code wins even if it is blank; there is no second fall
    // back to the code read.
    return caixa.ordem.detalhes ? caixa.ordem.detalhes->codigoProduto : caixa.leitura.codigoProduto;
}

TEtiqueta MontarEtiquetaCaixa(const DadosCaixa& caixa, const EtiquetaDaCaixa& etiqueta, const ParametrosDaEstacao& p, int quantidade)
{
    // Without a product row the defaults of DetalhesProduto stand in, so the fields below can be
    // read without further checks.
    const DetalhesProduto produto = caixa.ordem.detalhes.value_or(DetalhesProduto{});
    const TaraCaixa& tara = caixa.pesagem.tara;
    const QString& operacao = caixa.linha.operacao;
    // the label's dates count from the production date
    const QDateTime dataProducao = caixa.registro.datas ? caixa.registro.datas->dataProducao : QDateTime();

    TEtiqueta e;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = quantidade;
    e.numeroCaixa = etiqueta.numeroCaixa;
    e.imprimeCodigoFabricaCodBar = etiqueta.imprimeEmpresa;
    if (caixa.linha.registro) e.codigoFabricaCodBar = caixa.linha.registro->codigoFabrica;
    e.idLayoutImpressao = etiqueta.layout.id;
    e.layoutLido = etiqueta.layout.linha;
    e.usoLayoutGravado = etiqueta.usoLayoutGravado;
    e.portaImpressora = p.portaImpressora;
    e.utilizaRendimento = p.utilizaRendimento;
    e.nomeTerminal = p.nomeTerminal;
    if (p.processo) {
        e.idProcesso = p.processo->idProcesso;
        e.agruparProcesso = p.processo->agrupar;
        // The count must exceed 1: a value of 1 gives false, 2 gives true.
        e.utilizaProcessoProducao = p.processo->possuiProcessoIrmao > 1;
    }

    e.dataProducao = dataProducao;
    e.dataImpressa = dataProducao;
    e.origemProcessoLinha = operacao;
    e.operacaoProcessoTela = operacao;
    e.idLinhaProducao = caixa.linha.idLinhaProducao;
    e.codigoSif = QString::number(qint64(std::llround(caixa.linha.codigoSif)));
    // A lot number that does not parse as a number goes out as 0.
    e.numeroLote = base::parseNumber(caixa.lote.numeroLote.trimmed()).value_or(0);
    e.idParametroLote = caixa.lote.idParametroLote;
    e.pesoLiquido = caixa.pesagem.peso;
    e.pesoPadraoReal = caixa.pesagem.pesoPadraoReal;
    // Gross weight adds the aggregated tare alone to the net weight; the other tare terms enter
    // only through TaraEtiqueta below.
    e.pesoBruto = caixa.pesagem.peso + tara.agregada;
    e.pesoMinimo = caixa.pesagem.limites.minimo;
    e.pesoMaximo = caixa.pesagem.limites.maximo;
    e.tipoEmbalagem = 1;
    e.taraEmbalagem = tara.embalagem;
    e.taraCaixa = tara.embalagemExterna;
    e.tara = TaraEtiqueta(tara.total, tara.carretilha, tara.gancheira, tara.filme, tara.agregada);
    e.qtdPC = inteiro(caixa.leitura.pecas);
    e.validaPcPrdRastreabilidade = caixa.ordem.utilizaControlePecas;

    e.sequencialProduto = produto.sequencialProduto;
    e.codigoProduto = produtoDaEtiqueta(caixa);
    e.qtdPcMinima = db::inteiro(produto.qtdMinimaPecas);
    e.qtdPcMaxima = db::inteiro(produto.qtdMaximaPecas);
    e.unidadeMedidaProduto = produto.tipoUnidadeMedida;
    // A null language and a language of 0 both mean the order's default.
    e.idIdioma = produto.idIdioma.value_or(0) != 0 ? *produto.idIdioma : caixa.ordem.idiomaPadrao;
    if (produto.idOrdemVenda) e.idOrdemVenda = *produto.idOrdemVenda;
    if (produto.idTabelaPcp) e.idTabelaPcp = *produto.idTabelaPcp;
    if (produto.idItemTabelaPcp) e.idItemTabelaPcp = *produto.idItemTabelaPcp;

    // Set first as the default: the "RP" and "RC" branches replace it only when their parameter
    // has a value. Those branches follow the lot's operation, not the line's.
    e.tipoMovimento = caixa.registro.tipoMovimento;
    const QString& operacaoLote = caixa.lote.operacaoLote;
    if (operacaoLote == QLatin1String("RP")) {
        e.especieMovimento = QStringLiteral("REP");
        if (p.tipoMovimentoReprocessamento) e.tipoMovimento = *p.tipoMovimentoReprocessamento;
    } else if (operacaoLote == QLatin1String("RC")) {
        e.especieMovimento = QStringLiteral("RCL");
        if (p.tipoMovimentoReclassificacao) e.tipoMovimento = *p.tipoMovimentoReclassificacao;
    } else {
        e.especieMovimento = caixa.registro.especieMovimento;
    }

    // Outside "RE" and "T" the expiry is the row's own date, else production plus these days, else
    // production plus the product's days: 0 here and 30 there gives production plus 30.
    const int diasValidade = db::inteiro(produto.diasValidade.value_or(0));
    if (operacao != QLatin1String("RE") && operacao != QLatin1String("T")) {
        if (produto.dataValidade) e.dataValidade = *produto.dataValidade;
        else e.dataValidade = dataProducao.addDays(diasValidade > 0 ? diasValidade : db::inteiro(produto.diasValidadeProduto.value_or(0)));
        if (produto.dataAbate) e.dataAbate = *produto.dataAbate;
        if (const int diasCongelamento = db::inteiro(produto.diasCongelamento.value_or(0)); diasCongelamento > 0)
            e.dataCongelamento = dataProducao.addDays(diasCongelamento);
        if (!produto.sexo.isEmpty()) e.sexo = produto.sexo;
    } else {
        // "RE" and "T" use the day count alone, so 0 days makes the expiry equal the production
        // date. Slaughter date, freezing date and sex keep the job's defaults.
        e.dataValidade = dataProducao.addDays(diasValidade);
    }
    return e;
}


TEtiqueta MontarEtiquetaErro(const QString& portaImpressora, double idLayoutErro, double idioma, int quantidade,
                             const QString& numeroCaixa, const QString& nomeTerminal)
{
    TEtiqueta e;
    e.imprimeTesteira = true;
    e.usaSpoolImpressora = true;
    e.portaImpressora = portaImpressora.trimmed();
    e.idLayoutImpressao = idLayoutErro;
    e.codigoEmpresa = db::EmpresaAtual();
    // A language of 0 means none was set, and 14 takes its place.
    e.idIdioma = idioma == 0 ? 14.0 : idioma;
    e.qtdEtiquetas = quantidade;
    e.numeroCaixa = numeroCaixa;
    e.dataBaseName = QStringLiteral("data_base");
    e.nomeTerminal = nomeTerminal;
    return e;
}

bool ImprimirEtiquetaCaixa(const DadosCaixa& caixa, const EtiquetaDaCaixa& etiqueta, const ParametrosDaEstacao& parametros,
                           int quantidade, std::shared_ptr<labels::PainelEtiqueta> painel, std::stop_token parada)
{
    // No product means nothing to print, which counts as success so that the caller records no
    // ERROR_9992.
    if (produtoDaEtiqueta(caixa).trimmed().isEmpty()) return true;
    return executar(MontarEtiquetaCaixa(caixa, etiqueta, parametros, quantidade), std::move(painel), parada);
}

bool ImpressaoErro(const TEtiqueta& job, std::shared_ptr<labels::PainelEtiqueta> painel, std::stop_token parada)
{
    return executar(job, std::move(painel), parada);
}

} // namespace station::etiquetas
