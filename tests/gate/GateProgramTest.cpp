// SPDX-License-Identifier: GPL-3.0-or-later
// gatebook-gate as a program: its options, its configuration and journal
// refusals, --check, SIGTERM, and kill -9 at random points between the beep
// and the commit, twenty times, with nothing lost and nothing doubled.
#include "foundation/ProgramLocks.h"
#include "tests/gate/GateFixture.h"

#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

namespace gatetest {
namespace {

// The program in GATEBOOK_HOME, its standard error collected as it comes.
class GateProcess
{
public:
    // Copies the caller's environment and adds GATEBOOK_HOME, so the program takes its Config.ini,
    // database file and journal from HOME. The path of the built program comes from
    // GATEBOOK_GATE_PATH.
    GateProcess(const QString &home, const QStringList &args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GATEBOOK_HOME", home);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(GATEBOOK_GATE_PATH), args);
        EXPECT_TRUE(m_process.waitForStarted());
    }
    // A test that stops on a failed assertion would otherwise leave the program running past the
    // test.
    ~GateProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits until standard error holds TEXT.
    bool waitForLog(const QString &text)
    {
        // Polls in 100 ms steps. Once the process has ended and nothing is left unread, it gives a
        // final answer from what was collected instead of waiting out kPatience.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!log().contains(text)) {
            if (std::chrono::steady_clock::now() > deadline ||
                (m_process.state() == QProcess::NotRunning && !m_process.bytesAvailable()))
                return log().contains(text);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    QString log()
    {
        // readAllStandardError drains Qt's buffer, so every read is appended to m_err and log()
        // always returns all of standard error seen so far.
        m_err += m_process.readAllStandardError();
        return QString::fromUtf8(m_err);
    }
    // Not accumulated: each call returns only the output not read by an earlier call.
    QString out() { return QString::fromUtf8(m_process.readAllStandardOutput()); }
    // Returns -1 for a crash or a kill, so a killed program is never mistaken for exit code 0. The
    // final log() collects whatever error text remains.
    int finish()
    {
        EXPECT_TRUE(m_process.waitForFinished(int(std::chrono::milliseconds(kPatience).count())));
        log();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // On Unix QProcess::terminate sends SIGTERM, which the program can handle; kill() sends
    // SIGKILL, which it cannot.
    void terminate() { m_process.terminate(); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

class GateProgram : public GateSchool
{
protected:
    QString home() const { return dir.path(); }
    // For PostgreSQL the [database] section points at the scratch server. For SQLite servername
    // stays empty, which goes with SetUp placing the school's file as gatebook.db in the program
    // folder.
    void writeConfig(const QByteArray &gateSection)
    {
        QByteArray database = "[database]\nservername=\n";
        const DbSettings &s = scratch->settings();
        if (s.backend == DbBackend::Postgres)
            database = "[database]\nservername=" + s.host.toUtf8() +
                    "\nport=" + QByteArray::number(s.port) + "\ndatabase=" + s.dbName.toUtf8() +
                    "\n";
        QFile f(dir.filePath("Config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(database + "[gate]\n" + gateSection);
    }
    void SetUp() override
    {
        GateSchool::SetUp();
        // The fixture's handle is dropped before the copy and reopened on the copy, so the test's
        // later queries read the same file the program writes.
        if (GetParam() == DbBackend::Sqlite) {
            // The embedded database of the program folder is the school's.
            db.reset();
            ASSERT_TRUE(QFile::copy(scratch->settings().sqlitePath, dir.filePath("gatebook.db")));
            DbSettings s = scratch->settings();
            s.sqlitePath = dir.filePath("gatebook.db");
            db = std::make_unique<Database>(s);
            db->open();
        }
    }
};

// Help and version exit 0 and print to standard output. An unknown option exits 2 with a usage
// message on standard error.
TEST(GateProgramOptions, HelpVersionAndUsage)
{
    QTemporaryDir home;
    GateProcess help(home.path(), {"--help"});
    EXPECT_EQ(help.finish(), 0);
    const QString text = help.out();
    EXPECT_TRUE(text.contains("reader1=/dev/ttyUSB0,1,东门进")) << text.toStdString();
    EXPECT_TRUE(text.contains("--check"));
    GateProcess version(home.path(), {"--version"});
    EXPECT_EQ(version.finish(), 0);
    EXPECT_EQ(version.out(), QStringLiteral("gatebook-gate %1\n").arg(GATEBOOK_VERSION));
    GateProcess wrong(home.path(), {"--frobnicate"});
    EXPECT_EQ(wrong.finish(), 2);
    EXPECT_TRUE(wrong.log().contains("用法"));
}

TEST(GateProgramOptions, AConfigurationMistakeStopsItNamingTheKey)
{
    const std::pair<QByteArray, const char *> cases[] = {
            {"[database]\nservername=\n", "Config.ini [gate] reader1：没有配置读卡器"},
            {"[gate]\nreader1=/dev/ttyUSB0;1;东门\n", "Config.ini [gate] reader1：应写作"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,东门\ndebounce=1m\n",
             "Config.ini [gate] debounce：应为 0 到 86400"},
    };
    for (const auto &[ini, expected] : cases) {
        QTemporaryDir home;
        QFile f(home.filePath("Config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        GateProcess gate(home.path());
        EXPECT_EQ(gate.finish(), 3) << ini.toStdString();
        // home.filePath(expected) prefixes the folder, so the message must name Config.ini by its
        // full path. Exit code 3 marks a configuration refusal, and the journal file is never
        // created.
        EXPECT_TRUE(gate.log().contains(home.filePath(expected))) << gate.log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.filePath("gate-journal.db")));
    }
}

TEST_P(GateProgram, CheckTestsEveryReaderAndTheDatabaseOnce)
{
    startSim();
    // The simulator answers only at machine 1, so reader2 (machine 2 on the same line) gets no
    // answer and reader3's device file does not exist. --check then prints one line per reader
    // plus one for the database and exits 1.
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\nreader2=" + link().toUtf8() +
                ",2,东门出\nreader3=" + dir.filePath("nothing").toUtf8() + ",1,西门\n");
    GateProcess check(home(), {"--check"});
    EXPECT_EQ(check.finish(), 1);
    const QStringList lines = check.out().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << check.out().toStdString();
    EXPECT_TRUE(lines[0].startsWith("reader1 东门进") && lines[0].contains("正常（模式 0"))
            << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("reader2 东门出") && lines[1].endsWith("无应答"));
    EXPECT_TRUE(lines[2].startsWith("reader3 西门") && lines[2].contains("串口无法打开"));
    EXPECT_TRUE(lines[3].startsWith("数据库") && lines[3].contains("正常（结构版本 2"))
            << lines[3].toStdString();

    // With only the answering reader configured, every check passes and the exit code is 0.
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\n");
    GateProcess good(home(), {"--check"});
    EXPECT_EQ(good.finish(), 0) << good.out().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gate-journal.db"))) << "a check records nothing";
}

TEST_P(GateProgram, ADamagedJournalStopsItAndIsKeptAside)
{
    startSim();
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\n");
    QFile journal(dir.filePath("gate-journal.db"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    // 8192 bytes of 0x5A make a file that cannot be read as a journal.
    journal.write(QByteArray(8192, '\x5A'));
    journal.close();
    GateProcess first(home());
    EXPECT_EQ(first.finish(), 3);
    EXPECT_TRUE(first.log().contains("已损坏")) << first.log().toStdString();
    // The one file reported for the journal path must hold the damaged bytes unchanged. A second
    // start then still exits 3 rather than creating an empty journal, and no reader ever beeps.
    const QStringList aside = Journal::setAside(dir.filePath("gate-journal.db"));
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, '\x5A')) << "kept as it was";
    GateProcess second(home());
    EXPECT_EQ(second.finish(), 3);
    EXPECT_TRUE(second.log().contains("不会新建空的记录文件"));
    EXPECT_EQ(sim->State(1).beeps, 0);
}

// While the folder is held (a restore of the database, another service), the
// gate does not start; a restart after the hold ends does.
TEST_P(GateProgram, AHeldProgramFolderKeepsItFromStarting)
{
    startSim();
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\n");
    // tryLock(0) takes the program folder's lock without waiting, so the gate started next finds
    // it held and exits 1.
    QLockFile hold(dir.filePath(kGateLockName));
    ASSERT_TRUE(hold.tryLock(0));
    GateProcess gate(home());
    EXPECT_EQ(gate.finish(), 1);
    EXPECT_TRUE(gate.log().contains("正被另一个 gatebook-gate 或数据库恢复使用"))
            << gate.log().toStdString();
    EXPECT_EQ(sim->State(1).beeps, 0);
}

TEST_P(GateProgram, SigtermStopsItWithTheJournalConsistent)
{
    startSim();
    const Serial card = issue(0);
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\n");
    GateProcess gate(home());
    ASSERT_TRUE(gate.waitForLog("已连接数据库"));
    // The card is left lying, so SIGTERM arrives while the reader is still polling it.
    swipe(1, card, true);
    gate.terminate();
    EXPECT_EQ(gate.finish(), 0) << gate.log().toStdString();
    EXPECT_TRUE(gate.log().contains("收到信号 TERM"));
    // The last standard error line is the stop line reporting 0 pending, so nothing is written
    // after it. The one swipe reached student_event, and a reopened journal shows no backlog.
    EXPECT_TRUE(gate.log().endsWith("gatebook-gate 停止（待送 0 条）\n"))
            << gate.log().toStdString();
    EXPECT_EQ(swipes(), 1);
    Journal reopened(dir.filePath("gate-journal.db"));
    EXPECT_EQ(reopened.backlog(), 0);
}

// The school database holds back the swipes' commit: a lock on student_event.
class CommitHold
{
public:
    // Uses its own connection named "hold" so the lock belongs to a session other than the
    // program's. On SQLite an exclusive transaction keeps other connections from writing. On
    // PostgreSQL an access exclusive lock on student_event blocks any use of that table until
    // rollback.
    explicit CommitHold(const DbSettings &settings)
    {
        m_db = QSqlDatabase::addDatabase(
                settings.backend == DbBackend::Sqlite ? "QSQLITE" : "QPSQL", "hold");
        if (settings.backend == DbBackend::Sqlite) {
            m_db.setDatabaseName(settings.sqlitePath);
        } else {
            m_db.setHostName(settings.host);
            m_db.setPort(settings.port);
            m_db.setDatabaseName(settings.dbName);
            m_db.setUserName(settings.user);
            m_db.setPassword(settings.password);
        }
        EXPECT_TRUE(m_db.open());
        QSqlQuery q(m_db);
        if (settings.backend == DbBackend::Sqlite) {
            EXPECT_TRUE(q.exec("begin exclusive"));
        } else {
            EXPECT_TRUE(q.exec("begin"));
            EXPECT_TRUE(q.exec("lock table student_event in access exclusive mode"));
        }
    }
    ~CommitHold()
    {
        // Rollback releases the lock. m_db is reset before removeDatabase because Qt expects no
        // live handle to a connection when it is removed.
        QSqlQuery(m_db).exec("rollback");
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("hold");
    }

private:
    QSqlDatabase m_db;
};

TEST_P(GateProgram, KilledTwentyTimesBetweenBeepAndCommitItLosesAndDoublesNothing)
{
    const int rounds = 20;
    // The fixture already added indexes 0 to 7 (2006001 to 2006008), so only 8 to 19 are added,
    // giving twenty students with one card each.
    for (int i = 8; i < rounds; ++i)
        db->execute("t", "insert into student(student_no,student_name,grade_id) values(?,?,?)",
                    {2006001 + i, QStringLiteral("学生%1").arg(i), "1"});
    startSim();
    std::vector<Serial> cards;
    for (int i = 0; i < rounds; ++i) {
        const Serial serial = serialOf(0x0C000001 + i);
        db->execute("t", "insert into card values(?,?,?,?,?)",
                    {2006001 + i, cardNoOf(serial), "x", "1", QDate(2026, 2, 20)});
        sim->DefineCard(
                issuedCard(serial, 2006001 + i, i < 8 ? names().at(i) : QStringLiteral("学生")));
        cards.push_back(serial);
    }
    writeConfig("reader1=" + link().toUtf8() + ",1,东门进\n");
    {
        // Once with the database at hand, so the card copy is in the journal.
        GateProcess gate(home());
        ASSERT_TRUE(gate.waitForLog("已连接数据库"));
        gate.terminate();
        ASSERT_EQ(gate.finish(), 0) << gate.log().toStdString();
    }
    // The seed is printed through SCOPED_TRACE with any failure, so a failing sequence of holds,
    // kill delays and removals can be replayed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const DbSettings settings = db->settings();
    int beeped = 0;
    int held = 0;
    for (int i = 0; i < rounds; ++i) {
        GateProcess gate(home());
        // Each round starts a new process on the same journal and waits for its start line, not
        // for a database connection, since a held commit may keep it from connecting.
        ASSERT_TRUE(gate.waitForLog("gatebook-gate 启动")) << gate.log().toStdString();
        // A card left lying from the last round is seen (and shown and beeped
        // again, not recorded) before the next one comes.
        waitForPolls(1, 2);
        // Half the time the commit cannot happen before the kill.
        std::optional<CommitHold> hold;
        // An independent coin per round decides whether the commit is blocked before the card is
        // placed.
        if (random() % 2)
            hold.emplace(settings);
        const int before = sim->State(1).beeps;
        sim->PlaceCard(1, cards[i]);
        // ASSERT rather than EXPECT: a round that did not beep stops the test, so beeped always
        // ends equal to rounds.
        ASSERT_TRUE(waitFor([&] { return sim->State(1).beeps > before; })) << "round " << i;
        ASSERT_EQ(sim->State(1).lastBeep[0], gate::kAcceptBeep.csh) << "round " << i;
        ++beeped;
        // The kill point: anywhere in the next 40 ms after the beep.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        gate.kill();
        if (hold) {
            // Killed before its commit could happen: the swipe that beeped
            // waits in the journal.
            EXPECT_GE(Journal(dir.filePath("gate-journal.db")).backlog(), 1) << "round " << i;
            ++held;
        }
        // Released before the next round, which also frees the connection name "hold" for its next
        // use.
        hold.reset();
        // Sometimes the card stays on the reader for the restarted service.
        if (random() % 2)
            sim->RemoveCard(1);
    }
    GateProcess gate(home());
    ASSERT_TRUE(gate.waitForLog("已连接数据库"));
    // After the last restart the journal's backlog is sent. Equal counts of rows, distinct
    // event_id and distinct student_no then show that each beeped swipe was recorded exactly once.
    ASSERT_TRUE(waitFor([&] { return swipes() >= beeped; }));
    gate.terminate();
    EXPECT_EQ(gate.finish(), 0) << gate.log().toStdString();
    EXPECT_EQ(swipes(), rounds);
    EXPECT_EQ(count("select count(distinct event_id) from student_event"), rounds);
    EXPECT_EQ(count("select count(distinct student_no) from student_event"), rounds);
    EXPECT_EQ(Journal(dir.filePath("gate-journal.db")).backlog(), 0);
    // held goes into the test's XML report, showing how many rounds actually tested the blocked
    // commit.
    RecordProperty("held", held);
}

// Runs the whole suite once per backend that testBackends returns, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, GateProgram, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
} // namespace gatetest
