/*
 * Does with ordinary statements, on SQLite and PostgreSQL, the work that the ERP's packages do on
 * Oracle. Methods that need several statements run them through emTransacao, so that they take
 * effect as one unit, alone or as part of the caller's transaction. Methods with a single
 * statement run it directly, and two do nothing because these engines have no counterpart to the
 * work. The numbering lock differs from the rest: it never opens a transaction, but demands that
 * the caller already has one.
 */
#include "DbError.h"
#include "ErpBlocks.h"
#include "ErpGatewayImpl.h"
#include "Query.h"
#include "Session.h"

namespace db {

// With a transaction already open on this connection the work just runs in it, and the commit or
// rollback stays with whoever opened it. Otherwise runInTransaction supplies one. Without the
// test, a method called inside a larger operation would try to begin a second transaction on the
// same connection.
void ErpGatewayEmulado::emTransacao(const std::function<void()>& fn)
{
    Session& s = session();
    if (inTransaction(s.connection())) fn();
    else runInTransaction(s, fn);
}

void ErpGatewayEmulado::enviarEmpresa(double empresa)
{
    Query q(m_databaseName);
    q.setSql(linhasDoBloco(plsql::SetEmpresaEmulada));
    q.paramByName(QStringLiteral("empresa")).setFloat(empresa);
    // Opened like a query because set_empresa is emulated as a function that returns a value, not
    // as a procedure.
    q.open();
}

// Our engines have one fixed set of date and number formats; only Oracle
// keeps them per session.
void ErpGatewayEmulado::setNlsParameters() {}

// Every box of every station writes its layout's date of use. Left as it is
// when it holds this second already: otherwise the layout's row is a lock
// each box's transaction waits on until the one before it has committed.
void ErpGatewayEmulado::setarDataUtilizacaoLayout(double idLayoutExp)
{
    Query q(m_databaseName);
    q.setSql(QStringList{QStringLiteral("UPDATE kordo_ven.layout_exp SET data_utilizacao = SYSDATE"),
                         QStringLiteral(" WHERE id_layout_exp = :id_layout_exp"),
                         QStringLiteral("   AND (data_utilizacao IS NULL OR data_utilizacao <> SYSDATE)")});
    q.paramByName(QStringLiteral("id_layout_exp")).setFloat(idLayoutExp);
    // Changing no row is a normal outcome, when the date is already current or the layout does not
    // exist, so the count is not looked at.
    q.execQueued();
}

void ErpGatewayEmulado::setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta)
{
    Query q(m_databaseName);
    q.setSql(QStringList{QStringLiteral("UPDATE kordo_pcp.parametro_balanca_item SET porta = :p_porta"),
                         QStringLiteral(" WHERE id_parametro_balanca_item = :p_id_parametro_balanca_item")});
    q.paramByName(QStringLiteral("p_id_parametro_balanca_item")).setFloat(idParametroBalancaItem);
    q.paramByName(QStringLiteral("p_porta")).setText(porta);
    q.execSql();
}

// Without the ERP's accounting there is no posting to inspect: the rows a
// failed posting left in the session's table are already its record.
void ErpGatewayEmulado::gravaInconsistencia() {}

void ErpGatewayEmulado::zeraInconsistencia()
{
    Query q(m_databaseName);
    // There is no condition because the table is taken to hold the rows of this session alone.
    q.setSql(QStringLiteral("DELETE KORDO_FIS.INCONSISTENCIA_CONTABILIZACAO"));
    q.execSql();
}

void ErpGatewayEmulado::cancelarLoteEntrada(double idLoteEntrada, const QString& motivo)
{
    // What the package's delete trigger keeps while a print is being cancelled.
    emTransacao([&] {
        // The record is copied from the box's own row, so it has to be written before the box is
        // deleted. For a box that does not exist the SELECT finds nothing and no record is made.
        Query ins(m_databaseName);
        ins.setSql(QStringList{
            QStringLiteral("INSERT INTO kordo_pcp.etiqueta_nao_impressa (id_etiqueta_nao_impressa, id_lote_entrada, numero_caixa,"),
            QStringLiteral("       sequencial_produto, peso, motivo, data_criacao, usuario_criacao)"),
            QStringLiteral("SELECT kordo_pcp.sq_etiqueta_nao_impressa.NEXTVAL, id_lote_entrada, numero_caixa,"),
            QStringLiteral("       sequencial_produto, peso, :motivo, SYSDATE, USER"),
            QStringLiteral("  FROM kordo_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada")});
        ins.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        ins.paramByName(QStringLiteral("motivo")).setText(motivo);
        ins.execSql();
        // its pre-label may be weighed again: no event may point at the deleted box
        Query ev(m_databaseName);
        ev.setSql(QStringLiteral("UPDATE kordo_pcp.producao_automatica SET id_lote_entrada = NULL WHERE id_lote_entrada = :id_lote_entrada"));
        ev.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        ev.execSql();
        // Comes last, when the record has been taken and no event refers to the row any more.
        Query del(m_databaseName);
        del.setSql(QStringLiteral("DELETE kordo_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada"));
        del.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        del.execSql();
    });
}

// Reads the box first, because the ledger entry is made from its values, then marks it and books
// the exit.
void ErpGatewayEmulado::reprocessarLoteAnterior(double idLoteAnterior)
{
    emTransacao([&] {
        Query box(m_databaseName);
        box.setSql(linhasDoBloco(plsql::LoteAnteriorReprocesso));
        box.paramByName(QStringLiteral("id_lote_anterior")).setFloat(idLoteAnterior);
        box.open();
        // This leaves only the lambda, so a transaction opened for it still ends normally, with
        // nothing written.
        if (box.eof()) return;
        Query upd(m_databaseName);
        upd.setSql(QStringLiteral("UPDATE kordo_pcp.lote_entrada SET reprocessamento = 1, cancelado = 1 WHERE id_lote_entrada = :id"));
        upd.paramByName(QStringLiteral("id")).setFloat(idLoteAnterior);
        upd.execSql();
        // pkg_conta_corrente_lote.incluir: the stock exit of the earlier box
        Query ins(m_databaseName);
        // The box is both the lot of the entry and its origin, so :id stands twice in the text and
        // is bound once. The movement carries the box's production date, while the creation date
        // is the current time.
        ins.setSql(QStringList{
            QStringLiteral("INSERT INTO kordo_pcp.conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, sequencial_produto,"),
            QStringLiteral("       codigo_almoxarifado, numero_caixa, data_movimento, peso, id_lote_entrada_origem, tipo_movimento,"),
            QStringLiteral("       especie_movimento, entrada_saida, estorno, data_criacao, usuario_criacao)"),
            QStringLiteral("VALUES (kordo_pcp.sq_conta_corrente_lote.NEXTVAL, :id, :produto, :almoxarifado, :caixa, :data_producao,"),
            QStringLiteral("        :peso, :id, :tipo_movimento, :especie_movimento, 'S', 0, SYSDATE, USER)")});
        ins.paramByName(QStringLiteral("id")).setFloat(idLoteAnterior);
        // Copies a numeric column of the box to a parameter. The type is set before the value so
        // that a null is still sent as a typed null; reading it with asFloat alone would lose the
        // difference between null and a number.
        auto number = [&](const char* param, const char* column) {
            Param& p = ins.paramByName(QString::fromLatin1(param));
            p.setDataType(DataType::Float);
            const Field f = box.fieldByName(QString::fromLatin1(column));
            if (f.isNull()) p.clear(); else p.setFloat(f.asFloat());
        };
        number("produto", "SEQUENCIAL_PRODUTO");
        number("almoxarifado", "CODIGO_ALMOXARIFADO");
        number("peso", "PESO");
        number("tipo_movimento", "TIPO_MOVIMENTO");
        ins.paramByName(QStringLiteral("caixa")).setText(box.fieldByName(QStringLiteral("NUMERO_CAIXA")).asString());
        ins.paramByName(QStringLiteral("especie_movimento")).setText(box.fieldByName(QStringLiteral("ESPECIE_MOVIMENTO")).asString());
        Param& data = ins.paramByName(QStringLiteral("data_producao"));
        // The same care for the date: a missing production date stays a null of date-time type.
        data.setDataType(DataType::DateTime);
        const Field df = box.fieldByName(QStringLiteral("DATA_PRODUCAO"));
        if (df.isNull()) data.clear(); else data.setDateTime(df.asDateTime());
        ins.execSql();
    });
}

void ErpGatewayEmulado::desfazerReprocessamento(double idLoteAnterior)
{
    // The block is plain SQL: its statements run one by one in one transaction.
    emTransacao([&] {
        // The marks are cleared first, then the ledger entry goes. Each text is a query of its
        // own, so the box's key is bound again on each pass.
        for (const char* st : {plsql::DesfazerReprocessamentoMarcas, plsql::DesfazerReprocessamentoConta}) {
            Query q(m_databaseName);
            q.setSql(linhasDoBloco(st));
            q.paramByName(QStringLiteral("id_lote_anterior")).setFloat(idLoteAnterior);
            q.execSql();
        }
    });
}

// Tries the update first and inserts only when it touched no row, so a lot already in the box gets
// more pieces and not a second share. A box with 3 pieces of the lot that receives 2 ends with 5;
// one without the lot gets a new share of 2.
void ErpGatewayEmulado::gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                                   double quantidadePeca)
{
    auto bind = [&](Query& q) {
        // One binder serves both statements. The key of a new share matters only to the insert, so
        // it is bound only where the text has that parameter.
        if (auto* p = q.findParam(QStringLiteral("id_lote_entrada_lote_abate"))) p->setFloat(idNovaParticipacao);
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        q.paramByName(QStringLiteral("id_lote_abate")).setFloat(idLoteAbate);
        q.paramByName(QStringLiteral("quantidade_peca")).setFloat(quantidadePeca);
    };
    emTransacao([&] {
        Query upd(m_databaseName);
        upd.setSql(linhasDoBloco(plsql::SomarLoteEntradaLoteAbate));
        bind(upd);
        upd.execSql();
        if (upd.rowsAffected() > 0) return;
        Query ins(m_databaseName);
        ins.setSql(linhasDoBloco(plsql::InserirLoteEntradaLoteAbate));
        bind(ins);
        ins.execSql();
    });
}

// Works in three steps: one query whose single value feeds each search, a search for a free slot,
// and an update that claims the slot. The claim can fail if another station was faster, so its row
// count decides whether to go on.
void ErpGatewayEmulado::atualizarPrateleira(const QString& tipoPrateleira, double sequencialProduto, const QString& numeroCaixa)
{
    auto prateleiras = [&](Query& q) {
        q.paramByName(QStringLiteral("tipo_prateleira")).setText(tipoPrateleira);
        q.paramByName(QStringLiteral("sequencial_produto")).setFloat(sequencialProduto);
    };
    emTransacao([&] {
        Query cheias(m_databaseName);
        cheias.setSql(linhasDoBloco(plsql::PrateleirasCheias));
        prateleiras(cheias);
        cheias.open();
        // a slot another station took between the choice and the update: choose again
        for (int tentativa = 0; tentativa < 3; ++tentativa) {
            // The search is made anew on each pass, since the slot found before may now be taken.
            Query livres(m_databaseName);
            livres.setSql(linhasDoBloco(plsql::ItensPrateleiraLivres));
            prateleiras(livres);
            livres.paramByName(QStringLiteral("cheias")).setFloat(cheias.field(0).asFloat());
            livres.open();
            if (livres.eof()) return;
            Query ocupar(m_databaseName);
            ocupar.setSql(linhasDoBloco(plsql::OcuparItemPrateleira));
            ocupar.paramByName(QStringLiteral("id_item_prateleira")).setFloat(livres.field(0).asFloat());
            ocupar.paramByName(QStringLiteral("numero_caixa")).setText(numeroCaixa);
            ocupar.execSql();
            // A changed row means the slot is now this box's. After three failed claims the method
            // ends without a slot and without an error, so a caller that must know has to look at
            // the box.
            if (ocupar.rowsAffected() > 0) return;
        }
    });
}

void ErpGatewayEmulado::travarNumeracaoLotesSeparacao(const QDate& dataLote)
{
    // Outside a transaction the lock would end with the very statement that took it. SQLite is
    // held to the same rule although no statement is sent there.
    exigirTransacao();
    if (session().dialect() != Dialect::PostgreSQL) return; // SQLite: BEGIN IMMEDIATE made this the only writer
    // Our own integers only; the first is the station's class of advisory locks ("KORD").
    Query q(m_databaseName);
    // The day is the second key, so stations numbering different days do not wait for each other.
    // Both keys fit the 32-bit integers of the two-key form, and the cast prints the day as plain
    // digits. PostgreSQL frees the lock when the transaction ends, so there is no unlock call.
    q.setSql(QStringLiteral("SELECT pg_advisory_xact_lock(1263489604, %1) trava").arg(qint64(numeroDoDia(dataLote))));
    q.open();
}

} // namespace db
