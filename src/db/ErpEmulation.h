#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace db {

// Package state of one emulated database session (the ERP keeps it in package variables).
struct SessionPackageState {
    std::optional<double> empresa;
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

// The pieces of the emulated functions that sql/postgresql/compat.sql
// repeats; one table of cases holds both to the same answers.
// kordo.pkg_erro.mensagem_erro: the operator's text for a server message.
QString mensagemOperador(const QString& tecnica);
// pkg_historico_horas_tabela_pcp.situacao_tabela_pcp: the word for a history
// state ('C' stands for an 'I' row that was closed).
QString situacaoDescricao(const QString& situacao);
// pkg_lote_separacao.etiqueta_lote: AAAA, AA, MM, DD, PROD and SEQ (3 digits
// at least) in the lot's format; DDMMAA + product + SEQ when it has none.
QString formatarEtiquetaLote(const QDateTime& data, const QString& codigoProduto, const QString& sequencia,
                             const QString& formatacao);

} // namespace db
