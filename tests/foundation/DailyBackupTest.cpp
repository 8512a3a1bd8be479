/*
 * Tests the daily backup, the backup run at program start and the lookup of PostgreSQL client
 * tools. For each backend, dailyBackup runs twice a day for 16 days. The tests check one copy a
 * day named by date and time and that only the newest 14 are kept. They also check that other
 * files stay and that restoring the newest copy gives back the tables in use. dailyBackupAtStart
 * must return text and write one error-log line only when the copy fails. The PgTools tests read a
 * tool's major version from its version text and check findTool's errors for a missing tool or a
 * wrong major version.
 */
#include "foundation/AppPaths.h"
#include "foundation/Backup.h"
#include "foundation/Database.h"
#include "foundation/ErrorLog.h"
#include "foundation/PgTools.h"
#include "tests/foundation/BackupFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace backuptest;
using testsupport::ScratchDatabase;

class DailyBackupTest : public ::testing::TestWithParam<DbBackend>
{ };

// Runs once for each backend that testsupport::testBackends gives, with backendName naming each
// run.
INSTANTIATE_TEST_SUITE_P(Backends, DailyBackupTest,
                         ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

TEST_P(DailyBackupTest, OnceADayKeepingTheNewest14)
{
    School school(GetParam());
    seed(*school.open());
    const QDir daily(school.home.filePath("backup/daily"));
    ASSERT_TRUE(QDir().mkpath(daily.path()));
    // Files that are no daily copies are never removed.
    writeBytes(daily.filePath("notes.txt"), "x");
    writeBytes(daily.filePath("gatebook-by-hand" + school.ext()), "x");
    // Only names like gatebook-20260901-073000. count as copies, so the two hand-made files are
    // left out of the comparison.
    const QRegularExpression copyName(QStringLiteral("^gatebook-\\d{8}-\\d{6}\\."));

    QStringList written;
    for (int day = 0; day < 16; ++day) {
        SCOPED_TRACE(day);
        const QDate date = QDate(2026, 9, 1).addDays(day);
        // The 07:30 call writes the day's copy; day 0 gives gatebook-20260901-073000 plus the
        // backend's extension.
        const DailyBackup first =
                dailyBackup(school.folder(), school.settings, QDateTime(date, QTime(7, 30)));
        EXPECT_EQ(
                first.written,
                daily.filePath("gatebook-" + date.toString("yyyyMMdd") + "-073000" + school.ext()));
        written << first.written;
        // A 13:05 call on the same day must neither write nor remove anything.
        const DailyBackup later =
                dailyBackup(school.folder(), school.settings, QDateTime(date, QTime(13, 5)));
        EXPECT_TRUE(later.written.isEmpty()) << "one copy a day";
        EXPECT_TRUE(later.removed.isEmpty());
        // From day 14 on, the first call of each day removes exactly the copy written 14 days
        // before; on day 14, the 15th copy, that is day 0's.
        EXPECT_EQ(first.removed, day >= 14 ? QStringList{written.at(day - 14)} : QStringList());

        QStringList present;
        for (const QString &name : daily.entryList(QDir::Files, QDir::Name)) {
            if (copyName.match(name).hasMatch())
                present << daily.filePath(name);
        }
        // Names sort by date, so the copies present are the last 14 written at most; on day 15
        // that is written.mid(2).
        EXPECT_EQ(present, written.mid(qMax(0, day - 13)));
    }
    EXPECT_TRUE(QFile::exists(daily.filePath("notes.txt")));
    EXPECT_TRUE(QFile::exists(daily.filePath("gatebook-by-hand" + school.ext())));

    // The newest copy is the school's database.
    const Tables inUse = snapshot(*school.open(false));
    // Restoring the newest copy over the database must give back the same tables; the file set
    // aside by the restore is passed to kept.
    const RestoreResult result =
            restoreDatabase(school.folder(), school.settings, written.last(), kMorning);
    school.kept(result.keptAs);
    expectSameTables(snapshot(*school.open(false)), inUse);
}

QStringList logLines(const QString &folder)
{
    // Today's log file under error/ in the folder, named by ErrorLog::fileNameFor; lines are split
    // on CRLF with empty ones dropped.
    const QByteArray log = fileBytes(
            QDir(folder).filePath("error/" + ErrorLog::fileNameFor(QDate::currentDate())));
    QStringList lines = QString::fromUtf8(log).split("\r\n", Qt::SkipEmptyParts);
    return lines;
}

// The program's start says nothing unless the day's copy fails; then one
// log line and one text to show, and the start goes on.
TEST(DailyBackupAtStart, SaysNothingUnlessTheCopyFails)
{
    // says is whether both a text to show and exactly one log line are expected.
    struct Case
    {
        const char *name;
        DbBackend backend;
        bool blocked; // "backup" is a file: no folder for the copies
        bool says;
    };
    const Case cases[] = {
            {"embedded database", DbBackend::Sqlite, false, false},
            {"no folder for the copies", DbBackend::Sqlite, true, true},
            {"a server's database", DbBackend::Postgres, false, false},
    };
    // The program folder is process-wide, so it is saved here and put back after all cases.
    const QString previous = AppPaths::programFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        AppPaths::setProgramFolder(home.path());
        DbSettings settings;
        settings.backend = c.backend;
        settings.sqlitePath = home.filePath("gatebook.db");
        settings.host = home.filePath("no-server");
        // Only the embedded case creates its database file before the start-up backup.
        if (c.backend == DbBackend::Sqlite)
            School::openAt(settings, true);
        // A plain file named backup leaves no room for the backup/daily folder.
        if (c.blocked)
            writeBytes(home.filePath("backup"), "not a folder");

        const QString text = dailyBackupAtStart(home.path(), settings, kMorning);
        EXPECT_EQ(!text.isEmpty(), c.says) << text.toStdString();
        const QStringList lines = logLines(home.path());
        if (c.says) {
            EXPECT_TRUE(text.contains(QStringLiteral("自动备份")) && text.contains("backup/daily"))
                    << text.toStdString();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.first().contains(QStringLiteral("每日自动备份")))
                    << lines.first().toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
        // A copy counts as made when backup/daily holds any file. That is expected only for an
        // unblocked embedded database, so the Postgres case neither copies nor writes to the log.
        const bool copied = QDir(home.filePath("backup/daily")).exists() &&
                !QDir(home.filePath("backup/daily")).isEmpty(QDir::Files);
        EXPECT_EQ(copied, c.backend == DbBackend::Sqlite && !c.blocked);
    }
    AppPaths::setProgramFolder(previous);
}

TEST(PgTools, MajorVersionOfAClientTool)
{
    // The major is the number before the first dot of the version, 9 from 9.6.24; text without a
    // version gives 0.
    const std::pair<const char *, int> cases[] = {
            {"pg_dump (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)", 15},
            {"pg_restore (PostgreSQL) 16.2", 16},
            {"pg_dump (PostgreSQL) 9.6.24", 9},
            {"pg_dump: command not found", 0},
            {"", 0},
    };
    for (const auto &[text, major] : cases)
        EXPECT_EQ(PgTools::toolMajor(QString::fromUtf8(text)), major) << text;
}

// A missing tool, or one of another major version than the server's, is
// named with what to install.
TEST(PgTools, MissingOrOtherVersionIsNamedWithWhatToInstall)
{
    // Needs a running PostgreSQL test cluster; skipped otherwise.
    if (!testsupport::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL test cluster (run through the test command)";
    ScratchDatabase server(DbBackend::Postgres);
    const int major = PgTools::serverMajor(*server.open(false));
    QTemporaryDir empty;
    for (const QString &tool : {QStringLiteral("pg_dump"), QStringLiteral("pg_restore")}) {
        SCOPED_TRACE(tool.toStdString());
        // The tool must first be found for the server's own major in the usual folders, or the
        // error cases below would prove nothing.
        const QString found = PgTools::findTool(tool, major, PgTools::toolFolders(major), "备份");
        EXPECT_TRUE(QFileInfo(found).isExecutable()) << found.toStdString();
        // An empty folder must give the not-found error, and the found tool's own folder asked for
        // major+1 must give the version error. Both messages must name postgresql-client for the
        // wanted major.
        const std::tuple<QStringList, int, QString> cases[] = {
                {{empty.path()}, major, QStringLiteral("找不到 ") + tool},
                {{QFileInfo(found).absolutePath()}, major + 1, QStringLiteral("版本与服务器不同")},
        };
        for (const auto &[folders, wanted, says] : cases) {
            try {
                PgTools::findTool(tool, wanted, folders, QStringLiteral("备份数据库"));
                ADD_FAILURE() << "found " << wanted;
            } catch (const DbError &e) {
                EXPECT_TRUE(e.message().contains(says)) << e.message().toStdString();
                EXPECT_TRUE(
                        e.message().contains(QStringLiteral("postgresql-client-%1").arg(wanted)))
                        << e.message().toStdString();
            }
        }
    }
}

} // namespace
