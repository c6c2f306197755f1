#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

struct pg_conn;

namespace db {

// What the client library knows about a server connection beyond Qt's view of
// it. Only PostgreSQL tells; the other engines answer "alive" and "nothing to
// cancel".

// True when the connection to the server is gone: a statement failed on it,
// or the server closed it while it sat idle (a restart, an administrator).
// Call it on the connection's own thread, with no statement running on it.
bool conexaoPerdida(const QSqlDatabase& db);

// The client library's connection under a PostgreSQL connection; null for other engines.
pg_conn* conexaoPg(const QSqlDatabase& db);

// Cancels whatever statement runs on one connection, from any thread: made on
// the connection's thread, used from another (a stop request).
class Cancelamento {
public:
    // Nothing to cancel for engines without the means.
    static std::unique_ptr<Cancelamento> para(const QSqlDatabase& db);
    ~Cancelamento();
    Cancelamento(const Cancelamento&) = delete;
    Cancelamento& operator=(const Cancelamento&) = delete;
    void cancelar();

private:
    explicit Cancelamento(void* pg) : m_pg(pg) {}
    void* m_pg; // PGcancel*
};

// What every PostgreSQL login of the station gets, from the environment with
// sound defaults (0 turns a limit off). Connect options: the connect timeout
// and TCP keep-alives, which find a server that went away without a word.
QString opcoesConexaoPostgres();
// Session settings: a statement, or a wait for a lock, that takes longer fails
// instead of holding the line.
QStringList ajustesSessaoPostgres();

} // namespace db
