/*
 * Turns the text of a database URL into the dialect, location and login fields, and those fields
 * back into a Qt driver name and a printable form. SQLite texts are taken apart by hand and return
 * early; the server dialects go through QUrl. For those, a password, query or fragment in the URL
 * is refused before the environment is read for the password. The printable form leaves the
 * password out, which lets the later error messages quote it.
 */
#include "DatabaseUrl.h"
#include "DbError.h"
#include <QUrl>
#include <QUrlQuery>

namespace db {

QString dialectName(Dialect d)
{
    switch (d) {
    case Dialect::SQLite: return QStringLiteral("SQLite");
    case Dialect::PostgreSQL: return QStringLiteral("PostgreSQL");
    case Dialect::Oracle: return QStringLiteral("Oracle");
    }
    return {};
}

// An unset variable reads as empty, which parse takes as "not given".
static QString envPassword(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

DatabaseUrl DatabaseUrl::parse(const QString& text)
{
    DatabaseUrl u;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        u.dialect = Dialect::SQLite;
        QString rest = t.mid(7);
        if (rest.startsWith(QLatin1String("//")))
            rest = rest.mid(2);
        // The first '?' ends the path, so a file name cannot contain one. The path is used as
        // written; only the user's value is percent-decoded.
        const qsizetype q = rest.indexOf(QLatin1Char('?'));
        if (q >= 0) {
            const QString query = rest.mid(q + 1);
            rest = rest.left(q);
            for (const QString& kv : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
                // The value is everything after the first '=', so "user=a=b" gives "a=b". When the
                // key is repeated, the last one wins.
                const QString key = kv.section(QLatin1Char('='), 0, 0);
                if (key.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)
                    u.user = QUrl::fromPercentEncoding(kv.section(QLatin1Char('='), 1).toUtf8());
                else
                    throw DatabaseError(QStringLiteral("Parâmetro desconhecido na URL do banco: %1").arg(key));
            }
        }
        if (rest.isEmpty())
            throw DatabaseError(QStringLiteral("URL do banco sem caminho do arquivo SQLite: %1").arg(t));
        u.path = rest;
        // Applies to a missing parameter and to an empty "user=" alike.
        if (u.user.isEmpty())
            u.user = QStringLiteral("KORDO");
        return u;
    }
    // Strict mode rejects a malformed URL where the tolerant mode would try to repair it.
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres") && scheme != QLatin1String("oracle")))
        throw DatabaseError(QStringLiteral("URL do banco inválida (use sqlite:ARQUIVO, postgresql://usuario@host:porta/banco ou oracle://usuario@servico)"));
    u.dialect = scheme == QLatin1String("oracle") ? Dialect::Oracle : Dialect::PostgreSQL;
    u.host = url.host();
    u.port = url.port(u.dialect == Dialect::PostgreSQL ? 5432 : 1521);
    // The path comes with its leading slash: "/erp" becomes "erp", and an absent path stays empty.
    u.database = url.path().mid(1);
    u.user = url.userName();
    // a command line is seen by every user of the machine (ps, /proc)
    if (!url.password().isEmpty())
        throw DatabaseError(QStringLiteral("A senha não pode ir na URL do banco, que qualquer usuário da máquina vê: "
                                           "informe-a em KORDO_DB_PASSWORD (ou PGPASSWORD no PostgreSQL)"));
    // Nothing of a query or fragment reaches the driver: dropping it would, say,
    // log in without the TLS it asks for. Only the keys are named (a value may be a secret).
    if (!url.query().isEmpty()) {
        QStringList chaves;
        for (const auto& [chave, valor] : QUrlQuery(url).queryItems()) chaves << chave;
        throw DatabaseError(QStringLiteral("Parâmetro desconhecido na URL do banco: %1").arg(chaves.join(QStringLiteral(", "))));
    }
    if (url.hasFragment())
        throw DatabaseError(QStringLiteral("A URL do banco não aceita fragmento (#)"));
    u.password = envPassword("KORDO_DB_PASSWORD");
    // KORDO_DB_PASSWORD wins; PGPASSWORD is read only when that one is empty. With neither set the
    // password stays empty and no error is raised here.
    if (u.password.isEmpty() && u.dialect == Dialect::PostgreSQL)
        u.password = envPassword("PGPASSWORD");
    if (u.host.isEmpty() && u.dialect == Dialect::PostgreSQL)
        throw DatabaseError(QStringLiteral("URL do banco sem servidor: %1").arg(u.display()));
    if (u.database.isEmpty() && u.dialect == Dialect::Oracle)
        u.database = u.host;
    if (u.database.isEmpty())
        throw DatabaseError(QStringLiteral("URL do banco sem nome do banco: %1").arg(u.display()));
    return u;
}

QString DatabaseUrl::qtDriver() const
{
    switch (dialect) {
    case Dialect::SQLite: return QStringLiteral("QSQLITE");
    case Dialect::PostgreSQL: return QStringLiteral("QPSQL");
    case Dialect::Oracle: return QStringLiteral("QOCI");
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return {};
}

QString DatabaseUrl::display() const
{
    switch (dialect) {
    case Dialect::SQLite: return QStringLiteral("sqlite:%1").arg(path);
    case Dialect::PostgreSQL:
        return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
    case Dialect::Oracle: return QStringLiteral("oracle://%1@%2").arg(user, database);
    }
    return {};
}

} // namespace db
