/*
 * Makes a scratch database for each test on SQLite or PostgreSQL, and decides which backends the
 * parameterised tests run on. A SQLite scratch is a file in a temporary folder that is kept until
 * the destructor deletes it. A PostgreSQL scratch is a database with a random name, created and
 * dropped through a short-lived admin connection that maintenanceExec opens to the test cluster.
 * open() builds the program's Database on the scratch settings. adminExec and setServerUp act on
 * the PostgreSQL database from outside the program's connection and do nothing on SQLite.
 */
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace testsupport {

bool postgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("GATEBOOK_TEST_PG_HOST") ||
            !qEnvironmentVariableIsEmpty("CI");
}

std::vector<DbBackend> testBackends()
{
    std::vector<DbBackend> backends{DbBackend::Sqlite};
    if (postgresAvailable())
        backends.push_back(DbBackend::Postgres);
    return backends;
}

std::string backendName(const ::testing::TestParamInfo<DbBackend> &info)
{
    // Used as the gtest name generator, which accepts only letters, digits and underscores in
    // parameter names, hence "PostgreSQL" with no space.
    return info.param == DbBackend::Sqlite ? "SQLite" : "PostgreSQL";
}

DbSettings postgresTestSettings()
{
    DbSettings s;
    s.backend = DbBackend::Postgres;
    s.host = qEnvironmentVariable("GATEBOOK_TEST_PG_HOST",
                                  QStringLiteral("/tmp/gatebook-pg-missing"));
    s.port = qEnvironmentVariableIntValue("GATEBOOK_TEST_PG_PORT");
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, and both
    // cases fall back to port 5432.
    if (s.port == 0)
        s.port = 5432;
    return s;
}

namespace {

// Runs SQL on the maintenance database of the test cluster.
void maintenanceExec(const QString &sql, const QString &dbName = QStringLiteral("postgres"))
{
    // Each call registers its connection under a fresh name, so it never reuses or collides with
    // another connection registered with Qt.
    const QString name =
            QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The inner scope destroys admin and the query before removeDatabase runs, because Qt
        // expects no handle to a named connection to remain when it is removed.
        const DbSettings s = postgresTestSettings();
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(s.host);
        admin.setPort(s.port);
        admin.setDatabaseName(dbName);
        admin.setUserName(s.user);
        admin.setPassword(s.password);
        // Failures are only recorded with ADD_FAILURE, so the test keeps running; later steps then
        // fail on the missing database.
        if (!admin.open())
            ADD_FAILURE() << "test cluster: " << admin.lastError().text().toStdString();
        else {
            QSqlQuery q(admin);
            if (!q.exec(sql))
                ADD_FAILURE() << "test cluster: " << q.lastError().text().toStdString() << " in "
                              << sql.toStdString();
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString scratchFolder()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/gatebook-test-XXXXXX"));
    // Keeps the folder after QTemporaryDir is destroyed on return; the ScratchDatabase destructor
    // removes it instead.
    dir.setAutoRemove(false);
    return dir.path();
}

} // namespace

ScratchDatabase::ScratchDatabase(DbBackend backend)
{
    if (backend == DbBackend::Sqlite) {
        m_folder = scratchFolder();
        m_settings.backend = DbBackend::Sqlite;
        m_settings.sqlitePath = QDir(m_folder).filePath(QStringLiteral("gatebook.db"));
        return;
    }
    m_settings = postgresTestSettings();
    // Id128 gives 32 hex digits with no braces or hyphens, so the name, for example gbtest_
    // followed by 16 hex digits, works unquoted in the create and drop statements.
    m_settings.dbName =
            QStringLiteral("gbtest_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // Copying from template0 lets the new database take the UTF8 encoding whatever encoding
    // template1 has.
    maintenanceExec(QStringLiteral("create database %1 template template0 encoding 'UTF8'")
                            .arg(m_settings.dbName));
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_settings.backend == DbBackend::Sqlite) {
        QDir(m_folder).removeRecursively();
        return;
    }
    // The drop uses "with (force)", which ends any connections still open to the database before
    // dropping it.
    dropPostgres(m_settings.dbName);
}

void ScratchDatabase::dropPostgres(const QString &dbName)
{
    maintenanceExec(QStringLiteral("drop database if exists %1 with (force)").arg(dbName));
}

std::unique_ptr<Database> ScratchDatabase::open(bool withSchema) const
{
    auto db = std::make_unique<Database>(m_settings);
    db->open();
    if (withSchema)
        db->ensureSchema();
    return db;
}

void ScratchDatabase::adminExec(const QString &sql) const
{
    // On SQLite the SQL is silently ignored.
    if (m_settings.backend == DbBackend::Postgres)
        maintenanceExec(sql, m_settings.dbName);
}

void ScratchDatabase::setServerUp(bool up) const
{
    if (m_settings.backend != DbBackend::Postgres)
        return;
    // Refuses new connections first and only then ends the open ones, so no ended session can
    // reconnect in between; bringing it back up only allows connections again.
    maintenanceExec(QStringLiteral("alter database %1 allow_connections %2")
                            .arg(m_settings.dbName, up ? "true" : "false"));
    if (!up)
        maintenanceExec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                       "where datname = '%1'")
                                .arg(m_settings.dbName));
}

} // namespace testsupport
