#pragma once
#include "Query.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Columns of the current row of a statement, by name: a null number reads
// as 0, a null text as empty.
namespace db {

std::optional<double> numeroOuNulo(const db::Query& q, const char* nome);
double numero(const db::Query& q, const char* nome);
// A number as an int: clamped to its range, 0 when not finite.
int inteiro(double v);
int inteiro(const db::Query& q, const char* nome);
QString texto(const db::Query& q, const char* nome);
std::optional<QDateTime> dataOuNula(const db::Query& q, const char* nome);

} // namespace db
