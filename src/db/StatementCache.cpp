#include "StatementCache.h"
#include "SqliteFunctions.h"

#include <QSqlError>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

namespace db::statements {
namespace {

constexpr std::size_t kPorConexao = 96;

struct HashKey {
    std::size_t operator()(const Key& k) const
    {
        return std::hash<const void*>()(k.statement.get()) ^ (std::hash<std::string>()(k.shape) * 31);
    }
};

// Most recently used first. An entry holds its statement, so a key's address
// stays its own while the entry lives.
struct Conexao {
    std::list<std::pair<Key, std::unique_ptr<Prepared>>> ordem;
    std::unordered_map<Key, decltype(ordem)::iterator, HashKey> indice;
};

std::mutex g_mutex;
// Never destroyed: at exit Qt's own globals may be gone already, and a statement
// finalised after them leaks its result. Sessions let theirs go when they close.
auto& g_conexoes = *new std::unordered_map<QString, Conexao>;

} // namespace

Prepared* find(const QSqlDatabase& db, const Key& key)
{
    std::lock_guard lock(g_mutex);
    Conexao& c = g_conexoes[db.connectionName()];
    const auto it = c.indice.find(key);
    if (it == c.indice.end()) return nullptr;
    c.ordem.splice(c.ordem.begin(), c.ordem, it->second);
    return c.ordem.front().second.get();
}

Prepared* add(const QSqlDatabase& db, const Key& key, const QString& sql, QSqlError& error)
{
    auto q = std::make_unique<Prepared>();
    q->sql = sql;
    q->engine = EngineStatement::prepare(db, sql, error);
    if (error.isValid()) return nullptr;
    if (!q->engine) {
        QSqlQuery& query = q->query.emplace(db);
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!query.prepare(sql)) {
            error = query.lastError();
            return nullptr;
        }
    }
    Prepared* pronto = q.get();
    std::unique_ptr<Prepared> retirada; // an evicted statement is finalised outside the lock
    std::lock_guard lock(g_mutex);
    Conexao& c = g_conexoes[db.connectionName()];
    c.ordem.emplace_front(key, std::move(q));
    c.indice[key] = c.ordem.begin();
    if (c.ordem.size() > kPorConexao) {
        c.indice.erase(c.ordem.back().first);
        retirada = std::move(c.ordem.back().second);
        c.ordem.pop_back();
    }
    return pronto;
}

void discard(const QSqlDatabase& db, const Key& key)
{
    std::unique_ptr<Prepared> retirada;
    std::lock_guard lock(g_mutex);
    auto c = g_conexoes.find(db.connectionName());
    if (c == g_conexoes.end()) return;
    auto it = c->second.indice.find(key);
    if (it == c->second.indice.end()) return;
    retirada = std::move(it->second->second);
    c->second.ordem.erase(it->second);
    c->second.indice.erase(it);
}

void forgetConnection(const QString& connectionName)
{
    forgetSqliteStatements(connectionName);
    Conexao retirada;
    {
        std::lock_guard lock(g_mutex);
        auto c = g_conexoes.find(connectionName);
        if (c == g_conexoes.end()) return;
        retirada = std::move(c->second);
        g_conexoes.erase(c);
    }
}

} // namespace db::statements
