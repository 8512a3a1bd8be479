#pragma once
#include "foundation/Database.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Readable test names and messages: "SQLite" / "PostgreSQL".
inline void PrintTo(DbBackend backend, std::ostream *os)
{
    *os << (backend == DbBackend::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace testsupport {

// SQLite always; PostgreSQL when the test command started its cluster
// (GATEBOOK_TEST_PG_HOST), and always under CI so that a missing server fails.
std::vector<DbBackend> testBackends();
std::string backendName(const ::testing::TestParamInfo<DbBackend> &info);
bool postgresAvailable();

// A fresh, empty database of one backend for one test; dropped afterwards.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(DbBackend backend);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    const DbSettings &settings() const { return m_settings; }
    // A connection; with the schema (and the built-in account) by default.
    std::unique_ptr<Database> open(bool withSchema = true) const;
    // Runs SQL outside the program's code, e.g. to end our connection.
    void adminExec(const QString &sql) const;
    // PostgreSQL: refuses (false) or accepts new connections to the database
    // and ends the open ones, as a server that went down and came back.
    void setServerUp(bool up) const;
    // Drops a database that a test made on the PostgreSQL test cluster.
    static void dropPostgres(const QString &dbName);

private:
    DbSettings m_settings;
    QString m_folder;
};

// Settings for PostgreSQL on the test cluster, without a database name.
DbSettings postgresTestSettings();

} // namespace testsupport

// Parameterised database tests: TEST_P(Fixture, Name) on every backend.
class BackendTest : public ::testing::TestWithParam<DbBackend>
{
protected:
    void SetUp() override
    {
        scratch = std::make_unique<testsupport::ScratchDatabase>(GetParam());
        db = scratch->open();
    }
    void TearDown() override
    {
        db.reset();
        scratch.reset();
    }
    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
};
