#include "ConexaoServidor.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <poll.h>

namespace db {
namespace {

int inteiroDoAmbiente(const char* nome, int padrao)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nome, &ok);
    return ok && v >= 0 ? v : padrao;
}

} // namespace

PGconn* conexaoPg(const QSqlDatabase& db)
{
    if (db.driverName() != QLatin1String("QPSQL") || !db.driver()) return nullptr;
    const QVariant h = db.driver()->handle();
    // the driver names the type by libpq's struct
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

bool conexaoPerdida(const QSqlDatabase& db)
{
    PGconn* pg = conexaoPg(db); // Qt counts a connection the library found bad as closed: ask the library
    if (!pg) return false;
    if (PQstatus(pg) == CONNECTION_BAD) return true;
    // An idle connection has nothing to read unless the server said goodbye
    // (its last message, then the close): reading lets the library notice.
    for (int leituras = 0; leituras < 4 && PQstatus(pg) != CONNECTION_BAD; ++leituras) {
        pollfd p{PQsocket(pg), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0) break;
        if (PQconsumeInput(pg) == 0) return true;
    }
    return PQstatus(pg) == CONNECTION_BAD;
}

std::unique_ptr<Cancelamento> Cancelamento::para(const QSqlDatabase& db)
{
    PGconn* pg = conexaoPg(db);
    PGcancel* c = pg ? PQgetCancel(pg) : nullptr;
    return c ? std::unique_ptr<Cancelamento>(new Cancelamento(c)) : nullptr;
}

Cancelamento::~Cancelamento() { PQfreeCancel(static_cast<PGcancel*>(m_pg)); }

void Cancelamento::cancelar()
{
    char erro[256];
    PQcancel(static_cast<PGcancel*>(m_pg), erro, sizeof erro); // a statement already done is no error worth telling
}

QString opcoesConexaoPostgres()
{
    const int conexao = inteiroDoAmbiente("KORDO_DB_CONNECT_TIMEOUT_S", 10);
    const int ociosa = inteiroDoAmbiente("KORDO_DB_KEEPALIVE_IDLE_S", 30);
    // unanswered data is given up on after the keep-alive probes' time too
    return QStringLiteral("connect_timeout=%1;application_name=kordo-station;keepalives=1;keepalives_idle=%2;"
                          "keepalives_interval=10;keepalives_count=3;tcp_user_timeout=%3")
        .arg(conexao).arg(ociosa).arg((ociosa + 30) * 1000);
}

QStringList ajustesSessaoPostgres()
{
    return {QStringLiteral("SET statement_timeout = %1").arg(inteiroDoAmbiente("KORDO_DB_STATEMENT_TIMEOUT_MS", 30000)),
            QStringLiteral("SET lock_timeout = %1").arg(inteiroDoAmbiente("KORDO_DB_LOCK_TIMEOUT_MS", 10000))};
}

} // namespace db
