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

} // namespace base
