// Checks a label job must pass before its box is recorded and printed.
#include "labels/ValidacaoEtiqueta.h"
#include "labels/GeraEtiquetaTesteira.h"
#include "base/NumeroDecimal.h"

#include "db/DbUtils.h"
#include "db/OracleFormat.h"
#include "db/Query.h"

#include <cmath>

namespace labels {

namespace {

// ---- The statements of the checks ----

// The traceable order item and its product.
constexpr const char* kItemRastreavel = R"(
SELECT i.id_tabela_pcp, NVL(i.fator_rastreabilidade_desossa, 1) fator, p.sequencial_produto, p.id_grupo
  FROM kordo_pcp.item_tabela_pcp i
 CROSS JOIN kordo_ven.produto p
 WHERE i.id_item_tabela_pcp = :ID_ITEM_TABELA_PCP AND p.codigo_produto = :CODIGO_PRODUTO)";

// Heads that came into the order and pieces that went out of it. Deboning
// weighings count whether or not their product is one of the group's raw
// materials. A carcass of an item without a sales order counts once when the
// plant has an internal-market deboning destination.
constexpr const char* kPecasRastreaveis = R"(
SELECT (SELECT COUNT(1) FROM kordo_pcp.ordem_producao o
          JOIN kordo_pcp.linha_producao lo ON lo.id_linha_producao = o.id_linha_producao
          JOIN kordo_pec.pesagem_desossa pd ON pd.id_ordem_producao = o.id_ordem_producao
         WHERE o.id_tabela_pcp = :id_tabela_pcp AND lo.tipo_processo = 'D') desossa,
       (SELECT COUNT(1) FROM kordo_pec.carcaca_pesagem c
          JOIN kordo_pcp.linha_producao lc ON lc.id_linha_producao = c.id_linha_producao
          JOIN kordo_pec.registro_abate ra ON ra.id_registro_abate = c.id_registro_abate
          JOIN kordo_pec.lote_abate la ON la.id_lote_abate = ra.id_lote_abate
          JOIN kordo_pec.ordem_compra_gado og ON og.id_ordem_compra_gado = la.id_ordem_compra_gado
          JOIN kordo_pcp.item_tabela_pcp i ON i.id_item_tabela_pcp = c.id_item_tabela_pcp
          JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = i.id_tabela_pcp
         WHERE c.id_item_tabela_pcp = :id_item_tabela_pcp AND lc.tipo_processo = 'M'
           AND og.codigo_empresa = t.codigo_empresa AND TRUNC(og.data_abate) = TRUNC(t.data_programacao)
           AND (EXISTS (SELECT 1 FROM kordo_ven.ordem_venda ov
                          JOIN kordo_pec.destino_abate d ON d.id_destino_abate = ov.id_destino_abate
                         WHERE ov.id_ordem_venda = i.id_ordem_venda
                           AND ((d.modelo_rastreabilidade = 'N' AND c.resultado_classificacao IN ('EX', 'NR'))
                             OR (d.modelo_rastreabilidade IN ('S', 'B') AND c.resultado_classificacao = 'EX')))
             OR (i.id_ordem_venda IS NULL
                 AND EXISTS (SELECT 1 FROM kordo_pec.destino_abate dm WHERE dm.mercado_interno = 1 AND dm.tipo_destino = 'D')))) carcacas,
       (SELECT NVL(SUM(l.quantidade), 0) FROM kordo_pcp.lote_entrada l
         WHERE l.id_tabela_pcp = :id_tabela_pcp AND l.sequencial_produto = :sequencial_produto) produzidas,
       (SELECT NVL(SUM(l.quantidade * 1.0 / CASE WHEN NVL(il.fator_rastreabilidade_desossa, 1) = 0 THEN 1
                                                   ELSE NVL(il.fator_rastreabilidade_desossa, 1) END), 0)
          FROM kordo_pcp.lote_entrada l
          JOIN kordo_ven.produto pg ON pg.sequencial_produto = l.sequencial_produto
          LEFT JOIN kordo_pcp.item_tabela_pcp il ON il.id_item_tabela_pcp = l.id_item_tabela_pcp
         WHERE l.id_tabela_pcp = :id_tabela_pcp AND pg.id_grupo = :id_grupo AND pg.sequencial_produto <> :sequencial_produto) grupo,
       (SELECT NVL(MAX(s.quantidade), 0)
          FROM (SELECT SUM(l.quantidade) quantidade FROM kordo_pcp.lote_entrada l
                  JOIN kordo_ven.produto pc ON pc.sequencial_produto = l.sequencial_produto
                 WHERE l.id_tabela_pcp = :id_tabela_pcp
                   AND pc.id_grupo IN (SELECT fc.id_grupo FROM kordo_pcp.familia_composicao_produto fc
                                        WHERE fc.sequencial_produto = :sequencial_produto)
                 GROUP BY l.sequencial_produto) s) composicao_maior,
       (SELECT NVL(SUM(l.quantidade), 0) FROM kordo_pcp.lote_entrada l
         WHERE l.id_tabela_pcp = :id_tabela_pcp
           AND l.sequencial_produto IN (SELECT fc.sequencial_produto FROM kordo_pcp.familia_composicao_produto fc
                                         WHERE fc.id_grupo = :id_grupo)) composicao_grupo
  FROM DUAL)";

// A row comes back only when the item's own product carries the given code. ValidarEtiqueta reads
// a missing row as no situation and nothing produced, so neither refuses the box.
constexpr const char* kSituacaoItem = R"(
SELECT i.situacao, i.quantidade_produzida FROM kordo_pcp.item_tabela_pcp i
  JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto
 WHERE i.id_item_tabela_pcp = :id_item_tabela_pcp AND p.codigo_produto = :codigo_produto)";

// What a generic order item produced so far, and what it may produce with its tolerance.
constexpr const char* kTotaisItemGenerico = R"(
SELECT COUNT(1) quantidade, SUM(l.peso) peso, i.situacao,
       i.quantidade_produzir + i.quantidade_produzir * NVL(i.tolerancia, 0) / 100 quantidade_produzir
  FROM kordo_pcp.lote_entrada l
  JOIN kordo_ven.produto p ON p.sequencial_produto = l.sequencial_produto
  JOIN kordo_pcp.item_tabela_pcp i ON i.id_tabela_pcp = l.id_tabela_pcp AND i.sequencial_produto = l.sequencial_produto
 WHERE l.id_tabela_pcp = :id_tabela_pcp AND p.codigo_produto = :codigo_produto
   AND l.id_item_tabela_pcp = :id_item_tabela_pcp AND i.id_item_tabela_pcp = :id_item_tabela_pcp
 GROUP BY i.situacao, i.quantidade_produzir, i.tolerancia)";

// Run by FecharItemGenerico. The 'C' written here is what the kSituacaoItem check refuses as
// already concluded, so it stops the boxes that follow. Id and product must both match the item,
// or no row changes.
constexpr const char* kConcluirItem = R"(
UPDATE kordo_pcp.item_tabela_pcp SET situacao = 'C'
 WHERE id_item_tabela_pcp = :id_item_tabela_pcp AND sequencial_produto = :sequencial_produto)";

// Goes from the product through its warehouse to the materials parameters of the warehouse's
// company. The joins are inner: a product without a warehouse, or a company without parameters,
// gives no row and the production date is then not limited.
constexpr const char* kDiasFuturosEstoque = R"(
SELECT p.dias_futuros_estoque FROM kordo_ven.produto pr
  JOIN kordo_mat.almoxarifado a ON a.codigo_almoxarifado = pr.codigo_almoxarifado
  JOIN kordo_mat.parametro_materiais p ON p.codigo_empresa = a.codigo_empresa
 WHERE pr.codigo_produto = :codigo_produto)";

// SUBSTR holds the function's result to 30 characters, which leaves room for "Iniciada", the one
// value ExigirOrdemIniciada accepts.
constexpr const char* kSituacaoOrdem = R"(
SELECT SUBSTR(kordo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(:id_tabela_pcp), 1, 30) situacao FROM DUAL)";

// The product has a yield parameter: a raw material of its family is a product too.
constexpr const char* kParametroRendimento = R"(
SELECT COUNT(1) FROM kordo_ven.produto p
  JOIN kordo_pcp.grupo g ON g.id_grupo = p.id_grupo
  JOIN kordo_pcp.familia f ON f.id_familia = g.id_familia
  JOIN kordo_pcp.familia_materia_prima mp ON mp.id_familia = f.id_familia
  JOIN kordo_mat.material m ON m.codigo_material = mp.codigo_material
  JOIN kordo_ven.produto pmp ON pmp.codigo_material = m.codigo_material
 WHERE p.sequencial_produto = :sequencial_produto)";

// Received weight and what boxes produced from it (returns and receipts aside).
constexpr const char* kRastreioOrigem = R"(
SELECT r.id_recepcao_produto, r.data_recepcao, i.id_recepcao_item_rastreado, pr.codigo_unidade_medida,
       NVL(SUM(CASE WHEN l.id_item_recepcao_produto IS NOT NULL THEN l.peso END), 0) recepcionado,
       NVL(SUM(CASE WHEN l.id_item_recepcao_produto IS NULL AND l.id_tabela_pcp IS NOT NULL
                     AND l.id_item_lote_devolucao IS NULL THEN l.peso END), 0) produzido
  FROM kordo_pcp.recepcao_item_rastreado i
  JOIN kordo_ven.recepcao_produto r ON r.id_recepcao_produto = i.id_recepcao_produto
  JOIN kordo_ven.produto pr ON pr.sequencial_produto = i.sequencial_produto
  JOIN kordo_pcp.lote_entrada l ON l.id_rastreio_origem = i.id_recepcao_item_rastreado
 WHERE i.id_recepcao_item_rastreado = :id AND NVL(i.ignorar_recepcao, 0) = 0
 GROUP BY r.id_recepcao_produto, r.data_recepcao, i.id_recepcao_item_rastreado, pr.codigo_unidade_medida)";

// Per production order of the order: deboning input of the piece type the
// product returns as, less what was already returned; the largest first.
constexpr const char* kSaldoRetorno = R"(
SELECT op.id_ordem_producao,
       (SELECT NVL(SUM(pd.peso), 0) FROM kordo_pec.pesagem_desossa pd
          JOIN kordo_ven.produto pp ON pp.sequencial_produto = pd.sequencial_produto
         WHERE pd.id_ordem_producao = op.id_ordem_producao AND pp.tipo_peca = ppr.tipo_peca_retorno)
     - (SELECT NVL(SUM(edr.peso_retorno), 0) FROM kordo_pec.entrada_desossa_retorno edr
         WHERE edr.id_ordem_producao = op.id_ordem_producao) saldo_retorno
  FROM kordo_pcp.ordem_producao op
  JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = op.id_tabela_pcp
  JOIN kordo_pcp.parametros pr ON pr.codigo_empresa = t.codigo_empresa
  JOIN kordo_pcp.parametros_produto_retorno ppr ON ppr.codigo_empresa = pr.codigo_empresa
 WHERE op.id_tabela_pcp = :ID_TABELA_PCP AND ppr.sequencial_produto = :SEQUENCIAL_PRODUTO
 ORDER BY saldo_retorno DESC)";

// ---- Helpers ----

double arredondar2(double v) { return std::round(v * 100) / 100; }

// Numbers of any size in the messages' fixed pictures.
QString kg3(double v) { return db::formatNumberModel(v, QStringLiteral("FM999999999990D000")); }        // 0.000
// The 0 before the D keeps a digit in front of the decimals, so half a kilo does not start with
// the decimal mark; FM drops the padding, so the number sits directly in the sentence.
QString kg2(double v) { return db::formatNumberModel(v, QStringLiteral("FM999999999990D00")); }         // #####0.00
QString kgAgrupado(double v) { return db::formatNumberModel(v, QStringLiteral("FM999G999G999G990D000")); } // #,##0.000
// An invalid date-time becomes an empty text, so a receipt without a date leaves a gap in the
// message instead of failing.
QString data(const QDateTime& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The language goes into the lookup's fixed condition: only a number, written as one.
QString condicaoIdioma(const QVariant& idIdioma)
{
    // Null, empty, non-numeric and infinite values all come back as no number, so no free text can
    // reach the SQL condition built below.
    const auto n = numeroDoJob(idIdioma);
    // ValidarEtiqueta catches this inside its language check, where it ends as the message that
    // the language is not registered for the product.
    if (!n) throw std::invalid_argument("idioma inválido");
    // Fifteen significant digits write whole ids up to that length without an exponent, and
    // QString::number ignores the locale: language 3 gives "ID_IDIOMA = 3".
    return QStringLiteral("ID_IDIOMA = ") + QString::number(*n, 'g', 15);
}

// The raw literals above start with a line break right after their opening parenthesis; trimming
// removes it before the statement is handed over.
QString texto(const char* sql) { return QString::fromUtf8(sql).trimmed(); }

} // namespace

// Pieces the item may still produce: heads that came in times the item's pieces per head, less all
// that already went out. With 10 heads, factor 4, 12 produced, 2.5 heads used by the group and 3
// pieces of composition: 40 - (12 + 10 + 3) = 15. The result is negative when more went out than
// came in.
double PecasRestantes(const PecasRastreaveis& p)
{
    // The query divides each sibling product's quantity by that product's own factor, so this
    // figure is in heads; the item's factor turns it into pieces of this item. Seven sibling
    // pieces at factor 3 are 2.333 heads, or 4.67 pieces at factor 2.
    const double grupo = arredondar2(p.grupo * p.fator);
    // Rounded again because the callers compare with a plain greater-than: a floating-point
    // residue such as 14.9999999 would refuse the last 15 pieces.
    return arredondar2(p.cabecas * p.fator - (p.produzidas + grupo + p.composicao));
}

// Fills the record with the received and produced weights of one tracked receipt item and the
// balance between them. ValidarEtiqueta uses it to keep a box or a return within what was
// received. Database errors pass through to the caller, which decides what a failed read means.
void BuscarRastreioOrigem(TRastreioOrigem& rastreio, double idRastreioOrigem)
{
    // Cleared before the query, so a reused record cannot keep the figures of an earlier receipt
    // when nothing is found or the read fails.
    rastreio = TRastreioOrigem();
    db::Query q(db::Session::DefaultName);
    q.setSql(texto(kRastreioOrigem));
    q.paramByName(QStringLiteral("id")).setFloat(idRastreioOrigem);
    q.open();
    // No row means an unknown id, a receipt marked to be ignored, or one without any entry lot,
    // since the lots are joined by an inner join. The record then stays at its defaults.
    if (q.isEmpty()) return;
    rastreio.idOrdemRecebimento = q.fieldByName(QStringLiteral("id_recepcao_produto")).asFloat();
    // A null reception date leaves the field at its default rather than converting a null.
    if (!q.fieldByName(QStringLiteral("data_recepcao")).isNull())
        rastreio.dataRecebimento = q.fieldByName(QStringLiteral("data_recepcao")).asDateTime();
    rastreio.idRastreioOrigem = q.fieldByName(QStringLiteral("id_recepcao_item_rastreado")).asFloat();
    rastreio.pesoRecepcionado = q.fieldByName(QStringLiteral("recepcionado")).asFloat();
    rastreio.pesoProduzido = q.fieldByName(QStringLiteral("produzido")).asFloat();
    // May be negative when more was produced than received. Received 500 and produced 420 leave
    // 80.
    rastreio.saldoProduzir = rastreio.pesoRecepcionado - rastreio.pesoProduzido;
    rastreio.unidadeMedida = q.fieldByName(QStringLiteral("codigo_unidade_medida")).asString();
}

// Runs the checks in a fixed order and leaves the verdict in validouEtq, which this method only
// ever lowers: the caller must have set it to true beforehand. Nearly every check is guarded by
// the flag, so the first refusal is normally the one message the operator sees, and a new check
// placed earlier takes precedence over those after it. Some checks read the database and
// FecharItemGenerico also writes to it, so order matters beyond the messages.
void TGeraEtiquetaTesteira::ValidarEtiqueta()
{
    const TEtiqueta& e = etiqueta;
    // Read once, so the production date and expiry date checks below judge against the same
    // moment. It stands outside any try block: an error here leaves the method with validouEtq
    // unchanged.
    const QDateTime agora = db::DataHoraServidor();
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    // An existence test: the column is looked up by its own value, and the callers only ask
    // whether the result is null.
    auto buscar = [&](const QString& tabela, const QString& campo, const QVariant& chave) {
        try {
            return db::BuscaValor(tabela, campo, campo, QString(), chave);
        } catch (const std::exception&) {
            // A failed lookup counts as a missing record, so the job is refused with the same
            // message as when the order or lot does not exist.
            return QVariant();
        }
    };
    // The order number as text for the messages, empty when the job holds no numeric order. It is
    // not used as a key.
    const QString idTabela = numeroDoJob(e.idTabelaPcp) ? base::formatNumber(*numeroDoJob(e.idTabelaPcp)) : QString();

    // The only check that does not look at validouEtq first, so it applies to every line type and
    // operation when the job asks for it.
    if (e.validaPcPrdRastreabilidade) {
        try {
            const double restantes = PecasRestantes(pecasRastreaveis());
            auto excede = [&](double n) {
                Recusar(QStringLiteral("Rastreabilidade Ativada para esta OP!\r\rQuantidade de Peças informada (") + base::formatNumber(n)
                            + QStringLiteral(") ultrapassou a quantidade restante possível(") + base::formatNumber(restantes)
                            + QStringLiteral(") em Relação a Matéria Prima que Entrou na Produção!"),
                        18);
            };
            // A return job is measured by its number of labels first and, when that fits, by its
            // pieces as well; other jobs by pieces alone. Equality passes: with 15 remaining, 15
            // pieces go through and 16 are refused.
            if (retorno && e.qtdEtiquetas > restantes) excede(e.qtdEtiquetas);
            else if (e.qtdPC > restantes) excede(e.qtdPC);
        } catch (const std::exception&) {
            // When the counts cannot be read the job is refused without a message, since there is
            // no remaining quantity to compare with or show.
            validouEtq = false;
        }
    }

    // Lines of process "T" need only the factory code here, and the operations "RE" and "RP" skip
    // the whole order, lot and quantity block. The checks after this block still apply to all of
    // them under their own conditions.
    if (e.origemProcessoLinha == QLatin1String("T")) {
        if (validouEtq && e.imprimeCodigoFabricaCodBar && e.codigoFabricaCodBar.isEmpty())
            Recusar(QStringLiteral("É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de Produção! Linha código => ")
                        + base::formatNumber(e.idLinhaProducao), 20);
    } else if (e.operacaoProcessoTela != QLatin1String("RE") && e.operacaoProcessoTela != QLatin1String("RP")) {
        const QVariant ordem = buscar(QStringLiteral("KORDO_PCP.TABELA_PCP"), QStringLiteral("ID_TABELA_PCP"), e.idTabelaPcp);
        // the lot number is a text column: the key goes as the text the lot was given
        const QVariant lote = buscar(QStringLiteral("KORDO_PCP.PARAMETRO_LOTE"), QStringLiteral("Numero_Lote"), base::formatNumber(e.numeroLote));
        // From here on the tests run from the identity of the box to its quantities and weights;
        // each is skipped once an earlier one has refused, so only one message appears for an
        // incomplete job.
        if (validouEtq && ordem.isNull()) Recusar(QStringLiteral("Ordem de Produção não informada!\rÉ necessário Informar!"), 24);
        if (validouEtq && lote.isNull()) Recusar(QStringLiteral("Informe o Lote!"), 35);
        if (validouEtq && e.codigoProduto.trimmed().isEmpty()) Recusar(QStringLiteral("Informe o Produto!"), 35);
        if (validouEtq && e.qtdPC == 0) Recusar(QStringLiteral("Informe a Quantidade de Peças!"), 35);
        if (validouEtq && e.validaTara && e.tara < 0) Recusar(QStringLiteral("Tara inválida, não pode ser negativa!"), 30);
        if (validouEtq && e.validaPeso && e.pesoLiquido == 0) Recusar(QStringLiteral("Peso inválido!\rPeso 0(zerado)!"), 30);
        // Both piece limits are inclusive and each has its own switch. With a minimum of 10 and a
        // maximum of 20, 10 and 20 pass while 9 and 21 are refused.
        if (validouEtq && e.validaQtdMinima && e.qtdPC < e.qtdPcMinima)
            Recusar(QStringLiteral("Quantidade inferior à quantidade mínima exigida para cada caixa!\r( Mínimo: %1 )").arg(e.qtdPcMinima), 20);
        if (validouEtq && e.validaQtdMaxima && e.qtdPC > e.qtdPcMaxima)
            Recusar(QStringLiteral("Quantidade superior à quantidade máxima permitida para cada caixa! ( Máximo: %1 )").arg(e.qtdPcMaxima), 20);
        if (validouEtq) {
            try {
                db::Query q(dataBaseNameThread);
                q.setSql(texto(kSituacaoItem));
                q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(numeroDoJob(e.idItemTabelaPcp));
                q.paramByName(QStringLiteral("codigo_produto")).setText(e.codigoProduto);
                q.open();
                const QString situacao = q.isEmpty() ? QString() : q.field(0).asString();
                // A null quantity counts as zero. Anything above zero means production was already
                // entered on the item by hand, and labels on top of it would count the same goods
                // twice.
                const double produzida = q.isEmpty() || q.field(1).isNull() ? 0 : q.field(1).asFloat();
                // Situation is tested before quantity, so a paused or concluded item gets its own
                // message even when it also has manual production. An error in this block refuses
                // the job and shows the error's text.
                if (situacao == QLatin1String("P")) Recusar(QStringLiteral("Item em Pausa!"), 35);
                else if (situacao == QLatin1String("C")) Recusar(QStringLiteral("Item já concluído!"), 35);
                else if (produzida > 0)
                    Recusar(QStringLiteral("Operação não permitida! Já existe lançamento de produção manual para este produto ") + e.codigoProduto
                                + QStringLiteral(" e OP ") + idTabela + QStringLiteral(" !"), 18);
            } catch (const std::exception& erro) {
                Recusar(QString::fromUtf8(erro.what()), 12);
            }
        }
        // Must stay after the situation check: this call may set the item to 'C', and the check
        // would then refuse as concluded the very box that completes it.
        if (validouEtq && e.OrdemProducaoGenerica) FecharItemGenerico();
        if (validouEtq && e.validaIdiomaProduto) {
            QVariant descricao;
            try {
                descricao = db::BuscaValor(QStringLiteral("KORDO_VEN.PRODUTO_PCP"), QStringLiteral("DESCRICAO"), QStringLiteral("SEQUENCIAL_PRODUTO"),
                                           condicaoIdioma(e.idIdioma), e.sequencialProduto);
            } catch (const std::exception&) {
            }
            // Null covers a product without a description in that language, an invalid language id
            // and a failed lookup alike, as the exception above leaves the variant null.
            if (descricao.isNull()) Recusar(QStringLiteral("Idioma não cadastrado para o produto selecionado!"), 20);
        }
        // Both ends of the range are allowed; only a net weight outside them is refused.
        if (validouEtq && e.validaPesoMinimoMaximo && (e.pesoLiquido > e.pesoMaximo || e.pesoLiquido < e.pesoMinimo))
            Recusar(QStringLiteral("Peso inválido!\rDeve estar entre ") + kg3(e.pesoMinimo) + QStringLiteral(" Kg e ") + kg3(e.pesoMaximo)
                        + QStringLiteral(" Kg"), 23);
    }

    // Limits how far ahead the production date may lie. With 5 future days on 10 March the latest
    // date is 15 March: a production date of the 15th passes, the 16th is refused. A failed read
    // or a product without parameters leaves the verdict as it was.
    if (validouEtq && e.validarDataValidade && e.dataProducao.isValid()) {
        try {
            db::Query q(dataBaseNameThread);
            q.setSql(texto(kDiasFuturosEstoque));
            q.paramByName(QStringLiteral("codigo_produto")).setText(e.codigoProduto);
            q.open();
            if (!q.isEmpty()) {
                // A null parameter means no days ahead, so today is then the latest date allowed.
                const double dias = q.field(0).isNull() ? 0 : q.field(0).asFloat();
                // days on the calendar: a change of the clock in between moves no date
                const QDateTime relogio(agora.date(), agora.time(), Qt::UTC);
                // The parameter may hold a fraction, so days are added as milliseconds and the
                // time of day counts: 1.5 days from 14:00 reach 02:00 two dates later.
                const QDate maior = relogio.addMSecs(qint64(std::llround(dias * 86400000.0))).date();
                if (maior < e.dataProducao.date())
                    Recusar(QStringLiteral("Data de Produção(") + data(e.dataProducao) + QStringLiteral(") inválida!!\r")
                                + QStringLiteral("A maior data possível setada nos parâmetros de Materiais (parâmetro \"Dias Futuro Estoque\") é ")
                                + maior.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(".\r")
                                + QStringLiteral("Altere o parâmetro ou modifique a data de produção na Ordem de Produção."),
                            20);
            }
        } catch (const std::exception&) {
        }
    }
    // Compares the full moment, not just the day, and does not depend on validarDataValidade,
    // which governs only the production date check above. A job without an expiry date passes.
    if (validouEtq && e.dataValidade.isValid() && e.dataValidade < agora)
        Recusar(QStringLiteral("Data de Validade(") + data(e.dataValidade) + QStringLiteral(") inválida!!"), 20);

    const bool rendimentoDesossa = e.utilizaRendimento && e.origemProcessoLinha == QLatin1String("D");
    // Operation "RE" is exempt from needing a started order here; the yield parameter check below
    // has no such exemption and depends on producao instead.
    if (validouEtq && rendimentoDesossa && e.operacaoProcessoTela != QLatin1String("RE")) ExigirOrdemIniciada();
    if (validouEtq && rendimentoDesossa && e.producao == 1) {
        try {
            db::Query q(dataBaseNameThread);
            q.setSql(texto(kParametroRendimento));
            q.paramByName(QStringLiteral("sequencial_produto")).setFloat(e.sequencialProduto);
            q.open();
            // No test for an empty result is needed: a COUNT without GROUP BY gives exactly one
            // row, holding 0 when the product's family has no raw material that is itself a
            // product.
            if (q.field(0).asFloat() == 0)
                Recusar(QStringLiteral("Rendimento ativado!!!\rProduto ") + e.codigoProduto.trimmed()
                            + QStringLiteral(" não possui \"parâmetro de rendimento\" cadastrado.\rProcesso abortado!"),
                        25);
        } catch (const std::exception&) {
        }
    }

    // Runs only when the job names the receipt its goods came from.
    if (validouEtq && numeroDoJob(e.idRastreioOrigem)) {
        // A lookup that fails refuses: a box past an unchecked balance cannot be taken back.
        try {
            TRastreioOrigem r;
            BuscarRastreioOrigem(r, *numeroDoJob(e.idRastreioOrigem));
            // A return is measured by its whole returned weight, a normal box by its net weight.
            // Using up the balance exactly is allowed: with 80 left, 80 passes and 80.5 is
            // refused.
            const bool insuficiente = retorno ? r.saldoProduzir < e.pesoRetornoMateriaPrima : e.pesoLiquido > r.saldoProduzir;
            // The balance is a sum of weights, so it refuses only products measured in KG, in any
            // letter case; for other units the figures are read but not enforced.
            if (insuficiente && r.unidadeMedida.toUpper() == QLatin1String("KG"))
                Recusar(QStringLiteral("Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: ") + kg2(r.pesoRecepcionado)
                            + QStringLiteral(" Kg, Quantidade Produzida ") + kg2(r.pesoProduzido) + QStringLiteral(" Kg. Ordem de Recebimento ")
                            + base::formatNumber(r.idOrdemRecebimento) + QStringLiteral(" de ") + data(r.dataRecebimento)
                            + QStringLiteral(" ID. Rastreio: ") + base::formatNumber(r.idRastreioOrigem),
                        18);
        } catch (const std::exception& erro) {
            Recusar(QString::fromUtf8(erro.what()), 12);
        }
    }
    // A return always needs a started order, whatever the line's process, the operation or the
    // yield setting.
    if (validouEtq && retorno) ExigirOrdemIniciada();
    // Not guarded by validouEtq, so a return that was already refused can still show a second
    // message about its balance.
    if (retorno) ExigirSaldoRetorno();
}

// The one way a check refuses with a message. The flag is lowered before the message is shown, so
// the job is already refused while the operator reads it. It does not stop the caller: code after
// the call keeps running and must test validouEtq itself.
void TGeraEtiquetaTesteira::Recusar(const QString& texto, int tamanhoFonte)
{
    validouEtq = false;
    MostraMensagem(texto, tamanhoFonte);
}

// Gathers the figures PecasRestantes works on, in two reads: the first resolves the item to its
// order, product, group and factor, the second uses those as keys for the counts. Errors pass
// through, and ValidarEtiqueta turns them into a refusal.
PecasRastreaveis TGeraEtiquetaTesteira::pecasRastreaveis()
{
    PecasRastreaveis p;
    db::Query item(dataBaseNameThread);
    item.setSql(texto(kItemRastreavel));
    item.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setFloatOrNull(numeroDoJob(etiqueta.idItemTabelaPcp));
    item.paramByName(QStringLiteral("CODIGO_PRODUTO")).setText(etiqueta.codigoProduto);
    item.open();
    if (item.isEmpty()) return p; // nothing came in for an unknown item
    p.fator = item.fieldByName(QStringLiteral("fator")).asFloat();
    db::Query q(dataBaseNameThread);
    q.setSql(texto(kPecasRastreaveis));
    // The order comes from the item's row, not from the job's idTabelaPcp, so all the counts
    // belong to the order that really holds the item.
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloat(item.fieldByName(QStringLiteral("id_tabela_pcp")).asFloat());
    // The fallback of 0 is not reached in practice: a job without an item id binds null in the
    // first query, which matches no row and has already returned.
    q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloat(numeroDoJob(etiqueta.idItemTabelaPcp).value_or(0));
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(item.fieldByName(QStringLiteral("sequencial_produto")).asFloat());
    const db::Field grupo = item.fieldByName(QStringLiteral("id_grupo"));
    // A product without a group binds null, and a comparison with null matches no row in SQL, so
    // the sums by group come back as 0 through their NVL.
    q.paramByName(QStringLiteral("id_grupo")).setFloatOrNull(grupo.isNull() ? std::nullopt : std::optional<double>(grupo.asFloat()));
    q.open();
    auto campo = [&](const char* nome) { return q.fieldByName(QString::fromLatin1(nome)).asFloat(); };
    p.cabecas = campo("desossa") + campo("carcacas");
    p.produzidas = campo("produzidas");
    p.grupo = campo("grupo");
    // The two sums are built differently. Of the products that make up this one only the largest
    // total counts, so components with 8 and 5 pieces take 8, not 13; the products this one's
    // group goes into are added up in full.
    p.composicao = campo("composicao_maior") + campo("composicao_grupo");
    return p;
}

// Closes a generic order item once the new box would take it past its planned quantity plus
// tolerance. With 1000 planned and 5 percent tolerance the limit is 1050: 1040 recorded plus a box
// of 15 makes 1055 and closes the item. A normal box still goes through and is the item's last,
// while a return is refused.
void TGeraEtiquetaTesteira::FecharItemGenerico()
{
    const TEtiqueta& e = etiqueta;
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(texto(kTotaisItemGenerico));
        q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(numeroDoJob(e.idTabelaPcp));
        q.paramByName(QStringLiteral("codigo_produto")).setText(e.codigoProduto);
        q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(numeroDoJob(e.idItemTabelaPcp));
        q.open();
        // The totals come from recorded entry lots, so there is no row until the item has one.
        // Only an item in situation "A" is ever closed here.
        if (q.isEmpty() || q.fieldByName(QStringLiteral("situacao")).asString() != QLatin1String("A")) return;
        // The return job books its whole remaining weight (or label count) at once.
        const double novoTotal = e.unidadeMedidaProduto == QLatin1String("U")
                                     ? q.fieldByName(QStringLiteral("quantidade")).asFloat() + (retorno ? e.qtdEtiquetas : 1)
                                     : q.fieldByName(QStringLiteral("peso")).asFloat() + (retorno ? e.pesoRetornoMateriaPrima : e.pesoLiquido);
        // Reaching the limit exactly keeps the item open. Products in unit "U" compare a count of
        // labels with the limit, all others a weight.
        if (q.fieldByName(QStringLiteral("quantidade_produzir")).asFloat() >= novoTotal) return;
        db::Query concluir(dataBaseNameThread);
        concluir.setSql(texto(kConcluirItem));
        concluir.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(numeroDoJob(e.idItemTabelaPcp));
        concluir.paramByName(QStringLiteral("sequencial_produto")).setFloat(e.sequencialProduto);
        concluir.execSql();
    } catch (const std::exception&) {
        // When the read or the update fails the job goes on unrefused, and the return message
        // below is not shown.
        return;
    }
    if (retorno) {
        Recusar(QStringLiteral("Peso do retorno Matéria-Prima, ultrapassou o item programado na OP!"), 35);
    }
}

// Refuses when the order's situation is anything but started. ValidarEtiqueta calls it for
// deboning lines with yield control and for every return.
void TGeraEtiquetaTesteira::ExigirOrdemIniciada()
{
    QString situacao;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(texto(kSituacaoOrdem));
        q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(numeroDoJob(etiqueta.idTabelaPcp));
        q.open();
        situacao = q.isEmpty() ? QString() : q.field(0).asString();
    } catch (const std::exception&) {
        // Only a situation that was actually read can refuse; a failed query leaves the verdict
        // untouched.
        return;
    }
    // The comparison is exact, including case. A null or missing situation is an empty text here
    // and therefore refuses.
    if (situacao != QLatin1String("Iniciada")) {
        Recusar(QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!"), 25);
    }
}

// Checks that one production order of the job's order still has enough deboning input, less
// earlier returns, to cover the returned weight.
void TGeraEtiquetaTesteira::ExigirSaldoRetorno()
{
    double saldo = 0;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(texto(kSaldoRetorno));
        q.paramByName(QStringLiteral("ID_TABELA_PCP")).setFloatOrNull(numeroDoJob(etiqueta.idTabelaPcp));
        q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setFloat(etiqueta.sequencialProduto);
        q.open();
        // No row means the order has no production order, or the product is not set up as a return
        // product for the company; the balance is then not checked.
        if (q.isEmpty()) return;
        // The rows are sorted by balance from the largest down, so the first is the best single
        // production order. Balances of several are not added together: 60 and 50 cannot cover a
        // return of 100.
        saldo = q.fieldByName(QStringLiteral("saldo_retorno")).asFloat();
    } catch (const std::exception&) {
        return;
    }
    // A return that uses the balance up exactly passes. With 120 available and 150 returned, the
    // message asks for the missing 30 Kg.
    if (saldo - etiqueta.pesoRetornoMateriaPrima < 0) {
        Recusar(QStringLiteral("Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta operação é necessário que exista ao menos ")
                    + kgAgrupado(etiqueta.pesoRetornoMateriaPrima - saldo) + QStringLiteral("Kg lançados na Entrada da Produção !"),
                25);
    }
}

} // namespace labels
