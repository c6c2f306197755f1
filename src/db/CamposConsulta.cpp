/*
 * Reads columns of a query's current row by name: the field is looked up, tested for null, and
 * converted only when it holds a value. The number readers build on each other, inteiro over
 * numero over numeroOuNulo, so a null column reaches the integer conversion as 0.
 */
#include "CamposConsulta.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace db {
namespace {

QString coluna(const char* nome) { return QString::fromLatin1(nome); }

} // namespace

std::optional<double> numeroOuNulo(const db::Query& q, const char* nome)
{
    const db::Field f = q.fieldByName(coluna(nome));
    if (f.isNull()) return std::nullopt;
    return f.asFloat();
}

double numero(const db::Query& q, const char* nome)
{
    return numeroOuNulo(q, nome).value_or(0);
}

int inteiro(double v)
{
    // NaN would slip through the clamp, and casting a double outside int's range is undefined, so
    // both tests precede the cast: 3e9 gives 2147483647, 2.9 gives 2, infinity gives 0.
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

int inteiro(const db::Query& q, const char* nome) { return inteiro(numero(q, nome)); }

QString texto(const db::Query& q, const char* nome)
{
    const db::Field f = q.fieldByName(coluna(nome));
    return f.isNull() ? QString() : f.asString();
}

std::optional<QDateTime> dataOuNula(const db::Query& q, const char* nome)
{
    const db::Field f = q.fieldByName(coluna(nome));
    if (f.isNull()) return std::nullopt;
    return f.asDateTime();
}

} // namespace db
