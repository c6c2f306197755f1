/*
 * Chooses the gateway that fits the session's engine and holds the steps both gateways share:
 * recording the company, demanding an open transaction and turning a day into a lock number. The
 * session is looked up by name on each use, so the base class stores only that name.
 */
#include "ErpGateway.h"
#include "ErpGatewayImpl.h"
#include "DbError.h"
#include "Session.h"

namespace db {

std::unique_ptr<ErpGateway> ErpGateway::daSessao(const QString& databaseName)
{
    if (Session::named(databaseName).dialect() == Dialect::Oracle) return std::make_unique<ErpGatewayOracle>(databaseName);
    return std::make_unique<ErpGatewayEmulado>(databaseName);
}

Session& ErpGateway::session() const { return Session::named(m_databaseName); }

void ErpGateway::setEmpresa(double empresa)
{
    // Sent first: if this throws, the session keeps the company it had.
    enviarEmpresa(empresa);
    session().setCurrentCompany(empresa);
}

void ErpGateway::exigirTransacao() const
{
    if (!inTransaction(session().connection()))
        throw DatabaseError(QStringLiteral("A trava é mantida pela transação aberta e não há nenhuma"));
}

double ErpGateway::numeroDoDia(const QDate& dia)
{
    if (!dia.isValid()) throw DatabaseError(QStringLiteral("Data inválida para a trava"));
    // Day 5 of month 3 in 2024 gives 20240000 + 300 + 5 = 20240305, a different number for each
    // day.
    return dia.year() * 10000.0 + dia.month() * 100 + dia.day();
}

QStringList linhasDoBloco(const char* texto) { return QString::fromUtf8(texto).split(QLatin1Char('\n')); }

} // namespace db
