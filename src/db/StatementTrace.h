#pragma once
#include <QString>
#include <QVariantList>
#include <optional>

namespace db::trace {

// A record of every statement the station runs, for diagnosis and for
// replaying a run's statements bare: when the environment variable
// KORDO_SQL_TRACE names a file, each statement (engine text and bound values)
// and each transaction command is appended to it as one JSON line.
// Bound values are the plant's data: the file is created new and private
// (0600), never through an existing name; passwords in a text are masked.
bool enabled();
// queued: sent without waiting for its answer (Query::execQueued); rows: the
// count of changed rows it had to come out with, when it had one
void statement(const QString& connection, const QString& sql, const QVariantList& values, bool queued = false,
               std::optional<int> rows = std::nullopt);
void command(const QString& connection, const QString& sql);

} // namespace db::trace
