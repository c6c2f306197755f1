#pragma once
#include "support/QtPrinters.h"
#include "db/Dialect.h"
#include "db/Session.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace db {
// Failure messages and test lists name the engine, not its bytes.
inline void PrintTo(Dialect d, std::ostream* os) { *os << dialectName(d).toStdString(); }
} // namespace db

namespace kordo::test {

// The engines a database test runs on. PostgreSQL needs KORDO_TEST_PG_URL to
// name a server (./run.sh test starts one); without it those cases are skipped.
std::vector<db::Dialect> engines();
bool engineAvailable(db::Dialect engine);
std::string engineName(const ::testing::TestParamInfo<db::Dialect>& info);

// A fresh database with the ERP objects (and the demo plant, when asked) on
// one engine, opened as the session "Data_Base"; dropped afterwards.
class TestDatabase {
public:
    TestDatabase(db::Dialect engine, bool demo);
    ~TestDatabase();
    db::Session& session() { return *m_session; }
    QString url() const { return m_url; }

private:
    std::unique_ptr<db::Session> m_session;
    QString m_url;
    QString m_pgName;
    QString m_file;
};

// Base fixture: one database per test, parameterised by engine.
class DatabaseTest : public ::testing::TestWithParam<db::Dialect> {
protected:
    virtual bool withDemo() const { return false; }
    void SetUp() override
    {
        if (!engineAvailable(GetParam())) GTEST_SKIP() << "KORDO_TEST_PG_URL is not set";
        m_db = std::make_unique<TestDatabase>(GetParam(), withDemo());
    }
    void TearDown() override { m_db.reset(); }
    db::Session& session() { return m_db->session(); }
    std::unique_ptr<TestDatabase> m_db;
};

class DemoDatabaseTest : public DatabaseTest {
protected:
    bool withDemo() const override { return true; }
};

} // namespace kordo::test
