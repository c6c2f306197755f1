/*
 * Records one production event as a row of producao_automatica and returns the row's new id. The
 * id is drawn from the sequence first and then bound to the insert, so the caller gets the key
 * without reading the row back. The function issues no commit of its own.
 */
#include "EventoProducao.h"
#include "db/Query.h"

namespace station {
double InsereProducaoAutomatica(const EventoProducao& e, const QString& databaseName)
{
    // The sequence lives in the same database as the table: draw it there.
    db::Query seq(databaseName);
    // A drawn number is not given back when the insert fails, so gaps in the ids are normal.
    seq.setSql(QStringLiteral("SELECT kordo_pcp.sq_producao_automatica.NEXTVAL id_producao_automatica FROM DUAL"));
    seq.open();
    const double id = seq.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();

    db::Query q(databaseName);
    // The creation time and user come from the database session, not from the event; only
    // data_producao is the event's own time.
    q.setSql(QStringList{
        QStringLiteral("INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"),
        QStringLiteral("       id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro,"),
        QStringLiteral("       id_tabela_pcp, origem_automatica)"),
        QStringLiteral("VALUES (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,"),
        QStringLiteral("        :data_producao, SYSDATE, USER, :string_plc, :mensagem_erro, :id_tabela_pcp, :origem_automatica)")});
    q.paramByName(QStringLiteral("id_producao_automatica")).setFloat(id);
    q.paramByName(QStringLiteral("id_linha_producao")).setFloatOrNull(e.idLinhaProducao);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloatOrNull(e.idPreEtiqueta);
    q.paramByName(QStringLiteral("id_lote_entrada")).setFloatOrNull(e.idLoteEntrada);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(e.idTabelaPcp);
    db::Param& data = q.paramByName(QStringLiteral("data_producao"));
    // The type is set before the value so that an event without a date still binds a null typed as
    // a date.
    data.setDataType(db::DataType::DateTime);
    if (e.dataProducao) data.setDateTime(*e.dataProducao);
    else data.clear();
    q.paramByName(QStringLiteral("string_plc")).setText(e.stringPlc);
    q.paramByName(QStringLiteral("mensagem_erro")).setText(e.mensagemErro);
    q.paramByName(QStringLiteral("origem_automatica")).setInteger(e.origemAutomatica);
    q.execSql();
    return id;
}

} // namespace station
