/*
 * Gives an SQLite connection the Oracle functions that translated statements call, the sequences
 * and the emulated ERP package functions. registerSqliteFunctions() creates one ConnectionState
 * per connection and hands it to the functions as user data. SQLite calls them while a statement
 * runs; they convert the arguments, compute, and set a result or an SQL error. Sequences and
 * package functions run further statements on the same connection through Statement, which keeps
 * them prepared in the state. forgetSqliteStatements() has to run before the connection closes,
 * since kept statements would hold it open.
 */
#include "SqliteFunctions.h"
#include "base/NumeroDecimal.h"
#include "DbError.h"
#include "ErpEmulation.h"
#include "OracleFormat.h"
#include "SqlTranslator.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace db {
namespace {

// Per-connection state of the emulated session (user, package variables,
// sequences' CURRVAL), and the statements its functions run. Those are kept
// prepared: preparing one costs more than running it, and a box runs several.
struct ConnectionState {
    QString connectionName;
    QByteArray user;
    SessionPackageState package;
    // The last value NEXTVAL gave on this connection, by lower-case sequence name; without an
    // entry CURRVAL is an error.
    std::map<QByteArray, sqlite3_int64> currval;
    // Owns its statements: a Statement object that uses one only resets it, and finalizePrepared()
    // ends it.
    std::unordered_map<std::string, sqlite3_stmt*> prepared; // by the statement's text as the function gives it
    bool keepsPrepared = true; // off once the connection is let go of: nothing may keep it from closing

    ~ConnectionState() { finalizePrepared(); }
    void finalizePrepared()
    {
        for (auto& [text, stmt] : prepared) sqlite3_finalize(stmt);
        // Emptying the map lets the destructor run this a second time without finalizing a
        // statement twice.
        prepared.clear();
    }
};

// The states by connection name, so letting a connection go finalizes its
// statements before it closes (a connection with statements left does not close).
std::mutex g_statesMutex;
// Does not own the states; destroyState() deletes them when SQLite drops the functions.
std::unordered_map<QString, ConnectionState*> g_states;

// A statement run by a function, for the time of one use: the connection's
// kept one, or a statement of its own when the kept one is running already
// (a function reached again from inside its own statement) or none is kept.
class Statement {
public:
    // `key` names the statement; `sql` makes its engine text when it is not prepared yet.
    template <typename MakeSql>
    Statement(ConnectionState& st, sqlite3* db, const std::string& key, MakeSql sql)
    {
        const auto kept = st.prepared.find(key);
        // Binding to or resetting a statement that is still stepping would disturb the outer run,
        // hence the busy test.
        if (kept != st.prepared.end() && !sqlite3_stmt_busy(kept->second)) {
            m_stmt = kept->second;
            return;
        }
        // sql() is called only here, so reusing a kept statement costs no translation.
        const QByteArray text = sql();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK) return; // m_stmt stays null
        // The map takes the statement only if the key was free. When the kept one was busy, or
        // keeping is off, this object owns the new one and finalizes it.
        if (kept == st.prepared.end() && st.keepsPrepared) st.prepared.emplace(key, m_stmt);
        else m_own = true;
    }
    // A kept statement is reset so that it is no longer busy and holds no read open, and its
    // bindings are cleared so that no value carries over to the next use.
    ~Statement()
    {
        if (m_own) sqlite3_finalize(m_stmt);
        else if (m_stmt) { sqlite3_reset(m_stmt); sqlite3_clear_bindings(m_stmt); }
    }
    // A copy would finalize or reset the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; } // null when it did not prepare: sqlite3_errmsg says why

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_own = false;
};

// Only for functions registered with the state itself as user data. The package functions carry a
// PackageBinding there, and this cast would misread it.
ConnectionState* state(sqlite3_context* ctx) { return static_cast<ConnectionState*>(sqlite3_user_data(ctx)); }

bool isNull(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL) return true;
    return sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 0; // '' is NULL
}

// Integers and reals both go through formatNumber(), so a number reads the same as text whichever
// way SQLite stored it.
QString text(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_FLOAT || sqlite3_value_type(v) == SQLITE_INTEGER)
        return base::formatNumber(sqlite3_value_double(v));
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// Empty both for NULL and for text that parseNumber() cannot read; functions that must tell the
// two apart test isNull() first.
std::optional<double> number(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_NULL: return std::nullopt;
    default: return base::parseNumber(text(v));
    }
}

// An empty text leaves as NULL, the same rule isNull() applies to what comes in. SQLITE_TRANSIENT
// makes SQLite copy the bytes, which is needed because u is gone on return.
void resultText(sqlite3_context* ctx, const QString& s)
{
    if (s.isEmpty()) { sqlite3_result_null(ctx); return; }
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Whole values go out as integers, so 3.0 is returned as 3. The limit lies below 2^53, about
// 9.007e15, up to which a double holds each integer exactly; larger values stay doubles.
void resultNumber(sqlite3_context* ctx, double v)
{
    if (v == std::floor(v) && std::fabs(v) < 9e15) sqlite3_result_int64(ctx, sqlite3_int64(v));
    else sqlite3_result_double(ctx, v);
}

void resultDate(sqlite3_context* ctx, const QDateTime& d) { resultText(ctx, storedDateTime(d)); }

void resultError(sqlite3_context* ctx, const QString& message)
{
    const QByteArray u = message.toUtf8();
    sqlite3_result_error(ctx, u.constData(), int(u.size()));
}

std::optional<QDateTime> date(sqlite3_value* v)
{
    if (isNull(v)) return std::nullopt;
    return parseStoredDateTime(text(v));
}

// Wraps a function body so an exception becomes an SQL error, never a crash.
template <typename Fn>
void guarded(sqlite3_context* ctx, Fn fn)
{
    // SQLite calls these functions from C, and an exception must not unwind through its frames.
    try { fn(); }
    catch (const DatabaseError& e) { resultError(ctx, e.message()); }
    catch (const std::exception& e) { resultError(ctx, QString::fromUtf8(e.what())); }
}

// sqlite3_result_value hands the chosen argument on with its storage type, so NVL of a number
// stays a number.
void fnNvl(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_value(ctx, isNull(a[0]) ? a[1] : a[0]); }
void fnNvl2(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_value(ctx, isNull(a[0]) ? a[2] : a[1]); }

bool sameValue(sqlite3_value* x, sqlite3_value* y)
{
    if (isNull(x) || isNull(y)) return isNull(x) && isNull(y); // DECODE matches NULL with NULL
    // One side stored as a number is enough to compare as numbers, provided both convert. Two
    // texts are compared as texts, so '1' and '1.0' differ although their values are equal.
    const auto nx = number(x), ny = number(y);
    const bool xNum = sqlite3_value_type(x) == SQLITE_INTEGER || sqlite3_value_type(x) == SQLITE_FLOAT;
    const bool yNum = sqlite3_value_type(y) == SQLITE_INTEGER || sqlite3_value_type(y) == SQLITE_FLOAT;
    if ((xNum || yNum) && nx && ny) return *nx == *ny;
    return text(x) == text(y);
}

void fnDecode(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    if (n < 3) { resultError(ctx, QStringLiteral("DECODE: argumentos insuficientes")); return; }
    // Pairs of search value and result start at index 1, and the first match wins. With an even n
    // the last argument is the default: for n = 4 the loop tests only i = 1, and a[3] is left
    // over.
    for (int i = 1; i + 1 < n; i += 2)
        if (sameValue(a[0], a[i])) { sqlite3_result_value(ctx, a[i + 1]); return; }
    if (n % 2 == 0) sqlite3_result_value(ctx, a[n - 1]);
    else sqlite3_result_null(ctx);
}

// Serves both TRUNC of a date and TRUNC of a number. Dates are stored as text, so a text is tried
// as a date first and goes on to the number branch only if it does not parse.
void fnTrunc(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    guarded(ctx, [&] {
        if (isNull(a[0])) { sqlite3_result_null(ctx); return; }
        const int t = sqlite3_value_type(a[0]);
        if (t == SQLITE_TEXT) {
            if (auto d = parseStoredDateTime(text(a[0]))) {
                // The default DD drops the time of day. HH24 and MI return early because they keep
                // part of the time; the other formats at most move the day and end at midnight.
                const QString fmt = n > 1 ? text(a[1]).toUpper() : QStringLiteral("DD");
                QDate day = d->date();
                if (fmt == QLatin1String("MM") || fmt == QLatin1String("MONTH")) day = QDate(day.year(), day.month(), 1);
                else if (fmt == QLatin1String("YYYY") || fmt == QLatin1String("YEAR")) day = QDate(day.year(), 1, 1);
                else if (fmt == QLatin1String("HH24") || fmt == QLatin1String("HH")) { resultDate(ctx, QDateTime(day, QTime(d->time().hour(), 0))); return; }
                else if (fmt == QLatin1String("MI")) { resultDate(ctx, QDateTime(day, QTime(d->time().hour(), d->time().minute()))); return; }
                else if (fmt != QLatin1String("DD") && fmt != QLatin1String("DDD") && fmt != QLatin1String("J"))
                    throw DatabaseError(QStringLiteral("TRUNC: formato de data não suportado: %1").arg(fmt));
                resultDate(ctx, QDateTime(day, QTime(0, 0)));
                return;
            }
        }
        const auto v = number(a[0]);
        if (!v) throw DatabaseError(QStringLiteral("TRUNC: número inválido"));
        const int digits = n > 1 ? int(sqlite3_value_int(a[1])) : 0;
        // With one digit, 12.37 is scaled to 123.7, cut to 123 and divided back to 12.3. Negative
        // digits cut to the left of the point: -1 turns 127 into 120.
        const double p = std::pow(10.0, digits);
        resultNumber(ctx, std::trunc(*v * p) / p);
    });
}

void fnRound(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    guarded(ctx, [&] {
        const auto v = number(a[0]);
        if (!v) { sqlite3_result_null(ctx); return; }
        const int digits = n > 1 ? int(sqlite3_value_int(a[1])) : 0;
        const double p = std::pow(10.0, digits);
        // half away from zero, like Oracle; the epsilon absorbs binary representation error
        const double scaled = *v * p;
        // 1.005 with two digits scales to 100.49999999999999; adding 0.5 and the epsilon brings it
        // just past 101, so the result is 1.01. Rounding works on the absolute value and the sign
        // is put back afterwards, so -2.5 gives -3.
        resultNumber(ctx, std::copysign(std::floor(std::fabs(scaled) + 0.5 + 1e-9), scaled) / p);
    });
}

void fnToChar(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    guarded(ctx, [&] {
        if (isNull(a[0])) { sqlite3_result_null(ctx); return; }
        const int t = sqlite3_value_type(a[0]);
        if (t == SQLITE_TEXT) {
            // A text that parses as a date is formatted with the date model. Other text comes back
            // unchanged when no model is given and otherwise has to be a number.
            if (auto d = parseStoredDateTime(text(a[0]))) {
                resultText(ctx, formatDateModel(*d, n > 1 ? text(a[1]) : QStringLiteral("DD/MM/YYYY")));
                return;
            }
            if (n == 1) { resultText(ctx, text(a[0])); return; }
        }
        const auto v = number(a[0]);
        if (!v) throw DatabaseError(QStringLiteral("TO_CHAR: número inválido"));
        QChar decimal = QLatin1Char(','), group = QLatin1Char('.');
        if (n > 2) { // NLS_NUMERIC_CHARACTERS='dg' overrides the station's ",."
            const QString nls = text(a[2]);
            // The two characters after the first quote mark count: NLS_NUMERIC_CHARACTERS='.,'
            // makes the point the decimal mark and the comma the group mark. The size test makes
            // sure that both exist.
            const qsizetype q = nls.indexOf(QLatin1Char('\''));
            if (q < 0 || q + 2 >= nls.size()) throw DatabaseError(QStringLiteral("TO_CHAR: parâmetro NLS inválido: %1").arg(nls));
            decimal = nls[q + 1];
            group = nls[q + 2];
        }
        const QString out = n > 1 ? formatNumberModel(*v, text(a[1]), decimal, group) : base::formatNumber(*v);
        resultText(ctx, out);
    });
}

void fnToDate(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    guarded(ctx, [&] {
        if (isNull(a[0])) { sqlite3_result_null(ctx); return; }
        const QString s = text(a[0]);
        // Without a model the stored form is tried first, then day/month/year with a time, and
        // last without one. With a model only that model counts. Either way the result goes out in
        // the stored form, which the other date functions read back.
        if (n == 1) {
            if (auto d = parseStoredDateTime(s)) { resultDate(ctx, *d); return; }
            if (auto d = parseDateModel(s, QStringLiteral("DD/MM/YYYY HH24:MI:SS"))) { resultDate(ctx, *d); return; }
            if (auto d = parseDateModel(s, QStringLiteral("DD/MM/YYYY"))) { resultDate(ctx, *d); return; }
            throw DatabaseError(QStringLiteral("TO_DATE: data inválida: %1").arg(s));
        }
        const auto d = parseDateModel(s, text(a[1]));
        if (!d) throw DatabaseError(QStringLiteral("TO_DATE: '%1' não corresponde ao formato '%2'").arg(s, text(a[1])));
        resultDate(ctx, *d);
    });
}

void fnToNumber(sqlite3_context* ctx, int, sqlite3_value** a)
{
    guarded(ctx, [&] {
        if (isNull(a[0])) { sqlite3_result_null(ctx); return; }
        const auto v = number(a[0]);
        // NULL was dealt with above, so a missing number here means text that cannot be read as
        // one.
        if (!v) throw DatabaseError(QStringLiteral("ORA-01722: número inválido"));
        resultNumber(ctx, *v);
    });
}

// Takes the place of SQLite's built-in UPPER, which by default changes ASCII letters only; Qt maps
// accented letters too.
void fnUpper(sqlite3_context* ctx, int, sqlite3_value** a) { if (isNull(a[0])) sqlite3_result_null(ctx); else resultText(ctx, text(a[0]).toUpper()); }
void fnLower(sqlite3_context* ctx, int, sqlite3_value** a) { if (isNull(a[0])) sqlite3_result_null(ctx); else resultText(ctx, text(a[0]).toLower()); }

void fnSubstr(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(ctx); return; }
    const QString s = text(a[0]);
    qsizetype start = sqlite3_value_int64(a[1]);
    if (start == 0) start = 1; // Oracle reads position 0 as 1
    // A negative start counts from the end: for 'abcde' and -2 it becomes 5 - 2 + 1 = 4, which
    // gives 'de'. If it still lies before the first character, the result is NULL.
    if (start < 0) start = s.size() + start + 1;
    if (start < 1 || start > s.size()) { sqlite3_result_null(ctx); return; }
    if (n > 2) {
        if (isNull(a[2])) { sqlite3_result_null(ctx); return; }
        const qsizetype len = sqlite3_value_int64(a[2]);
        if (len < 1) { sqlite3_result_null(ctx); return; }
        resultText(ctx, s.mid(start - 1, len));
    } else {
        resultText(ctx, s.mid(start - 1));
    }
}

void fnInstr(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(ctx); return; }
    const QString s = text(a[0]), sub = text(a[1]);
    qsizetype from = n > 2 ? sqlite3_value_int64(a[2]) : 1;
    const qsizetype occurrence = n > 3 ? sqlite3_value_int64(a[3]) : 1;
    qsizetype found = -1;
    // Positions are 1-based in SQL and 0-based in Qt. After a hit the search goes on one character
    // later, so overlapping hits count: the second 'aa' in 'aaa' is at 2. The result 0 means not
    // found.
    qsizetype pos = from - 1;
    for (qsizetype k = 0; k < occurrence; ++k) {
        found = s.indexOf(sub, pos);
        if (found < 0) break;
        pos = found + 1;
    }
    sqlite3_result_int64(ctx, found < 0 ? 0 : found + 1);
}

void pad(sqlite3_context* ctx, int n, sqlite3_value** a, bool left)
{
    if (isNull(a[0]) || isNull(a[1])) { sqlite3_result_null(ctx); return; }
    const QString s = text(a[0]);
    // The cap also bounds the text built below, whatever width the statement asks for.
    const qsizetype width = std::min<sqlite3_int64>(sqlite3_value_int64(a[1]), 4000);
    const QString filler = n > 2 ? text(a[2]) : QStringLiteral(" ");
    if (width <= 0 || filler.isEmpty()) { sqlite3_result_null(ctx); return; }
    // A text that is long enough keeps its first characters, for LPAD as for RPAD: LPAD('abcd', 2)
    // gives 'ab'.
    if (s.size() >= width) { resultText(ctx, s.left(width)); return; }
    QString fill;
    while (fill.size() < width - s.size()) fill += filler;
    // The filler is repeated until it is long enough and then cut, so LPAD('7', 4, 'ab') gives
    // 'aba7'.
    fill.truncate(width - s.size());
    resultText(ctx, left ? fill + s : s + fill);
}
void fnLpad(sqlite3_context* ctx, int n, sqlite3_value** a) { pad(ctx, n, a, true); }
void fnRpad(sqlite3_context* ctx, int n, sqlite3_value** a) { pad(ctx, n, a, false); }

void extreme(sqlite3_context* ctx, int n, sqlite3_value** a, bool greatest)
{
    int best = 0;
    for (int i = 0; i < n; ++i) {
        if (isNull(a[i])) { sqlite3_result_null(ctx); return; }
        const auto x = number(a[i]), b = number(a[best]);
        // Compares as numbers when at least one of the two is not text and both convert, otherwise
        // as texts. Among the texts '10' and '9' the greater is therefore '9'.
        const bool numeric = (sqlite3_value_type(a[i]) != SQLITE_TEXT || sqlite3_value_type(a[best]) != SQLITE_TEXT) && x && b;
        const bool better = numeric ? (greatest ? *x > *b : *x < *b)
                                    : (greatest ? text(a[i]) > text(a[best]) : text(a[i]) < text(a[best]));
        if (better) best = i;
    }
    sqlite3_result_value(ctx, a[best]);
}
void fnGreatest(sqlite3_context* ctx, int n, sqlite3_value** a) { extreme(ctx, n, a, true); }
void fnLeast(sqlite3_context* ctx, int n, sqlite3_value** a) { extreme(ctx, n, a, false); }

// Makes a callback for each math function at compile time, because the registration table holds
// plain function pointers. NULL and unreadable text both give NULL.
template <double (*F)(double)>
void unaryMath(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const auto v = number(a[0]);
    if (!v) sqlite3_result_null(ctx); else resultNumber(ctx, F(*v));
}
double sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

void fnMod(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const auto x = number(a[0]), y = number(a[1]);
    if (!x || !y) { sqlite3_result_null(ctx); return; }
    // A divisor of zero returns the dividend, as on Oracle. fmod keeps the sign of the dividend,
    // so MOD(-7, 3) is -1.
    resultNumber(ctx, *y == 0 ? *x : std::fmod(*x, *y));
}

void fnPower(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const auto x = number(a[0]), y = number(a[1]);
    if (!x || !y) sqlite3_result_null(ctx); else resultNumber(ctx, std::pow(*x, *y));
}

// Receives the || chains folded by the translator: 'a', NULL, 'b' gives 'ab'. If nothing but NULLs
// came in, s is empty and resultText() returns NULL.
void fnConcat(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    QString s;
    for (int i = 0; i < n; ++i)
        if (!isNull(a[i])) s += text(a[i]);
    resultText(ctx, s);
}

// Some 270 thousand years, about the span PostgreSQL's date-times reach.
constexpr double kDiasMaximos = 1e8;

void fnAddDays(sqlite3_context* ctx, int, sqlite3_value** a)
{
    guarded(ctx, [&] {
        const auto d = date(a[0]);
        const auto n = number(a[1]);
        if (!d || !n) { sqlite3_result_null(ctx); return; }
        // beyond any calendar the engines share (and the milliseconds' integer): fail, as the servers do
        if (!(std::fabs(*n) <= kDiasMaximos)) throw DatabaseError(QStringLiteral("ADD_DAYS: número de dias fora da faixa de datas"));
        // truncate to whole seconds, never round
        const qint64 ms = qint64(std::trunc(*n * 86400.0)) * 1000;
        // ms stands for whole seconds: 0.5 days give 43200 seconds and 43200000 ms. At the day
        // limit it reaches 8.64e15, well within 64 bits.
        resultDate(ctx, d->addMSecs(ms));
    });
}

void fnDaysBetween(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const auto x = date(a[0]), y = date(a[1]);
    if (!x || !y) { sqlite3_result_null(ctx); return; }
    // Counts from the second date to the first, so the result is positive when the first is later;
    // 36 hours give 1.5.
    sqlite3_result_double(ctx, double(y->secsTo(*x)) / 86400.0);
}

void fnAddMonths(sqlite3_context* ctx, int, sqlite3_value** a)
{
    guarded(ctx, [&] {
        const auto d = date(a[0]);
        const auto n = number(a[1]);
        if (!d || !n) { sqlite3_result_null(ctx); return; }
        // Dividing the day limit by 31 keeps the months within the same span and far inside the
        // range of int. The negated comparison refuses NaN as well.
        if (!(std::fabs(*n) <= kDiasMaximos / 31)) throw DatabaseError(QStringLiteral("ADD_MONTHS: número de meses fora da faixa de datas"));
        // int() drops a fraction of a month. Qt moves a day the target month lacks back to its
        // last one, so 31 January plus one month ends on 28 or 29 February.
        resultDate(ctx, QDateTime(d->date().addMonths(int(*n)), d->time()));
    });
}

void fnLastDay(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const auto d = date(a[0]);
    if (!d) { sqlite3_result_null(ctx); return; }
    resultDate(ctx, QDateTime(QDate(d->date().year(), d->date().month(), d->date().daysInMonth()), d->time()));
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**)
{
    const QByteArray& u = state(ctx)->user;
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void sequence(sqlite3_context* ctx, sqlite3_value* nameValue, bool next)
{
    ConnectionState* st = state(ctx);
    // Lowered to the form the translator writes. It is the key both in currval and in
    // kordo_sequences, so the names in that table must be in lower case too.
    const QByteArray name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(nameValue))).toLower().toUtf8();
    if (!next) {
        // CURRVAL is answered from this connection's own record and not from the table, which
        // another connection may have advanced since.
        const auto it = st->currval.find(name);
        if (it == st->currval.end()) { resultError(ctx, QStringLiteral("CURRVAL da sequence %1 ainda não definido nesta sessão").arg(QString::fromUtf8(name))); return; }
        sqlite3_result_int64(ctx, it->second);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // One UPDATE advances the sequence and returns the new value, so no other connection can come
    // between the two. The same text is the key under which the statement is kept.
    static const std::string advance = "UPDATE kordo_sequences SET last_value = last_value + increment_by WHERE name = ?1 RETURNING last_value";
    const Statement stmt(*st, db, advance, [] { return QByteArray::fromStdString(advance); });
    if (!stmt.get()) {
        resultError(ctx, QString::fromUtf8(sqlite3_errmsg(db)));
        return;
    }
    sqlite3_bind_text(stmt.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
        const sqlite3_int64 v = sqlite3_column_int64(stmt.get(), 0);
        // One more step after the row lets the UPDATE run to its end instead of leaving it
        // pending.
        sqlite3_step(stmt.get());
        st->currval[name] = v;
        sqlite3_result_int64(ctx, v);
        return;
    }
    // SQLITE_DONE without a row means that no sequence has this name. Busy and locked are passed
    // on as their own codes below, so that the caller sees a lock conflict and not a general
    // error.
    const QString why = rc == SQLITE_DONE ? QStringLiteral("sequence %1 não existe").arg(QString::fromUtf8(name))
                                          : QString::fromUtf8(sqlite3_errmsg(db));
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) { sqlite3_result_error_code(ctx, rc); return; }
    resultError(ctx, why);
}
void fnNextval(sqlite3_context* ctx, int, sqlite3_value** a) { sequence(ctx, a[0], true); }
void fnCurrval(sqlite3_context* ctx, int, sqlite3_value** a) { sequence(ctx, a[0], false); }

// Runs one read statement on this connection for the emulated package functions.
class SqliteReader : public ErpReader {
public:
    // Borrows the state and the handle; fnPackage() makes a reader for the time of one call.
    SqliteReader(ConnectionState& state, sqlite3* db) : m_state(state), m_db(db) {}
    std::optional<QVariant> scalar(const char* oracleSql, const QVariantList& args) override
    {
        // The Oracle text is the key, so it is translated only when no kept statement can be used.
        // The pieces are joined with ?, one per occurrence, so args must hold a value for each
        // occurrence in order, even where a name is repeated.
        const Statement prepared(m_state, m_db, oracleSql, [&] {
            return parseSqlCached(QString::fromUtf8(oracleSql))->translated(Dialect::SQLite).pieces.join(QLatin1Char('?')).toUtf8();
        });
        sqlite3_stmt* stmt = prepared.get();
        if (!stmt) throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        for (int i = 0; i < args.size(); ++i) {
            const QVariant& v = args[i];
            if (v.isNull()) sqlite3_bind_null(stmt, i + 1);
            else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_double(stmt, i + 1, v.toDouble());
            else { const QByteArray u = v.toString().toUtf8(); sqlite3_bind_text(stmt, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT); }
        }
        // Stays empty when the query has no row. A row holding NULL gives a null QVariant instead,
        // so the package functions can tell the two apart.
        std::optional<QVariant> result;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_NULL: result = QVariant(); break;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: result = QVariant(sqlite3_column_double(stmt, 0)); break;
            default: result = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
            }
        } else if (rc != SQLITE_DONE) {
            throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        }
        return result;
    }

private:
    ConnectionState& m_state;
    sqlite3* m_db;
};

// Package functions see '' as a null QVariant and each number as a double, whether SQLite stored
// an integer or a real.
QVariant valueOf(sqlite3_value* v)
{
    if (isNull(v)) return {};
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    default: return text(v);
    }
}

void resultVariant(sqlite3_context* ctx, const QVariant& v)
{
    if (v.isNull()) sqlite3_result_null(ctx);
    else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) resultNumber(ctx, v.toDouble());
    else if (v.typeId() == QMetaType::QDateTime) resultDate(ctx, v.toDateTime());
    else resultText(ctx, v.toString());
}

// An emulated package function bound to its connection's state.
struct PackageBinding {
    // Neither pointer is owned: the state is deleted by destroyState(), and the function entry
    // belongs to the list from erpFunctions().
    ConnectionState* state;
    const ErpFunction* function;
};

void fnPackage(sqlite3_context* ctx, int n, sqlite3_value** a)
{
    guarded(ctx, [&] {
        auto* b = static_cast<PackageBinding*>(sqlite3_user_data(ctx));
        QVariantList args;
        for (int i = 0; i < n; ++i) args << valueOf(a[i]);
        SqliteReader reader(*b->state, sqlite3_context_db_handle(ctx));
        // Each call on this connection gets the same package state, which lets package variables
        // last from one call to the next.
        resultVariant(ctx, b->function->call(b->state->package, reader, args));
    });
}

void destroyBinding(void* p) { delete static_cast<PackageBinding*>(p); }

void destroyState(void* p)
{
    auto* st = static_cast<ConnectionState*>(p);
    {
        std::lock_guard lock(g_statesMutex);
        // A newer state may be registered under this name by now, so the entry is removed only if
        // it still points to the one being destroyed.
        const auto it = g_states.find(st->connectionName);
        if (it != g_states.end() && it->second == st) g_states.erase(it);
    }
    delete st;
}

} // namespace

void registerSqliteFunctions(QSqlDatabase& qdb)
{
    // The driver hands out the engine handle inside a QVariant. Its type name is checked before
    // the cast below, which reads the raw data and would take any pointer.
    const QVariant handle = qdb.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("Conexão SQLite sem acesso ao motor"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.data());
    {
        // Our functions must be registered with the same library the driver uses.
        QSqlQuery q(qdb);
        // The source id identifies the build of the library. With two copies of SQLite in the
        // process, a handle made by one would be passed to the functions of the other.
        if (!q.exec(QStringLiteral("SELECT sqlite_source_id()")) || !q.next()
            || q.value(0).toString() != QString::fromLatin1(sqlite3_sourceid()))
            throw DatabaseError(QStringLiteral("A biblioteca SQLite do driver Qt difere da biblioteca com que o programa foi construído"));
    }

    // Registering again replaces the functions and so the state they share: its statements go first.
    forgetSqliteStatements(qdb.connectionName());
    // Once the first function is registered, SQLite owns the state and deletes it through
    // destroyState().
    auto* st = new ConnectionState;
    st->connectionName = qdb.connectionName();
    // The name kordo_user() returns, in upper case, with a fallback for a connection opened
    // without a user.
    st->user = qdb.userName().toUpper().toUtf8();
    if (st->user.isEmpty()) st->user = "KORDO";

    // args is the number of arguments, -1 standing for any number, so a name with optional
    // arguments needs one row per count. deterministic lets SQLite reuse a result for equal
    // arguments; functions that depend on the connection's state must have false.
    struct Def { const char* name; int args; void (*fn)(sqlite3_context*, int, sqlite3_value**); bool deterministic; };
    static const Def defs[] = {
        {"nvl", 2, fnNvl, true}, {"nvl2", 3, fnNvl2, true}, {"decode", -1, fnDecode, true},
        {"trunc", 1, fnTrunc, true}, {"trunc", 2, fnTrunc, true}, {"round", 1, fnRound, true}, {"round", 2, fnRound, true},
        {"to_char", 1, fnToChar, true}, {"to_char", 2, fnToChar, true}, {"to_char", 3, fnToChar, true},
        {"to_date", 1, fnToDate, true}, {"to_date", 2, fnToDate, true}, {"to_number", 1, fnToNumber, true},
        {"upper", 1, fnUpper, true}, {"lower", 1, fnLower, true},
        {"substr", 2, fnSubstr, true}, {"substr", 3, fnSubstr, true},
        {"instr", 2, fnInstr, true}, {"instr", 3, fnInstr, true}, {"instr", 4, fnInstr, true},
        {"lpad", 2, fnLpad, true}, {"lpad", 3, fnLpad, true}, {"rpad", 2, fnRpad, true}, {"rpad", 3, fnRpad, true},
        {"greatest", -1, fnGreatest, true}, {"least", -1, fnLeast, true},
        {"ceil", 1, unaryMath<std::ceil>, true}, {"floor", 1, unaryMath<std::floor>, true}, {"sign", 1, unaryMath<sign>, true},
        {"mod", 2, fnMod, true}, {"power", 2, fnPower, true},
        {"kordo_concat", -1, fnConcat, true}, {"kordo_add_days", 2, fnAddDays, true}, {"kordo_days_between", 2, fnDaysBetween, true},
        {"add_months", 2, fnAddMonths, true}, {"last_day", 1, fnLastDay, true},
        {"kordo_user", 0, fnUser, false}, {"kordo_nextval", 1, fnNextval, false}, {"kordo_currval", 1, fnCurrval, false},
    };
    // All rows share one state, so only the first registration carries destroyState; with more,
    // the state would be deleted more than once.
    bool first = true;
    for (const Def& d : defs) {
        const int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        const int rc = sqlite3_create_function_v2(db, d.name, d.args, flags, st, d.fn, nullptr, nullptr, first ? destroyState : nullptr);
        if (rc != SQLITE_OK) {
            if (first) delete st;
            throw DatabaseError(QStringLiteral("Falha ao registrar a função %1: %2").arg(QLatin1String(d.name), QString::fromUtf8(sqlite3_errmsg(db))));
        }
        first = false;
    }
    for (const ErpFunction& f : erpFunctions()) {
        // Double underscores join the parts just as the translator does, so kordo.pkg_x.f in a
        // statement finds kordo__pkg_x__f. A two-part name gives schema__function.
        const QStringList parts = QString::fromLatin1(f.name).split(QLatin1Char('.'));
        const QByteArray name = (parts.size() == 3 ? parts[0] + QStringLiteral("__") + parts[1] + QStringLiteral("__") + parts[2]
                                                   : parts[0] + QStringLiteral("__") + parts[1]).toUtf8();
        // Keeps the address of f, so the list must stay in place while the connection is open.
        // destroyBinding() frees the binding and leaves the shared state alone.
        auto* binding = new PackageBinding{st, &f};
        if (sqlite3_create_function_v2(db, name.constData(), f.args, SQLITE_UTF8, binding, fnPackage, nullptr, nullptr, destroyBinding) != SQLITE_OK)
            throw DatabaseError(QStringLiteral("Falha ao registrar a função %1").arg(QString::fromUtf8(name)));
    }
    // The state is entered under its name only after the registrations have succeeded.
    std::lock_guard lock(g_statesMutex);
    g_states[st->connectionName] = st;
}

// Functions called afterwards still work, but each use prepares and finalizes a statement of its
// own. The state stays alive because the functions still point to it. No statement of the
// connection may be running at this moment, since it could be using a kept one. An unknown name is
// ignored.
void forgetSqliteStatements(const QString& connectionName)
{
    std::lock_guard lock(g_statesMutex);
    const auto it = g_states.find(connectionName);
    if (it == g_states.end()) return;
    it->second->finalizePrepared();
    it->second->keepsPrepared = false;
    g_states.erase(it);
}

} // namespace db
