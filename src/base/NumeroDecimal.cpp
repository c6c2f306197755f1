#include "NumeroDecimal.h"

#include <cmath>

namespace base {

QString formatNumber(double value)
{
    if (std::isnan(value) || std::isinf(value)) return QString();
    QString s = QString::number(value, 'f', 10);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

std::optional<double> parseNumber(const QString& text)
{
    // As the ERP converts text: blanks around, a sign, digits with at most one decimal
    // comma, an exponent. No group separators: "12.500" is no number rather than 12,5.
    const QString t = text.trimmed();
    QByteArray c;
    c.reserve(t.size());
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) c += char(t[i++].unicode());
        return i - start;
    };
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) c += char(t[i++].unicode());
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == QLatin1Char(',')) { c += '.'; ++i; mantissa += digits(); }
    if (mantissa == 0) return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) c += char(t[i++].unicode());
        if (digits() == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    bool ok = false;
    const double v = QString::fromLatin1(c).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace base
