// Recording a label job's box, its companions, and undoing them when the
// label cannot be made.
#include "labels/GeraEtiquetaTesteira.h"

#include "db/DbUtils.h"
#include "db/ErpGateway.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"
#include "db/EventoProducao.h"

namespace labels {

namespace {

// Zero means "no value" for the columns that use this, so 0 is written as NULL while 12.5 stays
// 12.5.
std::optional<double> nuloSeZero(double v) { return v == 0 ? std::nullopt : std::optional<double>(v); }
std::optional<double> nuloSeZero(const QVariant& v)
{
    // A job value that yields no number passes through as nullopt; the test of n comes first so
    // that *n is read only when there is a number.
    const auto n = numeroDoJob(v);
    return n && *n == 0 ? std::nullopt : n;
}
std::optional<QDateTime> data(const QVariant& v)
{
    // A variant that holds no usable date converts to an invalid QDateTime, which becomes nullopt
    // and so a NULL column.
    const QDateTime d = v.toDateTime();
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

} // namespace

// The text of producao_automatica.string_plc: reading, pieces and grams.
QString StringPlcEtiqueta(const QString& leitura, double pecas, double pesoLiquido)
{
    // Pieces lose their fraction and are padded to two digits, and kilograms become grams: reading
    // "ABC", 3 pieces and 12.5 kg give "ABC%03%", then 12500 as formatNumber writes it, then "g".
    // Counts above 99 keep all their digits. Each arg() works on its own "%1" before the joining,
    // so a percent sign inside the reading is never taken for a placeholder.
    return leitura + QStringLiteral("%") + QStringLiteral("%1").arg(qint64(pecas), 2, 10, QLatin1Char('0')) + QStringLiteral("%")
           + base::formatNumber(pesoLiquido * 1000) + QStringLiteral("g");
}

// Writes the box row first and then what hangs on it: the reprocessed previous lot, the internal
// labels and the production event. A failure in any of these steps lands in the one catch below,
// which undoes the box and ends the run. A label that did not pass validation records nothing.
void TGeraEtiquetaTesteira::GerarLoteEntrada()
{
    if (!validouEtq) return;
    const TEtiqueta& e = etiqueta;
    // The id of the run's previous box is not this one's: a failure before the
    // new id is drawn must not take that box back.
    etiqueta.idLoteEntradaGerado = QVariant();
    try {
        const double id = db::ProximoSequencial(QStringLiteral("kordo_pcp.sq_lote_entrada"));
        // Stored in the job before the INSERT, because CancelarEtiqueta finds the box through this
        // field whichever later step fails. GravarLoteAbate reads it too.
        etiqueta.idLoteEntradaGerado = id;
        db::Query q(dataBaseNameThread);
        // trunc() drops the time of day from the production, expiry and printing dates, so 14:35
        // is stored as midnight of that day; data_abate and data_congelamento are stored as bound.
        // A new column needs its name here, its placeholder in VALUES and a setter below.
        q.setSql(QStringList{
            QStringLiteral("INSERT INTO kordo_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,"),
            QStringLiteral("  tipo_movimento, especie_movimento, id_parametro_lote, data_validade, quantidade, tipo_embalagem, tara_total,"),
            QStringLiteral("  reimpressao, producao, reprocessamento, tara_embalagem, tara_caixa, id_tabela_pcp, id_idioma, id_item_tabela_pcp,"),
            QStringLiteral("  data_impressa, data_abate, id_lote_anterior, data_congelamento, sexo, codigo_sif, id_local_producao,"),
            QStringLiteral("  id_linha_producao, id_ordem_venda, sequencial_pedido, id_pallet, nome_terminal, peso_padrao_real, ID_PROCESSO,"),
            QStringLiteral("  AGRUPARPROCESSO, UTILIZA_PROCESSO_PRODUCAO, QTDE_VARA, ID_RECIPIENTE_INDUSTRIAL, TARA_TOTAL_VARA, PESO_RECIPIENTE,"),
            QStringLiteral("  ID_RECEPCAO_ORIGEM, ID_RASTREIO_ORIGEM)"),
            QStringLiteral("VALUES (:id_lote_entrada, :numero_caixa, trunc(:data_producao), :sequencial_produto, :peso,"),
            QStringLiteral("  :tipo_movimento, :especie_movimento, :id_parametro_lote, trunc(:data_validade), :quantidade, :tipo_embalagem, :tara_total,"),
            QStringLiteral("  :reimpressao, :producao, :reprocessamento, :tara_embalagem, :tara_caixa, :id_tabela_pcp, :id_idioma, :id_item_tabela_pcp,"),
            QStringLiteral("  trunc(:data_impressa), :data_abate, :id_lote_anterior, :data_congelamento, :sexo, :codigo_sif, :id_local_producao,"),
            QStringLiteral("  :id_linha_producao, :id_ordem_venda, :sequencial_pedido, :id_pallet, :nome_terminal, :peso_padrao_real, :ID_PROCESSO,"),
            QStringLiteral("  :AGRUPARPROCESSO, :UTILIZA_PROCESSO_PRODUCAO, :QTDE_VARA, :ID_RECIPIENTE_INDUSTRIAL, :TARA_TOTAL_VARA, :PESO_RECIPIENTE,"),
            QStringLiteral("  :ID_RECEPCAO_ORIGEM, :ID_RASTREIO_ORIGEM)")});
        auto f = [&](const char* nome) -> db::Param& { return q.paramByName(QString::fromLatin1(nome)); };
        f("id_lote_entrada").setFloat(id);
        f("numero_caixa").setText(e.numeroCaixa);
        f("data_producao").setDateTimeOrNull(e.dataProducao);
        f("sequencial_produto").setFloat(e.sequencialProduto);
        f("peso").setFloat(e.pesoLiquido);
        f("tipo_movimento").setFloat(e.tipoMovimento);
        f("especie_movimento").setText(e.especieMovimento);
        f("id_parametro_lote").setFloat(e.idParametroLote);
        f("data_validade").setDateTimeOrNull(e.dataValidade);
        f("quantidade").setInteger(e.qtdPC);
        f("tipo_embalagem").setText(e.tipoEmbalagem.toString());
        f("tara_total").setFloat(e.tara);
        f("reimpressao").setInteger(e.reimpressao);
        f("producao").setInteger(e.producao);
        f("reprocessamento").setInteger(e.reprocessamento);
        f("tara_embalagem").setFloat(e.taraEmbalagem);
        f("tara_caixa").setFloat(e.taraCaixa);
        f("id_tabela_pcp").setFloatOrNull(numeroDoJob(e.idTabelaPcp));
        f("id_idioma").setFloatOrNull(numeroDoJob(e.idIdioma));
        f("id_item_tabela_pcp").setFloatOrNull(numeroDoJob(e.idItemTabelaPcp));
        f("data_impressa").setDateTimeOrNull(e.dataImpressa);
        f("data_abate").setDateTimeOrNull(data(e.dataAbate));
        f("id_lote_anterior").setFloatOrNull(numeroDoJob(e.idLoteAnteriorRep));
        f("data_congelamento").setDateTimeOrNull(data(e.dataCongelamento));
        f("sexo").setText(e.sexo.toString());
        f("codigo_sif").setFloatOrNull(base::parseNumber(e.codigoSif));
        f("id_local_producao").setFloatOrNull(numeroDoJob(e.idLocalProducao));
        f("id_linha_producao").setFloat(e.idLinhaProducao);
        f("id_ordem_venda").setFloatOrNull(numeroDoJob(e.idOrdemVenda));
        f("sequencial_pedido").setFloatOrNull(numeroDoJob(e.sequencialPedido));
        f("id_pallet").setFloatOrNull(numeroDoJob(e.idPallet));
        f("nome_terminal").setText(e.nomeTerminal);
        // From here a zero weight standard or a zero id is stored as NULL, while the amounts
        // QTDE_VARA, TARA_TOTAL_VARA and PESO_RECIPIENTE keep their 0.
        f("peso_padrao_real").setFloatOrNull(nuloSeZero(e.pesoPadraoReal));
        f("ID_PROCESSO").setFloatOrNull(nuloSeZero(e.idProcesso));
        f("AGRUPARPROCESSO").setText(e.agruparProcesso);
        f("UTILIZA_PROCESSO_PRODUCAO").setInteger(e.utilizaProcessoProducao ? 1 : 0);
        f("QTDE_VARA").setFloat(e.qtdeVara);
        f("ID_RECIPIENTE_INDUSTRIAL").setFloatOrNull(nuloSeZero(e.idRecipienteIndustrial));
        f("TARA_TOTAL_VARA").setFloat(e.taraTotalVara);
        f("PESO_RECIPIENTE").setFloat(e.pesoRecipiente);
        f("ID_RECEPCAO_ORIGEM").setFloatOrNull(nuloSeZero(e.idRecepcaoOrigem));
        f("ID_RASTREIO_ORIGEM").setFloatOrNull(nuloSeZero(e.idRastreioOrigem));
        q.execSql();

        // The counterpart of desfazerReprocessamento in CancelarEtiqueta, which tests the same
        // flag; the two conditions have to change together.
        if (e.reprocessamento == 1) db::ErpGateway::daSessao(dataBaseNameThread)->reprocessarLoteAnterior(e.idLoteAnteriorRep.toDouble());

        // Only a list the caller has already opened is linked; a missing or closed one is passed
        // over.
        if (e.Q_EtiquetaInterna && e.Q_EtiquetaInterna->active()) VincularEtiquetasInternas(*e.Q_EtiquetaInterna, id);

        if (e.geraProducaoAutomatica) {
            db::EventoProducao evento;
            evento.idLinhaProducao = e.idLinhaProducao;
            evento.idPreEtiqueta = e.PreEtiquetaID;
            evento.idLoteEntrada = id;
            // Without a valid production date the event keeps the value it was constructed with.
            if (e.dataProducao.isValid()) evento.dataProducao = e.dataProducao;
            // Later labels of the run keep the pre-label reading as the start of their text.
            evento.stringPlc = StringPlcEtiqueta(e.PreEtiquetasLeitura, e.PreEtiquetaQtdePecas, e.pesoLiquido);
            evento.mensagemErro = QStringLiteral("Gerado Lote Entrada (Saída de Produção)");
            evento.idTabelaPcp = numeroDoJob(e.idTabelaPcp);
            evento.origemAutomatica = 0;
            db::InsereProducaoAutomatica(evento, dataBaseNameThread);
        }
    } catch (const std::exception& erro) {
        // The operator sees the message before the box is undone. The "05-" prefix tells this
        // step's cancellations from those of GravarLoteAbate ("06-") and AtualizarPrateleira
        // ("01-"). AbortoSilencioso then ends the run without a second message; it derives from
        // std::exception, so a caller has to catch it ahead of that type.
        const QString texto = QStringLiteral("Problemas ao gerar Etiqueta Testeira! \r") + QString::fromUtf8(erro.what());
        MostraMensagem(texto, 12);
        CancelarEtiqueta(QStringLiteral("05-") + texto);
        throw AbortoSilencioso();
    }
}

// The internal labels listed by the caller now belong to the box; the list is
// read again so it shows them linked.
void TGeraEtiquetaTesteira::VincularEtiquetasInternas(db::Query& etiquetas, double idLoteEntrada)
{
    db::Query vincular(dataBaseNameThread);
    vincular.setSql(QStringLiteral("UPDATE KORDO_PCP.ETIQUETA_INTERNA SET ID_LOTE_ENTRADA = :ID_LOTE_ENTRADA WHERE ID_ETIQUETA_INTERNA = :ID"));
    vincular.paramByName(QStringLiteral("ID_LOTE_ENTRADA")).setFloat(idLoteEntrada);
    // The box id is bound once and only ID changes from row to row. first() rewinds the list,
    // since the caller may have left it on any row; an empty list runs no UPDATE.
    for (etiquetas.first(); !etiquetas.eof(); etiquetas.next()) {
        vincular.paramByName(QStringLiteral("ID")).setFloat(etiquetas.fieldByName(QStringLiteral("ID")).asFloat());
        vincular.execSql();
    }
    etiquetas.close();
    etiquetas.open();
}

// Needs the id set by GerarLoteEntrada, so it has to run after it. Each slaughter lot gets a row
// with its own sequence number, box id and piece count. If one of them fails, the whole box is
// cancelled, not just the rows of this list.
void TGeraEtiquetaTesteira::GravarLoteAbate()
{
    if (!validouEtq || etiqueta.listaLoteAbate.empty()) return;
    std::vector<TLoteAbate> lista;
    lista.swap(etiqueta.listaLoteAbate); // written once: later labels of the run find none
    try {
        const auto gateway = db::ErpGateway::daSessao(dataBaseNameThread);
        for (const TLoteAbate& l : lista)
            gateway->gravarLoteEntradaLoteAbate(db::ProximoSequencial(QStringLiteral("KORDO_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE")),
                                            etiqueta.idLoteEntradaGerado.toDouble(), l.idLoteAbate.toDouble(), l.quantidadePeca.toDouble());
    } catch (const std::exception& erro) {
        const QString texto = QStringLiteral("Problemas ao gerar Etiqueta Testeira! \r") + QString::fromUtf8(erro.what());
        MostraMensagem(texto, 12);
        CancelarEtiqueta(QStringLiteral("06-") + texto);
        throw AbortoSilencioso();
    }
}

// Unlike the recording steps above, a failure here shows no message and throws no
// AbortoSilencioso: the box is cancelled and the caller learns of it only from the false result.
bool TGeraEtiquetaTesteira::AtualizarPrateleira()
{
    try {
        db::ErpGateway::daSessao(dataBaseNameThread)->atualizarPrateleira(etiqueta.tipoPrateleira, etiqueta.sequencialProduto, etiqueta.numeroCaixa);
        return true;
    } catch (const std::exception& erro) {
        CancelarEtiqueta(QStringLiteral("01-") + QString::fromUtf8(erro.what()));
        return false;
    }
}

// Undoes what the job's flags say was recorded. References to the box are cleared before
// cancelarLoteEntrada runs, so no shelf item or internal label is left pointing at it.
void TGeraEtiquetaTesteira::CancelarEtiqueta(const QString& motivo)
{
    const auto id = numeroDoJob(etiqueta.idLoteEntradaGerado);
    // A table name cannot be a bound parameter, so it is put into the text; only the two literals
    // below are passed. The lambda reads *id unchecked, which is why both uses test id first.
    auto desvincular = [&](const QString& tabela) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("UPDATE %1 SET id_lote_entrada = NULL WHERE id_lote_entrada = :id_lote_entrada").arg(tabela));
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(*id);
        q.execSql();
    };
    if (etiqueta.atualizaPrateleira && id) desvincular(QStringLiteral("kordo_pcp.item_prateleira"));
    if (etiqueta.geraLoteEntrada && id) {
        // internal labels linked to the box would point at a deleted one, out of reach of the next weighing
        if (etiqueta.Q_EtiquetaInterna) desvincular(QStringLiteral("kordo_pcp.etiqueta_interna"));
        db::ErpGateway::daSessao(dataBaseNameThread)->cancelarLoteEntrada(*id, motivo);
    }
    // Does not depend on id, so the previous lot is also released when the failure came before a
    // new box number was drawn.
    if (etiqueta.reprocessamento == 1) db::ErpGateway::daSessao(dataBaseNameThread)->desfazerReprocessamento(etiqueta.idLoteAnteriorRep.toDouble());
}

// Marks the badge's registrations as printed, or as second copy when the job asks for it and a
// printed one exists. The row count returned by the lambda decides between the two.
void TGeraEtiquetaTesteira::AtualizarRegistroAbate()
{
    // The registrations of the badge's first four characters, on the slaughter day, of the company.
    auto executar = [&](const QString& set, const QString& condicao) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("UPDATE kordo_pec.registro_abate SET ") + set
                 + QStringLiteral(" WHERE SUBSTR(CRACHA, 1, 4) = SUBSTR(:CRACHA, 1, 4) AND DATA_ABATE = :DATA_ABATE"
                                  " AND CODIGO_EMPRESA = :CODIGO_EMPRESA")
                 + condicao);
        q.paramByName(QStringLiteral("CRACHA")).setText(etiqueta.cracha);
        const QDateTime abate = etiqueta.dataAbate.toDateTime();
        // The day is bound without a time because the column is compared by equality. With no
        // valid slaughter date the parameter is NULL, and a comparison with NULL matches no row,
        // so nothing is updated.
        if (abate.isValid()) q.paramByName(QStringLiteral("DATA_ABATE")).setDate(abate.date());
        else q.paramByName(QStringLiteral("DATA_ABATE")).setDateTimeOrNull(std::nullopt);
        q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setFloatOrNull(numeroDoJob(etiqueta.codigoEmpresa));
        // Only the second-copy text contains :USUARIO, so the lookup may find nothing and is then
        // skipped.
        if (auto* u = q.findParam(QStringLiteral("USUARIO"))) u->setText(db::UsuarioBanco().trimmed());
        q.execSql();
        return q.rowsAffected();
    };
    // NVL counts an empty IMPRIMIU as not printed. If two registrations match and one was printed,
    // only that one becomes a second copy and the method ends. If neither was printed, this UPDATE
    // touches 0 rows and the one below records a first printing instead.
    if (etiqueta.seta2ViaImpressa
        && executar(QStringLiteral("SEGUNDA_VIA = 1, USUARIO_SEGUNDA_VIA = :USUARIO"), QStringLiteral(" AND NVL(IMPRIMIU, 0) = 1")) > 0)
        return;
    executar(QStringLiteral("IMPRIMIU = 1"), QString());
}

} // namespace labels
