/*
 * Turns numbers and dates into text under Oracle-style models, reads dates back, and converts
 * date-times to and from the fixed stored form. The number side first counts the model's digits
 * and rejects bad elements, then lays the digits out. Both date-model functions share one
 * tokenizer that calls them back per element, so they accept the same models. A bad model throws,
 * while date text that doesn't fit gives nullopt. The stored form uses no model and works by
 * character position.
 */
#include "OracleFormat.h"
#include "DbError.h"

#include <cmath>

namespace db {

// With '.' as group and ',' as decimal, 1234.5 under 9G999D00 splits into 1234 and 50 and comes
// out as " 1.234,50", the blank in front standing for the sign; with FM it is "1.234,50".
QString formatNumberModel(double value, const QString& modelIn, QChar decimal, QChar group)
{
    QString model = modelIn;
    bool fm = false;
    if (model.startsWith(QLatin1String("FM"), Qt::CaseInsensitive)) { fm = true; model = model.mid(2); }
    int intDigits = 0, fracDigits = 0, zeroFrom = -1;
    bool seenDecimal = false;
    for (int i = 0; i < model.size(); ++i) {
        const QChar c = model[i].toUpper();
        if (c == QLatin1Char('9') || c == QLatin1Char('0')) {
            if (seenDecimal) ++fracDigits;
            else { if (c == QLatin1Char('0') && zeroFrom < 0) zeroFrom = intDigits; ++intDigits; }
        } else if (c == QLatin1Char('D') || c == QLatin1Char('.')) {
            if (seenDecimal) throw DatabaseError(QStringLiteral("Formato numérico inválido: %1").arg(modelIn));
            seenDecimal = true;
        } else if (c == QLatin1Char('G') || c == QLatin1Char(',')) {
            if (seenDecimal) throw DatabaseError(QStringLiteral("Formato numérico inválido: %1").arg(modelIn));
        } else {
            throw DatabaseError(QStringLiteral("Elemento de formato numérico não suportado: %1").arg(modelIn));
        }
    }
    const double scale = std::pow(10.0, fracDigits);
    // Rounds the magnitude, so halves go away from zero on both sides: 2.5 and -2.5 under 9 become
    // 3 and -3. The sign is added at the end.
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    QString digits = QString::number(rounded, 'f', fracDigits);
    QString ip = digits.section(QLatin1Char('.'), 0, 0);
    const QString fp = digits.section(QLatin1Char('.'), 1);
    // A lone zero before the decimal mark is dropped unless the model has a 0 there: 0.5 gives
    // ",5" under FM9D9 and "0,5" under FM0D9. A model without fraction keeps it, or zero would
    // print nothing.
    if (ip == QLatin1String("0") && (zeroFrom < 0 || zeroFrom >= intDigits) && fracDigits > 0) ip.clear();
    // Checked after rounding, which can add a digit: 999.6 under 999 becomes 1000 and yields
    // "####", one more than the model's length without FM.
    if (ip.size() > intDigits) return QString(model.size() + 1, QLatin1Char('#'));
    // Positions from the first 0 rightward must show a digit: 0999 gives a minimum of 4, so 42
    // becomes 0042.
    const int minInt = zeroFrom < 0 ? 0 : intDigits - zeroFrom;
    while (ip.size() < minInt) ip.prepend(QLatin1Char('0'));
    QString out;
    QString intOut;
    // integer part: walk the model's integer section right to left
    const int dpos = [&] { for (int i = 0; i < model.size(); ++i) { const QChar c = model[i].toUpper(); if (c == QLatin1Char('D') || c == QLatin1Char('.')) return i; } return int(model.size()); }();
    int di = ip.size() - 1;
    for (int i = dpos - 1; i >= 0; --i) {
        const QChar c = model[i].toUpper();
        if (c == QLatin1Char('9') || c == QLatin1Char('0')) {
            if (di >= 0) intOut.prepend(ip[di--]);
            else if (!fm) intOut.prepend(QLatin1Char(' '));
        } else { // group separator: only between printed digits
            if (di >= 0) intOut.prepend(c == QLatin1Char('G') ? group : QLatin1Char(','));
            else if (!fm) intOut.prepend(QLatin1Char(' '));
        }
    }
    out = intOut;
    if (dpos < model.size()) {
        out += model[dpos].toUpper() == QLatin1Char('D') ? decimal : QLatin1Char('.');
        out += fp;
    }
    // Tests the rounded value too, so -0.001 under 0D00 prints without a minus.
    const bool negative = value < 0 && rounded != 0;
    if (fm) return (negative ? QStringLiteral("-") : QString()) + out.trimmed();
    // Oracle reserves one leading position for the sign
    qsizetype firstNonBlank = 0;
    while (firstNonBlank < out.size() && out[firstNonBlank] == QLatin1Char(' ')) ++firstNonBlank;
    if (firstNonBlank == out.size()) return QStringLiteral(" ") + out;
    // The sign goes after the padding, directly before the first printed character: -5 under 999
    // gives two blanks, then -5.
    out.insert(firstNonBlank, negative ? QLatin1Char('-') : QLatin1Char(' '));
    return out;
}

namespace {

// Splits a model into elements, longest match first, handing each on as its
// upper-case name, or as literal text (quoted, or one other character) with
// an empty name. Run for every date a statement formats: nothing is copied.
template <typename Fn>
void walkDateModel(const QString& model, Fn onElement)
{
    // The first match wins, so longer names must precede their prefixes: with YY ahead of YYYY a
    // four-digit year would split in two, and D ahead of DD would turn a day into two weekdays.
    static constexpr QLatin1StringView elements[] = {
        QLatin1StringView("YYYY"), QLatin1StringView("HH24"), QLatin1StringView("HH12"), QLatin1StringView("MON"),
        QLatin1StringView("YY"), QLatin1StringView("MM"), QLatin1StringView("DD"), QLatin1StringView("HH"),
        QLatin1StringView("MI"), QLatin1StringView("SS"), QLatin1StringView("D")};
    const QStringView text(model);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            const qsizetype j = text.indexOf(u'"', i + 1);
            if (j < 0) throw DatabaseError(QStringLiteral("Formato de data inválido: %1").arg(model));
            onElement(QLatin1StringView(), text.mid(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        bool matched = false;
        for (const QLatin1StringView el : elements) {
            if (text.mid(i).startsWith(el, Qt::CaseInsensitive)) {
                onElement(el, QStringView());
                i += el.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (text[i].isLetterOrNumber())
            throw DatabaseError(QStringLiteral("Elemento de formato de data não suportado: %1").arg(model));
        onElement(QLatin1StringView(), text.mid(i, 1));
        ++i;
    }
}

// v with zeros in front up to `width` characters, the sign counted, as QString::arg pads it.
void appendPadded(QString& out, int v, int width)
{
    if (v < 0) { out += QLatin1Char('-'); v = -v; --width; }
    const QString digits = QString::number(v);
    for (qsizetype k = digits.size(); k < width; ++k) out += QLatin1Char('0');
    out += digits;
}

// Indexed by month minus one for both writing and reading, so the order must stay; reading
// compares exactly three upper-case letters.
const char* months[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};

} // namespace

QString formatDateModel(const QDateTime& v, const QString& model)
{
    QString out;
    out.reserve(model.size() + 8);
    const QDate d = v.date();
    const QTime t = v.time();
    // HH and HH12 show hours 0 and 12 as 12, and 13 as 01. For D, Qt counts Monday as 1, so
    // Saturday's 6 becomes 7.
    walkDateModel(model, [&](QLatin1StringView e, QStringView literal) {
        if (e.isEmpty()) { out += literal; return; }
        if (e == QLatin1String("YYYY")) appendPadded(out, d.year(), 4);
        else if (e == QLatin1String("YY")) appendPadded(out, d.year() % 100, 2);
        else if (e == QLatin1String("MM")) appendPadded(out, d.month(), 2);
        else if (e == QLatin1String("MON")) out += QLatin1String(months[d.month() - 1]);
        else if (e == QLatin1String("DD")) appendPadded(out, d.day(), 2);
        else if (e == QLatin1String("HH24")) appendPadded(out, t.hour(), 2);
        else if (e == QLatin1String("HH") || e == QLatin1String("HH12")) appendPadded(out, t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2);
        else if (e == QLatin1String("MI")) appendPadded(out, t.minute(), 2);
        else if (e == QLatin1String("SS")) appendPadded(out, t.second(), 2);
        else if (e == QLatin1String("D")) out += QString::number(d.dayOfWeek() % 7 + 1); // Sunday = 1
    });
    return out;
}

std::optional<QDateTime> parseDateModel(const QString& text, const QString& model)
{
    // Parts the model doesn't name keep these values: 14:30 under HH24:MI gives 1 January of year
    // 1 at 14:30.
    int pos = 0, year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool ok = true;
    // Takes at most maxLen digits but accepts fewer, so 5/3/2024 fits DD/MM/YYYY, while
    // run-together models such as DDMMYYYY need the leading zeros. Finding no digit fails the
    // parse.
    auto number = [&](int maxLen) {
        int start = pos;
        while (pos < text.size() && pos - start < maxLen && text[pos].isDigit()) ++pos;
        if (pos == start) { ok = false; return 0; }
        return text.mid(start, pos - start).toInt();
    };
    walkDateModel(model, [&](QLatin1StringView e, QStringView literal) {
        // The walk still runs to the end after a failure, so a bad model throws even when the text
        // has already failed.
        if (!ok) return;
        if (e.isEmpty()) {
            // punctuation matches any single non-alphanumeric character (Oracle is lenient)
            for (int k = 0; k < literal.size(); ++k) {
                // Text that has run out satisfies a literal; a numeric element after it then fails
                // for lack of digits.
                if (pos < text.size() && !text[pos].isLetterOrNumber()) ++pos;
                else if (pos < text.size()) { ok = false; return; }
            }
            return;
        }
        if (e == QLatin1String("YYYY")) year = number(4);
        else if (e == QLatin1String("YY")) year = 2000 + number(2);
        else if (e == QLatin1String("MM")) month = number(2);
        else if (e == QLatin1String("MON")) {
            const QString m = text.mid(pos, 3).toUpper();
            ok = false;
            for (int k = 0; k < 12; ++k) if (m == QLatin1String(months[k])) { month = k + 1; ok = true; }
            pos += 3;
        } else if (e == QLatin1String("DD")) day = number(2);
        else if (e == QLatin1String("HH24") || e == QLatin1String("HH") || e == QLatin1String("HH12")) hour = number(2);
        else if (e == QLatin1String("MI")) minute = number(2);
        else if (e == QLatin1String("SS")) second = number(2);
        else if (e == QLatin1String("D")) number(1);
    });
    while (pos < text.size() && text[pos].isSpace()) ++pos;
    if (!ok || pos != text.size()) return std::nullopt;
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    // Ranges are left to Qt: 31/02 reads well as digits but is no date.
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t);
}

QString storedDateTime(const QDateTime& value)
{
    // Written for several values of every box: QDateTime::toString reads its
    // format anew on each call.
    int year = 0, month = 0, day = 0;
    value.date().getDate(&year, &month, &day);
    // The code below writes exactly four year digits; other years and invalid values go through
    // Qt, which gives an empty string for an invalid one.
    if (!value.isValid() || year < 0 || year > 9999) return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QTime t = value.time();
    char16_t text[] = u"0000-00-00 00:00:00";
    auto put = [&](int pos, int v, int digits) {
        // Fills from the last digit back, which yields leading zeros: month 3 becomes 03.
        for (int i = pos + digits - 1; i >= pos; --i, v /= 10) text[i] = char16_t(u'0' + v % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, t.hour(), 2);
    put(14, t.minute(), 2);
    put(17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

namespace {

// The number the n digits at pos write; -1 when one of them is no digit.
int digitsAt(QStringView t, qsizetype pos, int n)
{
    int v = 0;
    for (qsizetype i = pos; i < pos + n; ++i) {
        // Accepts ASCII digits only, where QChar::isDigit would also take those of other scripts.
        // The caller must have checked that pos + n lies within the text.
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

// Read for every date column of every row: by position, without Qt's format parser.
std::optional<QDateTime> parseStoredDateTime(const QString& textIn)
{
    const QStringView text = QStringView(textIn).trimmed();
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day)) return std::nullopt;
    const QDate d(year, month, day);
    if (text.size() == 10) return QDateTime(d, QTime(0, 0));
    // Length 10 has already returned, so position 10 exists; the length test must come before the
    // reads at 13 and 16. Characters past the 19th are not looked at, so a fraction such as .750
    // is dropped.
    if ((text[10] != u' ' && text[10] != u'T') || text.size() < 19 || text[13] != u':' || text[16] != u':') return std::nullopt;
    const int h = digitsAt(text, 11, 2), m = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s)) return std::nullopt;
    return QDateTime(d, QTime(h, m, s));
}

} // namespace db
