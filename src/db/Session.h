#pragma once
#include "DatabaseUrl.h"
#include "Dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QSqlError;

namespace db {

class Cancelamento;

// The library's database session ("Data_Base"). Statements of the thread that
// attached or opened it run on that connection; every other thread gets its own
// connection cloned from it on first use, set up the same way (functions,
// pragmas, search path, current company), and closed when the thread ends.
class Session {
public:
    static constexpr QLatin1String DefaultName{"Data_Base"};

    explicit Session(const QString& name = DefaultName);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Looks a session up by name, any letter case; throws DatabaseError when none.
    static Session& named(const QString& name);

    QString name() const { return m_name; }

    // Uses a connection the host opened in this process (its Qt connection name).
    void attach(const QString& qtConnectionName);
    // Opens a connection of our own; afterConnect runs on it.
    void open(const DatabaseUrl& url);
    void close();
    bool isConnected() const;

    Dialect dialect() const;
    // The connection for the calling thread (cloned on first use off the owner
    // thread). One the server has closed is opened again first, with its whole
    // set-up (login, company); throws ConexaoPerdida while the server is away.
    QSqlDatabase connection();
    // Cancels the statements running on the session's connections (a stop that
    // must not wait for a lock); any thread.
    void cancelarComandos();

    // Runs after the session logs in by itself (never after attach).
    void setAfterConnect(std::function<void(Session&)> hook) { m_afterConnect = std::move(hook); }
    // The per-login state the server keeps (role, national-language settings):
    // runs on every thread's clone, also of an attached host connection, before
    // the current company is replayed there; the calling thread's statements go
    // to the clone. The session's own login gets it through its after-connect.
    void setLoginSetup(std::function<void(Session&)> hook) { m_loginSetup = std::move(hook); }

    // The session's current company; every connection of the session follows it.
    void setCurrentCompany(double company);
    std::optional<double> currentCompany() const;

    // Prepares a freshly opened connection: engine functions, pragmas, search path,
    // session-private tables.
    static void prepareConnection(QSqlDatabase& db, Dialect dialect);

private:
    friend class ThreadConnections;
    QString cloneFor(std::thread::id tid);
    void reopenMain(QSqlDatabase& db);
    void keepCancel(const QString& connectionName, const QSqlDatabase& db);
    void forgetClone(const QString& cloneName);
    void dropClone(const QString& cloneName);

    QString m_name;
    QString m_mainConnection; // Qt connection name used by the owner thread
    bool m_ownsMain = false;
    std::thread::id m_ownerThread;
    Dialect m_dialect = Dialect::SQLite;
    std::function<void(Session&)> m_afterConnect;
    std::function<void(Session&)> m_loginSetup;
    std::optional<double> m_company;
    mutable std::mutex m_mutex;
    QStringList m_clones;
    std::map<QString, std::shared_ptr<Cancelamento>> m_cancel; // per connection, for cancelarComandos()
    quint64 m_id;
};

// One write transaction on the calling thread's connection of a session.
// SQLite takes the write lock at BEGIN (BEGIN IMMEDIATE); a transaction not
// committed is rolled back when the object goes.
class Transaction {
public:
    explicit Transaction(Session& s);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    QSqlDatabase m_db;
    Dialect m_dialect;
    bool m_open = false;
};

// A savepoint in the calling thread's open transaction, so one failed
// statement can be undone without losing the transaction (PostgreSQL aborts
// the whole of it otherwise). The name is a plain identifier of ours.
class Savepoint {
public:
    Savepoint(Session& s, const QString& name);
    // Undoes what ran since the savepoint; the transaction goes on.
    void rollback();

private:
    QSqlDatabase m_db;
    QString m_name;
};

// Runs fn inside a transaction, retrying the whole of it a bounded number of
// times when the engine reports a lock conflict or a unique-key collision that a
// retry can resolve.
void runInTransaction(Session& s, const std::function<void()>& fn, int attempts = 5);

// True while the calling thread holds an open Transaction on a connection.
bool inTransaction(const QSqlDatabase& db);

// Waits for the answers of what the connection's open transaction sent
// without waiting (PostgreSQL); throws the first failure among them. Called
// before the connection is used through Qt's driver inside a transaction.
void flushQueued(const QSqlDatabase& db);

// A lock conflict or a deadlock the engine reports: the same work may succeed when run again.
bool isBusyError(const QSqlError& e);

// What a caller changed outside the database inside the calling thread's open
// transaction on the session, put back when that transaction rolls back
// (latest first); forgotten when it commits. Throws when none is open.
void onRollback(Session& s, std::function<void()> undo);

} // namespace db
