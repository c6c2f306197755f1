#pragma once
#include <QString>
#include <optional>

namespace base {

// The station's one number format: decimal comma, whatever the operating system's
// locale says (what the ERP sessions' NLS settings give, so the database layer
// converts with it too). Written without grouping; read strictly: a text with a
// group separator or a decimal point is no number.
QString formatNumber(double value);
std::optional<double> parseNumber(const QString& text);

// A number through a numeric picture, in the same format: "0" a digit padded
// with zero, "#" an optional digit, "." the decimal point (written as a comma),
// "," grouping by thousands (written as a point), text in double or single
// quotes copied without them, any other character copied as it stands. Digits
// beyond the picture's go in front of its first digit. Rounded half away from
// zero. Nullopt for a picture with no digit or an unclosed quote.
std::optional<QString> formatarMascara(double valor, const QString& mascara);

} // namespace base
