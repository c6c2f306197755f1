#pragma once
#include "Idioma.h"
#include "db/Session.h"

#include <QStringList>

namespace host {

// The library's data module: the one database session every statement of the
// library runs on, its connection parameters and the interface language.
class TDataModule_Library {
public:
    TDataModule_Library();
    ~TDataModule_Library();
    TDataModule_Library(const TDataModule_Library&) = delete;
    TDataModule_Library& operator=(const TDataModule_Library&) = delete;

    db::Session Database1{db::Session::DefaultName};
    DespachanteIdioma siLangDispatcher_Main;

    // NAME=VALUE lines; the stored defaults until the host hands over its own.
    const QStringList& parametros() const { return m_parametros; }
    // The value of the first line with this key (any letter case); empty when none.
    QString valorParametro(const QString& chave) const;

    // Steps of DBSync after the application checks: attaches to the host's
    // connection, takes the hand-over rows as the parameter list, adopts the
    // host's current company and sets the language.
    void sincronizar(const QString& conexaoHost);

    // The hand-over rows as NAME=VALUE lines, ordered by n_value; the rows are
    // deleted once read.
    QStringList LerParametrosSessao();

    // Logs in with the installation's own settings (no host connection).
    void conectarPorContaPropria();
    void Database1AfterConnect(db::Session& sessao);
    // What every login of the library needs before its first statement: the
    // role (Oracle) and the national-language settings.
    static void PrepararLogin(db::Session& sessao);
    void SetEmpresa(double codigoEmpresa);

private:
    QStringList m_parametros;
};

} // namespace host
