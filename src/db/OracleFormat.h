#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace db {

// Oracle TO_CHAR number models over a fixed subset: 9 0 . , D G FM and a leading
// sign; D and G print as the decimal and group characters (the station's , and .
// unless an NLS setting says otherwise), '.' and ',' print as themselves.
// Throws DatabaseError for an element outside the subset.
QString formatNumberModel(double value, const QString& model, QChar decimal = QLatin1Char(','), QChar group = QLatin1Char('.'));

// Oracle date models: YYYY YY MM MON DD HH24 HH MI SS D and literal text/punctuation.
QString formatDateModel(const QDateTime& value, const QString& model);
std::optional<QDateTime> parseDateModel(const QString& text, const QString& model);

// The one stored date-time form: "YYYY-MM-DD HH:MM:SS", truncated to seconds.
QString storedDateTime(const QDateTime& value);
std::optional<QDateTime> parseStoredDateTime(const QString& text);

} // namespace db
