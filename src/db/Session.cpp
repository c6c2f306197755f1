/*
 * Gives each thread its own connection to a session's database and runs transactions and
 * savepoints on it. The owner thread uses the main connection, adopted by attach() or made by
 * open(), and another thread gets a clone the first time it calls connection(). A lost connection
 * is replaced on that same call, except while a transaction is open on it. The session list has
 * one mutex and each session's fields another, while open transactions are kept per thread under
 * the connection's name. One of attach() or open() has to succeed before connection() can be used.
 */
#include "Session.h"
#include "ConexaoServidor.h"
#include "DbError.h"
#include "ErpBlocks.h"
#include "PgStatement.h"
#include "SqliteFunctions.h"
#include "SchemaScript.h"
#include "SqlTranslator.h"
#include "StatementCache.h"
#include "StatementTrace.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <map>
#include <vector>

namespace db {
namespace {

// Guards g_sessions. A thread that ends takes this mutex first and a session's m_mutex second,
// through forgetClone(), so code holding m_mutex must not ask for this one.
std::mutex g_registryMutex;
QList<Session*> g_sessions;
// Ids are not reused, so a thread's note of a clone from a destroyed session can't be mistaken for
// one of a later session with the same name.
std::atomic<quint64> g_nextId{1};

// Open transactions of this thread by connection name, each with what to put
// back should it roll back.
thread_local std::map<QString, std::vector<std::function<void()>>> t_openTransactions;

// The undo steps of a transaction that rolled back, latest first.
void undoAll(std::vector<std::function<void()>>& undo)
{
    // Reverse order matters when two steps saved the same value: after 1 became 2 and then 3, the
    // steps put back 2 and then 1.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    undo.clear();
}

// A statement of the session's own failed: a connection the server ended
// meanwhile (a restart during the set-up) is told apart.
[[noreturn]] void throwFailure(const QSqlDatabase& db, const QSqlError& e, const QString& sql = {})
{
    // The server's own message is preferred; text() covers failures that carry none.
    const QString why = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (conexaoPerdida(db)) throw ConexaoPerdida(why, sql);
    throw DatabaseError(why, sql);
}

void execOrThrow(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) throwFailure(db, q.lastError(), sql);
}

// Query cannot serve here: it would ask for this very connection.
void setCompanyOn(QSqlDatabase& db, Dialect dialect, double company)
{
    QSqlQuery q(db);
    // translateSql() hands back the text cut at its parameters, and join() puts the engine's
    // placeholder in each gap. A single value is bound below, so the positional engines need a
    // text with exactly one parameter.
    const QString text = QString::fromLatin1(dialect == Dialect::Oracle ? plsql::SetEmpresa : plsql::SetEmpresaEmulada);
    const QString placeholder = dialect == Dialect::Oracle ? QStringLiteral(":p0")
                              : dialect == Dialect::PostgreSQL ? QStringLiteral("CAST(? AS numeric)") : QStringLiteral("?");
    q.prepare(translateSql(text, dialect).pieces.join(placeholder));
    if (dialect == Dialect::Oracle) q.bindValue(placeholder, company);
    else q.addBindValue(company);
    if (!q.exec()) throwFailure(db, q.lastError());
}

} // namespace

// Owns the connections this thread cloned; removes them when the thread ends.
class ThreadConnections {
public:
    // Runs at thread exit. The inner block lets the QSqlDatabase handle go before
    // removeDatabase(), because Qt wants no handle left on a connection being removed.
    ~ThreadConnections()
    {
        for (auto& [id, name] : m_names) {
            statements::forgetConnection(name);
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            // The session's destructor needs this lock to leave the list, so a session found here
            // stays alive during forgetClone(). One already destroyed is simply not found by its
            // id.
            std::lock_guard lock(g_registryMutex);
            for (Session* s : g_sessions)
                if (s->m_id == id) s->forgetClone(name);
        }
    }
    std::map<quint64, QString> m_names;
};

static thread_local ThreadConnections t_connections;

// Names must differ by more than letter case, since named() ignores case and would otherwise have
// two candidates.
Session::Session(const QString& name) : m_name(name), m_id(g_nextId++)
{
    std::lock_guard lock(g_registryMutex);
    for (Session* s : g_sessions)
        if (s->m_name.compare(name, Qt::CaseInsensitive) == 0)
            throw DatabaseError(QStringLiteral("Já existe uma sessão de banco chamada %1").arg(name));
    g_sessions << this;
}

// The connections are closed before the registry lock is taken, while the session is still listed,
// so a thread ending meanwhile can still report its clone.
Session::~Session()
{
    close();
    std::lock_guard lock(g_registryMutex);
    g_sessions.removeOne(this);
}

// The lock covers only the search: the caller must make sure the session outlives the returned
// reference.
Session& Session::named(const QString& name)
{
    std::lock_guard lock(g_registryMutex);
    for (Session* s : g_sessions)
        if (s->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return *s;
    throw DatabaseError(QStringLiteral("Banco de dados \"%1\" não encontrado").arg(name));
}

static Dialect dialectOf(const QSqlDatabase& db)
{
    const QString d = db.driverName();
    if (d == QLatin1String("QPSQL")) return Dialect::PostgreSQL;
    if (d == QLatin1String("QOCI")) return Dialect::Oracle;
    if (d == QLatin1String("QSQLITE")) return Dialect::SQLite;
    throw DatabaseError(QStringLiteral("Driver de banco não suportado: %1").arg(d));
}

// The checks come before close(), so a wrong name, a closed connection or an unknown driver leaves
// the present connection in use. The calling thread becomes the owner, and m_ownsMain stays false
// so that close() leaves the host's connection open.
void Session::attach(const QString& qtConnectionName)
{
    if (qtConnectionName.isEmpty() || !QSqlDatabase::contains(qtConnectionName))
        throw DatabaseError(QStringLiteral("Conexão \"%1\" do programa principal não existe").arg(qtConnectionName));
    QSqlDatabase db = QSqlDatabase::database(qtConnectionName, false);
    if (!db.isOpen())
        throw DatabaseError(QStringLiteral("Conexão \"%1\" do programa principal não está aberta").arg(qtConnectionName));
    const Dialect d = dialectOf(db);
    close();
    // The host's connection gets the same set-up as ours: it is idempotent.
    prepareConnection(db, d);
    // keepCancel() locks m_mutex itself, and the mutex is not recursive, so this call has to come
    // before the lock below.
    keepCancel(qtConnectionName, db);
    std::lock_guard lock(m_mutex);
    m_mainConnection = qtConnectionName;
    m_ownsMain = false;
    m_dialect = d;
    m_ownerThread = std::this_thread::get_id();
}

// The previous connection is closed first, so a failed open leaves the session disconnected. The
// session's fields are filled only after login and set-up succeed; until then each failure path
// removes the Qt connection it added.
void Session::open(const DatabaseUrl& url)
{
    close();
    if (!QSqlDatabase::isDriverAvailable(url.qtDriver())) {
        if (url.dialect == Dialect::Oracle)
            throw DatabaseError(QStringLiteral("O driver Oracle do Qt (QOCI) não está instalado nesta máquina; instale o plug-in qsqloci para usar %1").arg(url.display()));
        throw DatabaseError(QStringLiteral("Driver %1 do Qt não está instalado").arg(url.qtDriver()));
    }
    // For a session Data_Base with id 1 this gives "kordo:Data_Base:1"; clones add ":thread:" and
    // a hash to it.
    const QString cname = QStringLiteral("kordo:%1:%2").arg(m_name).arg(m_id);
    // Has to be asked before opening, which can itself create the file. A file that already
    // existed keeps its permissions.
    const bool arquivoNovo = url.dialect == Dialect::SQLite && url.path != QLatin1String(":memory:") && !QFileInfo::exists(url.path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(url.qtDriver(), cname);
        if (url.dialect == Dialect::SQLite) {
            db.setDatabaseName(url.path);
            db.setUserName(url.user);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        } else {
            db.setHostName(url.host);
            db.setPort(url.port);
            db.setDatabaseName(url.database);
            db.setUserName(url.user);
            db.setPassword(url.password);
            if (url.dialect == Dialect::PostgreSQL)
                db.setConnectOptions(opcoesConexaoPostgres());
        }
        if (!db.open()) {
            const QString why = db.lastError().databaseText().isEmpty() ? db.lastError().text() : db.lastError().databaseText();
            // The message is read first, then the handle is emptied, so that removeDatabase()
            // finds no user of the connection.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(cname);
            throw DatabaseError(QStringLiteral("Não foi possível conectar a %1: %2").arg(url.display(), why.trimmed()));
        }
        // the plant's data: readable by the station's user only (its journal files follow the file)
        if (arquivoNovo) QFile::setPermissions(url.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        try {
            prepareConnection(db, url.dialect);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(cname);
            throw;
        }
    }
    keepCancel(cname, QSqlDatabase::database(cname, false));
    {
        std::lock_guard lock(m_mutex);
        m_mainConnection = cname;
        m_ownsMain = true;
        m_dialect = url.dialect;
        m_ownerThread = std::this_thread::get_id();
    }
    // Called without m_mutex, and after the owner is recorded, because a hook that calls
    // connection() takes that mutex and must be given this new connection.
    if (m_afterConnect)
        m_afterConnect(*this);
}

void Session::close()
{
    QStringList clones;
    QString main;
    bool owns;
    {
        // The state is taken and cleared under the lock and the slow closing is done outside it.
        // Clones of other threads are closed too, so those threads must have finished their
        // statements.
        std::lock_guard lock(m_mutex);
        clones = m_clones;
        m_clones.clear();
        main = m_mainConnection;
        owns = m_ownsMain;
        m_mainConnection.clear();
        m_ownsMain = false;
        // The company doesn't outlive close(): after the next open() or attach() it must be set
        // again. A reopening by reopenMain() doesn't pass here and keeps it.
        m_company.reset();
        m_cancel.clear();
    }
    for (const QString& c : clones) {
        statements::forgetConnection(c);
        { QSqlDatabase db = QSqlDatabase::database(c, false); db.close(); }
        QSqlDatabase::removeDatabase(c);
    }
    if (!main.isEmpty()) statements::forgetConnection(main); // also a host connection we let go of
    if (owns && !main.isEmpty()) {
        { QSqlDatabase db = QSqlDatabase::database(main, false); db.close(); }
        QSqlDatabase::removeDatabase(main);
    }
}

// Tells whether a connection is assigned, without asking the server: it stays true while a lost
// connection waits to be reopened.
bool Session::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return !m_mainConnection.isEmpty();
}

Dialect Session::dialect() const
{
    std::lock_guard lock(m_mutex);
    return m_dialect;
}

// Only records the number. The SQL that sets it on the server is run by cloneFor() and
// reopenMain() when they set up a login.
void Session::setCurrentCompany(double company)
{
    std::lock_guard lock(m_mutex);
    m_company = company;
}

std::optional<double> Session::currentCompany() const
{
    std::lock_guard lock(m_mutex);
    return m_company;
}

// The fields are copied under the lock, which is then released, because reopenMain() and
// cloneFor() lock m_mutex themselves.
QSqlDatabase Session::connection()
{
    QString main;
    std::thread::id owner;
    {
        std::lock_guard lock(m_mutex);
        main = m_mainConnection;
        owner = m_ownerThread;
    }
    if (main.isEmpty())
        throw DatabaseError(QStringLiteral("O banco de dados \"%1\" não está conectado").arg(m_name));
    if (std::this_thread::get_id() == owner) {
        // The false keeps Qt from opening a closed connection by itself, which would skip the
        // set-up done in reopenMain().
        QSqlDatabase db = QSqlDatabase::database(main, false);
        // Inside a transaction the connection is kept whatever its state, so it is not asked (a poll per statement)
        if (!inTransaction(db) && (!db.isOpen() || conexaoPerdida(db))) reopenMain(db); // closed: a reopening that failed
        return db;
    }
    auto it = t_connections.m_names.find(m_id);
    if (it != t_connections.m_names.end()) {
        QSqlDatabase db = QSqlDatabase::database(it->second, false);
        // Within a transaction even a lost clone is returned: a fresh login would silently carry
        // on without the earlier statements of that transaction.
        if (inTransaction(db) || !conexaoPerdida(db)) return db;
        db = QSqlDatabase();
        const QString dead = it->second; // dropClone forgets the entry the name lives in
        dropClone(dead);                 // the next clone logs in afresh
    }
    const QString name = cloneFor(std::this_thread::get_id());
    return QSqlDatabase::database(name, false);
}

// The owner thread's connection, opened again under the same name: whoever
// holds it keeps it. The login set-up runs as on the first open.
void Session::reopenMain(QSqlDatabase& db)
{
    const QString name = db.connectionName();
    // Prepared statements and the cancel handle belong to the login that ended, so both are
    // dropped before the new one.
    statements::forgetConnection(name);
    bool owns;
    {
        std::lock_guard lock(m_mutex);
        m_cancel.erase(name);
        owns = m_ownsMain;
    }
    db.close();
    // On failure the connection stays registered but closed, and the next connection() call
    // outside a transaction tries again.
    if (!db.open()) {
        const QString why = db.lastError().databaseText().isEmpty() ? db.lastError().text() : db.lastError().databaseText();
        throw ConexaoPerdida(QStringLiteral("Sem conexão com o banco de dados: %1").arg(why.trimmed()));
    }
    const Dialect d = dialect();
    prepareConnection(db, d);
    keepCancel(name, db);
    // Read before the hooks, which are handed the session and may set a company of their own. A
    // hook that calls connection() finds this one open again, so it doesn't start another
    // reopening.
    const std::optional<double> company = currentCompany();
    if (owns && m_afterConnect) m_afterConnect(*this);
    else if (!owns && m_loginSetup) m_loginSetup(*this);
    if (company) setCompanyOn(db, d, *company); // the company chosen since, not only the login's default
}

void Session::keepCancel(const QString& connectionName, const QSqlDatabase& db)
{
    std::shared_ptr<Cancelamento> c = Cancelamento::para(db);
    std::lock_guard lock(m_mutex);
    // When para() gives nothing, an older entry is erased so that cancelarComandos() doesn't act
    // on a previous login.
    if (c) m_cancel[connectionName] = std::move(c);
    else m_cancel.erase(connectionName);
}

void Session::cancelarComandos()
{
    // Held for the whole round, so close(), forgetClone() and reopenMain() can't take entries out
    // of the map while it is walked.
    std::lock_guard lock(m_mutex);
    for (auto& [name, c] : m_cancel) c->cancelar();
}

// Must run on the thread that will use the clone, since it is recorded in that thread's own map.
// Cloning copies the connection settings but doesn't open the connection.
QString Session::cloneFor(std::thread::id tid)
{
    QString main;
    Dialect d;
    {
        std::lock_guard lock(m_mutex);
        main = m_mainConnection;
        d = m_dialect;
    }
    const QString name = QStringLiteral("kordo:%1:%2:thread:%3").arg(m_name).arg(m_id).arg(std::hash<std::thread::id>{}(tid));
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(main, name);
        if (!db.open()) {
            const QString why = db.lastError().databaseText().isEmpty() ? db.lastError().text() : db.lastError().databaseText();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw ConexaoPerdida(QStringLiteral("Não foi possível abrir a conexão da tarefa: %1").arg(why.trimmed()));
        }
        keepCancel(name, db);
        // Recorded before the set-up because the login hook's statements go through connection():
        // without this entry that call would start cloning again under the same name.
        t_connections.m_names[m_id] = name;
        {
            std::lock_guard lock(m_mutex);
            m_clones << name;
        }
        try {
            prepareConnection(db, d);
            // a new login: the role and language settings first, as on the session's own
            if (m_loginSetup) m_loginSetup(*this);
            if (const auto company = currentCompany()) setCompanyOn(db, d, *company);
        } catch (...) {
            // a connection half set up must not serve the next statement
            db = QSqlDatabase();
            dropClone(name);
            throw;
        }
    }
    return name;
}

// Only for the calling thread's own clone, as it erases from the thread-local map. The caller must
// have released its handle to the connection.
void Session::dropClone(const QString& cloneName)
{
    t_connections.m_names.erase(m_id);
    forgetClone(cloneName);
    statements::forgetConnection(cloneName); // the set-up may have prepared statements on it
    { QSqlDatabase db = QSqlDatabase::database(cloneName, false); db.close(); }
    QSqlDatabase::removeDatabase(cloneName);
}

// Clears the bookkeeping only; callers close and remove the connection. It can run with the
// registry lock held, so it must not take that lock.
void Session::forgetClone(const QString& cloneName)
{
    std::lock_guard lock(m_mutex);
    m_clones.removeAll(cloneName);
    m_cancel.erase(cloneName);
}

void Session::prepareConnection(QSqlDatabase& db, Dialect dialect)
{
    switch (dialect) {
    case Dialect::SQLite: {
        registerSqliteFunctions(db);
        execOrThrow(db, QStringLiteral("PRAGMA busy_timeout = 15000"));
        // SQLite's LIKE ignores the case of ASCII letters by default, while Oracle's and
        // PostgreSQL's respect it.
        execOrThrow(db, QStringLiteral("PRAGMA case_sensitive_like = ON"));
        // before the first temp table: a file-backed temp database opens, unlinks
        // and closes a scratch file inside every box's transaction
        execOrThrow(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
        if (db.databaseName() != QLatin1String(":memory:")) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode = WAL")); // not possible on some file systems: keep going
        }
        execOrThrow(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS dual (dummy VARCHAR(1))"));
        // Oracle's dual has exactly one row. The condition keeps it at one when the set-up runs
        // again on the same connection.
        execOrThrow(db, QStringLiteral("INSERT INTO temp.dual SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM temp.dual)"));
        break;
    }
    case Dialect::PostgreSQL:
        // The order decides which function wins. PostgreSQL searches pg_catalog first unless the
        // path names it, so it is listed after compat to let compat's versions take precedence.
        execOrThrow(db, QStringLiteral("SET search_path TO compat, oracle, pg_catalog, public"));
        // number pictures are rewritten to the station format by compat.to_char
        execOrThrow(db, QStringLiteral("SET lc_numeric TO 'C'"));
        for (const QString& ajuste : ajustesSessaoPostgres()) execOrThrow(db, ajuste);
        break;
    case Dialect::Oracle:
        break;
    }
    if (dialect != Dialect::Oracle)
        for (const QString& ddl : sessionPrivateTableDdl())
            execOrThrow(db, translateDdl(ddl, dialect));
}

// connection() may log in again here, but no longer once the entry in t_openTransactions exists. A
// second Transaction on the same connection is refused; Savepoint serves for a partial undo.
Transaction::Transaction(Session& s) : m_db(s.connection()), m_dialect(s.dialect())
{
    if (t_openTransactions.count(m_db.connectionName()))
        throw DatabaseError(QStringLiteral("Transação já aberta nesta conexão"));
    QSqlQuery q(m_db);
    const QString begin = m_dialect == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                        : m_dialect == Dialect::PostgreSQL ? QStringLiteral("BEGIN") : QString();
    if (m_dialect == Dialect::PostgreSQL) {
        // answered with the transaction's first statement
        QSqlError e;
        if (!PgStatement::queueCommand(m_db, "BEGIN", e)) throwFailure(m_db, e, begin);
    } else if (!begin.isEmpty() && !q.exec(begin)) {
        const QString why = q.lastError().databaseText();
        // SQLite's busy and locked codes become TransientError, which runInTransaction() answers
        // with another attempt.
        if (q.lastError().nativeErrorCode() == QLatin1String("5") || q.lastError().nativeErrorCode() == QLatin1String("6"))
            throw TransientError(why, begin);
        if (conexaoPerdida(m_db)) throw ConexaoPerdida(why, begin);
        throw DatabaseError(why, begin);
    }
    if (m_dialect == Dialect::Oracle && !m_db.transaction())
        throw DatabaseError(m_db.lastError().databaseText());
    if (!begin.isEmpty()) trace::command(m_db.connectionName(), begin);
    m_open = true;
    // The empty entry is what makes inTransaction() true. It is made last, so a constructor that
    // throws leaves no trace of a transaction.
    t_openTransactions[m_db.connectionName()];
}

// Does nothing after commit(), whether that succeeded or threw. Otherwise the entry is taken out
// first, the database is rolled back, and then the undo steps run. Those steps must not throw,
// since an exception leaving a destructor ends the program.
Transaction::~Transaction()
{
    if (!m_open) return;
    auto undo = t_openTransactions.extract(m_db.connectionName());
    if (m_dialect == Dialect::Oracle) {
        m_db.rollback();
    } else {
        QSqlError ignored; // the transaction is undone either way
        // Collects the outstanding answers before ROLLBACK goes through Qt's driver on the same
        // connection.
        if (m_dialect == Dialect::PostgreSQL) PgStatement::finish(m_db, nullptr, ignored);
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
        trace::command(m_db.connectionName(), QStringLiteral("ROLLBACK"));
    }
    undoAll(undo.mapped());
}

void Transaction::commit()
{
    if (!m_open) throw DatabaseError(QStringLiteral("Transação não está aberta"));
    auto undo = t_openTransactions.extract(m_db.connectionName());
    // Cleared before the attempt because commit() does its own rollback on failure, and the
    // destructor must not repeat it. On success the extracted undo steps are discarded without
    // running.
    m_open = false;
    if (m_dialect == Dialect::Oracle) {
        if (!m_db.commit()) {
            const QString why = m_db.lastError().databaseText();
            m_db.rollback();
            undoAll(undo.mapped());
            throw DatabaseError(why);
        }
        return;
    }
    QSqlError e;
    bool ok;
    if (m_dialect == Dialect::PostgreSQL) {
        ok = PgStatement::finish(m_db, "COMMIT", e); // what was queued is answered with it
    } else {
        QSqlQuery q(m_db);
        ok = q.exec(QStringLiteral("COMMIT"));
        if (!ok) e = q.lastError();
    }
    if (!ok) {
        const QString why = e.databaseText();
        QSqlQuery r(m_db);
        r.exec(QStringLiteral("ROLLBACK"));
        trace::command(m_db.connectionName(), QStringLiteral("ROLLBACK"));
        undoAll(undo.mapped());
        const bool perdida = conexaoPerdida(m_db);
        // A queued statement failed: the commit never ran, and the failure is that statement's.
        if (const auto queued = PgStatement::queuedStatementOf(e); queued && !perdida) {
            if (isBusyError(e)) throw TransientError(why, *queued);
            throw DatabaseError(why, *queued);
        }
        // with the connection gone the outcome is unknown: never run the transaction again
        if (perdida) throw ConexaoPerdida(why, QStringLiteral("COMMIT"));
        // The work was rolled back above and the connection still stands, so the refused commit is
        // reported as something that can be run again from the start.
        throw TransientError(why, QStringLiteral("COMMIT"));
    }
    trace::command(m_db.connectionName(), QStringLiteral("COMMIT"));
}

Savepoint::Savepoint(Session& s, const QString& name) : m_db(s.connection()), m_name(name)
{
    // The name is joined to the SQL text because an identifier can't be bound as a parameter. One
    // leading character plus up to 29 more allows 1 to 30, so "lote_1" passes and "1lote" doesn't.
    static const QRegularExpression identificador(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,29}$"));
    if (!identificador.match(name).hasMatch()) throw DatabaseError(QStringLiteral("Nome de savepoint inválido: %1").arg(name));
    if (!inTransaction(m_db)) throw DatabaseError(QStringLiteral("Savepoint fora de uma transação"));
    // A failure of an earlier queued statement comes out here under its own SQL, instead of being
    // blamed on the savepoint.
    flushQueued(m_db);
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SAVEPOINT ") + m_name)) throwFailure(m_db, q.lastError(), QStringLiteral("SAVEPOINT"));
}

// The savepoint survives this, so it can be rolled back to again. Steps registered with
// onRollback() are not run here; they wait for the end of the whole transaction.
void Savepoint::rollback()
{
    flushQueued(m_db);
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name))
        throwFailure(m_db, q.lastError(), QStringLiteral("ROLLBACK TO SAVEPOINT"));
}

// Codes are compared as text because SQLite's are numbers and PostgreSQL's are five-character
// SQLSTATE values.
bool isBusyError(const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6") // SQLITE_BUSY, SQLITE_LOCKED
        || code == QLatin1String("40001") || code == QLatin1String("40P01"); // serialization failure, deadlock
}

void flushQueued(const QSqlDatabase& db)
{
    QSqlError e;
    // Other drivers queue nothing and return at once. For a failure, the lost connection is tested
    // before the busy codes, so it is not reported as something to retry.
    if (db.driverName() != QLatin1String("QPSQL") || PgStatement::finish(db, nullptr, e)) return;
    const QString sql = PgStatement::queuedStatementOf(e).value_or(QString());
    if (conexaoPerdida(db)) throw ConexaoPerdida(e.databaseText(), sql);
    if (isBusyError(e)) throw TransientError(e.databaseText(), sql);
    throw DatabaseError(e.databaseText(), sql);
}

// Looks only at the calling thread's map: a transaction of another thread is not seen.
bool inTransaction(const QSqlDatabase& db)
{
    return t_openTransactions.count(db.connectionName()) > 0;
}

// The step runs after the database has rolled back, when the transaction is no longer counted as
// open, so it must not rely on it. It must not throw either, as it may run from the Transaction
// destructor.
void onRollback(Session& s, std::function<void()> undo)
{
    const auto open = t_openTransactions.find(s.connection().connectionName());
    if (open == t_openTransactions.end()) throw DatabaseError(QStringLiteral("Nenhuma transação aberta para desfazer"));
    open->second.push_back(std::move(undo));
}

// fn may run several times, so what it changes outside the database should be registered with
// onRollback(). Exceptions other than TransientError roll back and pass straight to the caller.
// Even with attempts at zero or below, fn gets one try.
void runInTransaction(Session& s, const std::function<void()>& fn, int attempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction t(s);
            fn();
            t.commit();
            return;
        } catch (const TransientError&) {
            if (attempt >= attempts) throw;
            // The Transaction is already rolled back here, so the wait holds no lock of its own.
            // With five attempts the waits are 20, 40, 60 and 80 ms, 200 ms in all.
            QThread::msleep(20 * attempt);
        }
    }
}

} // namespace db
