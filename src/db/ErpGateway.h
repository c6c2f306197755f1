#pragma once
#include <QString>

namespace db {

class Session;

// The ERP procedures the library calls, one method each. On Oracle the
// ERP's own PL/SQL block goes to the server; on SQLite and PostgreSQL the
// emulation installed by kordo-db does the same work. No other module sends
// PL/SQL text.
//
// Every call runs on the calling thread's connection of the session, so it
// may be used from worker threads and inside a db::Transaction (the
// multi-statement emulations then join that transaction instead of opening one).
class ErpGateway {
public:
    explicit ErpGateway(const QString& databaseName = QStringLiteral("Data_Base"));

    // KORDO.PKG_KORDO.SET_EMPRESA; the session remembers it so connections
    // cloned later for other threads start with the same company.
    void setEmpresa(double empresa);
    // KORDO.SET_NLS_PARAMETERS
    void setNlsParameters();
    // kordo_ven.pkg_layout_exp.setar_data_utilizacao: the layout was used now.
    void setarDataUtilizacaoLayout(double idLayoutExp);
    // kordo_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca
    void setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta);
    // KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia
    void gravaInconsistencia();
    // KORDO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia, then the
    // session's inconsistency rows are deleted.
    void zeraInconsistencia();

    // Deletes a recorded box whose label could not be printed. The lote_entrada
    // package records the box and the reason while v_cancelando_impressao is 1.
    void cancelarLoteEntrada(double idLoteEntrada, const QString& motivo);
    // Marks an earlier box as reprocessed and cancelled, and books its stock
    // exit through kordo_pcp.pkg_conta_corrente_lote.incluir. Nothing happens
    // when the box does not exist.
    void reprocessarLoteAnterior(double idLoteAnterior);
    // Undoes reprocessarLoteAnterior: clears the marks and removes the newest
    // ledger entry of the box made today.
    void desfazerReprocessamento(double idLoteAnterior);
    // Adds pieces of a slaughter lot to a box; inserts the share with
    // idNovaParticipacao when the box has none of that lot yet.
    void gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                    double quantidadePeca);

private:
    Session& session() const;
    QString m_databaseName;
};

} // namespace db
