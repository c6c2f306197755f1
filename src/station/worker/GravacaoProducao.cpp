#include "GravacaoProducao.h"

#include "db/CamposConsulta.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "db/Session.h"
#include "labels/NumeroCaixa.h"
#include "station/ErrorCodes.h"
#include "db/EventoProducao.h"
#include "station/box/ComandosCaixa.h"
#include "station/box/IdentificacaoCaixa.h"
#include "station/box/PontosGravacao.h"
#include "station/box/SeparacaoLotes.h"

namespace station::worker {
namespace {

// The transaction and each query here must name the same session: a statement sent on another one
// would neither hold the pre-label's lock nor be undone with the rest.
const QString kBase = db::Session::DefaultName;

// Turns the zero that stands for "not set" in the box's data into a null column: 0 gives null,
// 12.5 stays 12.5.
std::optional<double> naoZero(double v)
{
    return v != 0 ? std::optional<double>(v) : std::nullopt;
}

// Closes the order's item once what it has produced reaches what it plans,
// this box included; one statement, so its answer need not be waited for.
void VerificaQuantidadeProduzida(const DadosGravacao& d)
{
    // A box without an order item has nothing to close; the dereference of the optional below
    // relies on this check.
    if (!d.idItemTabelaPcp) return;
    db::Query u(kBase);
    // The box's own row must already be queued on this session, since the subquery counts it. With
    // unit 'U' and 10 planned, nine earlier boxes plus this one give 10 <= 10 and the item closes.
    // For other units the weights are summed instead. A null plan counts as 0, so the first box
    // closes such an item.
    u.setSql(QStringList{
        QStringLiteral("UPDATE kordo_pcp.item_tabela_pcp SET situacao = 'C'"),
        QStringLiteral(" WHERE id_item_tabela_pcp = :id_item_tabela_pcp AND sequencial_produto = :sequencial_produto"),
        QStringLiteral("   AND NVL(quantidade_produzir, 0) <="),
        QStringLiteral("       (SELECT DECODE(:tipo_unidade_medida, 'U', COUNT(*), NVL(SUM(le.peso), 0))"),
        QStringLiteral("          FROM kordo_pcp.lote_entrada le"),
        QStringLiteral("         WHERE le.id_item_tabela_pcp = :id_item_tabela_pcp AND le.producao = 1)")});
    // A blank unit is sent as 'P', which DECODE sends to the weight sum like anything other than
    // 'U'.
    u.paramByName(QStringLiteral("tipo_unidade_medida")).setText(d.tipoUnidadeMedida.trimmed().isEmpty() ? QStringLiteral("P") : d.tipoUnidadeMedida);
    u.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloat(*d.idItemTabelaPcp);
    u.paramByName(QStringLiteral("sequencial_produto")).setFloat(d.sequencialProduto);
    u.execQueued();
}

// Every number a recorded box takes, in this order (NumerosCaixa).
const QStringList& sequenciasCaixa()
{
    static const QStringList nomes{QStringLiteral("kordo_pcp.sq_lote_entrada"), QStringLiteral("KORDO_PCP.SQ_NUMERO_CAIXA")};
    return nomes;
}

// Locks the pre-label for the rest of the box's transaction, then asks again
// what identification asked (with the destination's lot settings the lot step
// needs, in the same statement): a station that weighed the same box meanwhile
// has committed by now, and nothing here counts on a unique index. The lock
// goes out with that read, which the server starts once the lock is granted.
// The same read draws the box's numbers when `numeros` holds none and the
// box can be numbered, so that nothing is drawn later under the product's lock.
// Throws CaixaJaGravada for a recorded box; ERROR_0018 when the other station
// set it aside as a sample. Whether the pre-label is in a lot goes to the lot step.
QString travarPreEtiqueta(DadosGravacao& d, std::optional<NumerosCaixa>& numeros, bool numeravel)
{
    static const QString semNumeros = station::comandos::PreEtiquetaProduzida();
    static const QString comNumeros = station::comandos::PreEtiquetaProduzida(sequenciasCaixa());
    db::Query trava(kBase);
    trava.setSql(QStringLiteral("SELECT id_pre_etiqueta FROM kordo_pcp.pre_etiqueta WHERE id_pre_etiqueta = :id_pre_etiqueta FOR UPDATE"));
    trava.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(d.idPreEtiqueta);
    trava.execQueued();
    db::Query q(kBase);
    const bool sortear = numeravel && !numeros;
    q.setSql(sortear ? comNumeros : semNumeros);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(d.idPreEtiqueta);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(d.idTabelaPcp);
    q.paramByName(QStringLiteral("sequencial_produto")).setFloat(d.sequencialProduto);
    q.open();
    if (sortear) {
        const std::vector<double> v = db::valoresProximosSequenciais(q, sequenciasCaixa().size());
        numeros = NumerosCaixa{v[0], v[1]};
    }
    if (!q.fieldByName(QStringLiteral("id_lote_entrada_produzido")).isNull()) throw CaixaJaGravada();
    const bool existe = !q.fieldByName(QStringLiteral("id_pre_etiqueta")).isNull();
    if (existe) d.preEtiquetaEmLote = !q.fieldByName(QStringLiteral("id_lote_separacao")).isNull();
    d.destinoLote = station::destinoDaConsulta(q);
    passarPor(PontoGravacao::PreEtiquetaVerificada);
    return existe && ehAmostraSemColeta(q) ? textoErro(18) : QString();
}

// The pre-label's recorded lote_entrada, if any.
std::optional<double> loteEntradaDaPreEtiqueta(double idPreEtiqueta)
{
    db::Query q(kBase);
    q.setSql(QStringLiteral("SELECT MAX(id_lote_entrada) id FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = :id_pre_etiqueta"));
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(idPreEtiqueta);
    q.open();
    return db::numeroOuNulo(q, "id");
}

} // namespace

ResultadoGravacao GravarProducao(const DadosGravacao& dados, std::optional<NumerosCaixa>& reserva, const EtapaLote& etapaLote,
                                 const std::function<void(const QString&)>& log, const std::function<void()>& gravarComCaixa)
{
    ResultadoGravacao r;
    // A fault of the configuration costs no sequence value: such a box draws none.
    bool numeravel = true;
    try {
        labels::verificarNumeracao(dados.idLinhaProducao, dados.numeracao, dados.codigoFabrica);
    } catch (const labels::NumeroCaixaImpossivel&) {
        numeravel = false;
    }
    std::optional<NumerosCaixa> sobra = reserva;
    try {
        db::runInTransaction(db::Session::named(kBase), [&] {
            r = {};
            DadosGravacao d = dados; // a retried transaction starts again from the box's own data
            // Numbers drawn by an attempt that rolled back are not kept: only a
            // committed draw is sure never to be handed out again.
            std::optional<NumerosCaixa> numeros = reserva;
            r.erroLote = travarPreEtiqueta(d, numeros, numeravel);
            sobra = numeros;
            if (r.erroLote.isEmpty()) r.erroLote = etapaLote(d);
            if (!r.erroLote.isEmpty()) return;
            labels::verificarNumeracao(d.idLinhaProducao, d.numeracao, d.codigoFabrica);
            if (!numeros) { // not drawn with the pre-label's check
                const std::vector<double> v = db::ProximosSequenciais(sequenciasCaixa());
                numeros = NumerosCaixa{v[0], v[1]};
            }
            sobra.reset();
            r.idLoteEntrada = numeros->idLoteEntrada;
            log(QStringLiteral("Gerando Numero Caixa"));
            r.numeroCaixa = labels::formatarNumeroCaixa(qint64(numeros->numeroCaixa), d.numeracao, d.codigoFabrica);
            log(QStringLiteral("Gerado Numero Caixa:") + r.numeroCaixa);

            db::Query q(kBase);
            q.setSql(QStringList{
                QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, id_pre_etiqueta, data_producao,"),
                QStringLiteral("  sequencial_produto, peso, tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem,"),
                QStringLiteral("  tara_total, estorno, segunda_via, reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado,"),
                QStringLiteral("  tara_embalagem, tara_caixa, data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem,"),
                QStringLiteral("  nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,"),
                QStringLiteral("  utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda, data_abate,"),
                QStringLiteral("  peso_padrao_real, id_processo)"),
                QStringLiteral("VALUES (:id_lote_entrada, :numero_caixa, :id_pre_etiqueta, :data_producao,"),
                QStringLiteral("  :sequencial_produto, :peso, :tipo_movimento, :especie_movimento, :data_validade, :quantidade, '1',"),
                QStringLiteral("  :tara_total, 0, 0, 0, 0, 1, 0, :codigo_almoxarifado,"),
                QStringLiteral("  :tara_embalagem, :tara_caixa, SYSDATE, USER, :id_idioma, :data_impressa, :sexo, :origem,"),
                QStringLiteral("  :nome_terminal, :id_tabela_pcp, :id_item_tabela_pcp, :id_parametro_lote, :id_linha_producao, :codigo_sif,"),
                QStringLiteral("  0, 0, 0, 0, :id_ordem_venda, TRUNC(:data_abate),"),
                QStringLiteral("  :peso_padrao_real, :id_processo)")});
            q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(r.idLoteEntrada);
            q.paramByName(QStringLiteral("numero_caixa")).setText(r.numeroCaixa);
            q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloat(d.idPreEtiqueta);
            q.paramByName(QStringLiteral("data_producao")).setDateTimeOrNull(d.dataProducao);
            q.paramByName(QStringLiteral("sequencial_produto")).setFloat(d.sequencialProduto);
            q.paramByName(QStringLiteral("peso")).setFloat(d.peso);
            q.paramByName(QStringLiteral("tipo_movimento")).setFloat(d.tipoMovimento);
            q.paramByName(QStringLiteral("especie_movimento")).setText(d.especieMovimento);
            q.paramByName(QStringLiteral("data_validade")).setDateTimeOrNull(d.dataValidade);
            q.paramByName(QStringLiteral("quantidade")).setFloat(d.quantidade);
            q.paramByName(QStringLiteral("tara_total")).setFloat(d.taraTotal);
            q.paramByName(QStringLiteral("codigo_almoxarifado")).setFloat(d.codigoAlmoxarifado);
            q.paramByName(QStringLiteral("tara_embalagem")).setFloat(d.taraEmbalagem);
            q.paramByName(QStringLiteral("tara_caixa")).setFloat(d.taraCaixa);
            q.paramByName(QStringLiteral("id_idioma")).setFloat(d.idIdioma);
            q.paramByName(QStringLiteral("data_impressa")).setDateTimeOrNull(d.dataImpressa);
            q.paramByName(QStringLiteral("sexo")).setText(d.sexo);
            q.paramByName(QStringLiteral("origem")).setText(d.origem);
            q.paramByName(QStringLiteral("nome_terminal")).setText(d.nomeTerminal);
            q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(d.idTabelaPcp);
            q.paramByName(QStringLiteral("id_item_tabela_pcp")).setFloatOrNull(d.idItemTabelaPcp);
            q.paramByName(QStringLiteral("id_parametro_lote")).setFloatOrNull(d.idParametroLote);
            q.paramByName(QStringLiteral("id_linha_producao")).setFloat(d.idLinhaProducao);
            q.paramByName(QStringLiteral("codigo_sif")).setFloat(d.codigoSif);
            q.paramByName(QStringLiteral("id_ordem_venda")).setFloatOrNull(d.idOrdemVenda);
            q.paramByName(QStringLiteral("data_abate")).setDateTimeOrNull(d.dataAbate);
            q.paramByName(QStringLiteral("peso_padrao_real")).setFloatOrNull(naoZero(d.pesoPadraoReal));
            q.paramByName(QStringLiteral("id_processo")).setFloatOrNull(naoZero(d.idProcesso));
            q.execQueued(); // answered with the commit, as are the writes that follow

            VerificaQuantidadeProduzida(d);

            db::EventoProducao evento;
            evento.idLinhaProducao = d.idLinhaProducao;
            evento.idPreEtiqueta = d.idPreEtiqueta;
            evento.idLoteEntrada = r.idLoteEntrada;
            evento.dataProducao = d.dataProducao;
            evento.stringPlc = d.stringPlc;
            evento.mensagemErro = QString::fromUtf8(MensagemSucesso);
            evento.idTabelaPcp = d.numeroOp;
            // its id drawn as it is written, so the events keep the order they happened in
            InsereProducaoAutomaticaSemId(evento, kBase);
            if (gravarComCaixa) gravarComCaixa();
        });
    } catch (const db::DatabaseError&) {
        reserva.reset(); // a commit that failed on its way may have used them
        if (const auto gravada = loteEntradaDaPreEtiqueta(dados.idPreEtiqueta)) {
            // The connection went with the commit's answer, and the commit had gone through: the box is ours.
            if (r.erroLote.isEmpty() && r.idLoteEntrada != 0 && *gravada == r.idLoteEntrada) return r;
            // A writer that does not lock the pre-label recorded it meanwhile (our unique index says so).
            throw CaixaJaGravada();
        }
        throw;
    }
    reserva = sobra; // what a box that did not record drew waits for the next one
    return r;
}

} // namespace station::worker
