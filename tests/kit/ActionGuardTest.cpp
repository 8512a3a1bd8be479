/*
 * Checks how guardAction and guarded wrap a window's action. A uniqueness refusal, whether thrown
 * by refuseDuplicate or raised by the database, shows the window's own text as a warning box and
 * writes nothing to the error log. Any other failure shows one stop box, adds one error-log entry
 * and skips the action's remaining steps. Each test runs on every test backend with the program
 * folder set to a temporary home, so the log lands under home/error and starts empty. The
 * server-loss case runs only on Postgres, where it ends the sessions and expects the next action
 * to reconnect.
 */
#include "kit/ActionGuard.h"

#include "foundation/AppPaths.h"
#include "foundation/ErrorLog.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// SetUp seeds the term 2026春, so adding that name again breaks the term table's uniqueness.
class Guard : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // Set before any action runs, so a failure's log is written inside this test's temporary
        // home.
        AppPaths::setProgramFolder(home.path());
        db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {"2026春", QDate(2026, 2, 1), QDate(2026, 7, 1)});
    }
    // Entries in today's error log (one per failure; a reason may span lines).
    int logEntries() const
    {
        // Today's log file, the same name the logger uses. A missing file means no failure was
        // logged.
        QFile log(
                QDir(home.filePath("error")).filePath(ErrorLog::fileNameFor(QDate::currentDate())));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        // Counts a marker that appears once per entry, so a reason written over several lines
        // still counts once.
        return int(QString::fromUtf8(log.readAll()).count(QStringLiteral("; 位置")));
    }
    void addTerm(const QString &name)
    {
        // The first argument is the action's label: a failure's box text begins with it, as the
        // failure test asserts.
        db->execute("添加学期", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {name, QDate(2026, 2, 1), QDate(2026, 7, 1)});
    }

    // The temporary program folder. It is removed with the fixture.
    QTemporaryDir home;
    QWidget window;
    // Records each box that would be shown, with its text, style and title.
    MessageRecorder shown;
};

TEST_P(Guard, UniquenessRefusalsShowTheWindowsOwnMessage)
{
    const QString duplicate = QStringLiteral("该学期已经存在,不要重复添加!");
    // Stays false because both actions must stop at the refusal, before their next statement.
    bool after = false;
    // The window's own check.
    EXPECT_EQ(guardAction(
                      &window,
                      [&] {
                          // The window's own check: the action calls refuseDuplicate.
                          refuseDuplicate();
                          after = true;
                      },
                      duplicate),
              ActionOutcome::Duplicate);
    // The database's refusal (another workstation got there first).
    EXPECT_EQ(guardAction(
                      &window,
                      [&] {
                          // The same refusal from the database: a second term with the seeded
                          // name.
                          addTerm("2026春");
                          after = true;
                      },
                      duplicate),
              ActionOutcome::Duplicate);
    EXPECT_FALSE(after);
    ASSERT_EQ(shown.messages.size(), 2);
    for (const ShownMessage &m : shown.messages) {
        EXPECT_EQ(m.text, duplicate);
        EXPECT_EQ(m.style, MsgWarning);
        EXPECT_EQ(m.title, QStringLiteral("提示"));
    }
    EXPECT_EQ(logEntries(), 0) << "a duplicate is no failure";

    // Without a message of its own the refusal is an ordinary failure.
    shown.clear();
    // guarded is given no duplicate text, so the same unique violation becomes a plain failure
    // with a stop box.
    EXPECT_FALSE(guarded(&window, [&] { addTerm("2026春"); }));
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
}

TEST_P(Guard, AFailureIsReportedOnceLoggedAndEndsTheWork)
{
    // Renaming the table makes every insert into term fail. The end of the test renames it back.
    db->execute("t", "alter table term rename to term_gone");
    int steps = 0;
    EXPECT_EQ(guardAction(
                      &window,
                      [&] {
                          ++steps;
                          addTerm("2026秋"); // fails
                          ++steps; // the reload that must not run
                          db->scalar("重读", "select count(*) from term_gone");
                      },
                      QStringLiteral("dup")),
              ActionOutcome::Failed);
    // 1 means the failing insert ended the action before the second increment and the reload.
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_EQ(shown.messages.first().title, QStringLiteral("提示"));
    // The box text is the action label from addTerm followed by the failure reason.
    EXPECT_TRUE(shown.lastText().startsWith(QStringLiteral("添加学期失败：")))
            << shown.lastText().toStdString();
    EXPECT_EQ(logEntries(), 1);

    db->execute("t", "alter table term_gone rename to term");
    shown.clear();
    // With the table restored, the same action succeeds and shows no box. Seed plus this term
    // gives 2.
    EXPECT_TRUE(guarded(&window, [&] { addTerm("2026秋"); }));
    EXPECT_TRUE(shown.messages.isEmpty());
    EXPECT_EQ(db->scalar("t", "select count(*) from term").toInt(), 2);
}

TEST_P(Guard, ALostServerIsOneBoxAndTheNextActionReconnects)
{
    if (GetParam() != DbBackend::Postgres)
        GTEST_SKIP() << "the embedded database has no server";
    // Ends every other session on this database, including the test's own connection. The admin
    // session running the query is spared by the pid test.
    scratch->adminExec("select pg_terminate_backend(pid) from pg_stat_activity "
                       "where datname = current_database() and pid <> pg_backend_pid()");
    int steps = 0;
    EXPECT_FALSE(guarded(&window, [&] {
        addTerm("2026秋");
        ++steps;
    }));
    // The failed insert ends the action before the increment.
    EXPECT_EQ(steps, 0);
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_EQ(logEntries(), 1);
    shown.clear();
    // The next action works again with no box, on a fresh connection.
    EXPECT_TRUE(guarded(&window, [&] { addTerm("2026秋"); }));
    EXPECT_TRUE(shown.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Guard, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
