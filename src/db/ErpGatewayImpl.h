#pragma once
#include "ErpGateway.h"

#include <QStringList>
#include <functional>

namespace db {

class Query;

// A block or statement text of ErpBlocks.h as query lines.
QStringList linhasDoBloco(const char* texto);

// The ERP's own packages on its Oracle server: each call is the block the ERP expects.
class ErpGatewayOracle final : public ErpGateway {
public:
    explicit ErpGatewayOracle(const QString& databaseName) : ErpGateway(databaseName) {}
    void setNlsParameters() override;
    void setarDataUtilizacaoLayout(double idLayoutExp) override;
    void setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta) override;
    void gravaInconsistencia() override;
    void zeraInconsistencia() override;
    void cancelarLoteEntrada(double idLoteEntrada, const QString& motivo) override;
    void reprocessarLoteAnterior(double idLoteAnterior) override;
    void desfazerReprocessamento(double idLoteAnterior) override;
    void gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                    double quantidadePeca) override;
    void atualizarPrateleira(const QString& tipoPrateleira, double sequencialProduto, const QString& numeroCaixa) override;
    void travarNumeracaoLotesSeparacao(const QDate& dataLote) override;

private:
    void enviarEmpresa(double empresa) override;
    void enviar(const char* bloco, const std::function<void(Query&)>& parametros = {});
};

// SQLite and PostgreSQL: what the packages do, over the objects kordo-db installs.
class ErpGatewayEmulado final : public ErpGateway {
public:
    explicit ErpGatewayEmulado(const QString& databaseName) : ErpGateway(databaseName) {}
    void setNlsParameters() override;
    void setarDataUtilizacaoLayout(double idLayoutExp) override;
    void setarPortaSerialBalanca(double idParametroBalancaItem, const QString& porta) override;
    void gravaInconsistencia() override;
    void zeraInconsistencia() override;
    void cancelarLoteEntrada(double idLoteEntrada, const QString& motivo) override;
    void reprocessarLoteAnterior(double idLoteAnterior) override;
    void desfazerReprocessamento(double idLoteAnterior) override;
    void gravarLoteEntradaLoteAbate(double idNovaParticipacao, double idLoteEntrada, double idLoteAbate,
                                    double quantidadePeca) override;
    void atualizarPrateleira(const QString& tipoPrateleira, double sequencialProduto, const QString& numeroCaixa) override;
    void travarNumeracaoLotesSeparacao(const QDate& dataLote) override;

private:
    void enviarEmpresa(double empresa) override;
    // The emulations that write several rows join the caller's transaction, or open their own.
    void emTransacao(const std::function<void()>& fn);
};

} // namespace db
