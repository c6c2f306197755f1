/*
 * Holds the library's database session with its parameter list, and brings the session up in one
 * of two ways. sincronizar() attaches to the host's connection and replaces the list with the rows
 * handed over in kordo_session. conectarPorContaPropria() logs in with the configured URL and
 * leaves the list as it stands. The constructor registers the hooks that prepare logins, so they
 * are in place before either path runs.
 */
#include "DataModuleLibrary.h"
#include "Configuracao.h"
#include "db/DatabaseUrl.h"
#include "db/DbError.h"
#include "db/DbUtils.h"
#include "db/ErpGateway.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"

namespace host {
namespace {

const char* const kPrefixoSessao = "*BDE*";

// The stored defaults; server, user and password are installation settings
// and the password never goes into this list.
QStringList parametrosPadrao()
{
    // DEFAULT COMPANY is read back by Database1AfterConnect() to choose the company of a login.
    return {QStringLiteral("NET PROTOCOL=TNS"),        QStringLiteral("OPEN MODE=READ/WRITE"),
            QStringLiteral("SCHEMA CACHE SIZE=8"),     QStringLiteral("LANGDRIVER=BLLT1PT0"),
            QStringLiteral("SQLQRYMODE=SERVER"),       QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
            QStringLiteral("SCHEMA CACHE TIME=-1"),    QStringLiteral("MAX ROWS=-1"),
            QStringLiteral("BATCH COUNT=200"),         QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
            QStringLiteral("SCHEMA CACHE DIR="),       QStringLiteral("ENABLE BCD=FALSE"),
            QStringLiteral("ENABLE INTEGERS=FALSE"),   QStringLiteral("LIST SYNONYMS=NONE"),
            QStringLiteral("ROWSET SIZE=20"),          QStringLiteral("BLOBS TO CACHE=6144"),
            QStringLiteral("BLOB SIZE=8192"),          QStringLiteral("DEFAULT COMPANY=1")};
}

} // namespace

TDataModule_Library::TDataModule_Library() : m_parametros(parametrosPadrao())
{
    // The hook captures this, which stays valid because the class cannot be copied and Database1
    // is its own member.
    Database1.setAfterConnect([this](db::Session& s) { Database1AfterConnect(s); });
    // worker and label threads log in again on connections of their own
    Database1.setLoginSetup([](db::Session& s) { PrepararLogin(s); });
}

TDataModule_Library::~TDataModule_Library()
{
    // Closed in the destructor body, while the parameter list and the other members still exist.
    Database1.close();
}

QString TDataModule_Library::valorParametro(const QString& chave) const
{
    // The equals sign is part of the match, so "SCHEMA CACHE" does not pick up "SCHEMA CACHE
    // SIZE=8", while "batch count" returns "200". An entry with nothing after the sign gives the
    // same empty result as a missing key.
    const QString prefixo = chave + QLatin1Char('=');
    for (const QString& linha : m_parametros)
        if (linha.startsWith(prefixo, Qt::CaseInsensitive)) return linha.mid(prefixo.size());
    return QString();
}

QStringList TDataModule_Library::LerParametrosSessao()
{
    db::Query q;
    // NULLS LAST puts rows without a number at the end, which matters for duplicate names because
    // valorParametro() takes the first match.
    q.setSql(QStringLiteral("select * from kordo.kordo_session where name like '*BDE*%' order by n_value NULLS LAST"));
    q.open();
    QStringList linhas;
    for (q.first(); !q.eof(); q.next()) {
        QString nome = q.fieldByName(QStringLiteral("name")).asString();
        // A row named "*BDE*LANGUAGE" with the value 2 becomes "LANGUAGE=2".
        nome.remove(QLatin1String(kPrefixoSessao));
        // One entry per row: a value holding a line break stays one value.
        linhas << nome + QLatin1Char('=') + q.fieldByName(QStringLiteral("c_value")).asString();
    }
    db::Query apaga;
    apaga.setSql(QStringLiteral("delete kordo.kordo_session where name like '*BDE*%'"));
    apaga.execSql();
    return linhas;
}

void TDataModule_Library::sincronizar(const QString& conexaoHost)
{
    Database1.close();
    Database1.attach(conexaoHost);
    // Read into a local first: if the query or the delete throws, m_parametros keeps its previous
    // content.
    const QStringList parametros = LerParametrosSessao();
    m_parametros = parametros;
    // Connections cloned later for the worker threads start in the host's company.
    const double empresa = db::EmpresaAtual().toDouble();
    // A company of zero or less is not adopted.
    if (empresa > 0) Database1.setCurrentCompany(empresa);
    // Without a LANGUAGE row the lookup is empty, and idiomaDoParametro() turns that into
    // Portuguese.
    siLangDispatcher_Main.setIdiomaAtivo(DespachanteIdioma::idiomaDoParametro(valorParametro(QStringLiteral("LANGUAGE"))));
}

void TDataModule_Library::conectarPorContaPropria()
{
    const QString url = configuracao::urlBanco();
    if (url.isEmpty())
        throw db::DatabaseError(QStringLiteral(
            "O programa principal não entregou a conexão com o banco de dados (DBSync) e a estação não tem "
            "conexão própria configurada (KORDO_DB_URL)."));
    try {
        // Parsing is inside the try too, so a malformed URL takes the same close-and-rethrow path
        // as a failed login.
        Database1.open(db::DatabaseUrl::parse(url));
    } catch (...) {
        // A login without its role or company must not be used half set up.
        Database1.close();
        throw;
    }
}

void TDataModule_Library::Database1AfterConnect(db::Session& sessao)
{
    // The role and language settings come first, so the company is set on a session that already
    // has them.
    PrepararLogin(sessao);
    // Text that does not parse as a number falls back to company 1.
    const double empresa = base::parseNumber(valorParametro(QStringLiteral("DEFAULT COMPANY"))).value_or(1);
    db::ErpGateway::daSessao(sessao.name())->setEmpresa(empresa);
}

void TDataModule_Library::PrepararLogin(db::Session& sessao)
{
    if (sessao.dialect() == db::Dialect::Oracle) {
        const QString senha = configuracao::senhaPapel();
        // The role password cannot be bound; it goes as a quoted identifier and
        // never into an error text.
        if (senha.contains(QLatin1Char('"')) || senha.contains(QLatin1Char('\n')))
            throw db::DatabaseError(QStringLiteral("A senha do papel KORDO_USER configurada contém caracteres inválidos."));
        db::Query papel(sessao.name());
        papel.setSql(QStringLiteral("SET ROLE KORDO_USER IDENTIFIED BY \"%1\"").arg(senha));
        try {
            papel.execSql();
        } catch (const db::DatabaseError& e) {
            // The message is kept but the statement is replaced by one without the password,
            // because textoTecnico() copies statement() into the log and the clipboard text.
            throw db::DatabaseError(e.message(), QStringLiteral("SET ROLE KORDO_USER"));
        }
    }
    db::ErpGateway::daSessao(sessao.name())->setNlsParameters();
}

void TDataModule_Library::SetEmpresa(double codigoEmpresa)
{
    db::ErpGateway::daSessao(Database1.name())->setEmpresa(codigoEmpresa);
}

} // namespace host
