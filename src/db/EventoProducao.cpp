/*
 * Writes one production event as a row of kordo_pcp.producao_automatica. Both public functions end
 * in the same insert helper and differ only in who draws the id: one reads it from the sequence
 * first and hands it back, the other leaves NEXTVAL to the insert. On the way the two long texts
 * are cut to their column size, and a cut of the PLC text is recorded in the message.
 */
#include "EventoProducao.h"
#include "Query.h"

namespace db {
namespace {

// string_plc and mensagem_erro are VARCHAR2(4000): bytes on Oracle,
// characters on PostgreSQL. Text is cut to fit both.
constexpr qsizetype kTamanhoColuna = 4000;

// Longest prefix of the text whose UTF-8 form takes at most `bytes` bytes; text that already fits
// comes back unchanged.
QString cabeEm(const QString& texto, qsizetype bytes)
{
    if (texto.toUtf8().size() <= bytes) return texto;
    // A UTF-16 unit takes at least one byte in UTF-8, so no more than `bytes` units can fit; the
    // loop then only removes what multi-byte characters add. For 4000 bytes, 5000 times "ã"
    // becomes 4000 units (8000 bytes), then 2000.
    QString cortado = texto.left(bytes);
    while (cortado.toUtf8().size() > bytes) cortado.chop(1);
    // The cut may fall inside a surrogate pair; its leftover first half is no valid character.
    if (!cortado.isEmpty() && cortado.back().isHighSurrogate()) cortado.chop(1);
    return cortado;
}

// With `id` null the insert draws it.
void inserir(const EventoProducao& e, const QString& databaseName, std::optional<double> id)
{
    // A message longer than its column is cut, and the event says so.
    const QString stringPlc = cabeEm(e.stringPlc, kTamanhoColuna);
    const QString nota = stringPlc.size() == e.stringPlc.size()
                             ? QString()
                             : QStringLiteral(" [string_plc de %1 caracteres cortada para caber na coluna]").arg(e.stringPlc.size());
    QString mensagem = e.mensagemErro + nota;
    // The note goes last and its bytes are reserved before the message is cut, so it survives
    // whole. Without a note the message keeps up to 3997 bytes plus the three dots.
    if (mensagem.toUtf8().size() > kTamanhoColuna) {
        const QString reticencias = QStringLiteral("...");
        mensagem = cabeEm(e.mensagemErro, kTamanhoColuna - nota.toUtf8().size() - reticencias.size()) + reticencias + nota;
    }

    db::Query q(databaseName);
    q.setSql(QStringList{
        QStringLiteral("INSERT INTO kordo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"),
        QStringLiteral("       id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro,"),
        QStringLiteral("       id_tabela_pcp, origem_automatica)"),
        id ? QStringLiteral("VALUES (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,")
           : QStringLiteral("VALUES (kordo_pcp.sq_producao_automatica.NEXTVAL, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,"),
        QStringLiteral("        :data_producao, SYSDATE, USER, :string_plc, :mensagem_erro, :id_tabela_pcp, :origem_automatica)")});
    // This parameter is in the text only when an id was given.
    if (id) q.paramByName(QStringLiteral("id_producao_automatica")).setFloat(*id);
    q.paramByName(QStringLiteral("id_linha_producao")).setFloatOrNull(e.idLinhaProducao);
    q.paramByName(QStringLiteral("id_pre_etiqueta")).setFloatOrNull(e.idPreEtiqueta);
    q.paramByName(QStringLiteral("id_lote_entrada")).setFloatOrNull(e.idLoteEntrada);
    q.paramByName(QStringLiteral("id_tabela_pcp")).setFloatOrNull(e.idTabelaPcp);
    db::Param& data = q.paramByName(QStringLiteral("data_producao"));
    data.setDataType(db::DataType::DateTime);
    if (e.dataProducao) data.setDateTime(*e.dataProducao);
    else data.clear();
    q.paramByName(QStringLiteral("string_plc")).setText(stringPlc);
    q.paramByName(QStringLiteral("mensagem_erro")).setText(mensagem);
    q.paramByName(QStringLiteral("origem_automatica")).setInteger(e.origemAutomatica);
    q.execQueued(); // in a box's transaction, answered with its commit
}

} // namespace

double InsereProducaoAutomatica(const EventoProducao& e, const QString& databaseName)
{
    // The sequence lives in the same database as the table: draw it there.
    db::Query seq(databaseName);
    seq.setSql(QStringLiteral("SELECT kordo_pcp.sq_producao_automatica.NEXTVAL id_producao_automatica FROM DUAL"));
    seq.open();
    // The number is taken before the insert runs, so a failed insert leaves a gap in the ids.
    const double id = seq.fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
    inserir(e, databaseName, id);
    return id;
}

void InsereProducaoAutomaticaSemId(const EventoProducao& e, const QString& databaseName)
{
    inserir(e, databaseName, std::nullopt);
}

} // namespace db
