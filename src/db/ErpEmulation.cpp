#include "ErpEmulation.h"
#include "DbError.h"

namespace db {
namespace {

QVariant setEmpresa(SessionPackageState& st, ErpReader&, const QVariantList& a)
{
    st.empresa = a.value(0).isNull() ? std::nullopt : std::optional<double>(a.value(0).toDouble());
    return a.value(0);
}

QVariant getEmpresa(SessionPackageState& st, ErpReader&, const QVariantList&)
{
    return st.empresa ? QVariant(*st.empresa) : QVariant();
}

} // namespace

const std::vector<ErpFunction>& erpFunctions()
{
    static const std::vector<ErpFunction> fns = {
        {"kordo.pkg_kordo.set_empresa", 1, setEmpresa},
        {"kordo.pkg_kordo.get_empresa", 0, getEmpresa},
    };
    return fns;
}

} // namespace db
