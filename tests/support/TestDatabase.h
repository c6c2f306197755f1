#pragma once
#include "support/QtPrinters.h"
#include "db/Dialect.h"
#include "db/Session.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kordo::test {

// The engines a database test runs on: SQLite always, PostgreSQL when
// KORDO_TEST_PG_URL names a server (./run.sh test starts one).
std::vector<db::Dialect> engines();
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
    void SetUp() override { m_db = std::make_unique<TestDatabase>(GetParam(), withDemo()); }
    void TearDown() override { m_db.reset(); }
    db::Session& session() { return m_db->session(); }
    std::unique_ptr<TestDatabase> m_db;
};

class DemoDatabaseTest : public DatabaseTest {
protected:
    bool withDemo() const override { return true; }
};

} // namespace kordo::test
