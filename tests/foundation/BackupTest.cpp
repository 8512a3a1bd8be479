#include "foundation/Backup.h"
#include "foundation/Database.h"
#include "tests/foundation/BackupFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace backuptest;

// The writer program, started on a database.
class Writer
{
public:
    Writer(const DbSettings &s, int markerTerm)
    {
        const QStringList args = s.backend == DbBackend::Sqlite
                ? QStringList{"sqlite", s.sqlitePath, QString::number(markerTerm)}
                : QStringList{"postgres", s.host, QString::number(s.port), s.dbName,
                              QString::number(markerTerm)};
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(BACKUP_WRITER_PATH), args);
    }
    ~Writer() { stop(); }
    // Transactions committed, as far as the writer has said.
    int committed()
    {
        while (m_process.canReadLine())
            m_last = m_process.readLine().trimmed().toInt();
        return m_last;
    }
    // Waits until the writer has committed N; false when it stopped first.
    bool waitFor(int n)
    {
        while (committed() < n) {
            if (!m_process.waitForReadyRead(60000))
                return committed() >= n;
        }
        return true;
    }
    // Lets the writer finish its transaction and end; returns its last one.
    int stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            m_process.waitForFinished(60000);
        }
        return committed();
    }
    std::string errors() { return m_process.readAllStandardError().toStdString(); }

private:
    QProcess m_process;
    int m_last = 0;
};

QString keptFrom(const QString &restoreOutput)
{
    static const QRegularExpression kept(QStringLiteral("^原数据库保留为 (.+)$"),
                                         QRegularExpression::MultilineOption);
    return kept.match(restoreOutput).captured(1).trimmed();
}

class BackupRestore : public ::testing::TestWithParam<DbBackend>
{ };

INSTANTIATE_TEST_SUITE_P(Backends, BackupRestore, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// The copy is the database of one moment while another program commits: the
// restored database equals the one in use, rolled back to the writer's
// transaction the copy holds, table by table and row by row.
TEST_P(BackupRestore, CopyTakenWhileAnotherProgramWritesRestoresThatMomentRowForRow)
{
    School school(GetParam());
    const int marker = seed(*school.open());

    Writer writer(school.settings, marker);
    ASSERT_TRUE(writer.waitFor(20)) << writer.errors();
    const int before = writer.committed();
    const QString file = school.files.filePath("copy" + school.ext());
    const Result backup = school.ctl({"backup", file});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_EQ(backup.out, file + "\n");
    ASSERT_TRUE(writer.waitFor(writer.committed() + 5))
            << "the writer went on: " << writer.errors();
    const int last = writer.stop();

    const Result restore = school.ctl({"restore", file});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    const QString keptAs = keptFrom(restore.out);
    ASSERT_FALSE(keptAs.isEmpty()) << restore.out.toStdString();

    Tables restored;
    int moment = 0;
    {
        auto db = school.open(false);
        restored = snapshot(*db);
        moment = db->scalar("读取", "select term_name from term where term_id=?", {marker})
                         .toString()
                         .mid(1)
                         .toInt();
        // Whole transactions only: each written student with its swipe.
        for (const char *table : {"student", "student_event"})
            EXPECT_EQ(db->scalar("读取",
                                 QStringLiteral("select count(*) from %1 where student_no>?")
                                         .arg(table),
                                 {kFirstWritten})
                              .toInt(),
                      moment)
                    << table;
    }
    EXPECT_GE(moment, before) << "what was committed before the copy began is in it";
    EXPECT_LT(moment, last) << "what was committed after it ended is not";

    Tables expected;
    {
        auto kept = School::openAt(school.kept(keptAs));
        const QVariantList after{kFirstWritten + moment};
        kept->execute("回到备份时", "delete from student where student_no>?", after);
        kept->execute("回到备份时", "delete from student_event where student_no>?", after);
        kept->execute("回到备份时", "update term set term_name=? where term_id=?",
                      {QStringLiteral("w%1").arg(moment), marker});
        expected = snapshot(*kept);
    }
    expectSameTables(restored, expected);
}

struct Refusal
{
    const char *name;
    std::function<QString(School &, const QString &good)> file;
    DbError::Kind kind;
    const char *says;
};

// A file given to restore is checked before anything is touched: a
// damaged, a foreign, an empty and a newer one are refused, and the database
// in use, the folder and the server stay as they were.
TEST_P(BackupRestore, DamagedForeignAndNewerFilesAreRefusedAndNothingChanges)
{
    School school(GetParam());
    seed(*school.open());
    const QString good =
            backupDatabase(school.settings, school.files.filePath("good" + school.ext()));
    const auto changed = [&school](const char *name, const QString &good,
                                   const std::function<void(QByteArray &)> &change) {
        QByteArray bytes = fileBytes(good);
        change(bytes);
        const QString path = school.files.filePath(QLatin1String(name));
        writeBytes(path, bytes);
        return path;
    };
    const auto other = [](const char *name, bool withSchema, const char *sql,
                          const QVariantList &values = {}) {
        return [=](School &school, const QString &) {
            return copyOfOther(school, QLatin1String(name), withSchema, [&](Database &db) {
                if (*sql)
                    db.execute("准备", QLatin1String(sql), values);
            });
        };
    };
    const Refusal cases[] = {
            {"cut in half",
             [&](School &, const QString &g) {
                 return changed("half", g, [](QByteArray &b) { b.truncate(b.size() / 2); });
             },
             DbError::Kind::DamagedFile, "已损坏"},
            {"overwritten in the middle",
             [&](School &, const QString &g) {
                 return changed("overwritten", g, [](QByteArray &b) {
                     const qsizetype from = b.size() / 4;
                     b.replace(from, b.size() / 4, QByteArray(b.size() / 4, '\x5a'));
                 });
             },
             DbError::Kind::DamagedFile, "已损坏"},
            {"a text file",
             [&](School &, const QString &g) {
                 return changed("text", g, [](QByteArray &b) {
                     b = QStringLiteral("这不是备份\n").toUtf8().repeated(50);
                 });
             },
             DbError::Kind::DamagedFile, "已损坏"},
            {"another program's database", other("foreign", false, "create table foo(x integer)"),
             DbError::Kind::ForeignDatabase, "不是 Gatebook"},
            {"an empty database", other("empty", false, ""), DbError::Kind::ForeignDatabase,
             "不是 Gatebook"},
            {"no schema version", other("unversioned", true, "delete from gatebook_schema"),
             DbError::Kind::ForeignDatabase, "没有数据库版本号"},
            {"a newer schema",
             other("newer", true, "update gatebook_schema set version=?",
                   {Database::latestSchemaVersion() + 1}),
             DbError::Kind::SchemaTooNew, "请先升级程序"},
    };
    for (const Refusal &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const QString file = refusal.file(school, good);
        const School::State before = school.state();
        try {
            restoreDatabase(school.folder(), school.settings, file, kMorning);
            ADD_FAILURE() << "restored";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), refusal.kind) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("恢复数据库失败：")));
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(refusal.says)))
                    << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(file)))
                    << e.message().toStdString();
        }
        EXPECT_TRUE(school.state() == before) << "a refused restore changed something";
    }
    // The good copy in the same place is taken.
    const RestoreResult result = restoreDatabase(school.folder(), school.settings, good, kMorning);
    school.kept(result.keptAs);
    EXPECT_EQ(result.version, Database::latestSchemaVersion());
}

// The first schema version's tables and rows, made by its own script.
void firstSchema(Database &db)
{
    QFile script(db.backend() == DbBackend::Sqlite ? QStringLiteral(":/db/sqlite/001.sql")
                                                   : QStringLiteral(":/db/postgres/001.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    static const QRegularExpression go(QStringLiteral("^--\\s*go\\s*$"),
                                       QRegularExpression::MultilineOption);
    for (const QString &statement : QString::fromUtf8(script.readAll()).split(go)) {
        if (!statement.trimmed().isEmpty())
            db.run("旧结构", statement);
    }
    db.execute("旧结构", "insert into gatebook_schema(version) values(?)", {1});
    db.execute("旧结构", "insert into user_t(username,password) values(?,?)",
               {QStringLiteral("warden"), QStringLiteral("5E0CAFAB00CAC3A6")});
    seed(db);
}

TEST_P(BackupRestore, OlderCopyIsUpgradedAndTheReplacedDatabaseKept)
{
    School school(GetParam());
    {
        auto db = school.open();
        db->execute("准备", "insert into user_t(username,password) values(?,?)",
                    {QStringLiteral("今天的账户"), QStringLiteral("FEDCBA9876543210")});
    }
    const Tables inUse = snapshot(*school.open(false));
    Tables older;
    const QString file = copyOfOther(school, "first-version", false, [&](Database &db) {
        firstSchema(db);
        older = snapshot(db);
    });

    const RestoreResult result = restoreDatabase(school.folder(), school.settings, file, kMorning);
    EXPECT_EQ(result.fileVersion, 1);
    EXPECT_EQ(result.version, Database::latestSchemaVersion());
    ASSERT_FALSE(result.keptAs.isEmpty());
    auto restored = school.open(false);
    EXPECT_EQ(restored->schemaVersion(), Database::latestSchemaVersion());
    // Every row of the older copy is still there after its upgrade.
    const Tables now = snapshot(*restored);
    for (const auto &[table, rows] : older) {
        if (table == "gatebook_schema")
            continue;
        ASSERT_TRUE(now.count(table)) << table;
        for (const std::string &row : rows) {
            const auto &kept = now.at(table);
            EXPECT_NE(std::find_if(kept.begin(), kept.end(),
                                   [&](const std::string &r) { return r.rfind(row, 0) == 0; }),
                      kept.end())
                    << table << ": " << row;
        }
    }
    expectSameTables(snapshot(*School::openAt(school.kept(result.keptAs))), inUse);
    if (school.backend == DbBackend::Sqlite)
        EXPECT_EQ(QFileInfo(result.keptAs).fileName(),
                  QStringLiteral("gatebook-before-restore-20260901-073000.db"));
    else
        EXPECT_EQ(result.keptAs, school.settings.dbName + "_before_restore_20260901_073000");
}

qint64 lockHolder(const QString &path)
{
    QLockFile lock(path);
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

// Restore refuses while the office program or a gate service holds the
// program folder; a lock left by a program that was killed does not count.
TEST_P(BackupRestore, RefusedWhileAProgramHoldsTheFolder)
{
    School school(GetParam());
    seed(*school.open());
    const QString good =
            backupDatabase(school.settings, school.files.filePath("good" + school.ext()));

    QProcess office;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GATEBOOK_HOME", school.folder());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    office.setProcessEnvironment(env);
    office.start(QStringLiteral(GATEBOOK_PATH), {});
    ASSERT_TRUE(office.waitForStarted());
    const QString officeLock = school.home.filePath("gatebook.lock");
    ASSERT_TRUE(waitUntil([&] { return lockHolder(officeLock) == office.processId(); }));
    if (school.backend == DbBackend::Sqlite) {
        // Its start made the day's copy of the embedded database.
        EXPECT_TRUE(waitUntil(
                [&] { return !QDir(school.home.filePath("backup/daily")).isEmpty(QDir::Files); }));
    }

    const School::State before = school.state();
    Result r = school.ctl({"restore", good});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("gatebook")) && r.err.contains("gatebook.lock") &&
                r.err.contains(QString::number(office.processId())))
            << r.err.toStdString();
    EXPECT_TRUE(school.state() == before);

    office.kill();
    ASSERT_TRUE(office.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(officeLock)) << "a killed program leaves its lock file";
    {
        QLockFile gate(school.home.filePath("gatebook-gate.lock"));
        ASSERT_TRUE(gate.tryLock(0));
        r = school.ctl({"restore", good});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("gatebook-gate.lock")) << r.err.toStdString();
        EXPECT_TRUE(school.state() == before);
    }
    r = school.ctl({"restore", good});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    school.kept(keptFrom(r.out));
}

// A program of another computer (or one that takes no lock file) inside the
// database: a workstation connected to the server, or a transaction open on
// the embedded file. The restore waits for it a moment, then refuses.
TEST_P(BackupRestore, RefusedWhileAnotherConnectionUsesTheDatabase)
{
    School school(GetParam());
    seed(*school.open());
    const QString good =
            backupDatabase(school.settings, school.files.filePath("good" + school.ext()));
    DbSettings settings = school.settings;
    settings.busyTimeoutMs = 200;
    auto other = School::openAt(settings);
    if (school.backend == DbBackend::Sqlite) {
        other->run("另一个程序", "begin immediate");
        other->execute("另一个程序", "delete from card_lost");
    }
    const School::State before = school.state();
    try {
        restoreDatabase(school.folder(), settings, good, kMorning);
        ADD_FAILURE() << "restored under another program's feet";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("正被其他程序使用")))
                << e.message().toStdString();
    }
    EXPECT_TRUE(school.state() == before);
    if (school.backend == DbBackend::Sqlite)
        other->run("另一个程序", "rollback");
    other.reset();
    const RestoreResult result = restoreDatabase(school.folder(), settings, good, kMorning);
    school.kept(result.keptAs);
}

TEST_P(BackupRestore, GatebookctlNamesTheCopyByItsTimeAndNeverOverwrites)
{
    School school(GetParam());
    seed(*school.open());
    Result r = school.ctl({"backup"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QRegularExpression named(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(school.folder()) +
            "/backup/gatebook-\\d{8}-\\d{6}(-\\d+)?\\" + school.ext() + "\n"));
    EXPECT_TRUE(named.match(r.out).hasMatch()) << r.out.toStdString();
    EXPECT_GT(QFileInfo(r.out.trimmed()).size(), 0);
    r = school.ctl({"backup"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(named.match(r.out).hasMatch()) << "a second copy gets a name of its own";

    const QString taken = school.files.filePath("taken" + school.ext());
    writeBytes(taken, "keep me");
    r = school.ctl({"backup", taken});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("已存在"))) << r.err.toStdString();
    EXPECT_EQ(fileBytes(taken), "keep me");
    EXPECT_TRUE(QDir(school.files.path())
                        .entryList({".gatebook-backup-*"}, QDir::Files | QDir::Hidden)
                        .isEmpty());

    r = school.ctl({"backup", "--daily"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(school.home.filePath("backup/daily/gatebook-")))
            << r.out.toStdString();
    r = school.ctl({"backup", "--daily"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(QStringLiteral("今天已有"))) << r.err.toStdString();
    EXPECT_EQ(school.ctl({"restore"}).code, 2);
}

} // namespace
