#pragma once
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace db {

// Package state of one emulated database session (the ERP keeps it in package variables).
struct SessionPackageState {
    std::optional<double> empresa;
    QMap<QString, QVariant> variables; // "schema.package.variable" in lower case
};

// Reads one value with a statement written in the Oracle style, on the session's own connection.
class ErpReader {
public:
    virtual ~ErpReader() = default;
    // Row found: its first column (maybe null). No row: nullopt.
    virtual std::optional<QVariant> scalar(const char* oracleSql, const QVariantList& args) = 0;
};

// A package function of the ERP that statements call inside SQL, emulated for
// engines without the ERP's packages. PostgreSQL gets the same functions as
// server functions (sql/postgresql/packages.sql); these are the SQLite side.
struct ErpFunction {
    const char* name; // "kordo.pkg_kordo.get_empresa"
    int args;
    QVariant (*call)(SessionPackageState& state, ErpReader& db, const QVariantList& args);
};

const std::vector<ErpFunction>& erpFunctions();

} // namespace db
