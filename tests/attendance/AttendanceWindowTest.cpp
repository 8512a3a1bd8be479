/*
 * Drives the daily and monthly attendance windows as a user would: widgets are found by object
 * name, entries are picked with choose, and search or exportGrid are called directly. SetUp points
 * the program folder at a temporary directory and adds five students with kDay swipes stored out
 * of time order: three swipes, six swipes, one evening swipe, a swipe only on the next day, and
 * none. MessageRecorder captures the windows' messages, so tests check their text and style. Day
 * and month suites run on every backend; the screenshot suite runs on SQLite only.
 */
#include "attendance/Frm_Day.h"
#include "attendance/Frm_Mon.h"
#include "controls/xpcmdbutton.h"
#include "foundation/AppPaths.h"
#include "kit/ListGrid.h"
#include "kit/SortGridByHeader.h"
#include "tests/attendance/AttendanceFixture.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QDate kDay(2026, 3, 2);

// Texts of column c, top row first, as currently shown (after any sort).
QStringList column(const ListGrid *grid, int c)
{
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->text(r, c);
    return texts;
}

// Texts of row r, from the first column to the last.
QStringList rowTexts(const ListGrid *grid, int r)
{
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << grid->text(r, c);
    return texts;
}

class AttendanceWindows : public AttendanceFixture
{
protected:
    void SetUp() override
    {
        AttendanceFixture::SetUp();
        // The program folder is this temporary directory, with an excel subfolder made in it, so
        // nothing is written into a real install folder.
        AppPaths::setProgramFolder(home.path());
        QDir(home.path()).mkpath("excel");
        zhang = addStudent("张三", gradeId);
        li = addStudent("李四", gradeId, "女");
        wang = addStudent("王五", gradeId);
        zhao = addStudent("赵六", gradeId);
        qian = addStudent("钱七", gradeId, "女");
        // Out of time order, as a gate service may store them.
        swipe(zhang, kDay, {"17:21:00", "07:29:00", "14:02:00"});
        // Six swipes; the daily grid shows only the earliest four after sorting.
        swipe(li, kDay, {"21:00:00", "07:20:00", "17:30:00", "11:41:00", "19:00:00", "14:01:00"});
        // A single evening swipe, which still lands in the first slot column.
        swipe(wang, kDay, {"20:15:00"});
        // zhao's only swipe is on the next day, so on kDay zhao and qian are the two absent.
        swipe(zhao, kDay.addDays(1), {"07:30:00"});
    }
    QTemporaryDir home;
    MessageRecorder messages;
    // Student numbers from addStudent, in the order the students were added.
    int zhang = 0, li = 0, wang = 0, zhao = 0, qian = 0;
};

using DayWindow = AttendanceWindows;

TEST_P(DayWindow, SearchFillsTheSlotColumnsAndCountsTheAbsent)
{
    Frm_Day window(*db);
    auto *classes = window.findChild<QComboBox *>("Combo1");
    auto *day = window.findChild<QDateEdit *>("DTPicker1");
    auto *grid = window.findChild<ListGrid *>("MSFlexGrid1");
    auto *summary = window.findChild<QLabel *>("Label3");
    ASSERT_TRUE(classes && day && grid && summary);
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.lastText().toStdString();
    // The picker starts at today's date, so each test sets kDay before searching.
    EXPECT_EQ(day->date(), QDate::currentDate());
    EXPECT_EQ(
            grid->gridModel()->headings(),
            (QStringList{"编号", "姓名", "性别", "上午进校", "上午离校", "下午进校", "下午离校"}));
    EXPECT_TRUE(summary->text().isEmpty());

    // Searching before a class is chosen gives a warning and nothing more.
    window.search();
    EXPECT_EQ(messages.lastText(), "请先选择班级!");
    EXPECT_EQ(messages.lastStyle(), MsgWarning);

    day->setDate(kDay);
    choose(classes, "一(1)班");
    ASSERT_EQ(grid->rowCount(), 5);
    // Choosing a class lists its students with empty slot cells; swipes appear only after a
    // search.
    EXPECT_EQ(rowTexts(grid, 0),
              (QStringList{QString::number(zhang), "张三", "男", "", "", "", ""}));
    messages.clear();
    ASSERT_TRUE(window.search());
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(rowTexts(grid, 0).mid(1), (QStringList{"张三", "男", "07:29", "14:02", "17:21", ""}));
    EXPECT_EQ(rowTexts(grid, 1).mid(1),
              (QStringList{"李四", "女", "07:20", "11:41", "14:01", "17:30"}));
    EXPECT_EQ(rowTexts(grid, 2).mid(1), (QStringList{"王五", "男", "20:15", "", "", ""}));
    // The first slot column for rows 3 and 4 (zhao and qian) stays empty.
    EXPECT_EQ(column(grid, 3).mid(3), (QStringList{"", ""}));
    EXPECT_EQ(summary->text(), "本班共有人数：5人  缺勤：2人");

    // Sorted by name, then searched again: every row keeps its own student's swipes.
    window.resize(800, 500);
    window.show();
    const QRect header = grid->horizontalHeader()->geometry();
    // The window is shown and resized first so the header has a real geometry. The click lands 5
    // pixels into the name column's header, just below its top edge.
    SortGridByHeader(grid, header.left() + grid->columnViewportPosition(1) + 5, header.top() + 2);
    // Makes sure the rows really moved, so the second search proves that cells follow their
    // student and not their row position.
    ASSERT_NE(grid->text(0, 1), "张三") << "sorted by name, descending";
    ASSERT_TRUE(window.search());
    for (int r = 0; r < grid->rowCount(); ++r) {
        // After sorting, rows are found by name because their positions are no longer known.
        if (grid->text(r, 1) == "王五") {
            EXPECT_EQ(grid->text(r, 3), "20:15");
        }
        if (grid->text(r, 1) == "钱七") {
            EXPECT_EQ(grid->text(r, 3), "");
        }
    }
    EXPECT_EQ(summary->text(), "本班共有人数：5人  缺勤：2人");
}

TEST_P(DayWindow, TermDaysAndADateChange)
{
    Frm_Day window(*db);
    auto *classes = window.findChild<QComboBox *>("Combo1");
    auto *day = window.findChild<QDateEdit *>("DTPicker1");
    auto *grid = window.findChild<ListGrid *>("MSFlexGrid1");
    struct Case
    {
        QDate day;
        bool accepted;
    };
    // Same boundaries as dayInTerm: the start day and the day before the end day are accepted,
    // while the end day and the day before the start give the out-of-term message.
    const Case cases[] = {{QDate(2026, 2, 20), true},
                          {QDate(2026, 7, 10), false},
                          {QDate(2026, 2, 19), false},
                          {QDate(2026, 7, 9), true}};
    for (const Case &c : cases) {
        day->setDate(c.day);
        // The class is chosen again on each pass because a date change clears the class choice, as
        // checked below.
        choose(classes, "一(1)班");
        messages.clear();
        EXPECT_EQ(window.search(), c.accepted) << c.day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(messages.lastText(),
                  c.accepted ? QString() : QStringLiteral("选择的日期不在本学期内,请重新选择!"));
    }

    day->setDate(kDay);
    choose(classes, "一(1)班");
    ASSERT_TRUE(window.search());
    // A date change empties the grid and clears the class choice, but keeps the one class entry in
    // the box.
    day->setDate(kDay.addDays(1));
    EXPECT_EQ(grid->rowCount(), 0) << "a date change empties the grid";
    EXPECT_EQ(classes->currentIndex(), -1) << "and the class must be chosen again";
    EXPECT_EQ(classes->count(), 1);
    messages.clear();
    window.search();
    EXPECT_EQ(messages.lastText(), "请先选择班级!");
}

TEST_P(DayWindow, WithoutSlotsTheWindowSaysSoAndStaysIdle)
{
    // With kq emptied, each window shows the setup message once as it opens and disables its class
    // box and xpcmdbutton1.
    db->execute("t", "delete from kq");
    Frm_Day day(*db);
    EXPECT_EQ(messages.texts(), QStringList{"请先进行考勤设置!"});
    EXPECT_FALSE(day.findChild<QComboBox *>("Combo1")->isEnabled());
    EXPECT_FALSE(day.findChild<xpcmdbutton *>("xpcmdbutton1")->isEnabled());
    messages.clear();
    Frm_Mon month(*db);
    EXPECT_EQ(messages.texts(), QStringList{"请先进行考勤设置!"});
    EXPECT_FALSE(month.findChild<QComboBox *>("Combo1")->isEnabled());
    EXPECT_FALSE(month.findChild<xpcmdbutton *>("xpcmdbutton1")->isEnabled());
}

TEST_P(DayWindow, ExportWritesTheShownGrid)
{
    Frm_Day window(*db);
    QStringList opened;
    // The opener is replaced, so the test records the workbook path instead of opening the file in
    // another program.
    window.setWorkbookOpener([&](const QString &path) { opened << path; });
    window.findChild<QDateEdit *>("DTPicker1")->setDate(kDay);
    choose(window.findChild<QComboBox *>("Combo1"), "一(1)班");
    // Returns the written file's path, or an empty string, in which case the last message gives
    // the reason.
    const QString path = window.exportGrid();
    ASSERT_FALSE(path.isEmpty()) << messages.lastText().toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("一(1)班日考勤"));
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(window.findChild<QLabel *>("Label3")->text(), "本班共有人数：5人  缺勤：2人");
}

TEST_P(DayWindow, AFailedStatementIsReportedOnceAndTheWindowStaysUsable)
{
    Frm_Day day(*db);
    Frm_Mon month(*db);
    day.findChild<QDateEdit *>("DTPicker1")->setDate(kDay);
    choose(day.findChild<QComboBox *>("Combo1"), "一(1)班");
    choose(month.findChild<QComboBox *>("Combo1"), "一(1)班");
    choose(month.findChild<QComboBox *>("Combo2"), "张三");
    month.findChild<QDateEdit *>("DTPicker1")->setDate(kDay);
    month.findChild<QDateEdit *>("DTPicker2")->setDate(kDay);
    auto *grid = day.findChild<ListGrid *>("MSFlexGrid1");

    // Renaming the swipe table makes every swipe read fail while students still load, on either
    // backend.
    db->execute("t", "alter table student_event rename to student_event_away");
    EXPECT_FALSE(day.search());
    EXPECT_FALSE(month.search());
    // Exactly one stop message per failed search, both starting with the read-failure text, so no
    // failure is reported twice.
    ASSERT_EQ(messages.messages.size(), 2) << messages.texts().join('|').toStdString();
    for (const ShownMessage &m : messages.messages) {
        EXPECT_EQ(m.style, MsgStop);
        EXPECT_TRUE(m.text.startsWith("读取考勤记录失败")) << m.text.toStdString();
    }
    // The students chosen earlier stay listed, and no summary is shown because no count was made.
    EXPECT_EQ(grid->rowCount(), 5) << "the students stay listed";
    EXPECT_TRUE(day.findChild<QLabel *>("Label3")->text().isEmpty());

    // Once the table is restored, the same window objects search cleanly, so the failure left no
    // broken state behind.
    db->execute("t", "alter table student_event_away rename to student_event");
    messages.clear();
    EXPECT_TRUE(day.search());
    EXPECT_TRUE(month.search());
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(day.findChild<QLabel *>("Label3")->text(), "本班共有人数：5人  缺勤：2人");
}

using MonthWindow = AttendanceWindows;

TEST_P(MonthWindow, OneRowPerDayOfTheRange)
{
    // zhang gets two more days before kDay, one of them stored out of order, in addition to the
    // kDay swipes from SetUp.
    swipe(zhang, QDate(2026, 2, 28), {"17:00:00", "07:00:00"});
    swipe(zhang, QDate(2026, 3, 1), {"21:00", "07:05", "11:40", "14:00", "17:20", "19:00"});
    Frm_Mon window(*db);
    auto *students = window.findChild<QComboBox *>("Combo2");
    auto *first = window.findChild<QDateEdit *>("DTPicker1");
    auto *last = window.findChild<QDateEdit *>("DTPicker2");
    auto *grid = window.findChild<ListGrid *>("MSFlexGrid1");
    ASSERT_TRUE(students && first && last && grid);
    EXPECT_EQ(grid->gridModel()->headings(),
              (QStringList{"日期", "姓名", "上午进校", "上午离校", "下午进校", "下午离校"}));
    choose(window.findChild<QComboBox *>("Combo1"), "一(1)班");
    EXPECT_EQ(students->count(), 5);
    // Choosing a class fills the student box but leaves no student picked.
    EXPECT_EQ(students->currentIndex(), -1);

    first->setDate(QDate(2026, 2, 27));
    last->setDate(QDate(2026, 3, 5));
    // Without a student, search returns false and shows no message.
    EXPECT_FALSE(window.search()) << "no student chosen: nothing happens";
    EXPECT_TRUE(messages.messages.isEmpty());
    choose(students, "张三");
    ASSERT_TRUE(window.search());
    // February 27 to March 5 inclusive is 7 rows; dates appear as year/month/day without zero
    // padding.
    ASSERT_EQ(grid->rowCount(), 7);
    EXPECT_EQ(column(grid, 0),
              (QStringList{"2026/2/27", "2026/2/28", "2026/3/1", "2026/3/2", "2026/3/3", "2026/3/4",
                           "2026/3/5"}));
    EXPECT_EQ(column(grid, 1), QStringList(7, "张三"));
    EXPECT_EQ(rowTexts(grid, 1).mid(2), (QStringList{"07:00", "17:00", "", ""}));
    EXPECT_EQ(rowTexts(grid, 2).mid(2), (QStringList{"07:05", "11:40", "14:00", "17:20"}));
    // Row 3 is kDay, showing zhang's SetUp swipes in time order.
    EXPECT_EQ(rowTexts(grid, 3).mid(2), (QStringList{"07:29", "14:02", "17:21", ""}));
    // 4 of the 7 days have no swipe: February 27 and March 3, 4 and 5.
    EXPECT_EQ(window.findChild<QLabel *>("Label3")->text(), "共有天数：7天  无刷卡：4天");

    first->setDate(QDate(2026, 3, 2));
    last->setDate(QDate(2026, 3, 2));
    ASSERT_TRUE(window.search());
    EXPECT_EQ(column(grid, 0), QStringList{"2026/3/2"});

    last->setDate(QDate(2026, 3, 1));
    // An end date before the start date is refused with a message, and the previous grid is kept.
    EXPECT_FALSE(window.search());
    EXPECT_EQ(messages.lastText(), "时间段选择有误,请核实!");
    EXPECT_EQ(grid->rowCount(), 1) << "the grid is left as it was";

    choose(students, "李四");
    EXPECT_EQ(grid->rowCount(), 0) << "choosing a student empties the grid";
}

TEST_P(AttendanceWindows, Screenshots)
{
    // Student i gets the first i % 5 of four swipes, so the class shows rows with 0 to 4 filled
    // cells.
    for (int i = 0; i < 20; ++i)
        swipe(addStudent(QStringLiteral("学生%1").arg(i), gradeId, i % 2 ? "女" : "男"), kDay,
              QStringList{"07:2" + QString::number(i % 10) + ":00", "11:45:00", "14:05:00",
                          "17:25:00"}
                      .mid(0, i % 5));
    // zhang swipes three times on every weekday (dayOfWeek 1 to 5) of March 2026.
    for (int d = 0; d < 31; ++d)
        if (QDate(2026, 3, 1).addDays(d).dayOfWeek() <= 5)
            swipe(zhang, QDate(2026, 3, 1).addDays(d), {"07:25:00", "11:42:00", "14:03:00"});

    Frm_Day day(*db);
    day.resize(900, 560);
    day.show();
    day.findChild<QDateEdit *>("DTPicker1")->setDate(kDay);
    choose(day.findChild<QComboBox *>("Combo1"), "一(1)班");
    ASSERT_TRUE(day.search());
    testsupport::saveScreenshot(&day, "attendance_day");

    Frm_Mon month(*db);
    month.resize(900, 560);
    month.show();
    choose(month.findChild<QComboBox *>("Combo1"), "一(1)班");
    choose(month.findChild<QComboBox *>("Combo2"), "张三");
    month.findChild<QDateEdit *>("DTPicker1")->setDate(QDate(2026, 3, 1));
    month.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2026, 3, 31));
    ASSERT_TRUE(month.search());
    testsupport::saveScreenshot(&month, "attendance_month");
}

INSTANTIATE_TEST_SUITE_P(Backends, DayWindow, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, MonthWindow, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);
// Only SQLite runs this suite, which includes the screenshot test.
INSTANTIATE_TEST_SUITE_P(SQLite, AttendanceWindows, ::testing::Values(DbBackend::Sqlite),
                         testsupport::backendName);

} // namespace
