/*
 * Hands each operation to the Oracle server as one PL/SQL block. A method pairs the text of its
 * block with a function that binds the parameters by name, and enviar builds the query, runs that
 * function and executes the block. The order of the steps and the handling of missing rows are
 * left to the blocks, so the parameter names here must agree with those in the texts.
 */
#include "ErpBlocks.h"
#include "ErpGatewayImpl.h"
#include "Query.h"

namespace db {

void ErpGatewayOracle::enviar(const char* bloco, const std::function<void(Query&)>& parametros)
{
    Query q(m_databaseName);
    q.setSql(linhasDoBloco(bloco));
    // Binding comes after setSql because the parameters are looked up by name in the text. Blocks
    // without parameters pass no function, and calling an empty std::function would throw.
    if (parametros) parametros(q);
    q.execSql();
}

void ErpGatewayOracle::enviarEmpresa(double empresa)
{
    // Reached through setEmpresa of the base class, which records the company in the session once
    // this has returned.
    enviar(plsql::SetEmpresa, [&](Query& q) { q.paramByName(QStringLiteral("empresa")).setFloat(empresa); });
}

void ErpGatewayOracle::setNlsParameters() { enviar(plsql::SetNlsParameters); }

void ErpGatewayOracle::setarDataUtilizacaoLayout(double idLayoutExp)
{
    enviar(plsql::SetarDataUtilizacaoLayout, [&](Query& q) { q.paramByName(QStringLiteral("id_layout_exp")).setFloat(idLayoutExp); });
}

void ErpGatewayOracle::setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta)
{
    enviar(plsql::SetarPortaSerialBalanca, [&](Query& q) {
        q.paramByName(QStringLiteral("p_id_parametro_balanca_item")).setFloat(idParametroBalancaItem);
        q.paramByName(QStringLiteral("p_porta")).setText(porta);
    });
}

void ErpGatewayOracle::gravaInconsistencia() { enviar(plsql::GravaInconsistencia); }

void ErpGatewayOracle::zeraInconsistencia() { enviar(plsql::ZeraInconsistencia); }

void ErpGatewayOracle::cancelarLoteEntrada(double idLoteEntrada, const QString& motivo)
{
    enviar(plsql::CancelarLoteEntrada, [&](Query& q) {
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        q.paramByName(QStringLiteral("motivo")).setText(motivo);
    });
}

void ErpGatewayOracle::reprocessarLoteAnterior(double idLoteAnterior)
{
    enviar(plsql::ReprocessarLoteAnterior, [&](Query& q) { q.paramByName(QStringLiteral("id_lote_anterior")).setFloat(idLoteAnterior); });
}

void ErpGatewayOracle::desfazerReprocessamento(double idLoteAnterior)
{
    enviar(plsql::DesfazerReprocessamento, [&](Query& q) { q.paramByName(QStringLiteral("id_lote_anterior")).setFloat(idLoteAnterior); });
}

void ErpGatewayOracle::gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                                  double quantidadePeca)
{
    // The choice between adding pieces and inserting a share is made in the block, so the new key
    // is bound on each call, even when it ends up unused.
    enviar(plsql::GravarLoteEntradaLoteAbate, [&](Query& q) {
        q.paramByName(QStringLiteral("id_lote_entrada_lote_abate")).setFloat(idNovaParticipacao);
        q.paramByName(QStringLiteral("id_lote_entrada")).setFloat(idLoteEntrada);
        q.paramByName(QStringLiteral("id_lote_abate")).setFloat(idLoteAbate);
        q.paramByName(QStringLiteral("quantidade_peca")).setFloat(quantidadePeca);
    });
}

void ErpGatewayOracle::atualizarPrateleira(const QString& tipoPrateleira, double sequencialProduto, const QString& numeroCaixa)
{
    enviar(plsql::AtualizarPrateleira, [&](Query& q) {
        q.paramByName(QStringLiteral("tipo_prateleira")).setText(tipoPrateleira);
        q.paramByName(QStringLiteral("sequencial_produto")).setFloat(sequencialProduto);
        q.paramByName(QStringLiteral("numero_caixa")).setText(numeroCaixa);
    });
}

void ErpGatewayOracle::travarNumeracaoLotesSeparacao(const QDate& dataLote)
{
    // Checked before anything is sent, because the lock is meant to last until the caller's
    // transaction ends.
    exigirTransacao();
    enviar(plsql::TravarNumeracaoLotesSeparacao, [&](Query& q) {
        // The day goes as a number such as 20240305, the same form the PostgreSQL lock uses. An
        // invalid date throws here, before the block is executed.
        q.paramByName(QStringLiteral("data_lote")).setFloat(numeroDoDia(dataLote));
    });
}

} // namespace db
