#pragma once
#include "Dialect.h"
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <mutex>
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

// Names of the parameters in order of first occurrence, duplicates (any case) removed.
QStringList parameterNames(const QString& oracleText);

// A statement text as it is run again and again: its parameter names, and per
// engine its translation, each worked out once.
class ParsedSql {
public:
    explicit ParsedSql(const QString& oracleText); // throws for a malformed text
    const QString& text() const { return m_text; }
    const QStringList& parameterNames() const { return m_names; }
    // Translated on the first call per engine; a text the engine refuses
    // throws, and keeps throwing, without anything being kept.
    const TranslatedSql& translated(Dialect target) const;

private:
    QString m_text;
    QStringList m_names;
    mutable std::mutex m_mutex;
    mutable std::array<std::unique_ptr<const TranslatedSql>, 3> m_byEngine; // by Dialect
};

// One lookup per run of a statement: the same text gives the same object while
// the cache keeps it. Bounded, so generated texts cannot grow it forever.
std::shared_ptr<const ParsedSql> parseSqlCached(const QString& oracleText);

// The ERP's schemas; on SQLite they are folded into table names.
bool isErpSchema(const QString& word);

// On SQLite "schema.object" becomes "schema__object"; this is that name.
QString sqliteObjectName(const QString& schema, const QString& object);

} // namespace db
