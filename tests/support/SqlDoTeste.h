#pragma once
#include "db/Query.h"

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
