#include "Database.h"
#include "F_Md5.h"
#include "TestDatabase.h"
#include "UserStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GATEBOOK_HOME", home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GATEBOOKCTL_PATH), args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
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
    EXPECT_TRUE(r.out.contains("ServerName=db-host\n"));
    EXPECT_TRUE(r.out.contains("ComPort=3\n"));
    EXPECT_TRUE(r.out.contains("ReaderNo=-1\n"));
    EXPECT_TRUE(r.out.contains("Database=PostgreSQL sa@db-host:5432/gatebook"))
            << r.out.toStdString();
}

TEST_F(Gatebookctl, HashPrintsTheStoredForm)
{
    EXPECT_EQ(run({"hash", "abc"}).out, "3CD24FB0D6963F7D\n");
    EXPECT_EQ(run({"hash", "--width", "32", "abc"}).out, "900150983CD24FB0D6963F7D28E17F72\n");
    EXPECT_EQ(run({"hash"}).code, 2);
    EXPECT_EQ(run({"no-such-command"}).code, 2);
}

TEST_F(Gatebookctl, InitDbAndPasswdOnTheEmbeddedDatabase)
{
    Result r = run({"init-db"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("warden"));
    r = run({"init-db"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("已是最新")));

    r = run({"passwd", "o'brien"}, "  new pass'word \n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = run({"passwd", "warden"}, "其它密码\n");
    EXPECT_EQ(r.code, 0);
    r = run({"passwd", "warden"}, "   \n");
    EXPECT_NE(r.code, 0) << "a blank password is refused";
    EXPECT_TRUE(r.err.contains(QStringLiteral("请输入密码!")));

    auto db = embedded();
    UserStore users(*db);
    EXPECT_TRUE(users.authenticate("o'brien", MD5("new pass'word")));
    EXPECT_TRUE(users.authenticate("warden", MD5("其它密码")));
}

TEST_F(Gatebookctl, ExportClassWritesTheWorkbook)
{
    ASSERT_EQ(run({"init-db"}).code, 0);
    {
        auto db = embedded();
        db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {"2026春", QDate(2026, 2, 20), QDate(2026, 7, 10)});
        db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                    {"一(1)班", "", 1});
        db->execute("t",
                    "insert into student(student_no,student_name,grade_id,intime) values(0,?,?,?)",
                    {"张三", "1", QDate(2025, 9, 1)});
    }
    Result r = run({"export-class", "2026春", "一(1)班"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString written = r.out.trimmed();
    EXPECT_TRUE(written.startsWith(
            QDir(home.filePath("excel")).filePath(QStringLiteral("一(1)班档案"))))
            << written.toStdString();
    EXPECT_TRUE(QFile::exists(written));

    const QString target = home.filePath("list.xlsx");
    r = run({"export-class", "2026春", "一(1)班", target});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.trimmed(), target);
    EXPECT_GT(QFile(target).size(), 0);

    r = run({"export-class", "2026春", "二班"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有班级"))) << r.err.toStdString();
    EXPECT_EQ(run({"export-class", "无此学期", "一(1)班"}).code, 1);
}

TEST_F(Gatebookctl, ImportStudentsStoresEverySheetOrNothing)
{
    ASSERT_EQ(run({"init-db"}).code, 0);
    const auto count = [&] {
        return embedded()->scalar("t", "select count(*) from student where grade_id='1'").toInt();
    };
    {
        auto db = embedded();
        db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {"2026春", QDate(2026, 2, 20), QDate(2026, 7, 10)});
        db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                    {"一(1)班", "", 1});
    }
    const QString fixtures = QStringLiteral(GATEBOOK_IMPORT_FIXTURES "/");
    Result r = run({"import-students", "2026春", "一(1)班", fixtures + "bad-last-row.xls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("工作表“二班”第 4 行 D 列"))) << r.err.toStdString();
    EXPECT_EQ(count(), 0);

    r = run({"import-students", "2026春", "一(1)班", fixtures + "several.xls"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("工作表“一班”：4 名学生\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("工作表“空表”：0 名学生\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("共 6 名学生"))) << r.out.toStdString();
    EXPECT_EQ(count(), 6);

    // The same file again: every number is already there.
    r = run({"import-students", "2026春", "一(1)班", fixtures + "several.xls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("学生编号 2006001 已经存在"))) << r.err.toStdString();
    EXPECT_EQ(count(), 6);

    r = run({"import-students", "2026春", "一(1)班", fixtures + "password.xls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("设有打开密码"))) << r.err.toStdString();
    EXPECT_EQ(run({"import-students", "2026春", "二班", fixtures + "several.xls"}).code, 1);
    EXPECT_EQ(run({"import-students", "2026春", "一(1)班"}).code, 2);
    EXPECT_EQ(count(), 6);
}

TEST_F(Gatebookctl, ServerFailureIsReportedInTheProgramsWords)
{
    writeConfig("[database]\nservername=/tmp/no-server\n");
    const Result r = run({"init-db"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("连接服务器失败！"));
}

} // namespace
