#include "PgStatement.h"
#include "ConexaoServidor.h"

#include <QDateTime>
#include <QLocale>
#include <atomic>
#include <charconv>
#include <libpq-fe.h>

namespace db {
namespace {

// Type oids of the results the station reads (pg_type).
enum : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700,
};

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// As Qt's driver words it: the server's message, then its code.
QSqlError failure(const QString& what, PGconn* conn, const PGresult* r)
{
    QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    if (message.isEmpty()) message = QString::fromUtf8(PQerrorMessage(conn));
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    if (!code.isEmpty()) message += QStringLiteral("(%1)").arg(code);
    return QSqlError(QStringLiteral("QPSQL: ") + what, message,
                     PQstatus(conn) == CONNECTION_BAD ? QSqlError::ConnectionError : QSqlError::StatementError, code);
}

int digits(const char* s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "yyyy-mm-dd hh:mm:ss[.ffffff][+hh[:mm]]", the server's ISO output; the
// fraction is dropped, as every date-time is held to the second.
QDateTime dateTime(const char* s, int n, bool withZone)
{
    if (n < 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return QDateTime();
    const QDate date(digits(s, 4), digits(s + 5, 2), digits(s + 8, 2));
    const QTime time(digits(s + 11, 2), digits(s + 14, 2), digits(s + 17, 2));
    if (!withZone) return QDateTime(date, time);
    int i = 19;
    while (i < n && s[i] != '+' && s[i] != '-') ++i;
    int offset = 0;
    if (i + 3 <= n) {
        offset = digits(s + i + 1, 2) * 3600;
        if (i + 6 <= n && s[i + 3] == ':') offset += digits(s + i + 4, 2) * 60;
        if (s[i] == '-') offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

QVariant value(const PGresult* r, int row, int column, Oid type)
{
    if (PQgetisnull(r, row, column)) return QVariant();
    const char* s = PQgetvalue(r, row, column);
    const int n = PQgetlength(r, row, column);
    switch (type) {
    case kInt2: case kInt4: case kInt8: case kOid: case kFloat4: case kFloat8: case kNumeric: {
        double d = 0;
        const auto [end, ec] = std::from_chars(s, s + n, d); // the C locale's form, whatever the process's locale
        if (ec == std::errc() && end == s + n) return d;
        return QString::fromLatin1(s, n).toDouble(); // NaN and Infinity as the server spells them
    }
    case kBool: return n > 0 && s[0] == 't';
    case kDate: return QDate::fromString(QLatin1String(s, n), Qt::ISODate);
    case kTime: return QTime::fromString(QLatin1String(s, n), Qt::ISODate);
    case kTimestamp: return dateTime(s, n, false);
    case kTimestampTz: return dateTime(s, n, true);
    case kBytea: {
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &length);
        const QByteArray b(reinterpret_cast<const char*>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return b;
    }
    default: return QString::fromUtf8(s, n);
    }
}

} // namespace

std::unique_ptr<PgStatement> PgStatement::prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error)
{
    PGconn* conn = conexaoPg(db);
    if (!conn) {
        error = QSqlError(QStringLiteral("Conexão PostgreSQL sem acesso à biblioteca do cliente"), QString(), QSqlError::ConnectionError);
        return nullptr;
    }
    // Names of our own, apart from the driver's (qpsqlpstmt_*), unique in the process.
    static std::atomic<quint64> next{0};
    QByteArray name = "kordo_" + QByteArray::number(++next);
    const Result r(PQprepare(conn, name.constData(), sql.toUtf8().constData(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = failure(QStringLiteral("Unable to prepare statement"), conn, r.get());
        return nullptr;
    }
    return std::unique_ptr<PgStatement>(new PgStatement(conn, std::move(name)));
}

PgStatement::~PgStatement()
{
    // A failed transaction takes no command but its end; the statement then
    // lives on until the session ends, as the driver's would.
    const PGTransactionStatusType t = PQtransactionStatus(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK || (t != PQTRANS_IDLE && t != PQTRANS_INTRANS)) return;
    PQclear(PQexec(m_conn, ("DEALLOCATE " + m_name).constData()));
}

bool PgStatement::run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error)
{
    std::vector<QByteArray> texts(static_cast<std::size_t>(values.size()));
    std::vector<const char*> params(std::size_t(values.size()), nullptr);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.isNull()) continue;
        QByteArray& t = texts[std::size_t(i)];
        switch (v.typeId()) {
        case QMetaType::Double: t = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); break;
        case QMetaType::Int:
        case QMetaType::LongLong: t = QByteArray::number(v.toLongLong()); break;
        default: t = v.toString().toUtf8();
        }
        params[std::size_t(i)] = t.constData();
    }
    const Result r(PQexecPrepared(m_conn, m_name.constData(), int(params.size()), params.data(), nullptr, nullptr, 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error = failure(QStringLiteral("Unable to create query"), m_conn, r.get());
        return false;
    }
    const int columns = PQnfields(r.get());
    if (!m_columnsRead) {
        for (int c = 0; c < columns; ++c) m_columns << QString::fromUtf8(PQfname(r.get(), c));
        m_columnsRead = true;
    }
    const int count = PQntuples(r.get());
    if (columns > 0 && count > 0) {
        std::vector<Oid> types(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) types[std::size_t(c)] = PQftype(r.get(), c);
        rows.reserve(rows.size() + std::size_t(count));
        for (int row = 0; row < count; ++row) {
            std::vector<QVariant>& out = rows.emplace_back();
            out.reserve(std::size_t(columns));
            for (int c = 0; c < columns; ++c) out.push_back(value(r.get(), row, c, types[std::size_t(c)]));
        }
    }
    const char* tuples = PQcmdTuples(r.get());
    m_rowsAffected = tuples && *tuples ? atoi(tuples) : 0;
    return true;
}

} // namespace db
