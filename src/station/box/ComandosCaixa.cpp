/*
 * Holds the SQL text that identifies a box, from the scanned pre-label to the details of the
 * product packed in it. Nothing is executed here: the constants are complete statements, and the
 * functions assemble theirs from column and join fragments, leaving the values to named binds. The
 * statements feed one another: the pre-label leads to its line and company, the order queries
 * yield id_tabela_pcp and mostly id_item_tabela_pcp, and those keys go into the product details
 * and the count of remaining raw-material pieces. A renamed column alias or bind therefore has to
 * be followed wherever the statement is bound and read.
 */
#include "ComandosCaixa.h"
#include "db/DbUtils.h"
#include "station/LinhasProducao.h"
#include "SeparacaoLotes.h"

namespace station::comandos {

// An unknown number gives no row at all here, unlike the two pre-label queries built from DUAL
// below, where it gives a row of nulls. The column list is the same as in PreEtiquetaPorAlfa, in
// the same order, so one piece of reading code can serve both lookups; change the two together.
const char* const PreEtiquetaPorNumero = R"(
SELECT id_pre_etiqueta, id_linha_producao, amostra, data_coleta_amostra
  FROM kordo_pcp.pre_etiqueta
 WHERE id_pre_etiqueta = :id_pre_etiqueta)";

// The same lookup for a label identified by its text instead of its number. The statement neither
// trims nor folds case, so the bound text has to be in the stored form already. The number comes
// back in id_pre_etiqueta, which is the key that the later pre-label queries are bound with.
const char* const PreEtiquetaPorAlfa = R"(
SELECT id_pre_etiqueta, id_linha_producao, amostra, data_coleta_amostra
  FROM kordo_pcp.pre_etiqueta
 WHERE id_alfa = :id_alfa)";

// The pre-label (nulls without one), whether its box was produced and the lot
// settings of its destination (for :id_tabela_pcp and :sequencial_produto);
// one row either way.
QString PreEtiquetaProduzida(const QStringList& sequencias)
{
    // Built anew on each call because the sequence columns depend on the argument. The separating
    // comma travels inside the optional fragment, so an empty list leaves no dangling comma before
    // FROM. All three fragments go into one arg() call, which replaces in a single pass: a percent
    // sign inside a fragment is not taken for a placeholder, as it could be with chained calls.
    // The MAX subquery looks up producao_automatica by the bind rather than through pe, so it
    // returns its single value, null when nothing was produced, even if the pre-label row is
    // absent.
    return QStringLiteral(R"(
SELECT pe.id_pre_etiqueta, pe.amostra, pe.data_coleta_amostra, pe.id_lote_separacao,
       (SELECT MAX(pa.id_lote_entrada) FROM kordo_pcp.producao_automatica pa
         WHERE pa.id_pre_etiqueta = :id_pre_etiqueta AND pa.id_lote_entrada IS NOT NULL) id_lote_entrada_produzido,
       %1%2
  FROM DUAL
  LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = :id_pre_etiqueta
%3)")
        .arg(colunasDestino(),
             sequencias.isEmpty() ? QString() : QStringLiteral(",\n       ") + db::colunasProximosSequenciais(sequencias),
             juncoesDestino());
}

// The pre-label with its line (l when it is one of the user's lines) and
// that line's company: whether the box was already produced, the company's
// SIF, box numbering and parameters (with the server's clock and the species
// of the production movement type). One row even without the pre-label: the
// produced check does not depend on it.
QString PreEtiquetaLinha()
{
    // Every join hangs off DUAL as a LEFT JOIN; one inner join in the chain would drop the row,
    // and the produced check with it, whenever that table had no match. The line is joined twice
    // on purpose: pl finds it for anyone, l only among the user's lines. So linha_da_pre_etiqueta
    // filled with the l columns null means the line exists but is not one of the user's, while
    // both null means no pre-label or no line. hora_inicio_dia is formatted as zero-padded 24-hour
    // text, such as 05:00, the form diaProducao() works with; agora supplies the server's clock
    // for the same calculation.
    static const QString sql = QStringLiteral(R"(
SELECT (SELECT MAX(pa.id_lote_entrada) FROM kordo_pcp.producao_automatica pa
         WHERE pa.id_pre_etiqueta = :id_pre_etiqueta AND pa.id_lote_entrada IS NOT NULL) id_lote_entrada_produzido,
       pe.id_pre_etiqueta, pe.amostra, pe.data_coleta_amostra, pe.id_tabela_pcp,
       pl.id_linha_producao linha_da_pre_etiqueta, pl.codigo_empresa empresa_da_pre_etiqueta,
       e.sif, n.formato_numero_caixa, n.imprime_empresa,
       SYSDATE agora, t.producao, TO_CHAR(t.hora_inicio_dia, 'HH24:MI') hora_inicio_dia,
       NVL(t.tara_carretilha, 0) tara_carretilha, NVL(t.tara_gancheira, 0) tara_gancheira, tm.codigo_especie,
       %1
  FROM DUAL
  LEFT JOIN kordo_pcp.pre_etiqueta pe ON pe.id_pre_etiqueta = :id_pre_etiqueta
  LEFT JOIN kordo_pcp.linha_producao pl ON pl.id_linha_producao = pe.id_linha_producao
  LEFT JOIN kordo_fis.empresa e ON e.codigo_empresa = pl.codigo_empresa
  LEFT JOIN kordo_pcp.parametro_numero_etiqueta n ON n.codigo_empresa = e.codigo_empresa
  LEFT JOIN kordo_pcp.parametros t ON t.codigo_empresa = pl.codigo_empresa
  LEFT JOIN kordo_mat.tipo_movimentacao tm ON tm.codigo_tipo_movimentacao = NVL(t.producao, 0)
  LEFT JOIN %2 l ON l.id_linha_producao = pe.id_linha_producao)")
                                  .arg(colunasLinha(), tabelaLinhasDoUsuario());
    // The text has no variable part, so it is assembled once, at the first call, and C++ makes
    // that initialisation safe between threads. The caller gets an implicitly shared QString: the
    // copy is cheap, and changing it detaches it without touching the static one.
    return sql;
}

// The company's default order first, then the orders programmed for the day;
// production control keeps only started orders.
const char* const OrdemProducaoDefault = R"(
SELECT o.id_tabela_pcp, o.generica, o.data_etiqueta
  FROM (SELECT t.id_tabela_pcp, CASE WHEN t.data_programacao IS NULL THEN 1 ELSE 0 END generica,
               t.data_etiqueta, 1 grupo, t.prioridade
          FROM kordo_pcp.parametros pa
          JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = pa.id_tabela_pcp
         WHERE pa.codigo_empresa = :codigo_empresa
        UNION ALL
        SELECT t.id_tabela_pcp, CASE WHEN t.data_programacao IS NULL THEN 1 ELSE 0 END generica,
               t.data_etiqueta, 2 grupo, t.prioridade
          FROM kordo_pcp.tabela_pcp t
         WHERE t.codigo_empresa = :codigo_empresa
           AND t.data_programacao >= :data
           AND t.data_programacao < ADD_DAYS(:data, 1)) o
  JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = o.id_tabela_pcp
 WHERE t.situacao = 'A'
   AND t.id_linha_producao = :id_linha_producao
   AND EXISTS (SELECT 1
                 FROM kordo_pcp.item_tabela_pcp i
                 JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto
                WHERE i.id_tabela_pcp = t.id_tabela_pcp
                  AND i.situacao = 'A'
                  AND (p.codigo_produto = :codigo_produto OR :codigo_produto = '0')
                  AND (NVL(i.id_processo, 0) = :id_processo OR :id_processo = 0))
   AND ((SELECT NVL(MAX(pc.utiliza_controle_producao), 0) FROM kordo_pcp.parametros pc
          WHERE pc.codigo_empresa = t.codigo_empresa) = 0
        OR kordo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada')
 ORDER BY o.grupo, o.prioridade NULLS LAST, o.id_tabela_pcp)";

// Searches across orders by line and product, with no company or date filter and without the '0'
// product wildcard of OrdemProducaoDefault. The order's priority outranks the item's: an order of
// priority 1 with an item of priority 5 comes before an order of priority 2 with an item of
// priority 1. Missing priorities sort last, and the final id makes ties between orders repeatable.
// An order with two matching items appears twice. An :id_processo of 0 accepts any process;
// otherwise items without a process are left out. The MAX makes a company without parameters count
// as 0, so its orders need not be started.
const char* const PrioridadeOP = R"(
SELECT t.id_tabela_pcp, i.id_item_tabela_pcp,
       CASE WHEN t.data_programacao IS NULL THEN 1 ELSE 0 END generica, t.data_etiqueta
  FROM kordo_pcp.tabela_pcp t
  JOIN kordo_pcp.item_tabela_pcp i ON i.id_tabela_pcp = t.id_tabela_pcp
  JOIN kordo_ven.produto p ON p.sequencial_produto = i.sequencial_produto
 WHERE t.id_linha_producao = :id_linha_producao
   AND p.codigo_produto = :codigo_produto
   AND t.situacao = 'A'
   AND i.situacao = 'A'
   AND (NVL(i.id_processo, 0) = :id_processo OR :id_processo = 0)
   AND kordo_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao) <> 0
   AND ((SELECT NVL(MAX(pc.utiliza_controle_producao), 0) FROM kordo_pcp.parametros pc
          WHERE pc.codigo_empresa = t.codigo_empresa) = 0
        OR kordo_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada')
 ORDER BY t.prioridade NULLS LAST, i.prioridade_producao NULLS LAST, t.data_etiqueta NULLS LAST, t.id_tabela_pcp)";

// The orders of the key-9 list, each with its candidate item of the product
// (none: ID_TABELA_PCP 0); the first row is the box's order.
const char* const OrdemProducao = R"(
SELECT t.id_tabela_pcp ordem, NVL(i.id_tabela_pcp, 0) id_tabela_pcp, i.id_item_tabela_pcp,
       i.codigo_almoxarifado
  FROM kordo_pcp.tabela_pcp t
  LEFT JOIN kordo_pcp.item_tabela_pcp i
         ON i.id_tabela_pcp = t.id_tabela_pcp
        AND NVL(i.situacao, 'A') <> 'C'
        AND i.sequencial_produto IN (SELECT p.sequencial_produto FROM kordo_ven.produto p
                                      WHERE p.codigo_produto = :codigo_produto)
 WHERE t.id_tabela_pcp IN (SELECT c.numero FROM kordo.clausula_in c WHERE c.chave = 9)
   AND kordo_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, :id_linha_producao) <> 0
 ORDER BY t.prioridade NULLS LAST, CASE WHEN i.id_item_tabela_pcp IS NULL THEN 1 ELSE 0 END,
          i.prioridade_producao NULLS LAST, t.id_tabela_pcp)";

// utiliza_controle_peca: that of the destination of the item's sales order;
// without an order, the home market's. The packaging's tares, the item's own
// taking part, for :p_qtd_pc pieces (none: null).
QString DetalhesProduto(ItemDosDetalhes item)
{
    // Template whose %1 is the expression that picks the order's item. The item joins are outer,
    // so a product without such an item still gives a row: order columns are null, limits are 0,
    // and the origin is tested against the product line's. The line, material and layout joins are
    // inner, so a product lacking one of them gives none. A non-zero order tare replaces the
    // packaging's weight: with order tare 0.2, item tare 0.3 and packaging 0.5, peso_embalagem is
    // 0.2, tara_embalagem_prg 0.5 and tara_embalagem 0.3. data_validade is null without its base
    // date or days, which leaves the expiry to the fallbacks of dataValidade().
    static const QString sql = QStringLiteral(R"(
SELECT p.sequencial_produto, p.codigo_produto, i.id_tabela_pcp, i.id_item_tabela_pcp,
       NVL(i.id_idioma, lx.id_idioma) id_idioma, i.id_parametro_lote, pl.operacao_lote, pl.numero_lote,
       p.peso_bruto, NVL(i.limite_minimo_peso, 0) limite_minimo_peso,
       NVL(i.limite_maximo_peso, 0) limite_maximo_peso, NVL(i.qtd_minima_pecas, 0) qtd_minima_pecas,
       NVL(i.qtd_maxima_pecas, 0) qtd_maxima_pecas, t.data_producao, t.data_abate, t.data_etiqueta,
       NVL(i.dias_validade, p.dias_validade) dias_validade, p.dias_validade dias_validade_produto, p.dias_congelamento,
       CASE WHEN NVL(p.calcula_validade_sobre, 'E') = 'A'
            THEN ADD_DAYS(t.data_abate, NVL(i.dias_validade, p.dias_validade))
            ELSE ADD_DAYS(t.data_etiqueta, NVL(i.dias_validade, p.dias_validade)) END data_validade,
       t.sexo, t.operacao, i.id_ordem_venda, i.codigo_almoxarifado,
       NVL(i.tipo_unidade_medida, p.tipo_unidade_medida) tipo_unidade_medida,
       p.permite_peso_padrao, p.tipo_peso_padrao, NVL(p.peso_liquido, 0) peso_liquido,
       NVL(p.variacao_peso_padrao_minimo, 0) variacao_peso_padrao_minimo,
       NVL(p.variacao_peso_padrao_maximo, 0) variacao_peso_padrao_maximo,
       p.tipo_classificacao, NVL(p.tara_carretilha, 0) tara_carretilha,
       NVL(p.utiliza_gancheira, 0) utiliza_gancheira, NVL(p.tara_gancheira, 0) tara_gancheira,
       da.id_destino_abate, i.situacao situacao_item, i.id_processo id_processo_item,
       CASE WHEN i.id_ordem_venda IS NULL
            THEN (SELECT mi.utiliza_controle_peca FROM kordo_pec.destino_abate mi
                   WHERE mi.id_destino_abate = (SELECT MIN(d.id_destino_abate) FROM kordo_pec.destino_abate d
                                                 WHERE d.mercado_interno = 1 AND d.tipo_destino = 'D'))
            ELSE da.utiliza_controle_peca END utiliza_controle_peca,
       NVL(e.utiliza_embalagem_plastica, 0) utiliza_embalagem_plastica,
       NVL(e.peso_embalagem_plastica, 0) peso_embalagem_plastica,
       NVL(CASE WHEN NVL(i.tara_ordem_producao, 0) <> 0 THEN i.tara_ordem_producao ELSE e.peso END, 0) peso_embalagem,
       NVL(i.tara_embalagem, 0) + NVL(i.tara_ordem_producao, 0) tara_embalagem_prg,
       NVL(i.tara_embalagem,
           kordo_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, NVL(i.tara_ordem_producao, 0))
           - NVL(CASE WHEN NVL(i.tara_ordem_producao, 0) <> 0 THEN i.tara_ordem_producao ELSE e.peso END, 0)) tara_embalagem,
       kordo_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) tara_total
  FROM kordo_ven.produto p
  JOIN kordo_ven.linha li ON li.id_linha = p.id_linha
  JOIN kordo_mat.material m ON m.codigo_material = p.codigo_material
  JOIN kordo_ven.layout_exp lx ON lx.id_layout_exp = m.id_layout_exp
  LEFT JOIN kordo_ven.embalagem e ON e.id_embalagem = p.id_embalagem
  LEFT JOIN kordo_pcp.item_tabela_pcp i
         ON i.id_item_tabela_pcp = %1
        AND i.id_tabela_pcp = :ordem_producao
        AND i.sequencial_produto = p.sequencial_produto
  LEFT JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = i.id_tabela_pcp
  LEFT JOIN kordo_pcp.parametro_lote pl ON pl.id_parametro_lote = i.id_parametro_lote
  LEFT JOIN kordo_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda
  LEFT JOIN kordo_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
 WHERE p.codigo_produto = :codigo_produto
   AND NVL(t.origem, li.origem) = :origem)");
    // The order's first item of the product: by production priority, those
    // without one last, then by key.
    static const QString primeiroDaOrdem = QStringLiteral(R"((
           SELECT MIN(c.id_item_tabela_pcp) FROM kordo_pcp.item_tabela_pcp c
            WHERE c.id_tabela_pcp = :ordem_producao AND c.sequencial_produto = p.sequencial_produto
              AND (c.prioridade_producao = (SELECT MIN(m.prioridade_producao) FROM kordo_pcp.item_tabela_pcp m
                                             WHERE m.id_tabela_pcp = :ordem_producao
                                               AND m.sequencial_produto = p.sequencial_produto)
                   OR NOT EXISTS (SELECT 1 FROM kordo_pcp.item_tabela_pcp m
                                   WHERE m.id_tabela_pcp = :ordem_producao AND m.sequencial_produto = p.sequencial_produto
                                     AND m.prioridade_producao IS NOT NULL))))");
    // The given item is still tied to the order and the product by the join's other conditions, so
    // an id from another order matches nothing and the row comes back with empty item columns.
    // This is the variant that contains :id_item_tabela_pcp, so that bind has to be supplied for
    // it.
    static const QString peloItem = sql.arg(QStringLiteral(":id_item_tabela_pcp"));
    // Here the subquery takes the place of the item bind, so :id_item_tabela_pcp does not occur in
    // this text. It refers to the outer p and only works where that alias is in scope. With items
    // 11 (no priority), 12 and 13 (both priority 2), the lowest priority is 2, 12 and 13 qualify,
    // and MIN picks 12. If none has a priority, the equality is never true and the NOT EXISTS
    // branch admits them all, giving 11. The item's situacao is not filtered; it is returned as
    // situacao_item.
    static const QString peloPrimeiro = sql.arg(primeiroDaOrdem);
    // Both variants are prepared at the first call, whichever is asked for, and return the same
    // columns, so the reading code need not know which one ran. Any value other than Informado
    // selects the first-item variant, which would include a value added to the enum later.
    return item == ItemDosDetalhes::Informado ? peloItem : peloPrimeiro;
}

// Pieces of raw material that entered the item's order, less what was
// already packed from them (this product, its group, its compositions).
// A factor of 0 or none counts as 1.
const char* const ValidarEtiqueta = R"(
SELECT ROUND(
         (SELECT COUNT(*)
            FROM kordo_pec.pesagem_desossa pd
            JOIN kordo_pcp.ordem_producao op ON op.id_ordem_producao = pd.id_ordem_producao
            JOIN kordo_pcp.linha_producao lp ON lp.id_linha_producao = op.id_linha_producao
           WHERE op.id_tabela_pcp = i.id_tabela_pcp
             AND lp.tipo_processo = 'D'
             AND pd.sequencial_produto IN (SELECT g.sequencial_produto FROM kordo_pcp.grupo_materia_prima g
                                            WHERE g.id_grupo = p.id_grupo))
       + (SELECT COUNT(*)
            FROM kordo_pec.carcaca_pesagem cp
            JOIN kordo_pec.registro_abate ra ON ra.id_registro_abate = cp.id_registro_abate
            JOIN kordo_pec.lote_abate la ON la.id_lote_abate = ra.id_lote_abate
            JOIN kordo_pec.ordem_compra_gado oc ON oc.id_ordem_compra_gado = la.id_ordem_compra_gado
            JOIN kordo_pcp.linha_producao lc ON lc.id_linha_producao = cp.id_linha_producao
           WHERE oc.codigo_empresa = t.codigo_empresa
             AND oc.data_abate = t.data_programacao
             AND lc.tipo_processo = 'M'
             AND cp.id_item_tabela_pcp = i.id_item_tabela_pcp
             AND EXISTS (SELECT 1 FROM kordo_pec.destino_abate d
                          WHERE ((i.id_ordem_venda IS NOT NULL
                                  AND d.id_destino_abate = (SELECT ov.id_destino_abate FROM kordo_ven.ordem_venda ov
                                                             WHERE ov.id_ordem_venda = i.id_ordem_venda))
                                 OR (i.id_ordem_venda IS NULL AND d.mercado_interno = 1 AND d.tipo_destino = 'D'))
                            AND ((d.modelo_rastreabilidade = 'N' AND cp.resultado_classificacao IN ('EX', 'NR'))
                                 OR (d.modelo_rastreabilidade IN ('S', 'B') AND cp.resultado_classificacao = 'EX'))))
       - ROUND(NVL((SELECT SUM(le.quantidade) FROM kordo_pcp.lote_entrada le
                     WHERE le.id_tabela_pcp = i.id_tabela_pcp
                       AND le.sequencial_produto = p.sequencial_produto
                       AND le.producao = 1), 0)
               / CASE WHEN NVL(i.fator_rastreabilidade_desossa, 0) = 0 THEN 1 ELSE i.fator_rastreabilidade_desossa END
               + 0.49999)
       - ROUND(NVL((SELECT SUM(le.quantidade
                               / CASE WHEN NVL(li.fator_rastreabilidade_desossa, 0) = 0 THEN 1
                                      ELSE li.fator_rastreabilidade_desossa END)
                      FROM kordo_pcp.lote_entrada le
                      JOIN kordo_ven.produto q ON q.sequencial_produto = le.sequencial_produto
                      LEFT JOIN kordo_pcp.item_tabela_pcp li ON li.id_item_tabela_pcp = le.id_item_tabela_pcp
                     WHERE le.id_tabela_pcp = i.id_tabela_pcp
                       AND le.producao = 1
                       AND q.id_grupo = p.id_grupo
                       AND q.sequencial_produto <> p.sequencial_produto), 0)
               + 0.49999)
       - ROUND((NVL((SELECT MAX(s.total)
                       FROM (SELECT SUM(le.quantidade) total
                               FROM kordo_pcp.lote_entrada le
                               JOIN kordo_ven.produto q ON q.sequencial_produto = le.sequencial_produto
                               JOIN kordo_pcp.familia_composicao_produto fc ON fc.id_grupo = q.id_grupo
                               JOIN kordo_ven.produto pp ON pp.sequencial_produto = fc.sequencial_produto
                               JOIN kordo_pcp.item_tabela_pcp it ON it.id_tabela_pcp = le.id_tabela_pcp
                              WHERE it.id_item_tabela_pcp = :id_item_tabela_pcp
                                AND pp.codigo_produto = :codigo_produto
                                AND le.producao = 1
                              GROUP BY le.sequencial_produto) s), 0)
              + NVL((SELECT SUM(le.quantidade)
                       FROM kordo_pcp.lote_entrada le
                       JOIN kordo_pcp.familia_composicao_produto fc ON fc.sequencial_produto = le.sequencial_produto
                      WHERE le.id_tabela_pcp = i.id_tabela_pcp
                        AND le.producao = 1
                        AND fc.id_grupo = p.id_grupo), 0))
               / CASE WHEN NVL(i.fator_rastreabilidade_desossa, 0) = 0 THEN 1 ELSE i.fator_rastreabilidade_desossa END
               + 0.49999), 2) quantidade_pc_restante
  FROM kordo_pcp.item_tabela_pcp i
  JOIN kordo_pcp.tabela_pcp t ON t.id_tabela_pcp = i.id_tabela_pcp
  JOIN kordo_ven.produto p ON p.codigo_produto = :codigo_produto
 WHERE i.id_item_tabela_pcp = :id_item_tabela_pcp)";

} // namespace station::comandos
