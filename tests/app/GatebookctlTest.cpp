/*
 * Runs the gatebookctl tool as a child process against a temporary home folder named by
 * GATEBOOK_HOME, and checks its exit codes, standard output and standard error. The fixture writes
 * Config.ini there, seeds the embedded SQLite database through Database, and reopens it to see
 * what the tool stored. The tests cover the config report, argument checking, hashing, schema
 * creation, passwords, class export, student import, attendance CSV, and four racing init-db runs
 * on PostgreSQL. The expectations show exit code 0 for success, 1 for a refused or failed
 * operation, and 2 for bad arguments or input.
 */
#include "foundation/Database.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

class Gatebookctl : public ::testing::Test
{
protected:
    Result run(const QStringList &args, const QByteArray &input = {})
    {
        return runAs({}, args, input);
    }
    // PREFIX runs the tool under another program (e.g. as another user).
    Result runAs(const QStringList &prefix, const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every run sees the fixture's temporary folder as home, so Config.ini and gatebook.db
        // stay inside the test.
        env.insert("GATEBOOK_HOME", home.path());
        p.setProcessEnvironment(env);
        const QStringList command = prefix + QStringList{QStringLiteral(GATEBOOKCTL_PATH)} + args;
        p.start(command.first(), command.mid(1));
        EXPECT_TRUE(p.waitForStarted());
        // The input is written and the channel closed before waiting. A command that prompts reads
        // it and then sees end of input instead of blocking.
        p.write(input);
        p.closeWriteChannel();
        // EXPECT rather than ASSERT, because ASSERT_* cannot be used in a function that returns a
        // value. A tool still running after 60 seconds fails the test but still yields a Result.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    void writeConfig(const QByteArray &text)
    {
        QFile f(home.filePath("Config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A fresh embedded database with the term 2026春 and its class 一(1)班
    // (class id 1).
    void schoolWithOneClass()
    {
        // A fatal failure here returns only from this helper, which is why tests call it inside
        // ASSERT_NO_FATAL_FAILURE. The term and the class get id 1 as the first rows of a fresh
        // database.
        ASSERT_EQ(run({"init-db"}).code, 0);
        auto db = embedded();
        db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {"2026春", QDate(2026, 2, 20), QDate(2026, 7, 10)});
        db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                    {"一(1)班", "", 1});
    }
    std::unique_ptr<Database> embedded()
    {
        DbSettings s;
        s.sqlitePath = home.filePath("gatebook.db");
        auto db = std::make_unique<Database>(s);
        db->open();
        return db;
    }
    QTemporaryDir home;
};

TEST_F(Gatebookctl, ConfigShowsTheEffectiveSettings)
{
    writeConfig("[database]\nservername=db-host\n[com]\nport=3\n");
    const Result r = run({"config"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The printed keys differ from the ini's own: config lists the effective setting names.
    // ReaderNo shows -1 although the file sets no reader.
    EXPECT_TRUE(r.out.contains("ServerName=db-host\n"));
    EXPECT_TRUE(r.out.contains("ComPort=3\n"));
    EXPECT_TRUE(r.out.contains("ReaderNo=-1\n"));
    // Only the server name was given, so the rest of the connection line comes from the tool's own
    // settings.
    EXPECT_TRUE(r.out.contains("Database=PostgreSQL sa@db-host:5432/gatebook"))
            << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// The sample's "; comment" after a value is part of the value: said, not
// taken in silence for a server's name.
TEST_F(Gatebookctl, ConfigWarnsAboutAValueWithACommentInIt)
{
    // Everything after the equals sign, comment included, is taken as the value. The tool still
    // exits 0 and only warns on standard error.
    writeConfig("[database]\nservername=          ; empty: the embedded database\n");
    const Result r = run({"config"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("警告：[database] servername 的值")))
            << r.err.toStdString();
}

// Config.ini of another owner, mode 600: the tool must not fall back to a
// fresh embedded database as if no server were configured.
TEST_F(Gatebookctl, ConfigThatCannotBeReadStopsEveryCommand)
{
    writeConfig("[database]\nservername=db-host\n");
    QFile config(home.filePath("Config.ini"));
    ASSERT_TRUE(config.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QStringList asOtherUser;
    // Permission bits do not stop root from reading, so the tool runs as uid and gid 65534
    // instead. The folder is opened to others so that user can reach the file it must fail to
    // read.
    if (::geteuid() == 0) {
        // root reads any file; the tool runs as "nobody" on a folder it may enter.
        ASSERT_TRUE(QFile(home.path())
                            .setPermissions(QFileDevice::ReadOther | QFileDevice::WriteOther |
                                            QFileDevice::ExeOther | QFileDevice::ReadOwner |
                                            QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        asOtherUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        // For an ordinary user, clearing every permission bit on the file is enough to make it
        // unreadable.
        ASSERT_TRUE(config.setPermissions(QFileDevice::Permissions()));
    }
    for (const QStringList &args : {QStringList{"config"}, QStringList{"init-db"}}) {
        const Result r = runAs(asOtherUser, args, "pw\n");
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("无法读取配置文件 ") + config.fileName()))
                << r.err.toStdString();
    }
    // Neither command may create the embedded database after failing to read the configuration.
    EXPECT_FALSE(QFile::exists(home.filePath("gatebook.db")));
}

TEST_F(Gatebookctl, HashPrintsTheStoredForm)
{
    // The default form is hex digits 9 to 24 of the 32-digit form printed with --width 32.
    EXPECT_EQ(run({"hash", "abc"}).out, "3CD24FB0D6963F7D\n");
    EXPECT_EQ(run({"hash", "--width", "32", "abc"}).out, "900150983CD24FB0D6963F7D28E17F72\n");
    EXPECT_EQ(run({"hash"}).code, 2);
    EXPECT_EQ(run({"no-such-command"}).code, 2);
}

// The usage text names every command with its arguments; a command given
// too few or too many arguments prints it on standard error, exit code 2,
// and touches nothing.
TEST_F(Gatebookctl, WrongArgumentCountsShowTheUsage)
{
    const Result help = run({"--help"});
    ASSERT_EQ(help.code, 0);
    // With no command the usage text goes to standard error, identical to what --help prints on
    // standard output.
    const Result bare = run({});
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.err, help.out);
    EXPECT_TRUE(bare.out.isEmpty());

    struct Case
    {
        QString usageLine;
        QStringList tooFew, tooMany;
    };
    // Each usage line is matched with its two leading spaces and a trailing space or newline, so
    // one command's line cannot match inside another's.
    const Case commands[] = {
            {"  config ", {}, {"config", "x"}},
            {"  init-db ", {}, {"init-db", "x"}},
            {"  passwd NAME ", {"passwd"}, {"passwd", "a", "b"}},
            {"  hash [--width 32] TEXT ", {"hash"}, {"hash", "--width", "32", "a", "b"}},
            {"  export-class TERM CLASS [FILE]\n",
             {"export-class", "a"},
             {"export-class", "a", "b", "c", "d"}},
            {"  attendance-day TERM CLASS DATE\n",
             {"attendance-day", "a", "b"},
             {"attendance-day", "a", "b", "2026-03-01", "d"}},
            {"  attendance-student STUDENT_NO FROM TO\n",
             {"attendance-student", "1", "2026-03-01"},
             {"attendance-student", "1", "2026-03-01", "2026-03-02", "d"}},
            {"  import-students TERM CLASS FILE\n",
             {"import-students", "a", "b"},
             {"import-students", "a", "b", "c", "d"}},
    };
    for (const Case &c : commands) {
        SCOPED_TRACE(c.usageLine.toStdString());
        EXPECT_TRUE(help.out.contains(c.usageLine)) << help.out.toStdString();
        for (const QStringList &args : {c.tooFew, c.tooMany}) {
            // config and init-db take no arguments, so they have no too-few case.
            if (args.isEmpty())
                continue;
            const Result r = run(args);
            EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
            EXPECT_EQ(r.err, help.out);
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
    // No run in this test got past argument checking far enough to create the database.
    EXPECT_FALSE(QFile::exists(home.filePath("gatebook.db")));
}

TEST_F(Gatebookctl, InitDbAndPasswdOnTheEmbeddedDatabase)
{
    Result r = run({"init-db"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The first init-db creates the schema and names the warden account. A second run finds the
    // schema current and still exits 0.
    EXPECT_TRUE(r.out.contains("warden"));
    r = run({"init-db"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("已是最新")));

    // passwd succeeds for a name with an apostrophe that had no account yet. The check further
    // down shows the password lost its outer spaces but kept the inner space and the quote.
    r = run({"passwd", "o'brien"}, "  new pass'word \n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = run({"passwd", "warden"}, "其它密码\n");
    EXPECT_EQ(r.code, 0);
    r = run({"passwd", "warden"}, "   \n");
    EXPECT_NE(r.code, 0) << "a blank password is refused";
    EXPECT_TRUE(r.err.contains(QStringLiteral("请输入密码!")));

    // Input that the hash cannot keep apart is refused, the password kept.
    const std::pair<QByteArray, const char *> refused[] = {
            {"😀😀\n", "无法使用的字符"}, {"\xC3\xDC\xC2\xEB\n", "UTF-8"}, // "密码" in GBK
    };
    // Each refused input is exit code 2 with its message on standard error. The earlier password
    // survives, as the authenticate check below confirms.
    for (const auto &[input, says] : refused) {
        r = run({"passwd", "warden"}, input);
        EXPECT_EQ(r.code, 2) << input.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(says))) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("成功")));
    }

    auto db = embedded();
    UserStore users(*db);
    EXPECT_TRUE(users.authenticate("o'brien", MD5("new pass'word")));
    EXPECT_TRUE(users.authenticate("warden", MD5("其它密码")));
}

TEST_F(Gatebookctl, ExportClassWritesTheWorkbook)
{
    ASSERT_NO_FATAL_FAILURE(schoolWithOneClass());
    {
        auto db = embedded();
        db->execute("t",
                    "insert into student(student_no,student_name,grade_id,intime) values(0,?,?,?)",
                    {"张三", "1", QDate(2025, 9, 1)});
    }
    Result r = run({"export-class", "2026春", "一(1)班"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // With no FILE the tool picks the path itself in the excel folder under home and prints it.
    // The name starts with the class name and a fixed suffix.
    const QString written = r.out.trimmed();
    EXPECT_TRUE(written.startsWith(
            QDir(home.filePath("excel")).filePath(QStringLiteral("一(1)班档案"))))
            << written.toStdString();
    EXPECT_TRUE(QFile::exists(written));

    {
        auto db = embedded();
        db->execute("t",
                    "insert into student(student_no,student_name,grade_id,intime,address) "
                    "values(0,?,?,?,?)",
                    {"李四", "1", QDate(2025, 9, 1), QString(40000, QChar(u'址'))});
    }
    r = run({"export-class", "2026春", "一(1)班"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("32767")) << "a cut cell is never silent: " << r.err.toStdString();

    const QString target = home.filePath("list.xlsx");
    // With FILE given, the workbook goes there and the printed path is exactly that argument.
    r = run({"export-class", "2026春", "一(1)班", target});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.trimmed(), target);
    EXPECT_GT(QFile(target).size(), 0);

    r = run({"export-class", "2026春", "二班"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有班级"))) << r.err.toStdString();
    EXPECT_EQ(run({"export-class", "无此学期", "一(1)班"}).code, 1);
}

// Two workstations run init-db at once on a server without the database:
// the one that loses the race to create it waits and goes on.
TEST_F(Gatebookctl, InitDbRacesToCreateTheDatabase)
{
    if (!testsupport::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL test cluster (run through the test command)";
    const DbSettings pg = testsupport::postgresTestSettings();
    // Each of the three rounds uses a fresh random database name, so every round races on a
    // database that does not exist yet.
    for (int round = 0; round < 3; ++round) {
        const QString name =
                QStringLiteral("gbrace_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        writeConfig("[database]\nservername=" + pg.host.toUtf8() +
                    "\nport=" + QByteArray::number(pg.port) + "\ndatabase=" + name.toUtf8() + "\n");
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("GATEBOOK_HOME", home.path());
            p->setProcessEnvironment(env);
            racers.push_back(std::move(p));
        }
        // All four start before any is awaited, so their init-db runs overlap.
        for (auto &p : racers)
            p->start(QStringLiteral(GATEBOOKCTL_PATH), {"init-db"});
        int created = 0;
        for (auto &p : racers) {
            ASSERT_TRUE(p->waitForFinished(60000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            created += out.contains(QStringLiteral("已创建数据库")) ? 1 : 0;
        }
        // Exactly one run reports creating the database, and the others must still exit 0.
        EXPECT_EQ(created, 1);
        DbSettings s = pg;
        s.dbName = name;
        {
            Database db(s);
            db.open();
            // After the race the schema is at the latest version and the warden account works, so
            // the runs that lost did not leave the database half built.
            EXPECT_EQ(db.schemaVersion(), Database::latestSchemaVersion());
            EXPECT_TRUE(UserStore(db).authenticate("warden", MD5("warden")));
        }
        testsupport::ScratchDatabase::dropPostgres(name);
    }
}

TEST_F(Gatebookctl, ImportStudentsStoresEverySheetOrNothing)
{
    ASSERT_NO_FATAL_FAILURE(schoolWithOneClass());
    const auto count = [&] {
        // Opens a new connection for each count, so it sees what the tool committed.
        return embedded()->scalar("t", "select count(*) from student where grade_id='1'").toInt();
    };
    const QString fixtures = QStringLiteral(GATEBOOK_IMPORT_FIXTURES "/");
    Result r = run({"import-students", "2026春", "一(1)班", fixtures + "bad-last-row.xls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("工作表“二班”第 4 行 D 列"))) << r.err.toStdString();
    // A bad cell in one sheet leaves the count at 0: no rows are stored, not even those of sheets
    // read before it.
    EXPECT_EQ(count(), 0);

    r = run({"import-students", "2026春", "一(1)班", fixtures + "several.xls"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("工作表“一班”：4 名学生\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("工作表“空表”：0 名学生\n")));
    // The report gives a count per sheet, the empty sheet included, then a total. The total of 6
    // matches the rows in the database.
    EXPECT_TRUE(r.out.contains(QStringLiteral("共 6 名学生"))) << r.out.toStdString();
    EXPECT_EQ(count(), 6);

    // The same file again: every number is already there.
    r = run({"import-students", "2026春", "一(1)班", fixtures + "several.xls"});
    EXPECT_EQ(r.code, 1);
    // Student numbers that already exist refuse the whole file, and the count stays at 6.
    EXPECT_TRUE(r.err.contains(QStringLiteral("学生编号 2006001 已经存在"))) << r.err.toStdString();
    EXPECT_EQ(count(), 6);

    r = run({"import-students", "2026春", "一(1)班", fixtures + "password.xls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("设有打开密码"))) << r.err.toStdString();
    // A workbook with an opening password and an unknown class are exit code 1, and a missing FILE
    // is code 2. None of them changes the count.
    EXPECT_EQ(run({"import-students", "2026春", "二班", fixtures + "several.xls"}).code, 1);
    EXPECT_EQ(run({"import-students", "2026春", "一(1)班"}).code, 2);
    EXPECT_EQ(count(), 6);
}

TEST_F(Gatebookctl, ServerFailureIsReportedInTheProgramsWords)
{
    writeConfig("[database]\nservername=/tmp/no-server\n");
    const Result r = run({"init-db"});
    // A server that cannot be reached gives exit code 1, and standard error holds only the
    // program's one-line message.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("连接服务器失败！"));
}

} // namespace

class GatebookctlAttendance : public Gatebookctl
{
protected:
    // Three students, numbered 1 to 3 in insertion order as the expected CSV shows. The second
    // name holds quotes and a comma to exercise CSV quoting.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(schoolWithOneClass());
        auto db = embedded();
        for (const char *name : {"张三", "李\"四\",小", "王五"})
            db->execute("t",
                        "insert into student(student_no,student_name,student_sex,grade_id) "
                        "values(0,?,?,?)",
                        {QString::fromUtf8(name), "男", "1"});
        const auto swipe = [&](int no, const QDate &day, const QString &time) {
            db->execute("t",
                        "insert into student_event(student_no,event_date,event_time) "
                        "values(?,?,?)",
                        {no, day, time});
        };
        // Out of time order, and more than the two slots on one day.
        swipe(1, QDate(2026, 2, 20), "17:20:05");
        swipe(1, QDate(2026, 2, 20), "07:29:59");
        swipe(1, QDate(2026, 2, 20), "12:00:00");
        swipe(2, QDate(2026, 2, 20), "21:10:00");
        swipe(1, QDate(2026, 3, 1), "07:31:00");
    }
    void setSlots()
    {
        // Until this row exists, attendance-day stops with exit code 1, as the first run in
        // DayOfAClassAsCsv shows.
        embedded()->execute("t", "insert into kq values(?,?,?)", {"0|3", "07:30|17:20", 1});
    }
};

TEST_F(GatebookctlAttendance, DayOfAClassAsCsv)
{
    Result r = run({"attendance-day", "2026春", "一(1)班", "2026-02-20"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("请先进行考勤设置!\n"));
    EXPECT_TRUE(r.out.isEmpty());
    setSlots();

    r = run({"attendance-day", "2026春", "一(1)班", "2026-02-20"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The swipes are sorted by time and the first two fill the two columns, whatever the slot
    // times, cut to minutes. Student 1's 07:29:59, 12:00:00 and 17:20:05 give 07:29 and 12:00.
    // Student 2's lone 21:10 lands in the first column.
    EXPECT_EQ(r.out,
              QStringLiteral("编号,姓名,性别,上午进校,下午离校\n"
                             "1,张三,男,07:29,12:00\n"
                             "2,\"李\"\"四\"\",小\",男,21:10,\n"
                             "3,王五,男,,\n"));
    // The summary goes to standard error so standard output stays pure CSV. One of the three is
    // absent: the student with no swipes.
    EXPECT_EQ(r.err, QStringLiteral("本班共有人数：3人  缺勤：1人\n"));

    struct Case
    {
        QStringList args;
        int code;
        QString err;
    };
    // The term runs from 2026-02-20 to 2026-07-10, yet 2026-07-10 is refused like 2026-02-19, so
    // the end date itself counts as outside. Dates outside the term are code 1, while a badly
    // written date is code 2.
    const Case refused[] = {
            {{"2026春", "一(1)班", "2026-07-10"}, 1, "选择的日期不在本学期内,请重新选择!\n"},
            {{"2026春", "一(1)班", "2026-02-19"}, 1, "选择的日期不在本学期内,请重新选择!\n"},
            {{"2026春", "二班", "2026-03-01"}, 1, "学期“2026春”中没有班级“二班”\n"},
            {{"2025秋", "一(1)班", "2026-03-01"}, 1, "没有学期“2025秋”\n"},
            {{"2026春", "一(1)班", "2026/3/1"}, 2, "日期“2026/3/1”应写作 yyyy-mm-dd\n"},
            // Nothing but the day itself: no tail, no other separators.
            {{"2026春", "一(1)班", "2026-03-01x"}, 2, "日期“2026-03-01x”应写作 yyyy-mm-dd\n"},
            {{"2026春", "一(1)班", "2026-03-01 junk"},
             2,
             "日期“2026-03-01 junk”应写作 yyyy-mm-dd\n"},
            {{"2026春", "一(1)班", "2026-03-01-05"}, 2, "日期“2026-03-01-05”应写作 yyyy-mm-dd\n"},
            {{"2026春", "一(1)班", "2026/03/01"}, 2, "日期“2026/03/01”应写作 yyyy-mm-dd\n"},
    };
    for (const Case &c : refused) {
        r = run(QStringList{"attendance-day"} + c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// A name a spreadsheet would run as a formula is written as text.
TEST_F(GatebookctlAttendance, NamesThatLookLikeFormulasStayText)
{
    setSlots();
    auto db = embedded();
    for (const char *name : {"=HYPERLINK(\"http://x\",\"y\")", "+1", "@SUM(A1)", "-2"})
        db->execute("t",
                    "insert into student(student_no,student_name,student_sex,grade_id) "
                    "values(0,?,?,?)",
                    {QString::fromUtf8(name), "男", "1"});
    const Result r = run({"attendance-day", "2026春", "一(1)班", "2026-02-20"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A name starting with =, +, @ or - gets an apostrophe in front, and CSV quoting is applied to
    // the result.
    EXPECT_TRUE(
            r.out.contains(QStringLiteral("4,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",男,,\n")))
            << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("5,'+1,男,,\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("6,'@SUM(A1),男,,\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("7,'-2,男,,\n")));
}

TEST_F(GatebookctlAttendance, DaysOfAStudentAsCsv)
{
    setSlots();
    Result r = run({"attendance-student", "1", "2026-02-27", "2026-03-02"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Every day of the range appears, both ends included, even days without swipes: 4 days here,
    // with a swipe on one of them.
    EXPECT_EQ(r.out,
              QStringLiteral("日期,姓名,上午进校,下午离校\n"
                             "2026-02-27,张三,,\n"
                             "2026-02-28,张三,,\n"
                             "2026-03-01,张三,07:31,\n"
                             "2026-03-02,张三,,\n"));
    EXPECT_EQ(r.err, QStringLiteral("共有天数：4天  无刷卡：3天\n"));

    r = run({"attendance-student", "1", "2026-02-20", "2026-02-20"});
    // A one-day range is allowed and follows the same first-two rule: 07:29 and 12:00.
    EXPECT_EQ(r.out, QStringLiteral("日期,姓名,上午进校,下午离校\n2026-02-20,张三,07:29,12:00\n"));

    // A range whose end comes before its start is exit code 1 with no output.
    r = run({"attendance-student", "1", "2026-03-02", "2026-03-01"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("时间段选择有误,请核实!\n"));
    EXPECT_TRUE(r.out.isEmpty());
    r = run({"attendance-student", "99", "2026-03-01", "2026-03-02"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("没有编号为99的学生\n"));
}
