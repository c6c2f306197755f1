#pragma once
#include "Session.h"

#include <QDate>
#include <QString>
#include <memory>

namespace db {

class Session;

// The ERP procedures the library calls, one method each. The Oracle gateway
// sends the ERP's own PL/SQL block to the server; on SQLite and PostgreSQL the
// emulation does the same work over the objects kordo-db installs. No other
// module sends PL/SQL text.
//
// Every call runs on the calling thread's connection of the session, so it
// may be used from worker threads and inside a db::Transaction (the
// multi-statement emulations then join that transaction instead of opening one).
class ErpGateway {
public:
    // The gateway of the session's engine.
    static std::unique_ptr<ErpGateway> daSessao(const QString& databaseName = Session::DefaultName);
    virtual ~ErpGateway() = default;

    // KORDO.PKG_KORDO.SET_EMPRESA; the session remembers it so connections
    // cloned later for other threads start with the same company.
    void setEmpresa(double empresa);
    // KORDO.SET_NLS_PARAMETERS
    virtual void setNlsParameters() = 0;
    // kordo_ven.pkg_layout_exp.setar_data_utilizacao: the layout was used now.
    virtual void setarDataUtilizacaoLayout(double idLayoutExp) = 0;
    // kordo_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca
    virtual void setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta) = 0;
    // KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia
    virtual void gravaInconsistencia() = 0;
    // KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia, then the
    // session's inconsistency rows are deleted.
    virtual void zeraInconsistencia() = 0;

    // Deletes a recorded box whose label could not be printed. The lote_entrada
    // package records the box and the reason while v_cancelando_impressao is 1.
    virtual void cancelarLoteEntrada(double idLoteEntrada, const QString& motivo) = 0;
    // Marks an earlier box as reprocessed and cancelled, and books its stock
    // exit through kordo_pcp.pkg_conta_corrente_lote.incluir. Nothing happens
    // when the box does not exist.
    virtual void reprocessarLoteAnterior(double idLoteAnterior) = 0;
    // Undoes reprocessarLoteAnterior: clears the marks and removes the newest
    // ledger entry of the box made today.
    virtual void desfazerReprocessamento(double idLoteAnterior) = 0;
    // Adds pieces of a slaughter lot to a box; inserts the share with
    // idNovaParticipacao when the box has none of that lot yet.
    virtual void gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                            double quantidadePeca) = 0;
    // Puts the box with the number on the next free slot of its shelves
    // (type 'P': the product's, 'A': those without a product; any other type:
    // none), and commits. Without a free slot nothing is assigned.
    virtual void atualizarPrateleira(const QString& tipoPrateleira, double sequencialProduto, const QString& numeroCaixa) = 0;

    // Numbering the separation lots of a production day: one station at a time
    // reads the day's highest number and inserts the next, whether or not the
    // database has a unique index on them. No row stands for a day, so this is
    // a lock of its own (Oracle: DBMS_LOCK; PostgreSQL: an advisory lock;
    // SQLite: the transaction's write lock already is), held by the calling
    // thread's open transaction until it ends.
    virtual void travarNumeracaoLotesSeparacao(const QDate& dataLote) = 0;

protected:
    explicit ErpGateway(const QString& databaseName) : m_databaseName(databaseName) {}
    virtual void enviarEmpresa(double empresa) = 0;
    Session& session() const;
    // A lock held until the transaction ends needs one open on this thread.
    void exigirTransacao() const;
    // YYYYMMDD
    static double numeroDoDia(const QDate& dia);
    const QString m_databaseName;
};

} // namespace db
