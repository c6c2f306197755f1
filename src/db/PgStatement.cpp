#include "PgStatement.h"
#include "ConexaoServidor.h"

#include <QDateTime>
#include <QLocale>
#include <atomic>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <unordered_map>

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

// Sent on a connection and not answered yet, in the order sent: its text, to
// name it when it fails, and whether it was queued by the caller (a statement
// or a transaction command) or is the statement or command that waits.
struct Enviado {
    QString texto;
    bool enfileirado;
    std::shared_ptr<bool> preparada = {}; // a prepare: whether the server now holds the statement
    std::optional<ExpectedRows> esperadas = {}; // a write whose count the server checks
};
// A connection is used by one thread at a time, and its queue is always
// answered before the connection is let go: the thread's own table will do.
thread_local std::unordered_map<PGconn*, std::vector<Enviado>> t_filas;

const QString kEnfileirado = QStringLiteral("QPSQL: queued: ");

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

// "yyyy-mm-dd" of the server's ISO output; a year before 1 carries " BC" at
// the end (Qt counts those years negative). None for what no QDate holds:
// infinity, a year of five digits.
std::optional<QDate> date(const char* s, int n)
{
    if (n < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int year = digits(s, 4);
    const int month = digits(s + 5, 2), day = digits(s + 8, 2);
    if (n >= 13 && std::memcmp(s + n - 3, " BC", 3) == 0) year = -year;
    if (!QDate::isValid(year, month, day)) return std::nullopt;
    return QDate(year, month, day);
}

// "yyyy-mm-dd hh:mm:ss[.ffffff][+hh[:mm]]", the server's ISO output; the
// fraction is dropped, as every date-time is held to the second.
std::optional<QDateTime> dateTime(const char* s, int n, bool withZone)
{
    const std::optional<QDate> day = date(s, n);
    if (!day || n < 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const int h = digits(s + 11, 2), m = digits(s + 14, 2), sec = digits(s + 17, 2);
    if (!QTime::isValid(h, m, sec)) return std::nullopt;
    const QTime time(h, m, sec);
    if (!withZone) return QDateTime(*day, time);
    int i = 19;
    while (i < n && s[i] != '+' && s[i] != '-') ++i;
    int offset = 0;
    if (i + 3 <= n) {
        offset = digits(s + i + 1, 2) * 3600;
        if (i + 6 <= n && s[i + 3] == ':') offset += digits(s + i + 4, 2) * 60;
        if (s[i] == '-') offset = -offset;
    }
    return QDateTime(*day, time, Qt::OffsetFromUTC, offset).toLocalTime();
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
    // a date no date-time of ours holds stays the server's text, which reads as no date
    case kDate: if (const auto d = date(s, n)) return *d; return QString::fromUtf8(s, n);
    case kTime: return QTime::fromString(QLatin1String(s, n), Qt::ISODate);
    case kTimestamp: if (const auto d = dateTime(s, n, false)) return *d; return QString::fromUtf8(s, n);
    case kTimestampTz: if (const auto d = dateTime(s, n, true)) return *d; return QString::fromUtf8(s, n);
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

PGconn* conexao(const QSqlDatabase& db, QSqlError& error)
{
    PGconn* conn = conexaoPg(db);
    if (!conn)
        error = QSqlError(QStringLiteral("Conexão PostgreSQL sem acesso à biblioteca do cliente"), QString(), QSqlError::ConnectionError);
    return conn;
}

bool responder(PGconn* conn, QSqlError& error, Result* ultimo);

int linhasAfetadas(PGresult* r)
{
    const char* tuples = PQcmdTuples(r);
    return tuples && *tuples ? atoi(tuples) : 0;
}

// A send that failed: what was queued before it is answered (and let go), so
// the connection leaves pipeline mode and takes Qt's driver again.
QSqlError envioFalhou(PGconn* conn, const QString& what)
{
    const QSqlError e = failure(what, conn, nullptr);
    QSqlError ignored;
    if (t_filas[conn].empty()) {
        t_filas.erase(conn);
        PQexitPipelineMode(conn);
    } else {
        responder(conn, ignored, nullptr);
    }
    return e;
}

bool naFila(PGconn* conn, QSqlError& error)
{
    if (PQpipelineStatus(conn) == PQ_PIPELINE_ON) return true;
    if (PQenterPipelineMode(conn)) return true;
    error = failure(QStringLiteral("Unable to queue statement"), conn, nullptr);
    return false;
}

// A transaction command into the connection's queue.
bool enviarComando(PGconn* conn, const char* command, bool enfileirado, QSqlError& error)
{
    if (!naFila(conn, error)) return false;
    if (!PQsendQueryParams(conn, command, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        error = envioFalhou(conn, QStringLiteral("Unable to send query"));
        return false;
    }
    t_filas[conn].push_back({QString::fromLatin1(command), enfileirado});
    return true;
}

// A write with an expected count runs inside a statement that fails, on the
// server, when another count comes out: what is queued after it (the COMMIT
// included) is then not run, so the count needs no round trip of its own.
// SQL has no RAISE: the failure is a cast of a text that names the count.
const QString kMarcaContagem = QStringLiteral("kordo_linhas_alteradas=");

QString escritaContada(const QString& sql, int parametros)
{
    return QStringLiteral("WITH kordo_escrita AS (%1 RETURNING 1)\n"
                          "SELECT CAST(CASE WHEN COUNT(*) = $%2 THEN '0' ELSE '%3' || COUNT(*) END AS integer) FROM kordo_escrita")
        .arg(sql)
        .arg(parametros + 1)
        .arg(kMarcaContagem);
}

// The count a failed counted write came out with, when that is why it failed.
std::optional<int> contagemRecusada(const PGresult* r)
{
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state || qstrcmp(state, "22P02") != 0) return std::nullopt; // invalid_text_representation
    const QString message = QString::fromUtf8(PQresultErrorMessage(r));
    const qsizetype at = message.indexOf(kMarcaContagem);
    if (at < 0) return std::nullopt;
    bool ok = false;
    qsizetype end = at + kMarcaContagem.size();
    while (end < message.size() && message[end].isDigit()) ++end;
    const int n = message.mid(at + kMarcaContagem.size(), end - at - kMarcaContagem.size()).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Sends the sync and reads the answer of everything sent since the queue
// began, in order; the answer of the last one sent is kept in `ultimo` when
// asked for. Leaves the connection out of pipeline mode, its queue empty,
// whatever the outcome; false with the first failure in `error`.
bool responder(PGconn* conn, QSqlError& error, Result* ultimo)
{
    std::vector<Enviado> enviados = std::move(t_filas[conn]);
    t_filas.erase(conn);
    if (PQpipelineSync(conn) != 1) { // the connection is gone: no answer will come
        error = failure(QStringLiteral("Unable to send queued statements"), conn, nullptr);
        PQexitPipelineMode(conn);
        return false;
    }
    for (std::size_t i = 0; i < enviados.size(); ++i) {
        Result r(PQgetResult(conn));
        while (PGresult* resto = PQgetResult(conn)) PQclear(resto); // each answer ends with a null
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (enviados[i].preparada) *enviados[i].preparada = status == PGRES_COMMAND_OK;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (ultimo && i + 1 == enviados.size()) *ultimo = std::move(r);
            continue;
        }
        if (status == PGRES_PIPELINE_ABORTED) continue; // after the failure already taken
        if (!error.isValid()) {
            const std::optional<int> contagem = enviados[i].esperadas ? contagemRecusada(r.get()) : std::nullopt;
            error = contagem ? enviados[i].esperadas->check(*contagem) : failure(QStringLiteral("Unable to create query"), conn, r.get());
            if (enviados[i].enfileirado)
                error = QSqlError(kEnfileirado + enviados[i].texto, error.databaseText(), error.type(), error.nativeErrorCode());
        }
        if (!r || PQstatus(conn) == CONNECTION_BAD) { // nothing more will come
            for (std::size_t j = i + 1; j < enviados.size(); ++j)
                if (enviados[j].preparada) *enviados[j].preparada = false;
            break;
        }
        for (std::size_t j = i + 1; j < enviados.size(); ++j) { // the rest were not run
            if (enviados[j].preparada) *enviados[j].preparada = false;
            PQclear(PQgetResult(conn));
            while (PGresult* resto = PQgetResult(conn)) PQclear(resto);
        }
        break;
    }
    if (PQstatus(conn) != CONNECTION_BAD) {
        Result sync(PQgetResult(conn));
        if (!error.isValid() && (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC))
            error = failure(QStringLiteral("Unable to read queued answers"), conn, sync.get());
        PQexitPipelineMode(conn);
    }
    return !error.isValid();
}

} // namespace

std::unique_ptr<PgStatement> PgStatement::prepare(const QSqlDatabase& db, const QString& sql, QSqlError& error)
{
    PGconn* conn = conexao(db, error);
    if (!conn) return nullptr;
    // Names of our own, apart from the driver's (qpsqlpstmt_*), unique in the process.
    static std::atomic<quint64> next{0};
    QByteArray name = "kordo_" + QByteArray::number(++next);
    std::unique_ptr<PgStatement> s(new PgStatement(conn, name, sql));
    if (PQpipelineStatus(conn) == PQ_PIPELINE_ON) return s->sendPrepare(s->m_simples, error) ? std::move(s) : nullptr;
    const Result r(PQprepare(conn, name.constData(), sql.toUtf8().constData(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = failure(QStringLiteral("Unable to prepare statement"), conn, r.get());
        *s->m_simples.prepared = false; // nothing to let go of
        return nullptr;
    }
    return s;
}

// Into the connection's queue; the answer tells whether the server holds it.
bool PgStatement::sendPrepare(Forma& forma, QSqlError& error)
{
    if (!PQsendPrepare(m_conn, forma.name.constData(), forma.sql.toUtf8().constData(), 0, nullptr)) {
        error = envioFalhou(m_conn, QStringLiteral("Unable to prepare statement"));
        *forma.prepared = false;
        return false;
    }
    *forma.prepared = true;
    t_filas[m_conn].push_back({m_simples.sql, true, forma.prepared});
    return true;
}

PgStatement::~PgStatement()
{
    // A failed transaction takes no command but its end; the statement then
    // lives on until the session ends, as the driver's would.
    const PGTransactionStatusType t = PQtransactionStatus(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF
        || (t != PQTRANS_IDLE && t != PQTRANS_INTRANS)) return;
    for (const Forma* forma : {&m_simples, m_contada ? &*m_contada : nullptr})
        if (forma && *forma->prepared) PQclear(PQexec(m_conn, ("DEALLOCATE " + forma->name).constData()));
}

// Sends one run into the connection's queue (the connection is in pipeline mode).
bool PgStatement::send(Forma& forma, const QVariantList& values, QSqlError& error)
{
    if (!*forma.prepared && !sendPrepare(forma, error)) return false;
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
    if (!PQsendQueryPrepared(m_conn, forma.name.constData(), int(params.size()), params.data(), nullptr, nullptr, 0)) {
        error = envioFalhou(m_conn, QStringLiteral("Unable to send query"));
        return false;
    }
    return true;
}

bool PgStatement::queue(const QVariantList& values, const std::optional<ExpectedRows>& expected, QSqlError& error)
{
    if (!naFila(m_conn, error)) return false;
    if (!expected) {
        if (!send(m_simples, values, error)) return false;
        t_filas[m_conn].push_back({m_simples.sql, true});
        return true;
    }
    if (!m_contada)
        m_contada = Forma{m_simples.name + "_contada", escritaContada(m_simples.sql, int(values.size())),
                          std::make_shared<bool>(false)};
    QVariantList comContagem = values;
    comContagem << expected->rows;
    if (!send(*m_contada, comContagem, error)) return false;
    t_filas[m_conn].push_back({m_simples.sql, true, {}, expected});
    return true;
}

bool PgStatement::run(const QVariantList& values, std::vector<std::vector<QVariant>>& rows, QSqlError& error)
{
    // One run is a queue of one: the pipeline's messages are the extended
    // protocol's, as PQexecPrepared sends them.
    if (!naFila(m_conn, error) || !send(m_simples, values, error)) return false;
    t_filas[m_conn].push_back({m_simples.sql, false});
    Result r;
    if (!responder(m_conn, error, &r)) return false;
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
    m_rowsAffected = linhasAfetadas(r.get());
    return true;
}

bool PgStatement::queueCommand(const QSqlDatabase& db, const char* command, QSqlError& error)
{
    PGconn* conn = conexao(db, error);
    return conn && enviarComando(conn, command, true, error);
}

bool PgStatement::finish(const QSqlDatabase& db, const char* command, QSqlError& error)
{
    PGconn* conn = conexao(db, error);
    if (!conn) return false;
    if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF && !command) return true;
    if (command ? !enviarComando(conn, command, false, error) : !naFila(conn, error)) return false;
    return responder(conn, error, nullptr);
}

std::optional<QString> PgStatement::queuedStatementOf(const QSqlError& error)
{
    if (!error.driverText().startsWith(kEnfileirado)) return std::nullopt;
    return error.driverText().mid(kEnfileirado.size());
}

} // namespace db
