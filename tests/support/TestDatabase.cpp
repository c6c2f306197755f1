#include "TestDatabase.h"
#include "db/DbError.h"
#include "db/SchemaInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <mutex>

namespace kordo::test {
namespace {

QString pgAdminUrl() { return QString::fromLocal8Bit(qgetenv("KORDO_TEST_PG_URL")); }

QString pgUrlFor(const QString& database)
{
    QUrl u(pgAdminUrl());
    u.setPath(QLatin1Char('/') + database);
    return u.toString();
}

void pgAdmin(const QString& sql)
{
    const db::DatabaseUrl u = db::DatabaseUrl::parse(pgAdminUrl());
    const QString name = QStringLiteral("kordo-test-admin");
    {
        QSqlDatabase a = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        a.setHostName(u.host); a.setPort(u.port); a.setDatabaseName(u.database);
        a.setUserName(u.user); a.setPassword(u.password);
        if (!a.open()) throw db::DatabaseError(a.lastError().text());
        QSqlQuery q(a);
        if (!q.exec(sql)) throw db::DatabaseError(q.lastError().text(), sql);
        a.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString tempDir()
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/kordo-tests-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

// A template per engine and flavour, built once per test process, copied per test.
QString templateFor(db::Dialect engine, bool demo)
{
    static std::mutex m;
    static QMap<QString, QString> made;
    std::lock_guard lock(m);
    const QString key = QStringLiteral("%1-%2").arg(int(engine)).arg(demo);
    if (made.contains(key)) return made[key];
    QString url, id;
    if (engine == db::Dialect::SQLite) {
        id = tempDir() + QStringLiteral("/template-%1.db").arg(demo);
        QFile::remove(id);
        url = QStringLiteral("sqlite:") + id;
    } else {
        id = QStringLiteral("kordo_tpl_%1_%2").arg(QCoreApplication::applicationPid()).arg(demo);
        pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(id));
        pgAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(id));
        url = pgUrlFor(id);
    }
    {
        db::Session s(QStringLiteral("kordo-template"));
        s.open(db::DatabaseUrl::parse(url));
        db::SchemaInstaller installer(s);
        installer.install();
        if (demo) installer.loadDemo();
        s.close();
    }
    if (engine == db::Dialect::SQLite) {
        // fold the write-ahead log into the file before it is copied
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kordo-checkpoint"));
        c.setDatabaseName(id);
        c.open();
        QSqlQuery(c).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QSqlQuery(c).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("kordo-checkpoint"));
    }
    made[key] = id;
    return id;
}

std::atomic<int> g_counter{0};

} // namespace

std::vector<db::Dialect> engines()
{
    return {db::Dialect::SQLite, db::Dialect::PostgreSQL};
}

bool engineAvailable(db::Dialect engine)
{
    return engine != db::Dialect::PostgreSQL || !pgAdminUrl().isEmpty();
}

std::string engineName(const ::testing::TestParamInfo<db::Dialect>& info)
{
    return info.param == db::Dialect::SQLite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(db::Dialect engine, bool demo)
{
    const QString tpl = templateFor(engine, demo);
    const int n = g_counter++;
    if (engine == db::Dialect::SQLite) {
        m_file = tempDir() + QStringLiteral("/test-%1.db").arg(n);
        QFile::remove(m_file);
        if (!QFile::copy(tpl, m_file)) throw db::DatabaseError(QStringLiteral("cannot copy the template database"));
        m_url = QStringLiteral("sqlite:") + m_file;
    } else {
        m_pgName = QStringLiteral("kordo_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
        pgAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_pgName, tpl));
        m_url = pgUrlFor(m_pgName);
    }
    m_session = std::make_unique<db::Session>();
    m_session->open(db::DatabaseUrl::parse(m_url));
}

TestDatabase::~TestDatabase()
{
    m_session.reset();
    if (!m_file.isEmpty()) {
        QFile::remove(m_file);
        QFile::remove(m_file + QStringLiteral("-wal"));
        QFile::remove(m_file + QStringLiteral("-shm"));
    }
    if (!m_pgName.isEmpty()) {
        try { pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName)); } catch (...) {}
    }
}

} // namespace kordo::test
