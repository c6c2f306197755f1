#pragma once
#include "db/Query.h"
#include "db/Session.h"
#include "db/SqlTranslator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace kordo::test {

// A fixture's own statements, on the main session.
struct SqlDoTeste {
    static void exec(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.execSql();
    }
    // The ERP's own database has none of the unique indexes kordo-db adds as
    // a second line of defence: the station keeps its promises without them.
    static void semIndicesDeDefesa()
    {
        // DDL: PostgreSQL prepares no DROP, so it goes to the connection as it is.
        db::Session& s = db::Session::named(db::Session::DefaultName);
        QSqlQuery q(s.connection());
        for (const char* indice : {"ux_lote_separacao_seq", "ux_lote_entrada_pre_etq"}) {
            const QString nome = s.dialect() == db::Dialect::SQLite ? db::sqliteObjectName(QStringLiteral("kordo_pcp"), QLatin1String(indice))
                                                                    : QStringLiteral("kordo_pcp.") + QLatin1String(indice);
            if (!q.exec(QStringLiteral("DROP INDEX ") + nome)) throw std::runtime_error(q.lastError().text().toStdString());
        }
    }
    // The first column of the first row; null when there is none.
    static QVariant valor(const QString& sql)
    {
        db::Query q;
        q.setSql(sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.field(0).value();
    }
};

} // namespace kordo::test
