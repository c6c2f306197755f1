#pragma once
#include "Dialect.h"
#include <QString>
#include <QStringList>
#include <vector>

namespace db {

// A statement written once in the Oracle style, made runnable on each engine.
// The text is cut at every parameter occurrence: pieces.size() == params.size() + 1,
// so the caller emits the placeholder each engine wants (typed casts on PostgreSQL).
struct TranslatedSql {
    QStringList pieces;
    QStringList params;       // parameter name per occurrence, as written
    std::vector<int> paramSlots; // per occurrence, its place among parameterNames() of the text
    bool needsWriteLock = false; // advances a sequence or writes: SQLite takes the write lock first
};

// Lexes literals, quoted identifiers, comments and :parameters (a doubled
// colon is one literal colon), then rewrites for the target engine:
// SYSDATE, USER, seq.NEXTVAL, schema-qualified names, package calls,
// DELETE without FROM, MINUS, '' as NULL, NULL-ignoring ||, and the macros
// ADD_DAYS(d, n) and DAYS_BETWEEN(a, b) on every engine.
TranslatedSql translateSql(const QString& oracleText, Dialect target);
// The same, remembered per text and engine (statements run again and again).
TranslatedSql translateSqlCached(const QString& oracleText, Dialect target);

// Names of the parameters in order of first occurrence, duplicates (any case) removed.
QStringList parameterNames(const QString& oracleText);
QStringList parameterNamesCached(const QString& oracleText);

// The ERP's schemas; on SQLite they are folded into table names.
bool isErpSchema(const QString& word);

// On SQLite "schema.object" becomes "schema__object"; this is that name.
QString sqliteObjectName(const QString& schema, const QString& object);

} // namespace db
