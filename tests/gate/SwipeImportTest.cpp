// SPDX-License-Identifier: GPL-3.0-or-later
// Swipes imported from a terminal's own CSV log: the rows as the file counts
// them, students named by number or by card, all or nothing, and a second
// import of the same file adding nothing; gatebookctl import-swipes on top.
#include "gate/SwipeImport.h"

#include "foundation/Database.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the SwipeImportError message, or an empty string when body throws nothing.
QString failureOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const SwipeImportError &e) {
        return e.message();
    }
    return {};
}

TEST(SwipeFile, RowsAreReadInUtf8OrGbkWithQuotesAndBlankLines)
{
    const QString text = "学生编号或卡号,日期,时间,门\r\n"
                         "2006001,2026-03-02,07:30,东门\r\n"
                         "\r\n"
                         "\"0A1B2C3D\",2026-03-02,7:31:05,\"东门,北\"\r\n"
                         "2006002, 2026-03-03 ,12:00:59\n";
    QStringEncoder gbk("GBK");
    // The same text is given as UTF-8, as UTF-8 with a byte order mark, and as GBK, and each must
    // parse the same way.
    const QByteArray encodings[] = {text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8(),
                                    gbk.encode(text)};
    for (const QByteArray &bytes : encodings) {
        const QList<SwipeLine> lines = readSwipeFile(bytes);
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].row, 2);
        EXPECT_EQ(lines[0].who, "2006001");
        EXPECT_EQ(lines[0].time, QTime(7, 30, 0));
        EXPECT_EQ(lines[0].gate, "东门");
        EXPECT_EQ(lines[1].row, 4) << "the blank line counts";
        EXPECT_EQ(lines[1].who, "0A1B2C3D");
        EXPECT_EQ(lines[1].time, QTime(7, 31, 5));
        EXPECT_EQ(lines[1].gate, "东门,北");
        EXPECT_EQ(lines[2].date, QDate(2026, 3, 3));
        EXPECT_TRUE(lines[2].gate.isEmpty());
    }
}

TEST(SwipeFile, TheFirstBadRowIsNamed)
{
    const QByteArray header = "no,date,time\n";
    // Only the start of each message is compared with the expected text.
    const std::pair<QByteArray, const char *> cases[] = {
            {header, "文件中没有刷卡记录"},
            {header + "2006001,2026-03-02,07:30\n2006001,2026/3/2,07:30\n",
             "第 3 行：日期“2026/3/2”"},
            {header + "\n\n2006001,2026-02-30,07:30\n", "第 4 行：日期"},
            {header + "2006001,2026-03-02,7.30\n", "第 2 行：时间“7.30”应写作 hh:mm 或 hh:mm:ss"},
            {header + "2006001,2026-03-02,24:00\n", "第 2 行：时间"},
            {header + "2006001,2026-03-02\n", "第 2 行：应有 3 或 4 列"},
            {header + "2006001,2026-03-02,07:30,东门,多余\n", "第 2 行：应有 3 或 4 列"},
            {header + ",2026-03-02,07:30\n", "第 2 行：缺少学生编号或卡号"},
            {header + "\"2006001,2026-03-02,07:30\n", "第 2 行：引号没有结束"},
            {QByteArray("\xFF\xFE\x00\x00", 4), "文件的编码无法识别"},
    };
    for (const auto &[bytes, expected] : cases) {
        const QString message = failureOf([&] { readSwipeFile(bytes); });
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(expected)))
                << bytes.toStdString() << " -> " << message.toStdString();
    }
}

// Three students, 2006001 to 2006003, are set up. Card 0A1B2C3D belongs to 2006002 and lost card
// 55667788 to 2006003, and one swipe for 2006001 at 07:30 on 2026-03-02 is already stored.
class SwipeImport : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        for (int i = 0; i < 3; ++i)
            db->execute("t", "insert into student(student_no,student_name,grade_id) values(?,?,?)",
                        {2006001 + i, QStringLiteral("学生%1").arg(i), "1"});
        db->execute("t", "insert into card values(?,?,?,?,?)",
                    {2006002, "0A1B2C3D", "学生1", "1", QDate(2026, 2, 20)});
        db->execute("t", "insert into card_lost(card_no,student_no,lost_date) values(?,?,?)",
                    {"55667788", 2006003, QDate(2026, 2, 21)});
        // A swipe another recording service wrote, without seconds.
        db->execute("t",
                    "insert into student_event(student_no,event_date,event_time) values(?,?,?)",
                    {2006001, QDate(2026, 3, 2), "07:30"});
    }
    QString file(const QByteArray &rows)
    {
        return testsupport::writeFile(dir, "swipes.csv", "编号,日期,时间,门\n" + rows);
    }
    int count(const QString &sql, const QVariantList &values = {})
    {
        return db->scalar("t", sql, values).toInt();
    }
    QTemporaryDir dir;
};

TEST_P(SwipeImport, StudentsByNumberOrCardAndTheSameFileTwiceAddsNothing)
{
    const QString path = file("2006001,2026-03-02,07:30,东门\n" // recorded already
                              "2006001,2026-03-02,12:00:10,东门\n"
                              "0a1b2c3d,2026-03-02,07:45\n" // card in use
                              "55667788,2026-03-01,07:50,西门\n" // card reported lost since
                              "2006001,2026-03-02,12:00:10,东门\n"); // twice in the file
    // Row 1 matches the stored 07:30 swipe and is skipped. Row 2 is added, the lowercase card
    // finds 2006002, and the lost card still finds 2006003. Row 5 repeats row 2 and is skipped,
    // giving 3 added and 2 skipped.
    const SwipeImportResult first = importSwipes(*db, path);
    EXPECT_EQ(first.rows, 5);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.skipped, 2);
    EXPECT_EQ(count("select count(*) from student_event"), 4);
    // The card number is stored in the card table's uppercase form.
    EXPECT_EQ(count("select count(*) from student_event where student_no=? and card_no=?",
                    {2006002, "0A1B2C3D"}),
              1);
    EXPECT_EQ(db->scalar("t", "select gate from student_event where student_no=?", {2006003})
                      .toString(),
              "西门");
    // The second import of the same file finds all five rows already present.
    const SwipeImportResult again = importSwipes(*db, path);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.skipped, 5);
    EXPECT_EQ(count("select count(*) from student_event"), 4);
}

TEST_P(SwipeImport, ABadRowAddsNothingAtAll)
{
    const std::pair<QByteArray, const char *> cases[] = {
            {"2006001,2026-03-02,12:00\n2006002,2026-03-02,12:01\n2009999,2026-03-02,12:02\n",
             "第 4 行：没有编号或卡号为“2009999”的学生"},
            {"2006001,2026-03-02,12:00\nFFFFFFFF,2026-03-02,12:01\n",
             "第 3 行：没有编号或卡号为“FFFFFFFF”的学生"},
    };
    // The one fixture row is all that remains, so the good rows before the bad one were not kept
    // either.
    for (const auto &[rows, expected] : cases) {
        const QString message = failureOf([&] { importSwipes(*db, file(rows)); });
        // Only the first strlen(expected) characters of the message are compared.
        EXPECT_EQ(message.left(int(strlen(expected))), QString::fromUtf8(expected))
                << message.toStdString();
        EXPECT_EQ(count("select count(*) from student_event"), 1);
    }
    EXPECT_TRUE(failureOf([&] {
                    importSwipes(*db, dir.filePath("missing.csv"));
                }).startsWith("无法读取文件"));
}

// gatebookctl runs as a separate process and finds its database through the configuration in
// GATEBOOK_HOME.
TEST_P(SwipeImport, GatebookctlImportSwipesReportsWhatItDid)
{
    // The program folder's configuration names this database.
    QByteArray ini = "[database]\nservername=\n";
    const DbSettings &s = scratch->settings();
    // For PostgreSQL the ini names the host, port and database. For SQLite, servername stays empty
    // and a copy of the scratch file is placed as gatebook.db, so only the process's output is
    // checked.
    if (s.backend == DbBackend::Postgres)
        ini = "[database]\nservername=" + s.host.toUtf8() + "\nport=" + QByteArray::number(s.port) +
                "\ndatabase=" + s.dbName.toUtf8() + "\n";
    else
        QFile::copy(s.sqlitePath, dir.filePath("gatebook.db"));
    testsupport::writeFile(dir, "Config.ini", ini);
    // Returns the exit code, standard output and standard error, after waiting up to sixty
    // seconds.
    auto run = [&](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GATEBOOK_HOME", dir.path());
        p.setProcessEnvironment(env);
        p.start(GATEBOOKCTL_PATH, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    const QString good = file("2006002,2026-03-02,07:31\n2006001,2026-03-02,07:30\n");
    // The 07:30 swipe for 2006001 is already stored, so one swipe is new and one already exists.
    auto [code, out, err] = run({"import-swipes", good});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(out, "导入完成：共 2 条刷卡记录，新增 1 条，已有 1 条\n");
    std::tie(code, out, err) = run({"import-swipes", good});
    EXPECT_EQ(out, "导入完成：共 2 条刷卡记录，新增 0 条，已有 2 条\n");
    std::tie(code, out, err) = run({"import-swipes", file("x,2026-03-02,07:31\n")});
    // An unknown student gives exit code 1, with the message on standard error.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.startsWith("第 2 行：没有编号或卡号为“x”的学生")) << err.toStdString();
    // Calling without a file gives exit code 2.
    std::tie(code, out, err) = run({"import-swipes"});
    EXPECT_EQ(code, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, SwipeImport, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
