#include "ErpGateway.h"
#include "ErpGatewayImpl.h"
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
    enviarEmpresa(empresa);
    session().setCurrentCompany(empresa);
}

QStringList linhasDoBloco(const char* texto) { return QString::fromUtf8(texto).split(QLatin1Char('\n')); }

} // namespace db
