// "导出" of the attendance windows: the grid as shown, under the title and a
// note with the day or range and the counts.
#include "attendance/Frm_Day.h"
#include "attendance/Frm_Mon.h"
#include "foundation/AppPaths.h"
#include "tests/attendance/AttendanceFixture.h"
#include "tests/reports/WorkbookReader.h"
#include "tests/support/MessageRecorder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> sheetRow(const workbook::Workbook &wb, int row, int columns)
{
    std::vector<std::string> texts;
    for (int c = 0; c < columns; ++c) {
        const workbook::Cell *cell = wb.cell(0, row, c);
        texts.push_back(cell ? cell->text : std::string("<none>"));
    }
    return texts;
}

// The export writes into the program folder's excel/ folder, so SetUp points the program folder at
// a temporary home and creates excel/ there. Three students of one class give the grids three
// rows.
class AttendanceWorkbooks : public AttendanceFixture
{
protected:
    void SetUp() override
    {
        AttendanceFixture::SetUp();
        AppPaths::setProgramFolder(home.path());
        QDir(home.path()).mkpath("excel");
        const int zhang = addStudent("张三", gradeId);
        const int li = addStudent("李四", gradeId, "女");
        addStudent("王五", gradeId);
        // 17:21 is given before 07:29, yet the day grid below expects 07:29 under 上午进校 and 17:21
        // under 上午离校. The shown times are therefore expected in time order, not in the order
        // swiped.
        swipe(zhang, QDate(2026, 3, 2), {"17:21:00", "07:29:00"});
        swipe(li, QDate(2026, 3, 2), {"07:40:00"});
        // These swipes fall on each side of the month end for the range test; 2026-03-30 and
        // 2026-04-02 get none.
        swipe(zhang, QDate(2026, 3, 31), {"07:31:00"});
        swipe(zhang, QDate(2026, 4, 1), {"07:32:00"});
    }
    QTemporaryDir home;
    // Its lastText is printed when an export gives an empty path, and is checked for the
    // reversed-range warning.
    MessageRecorder messages;
};

TEST_P(AttendanceWorkbooks, DayOfAClass)
{
    Frm_Day window(*db);
    // The opener is replaced with one that does nothing, so the written workbook is not opened
    // during the test.
    window.setWorkbookOpener([](const QString &) {});
    window.findChild<QDateEdit *>("DTPicker1")->setDate(QDate(2026, 3, 2));
    choose(window.findChild<QComboBox *>("Combo1"), "一(1)班");
    const QString path = window.exportGrid();
    ASSERT_FALSE(path.isEmpty()) << messages.lastText().toStdString();
    const workbook::Workbook wb = workbook::read(path);
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "日考勤");
    EXPECT_EQ(sheetRow(wb, 0, 1)[0], "一(1)班日考勤");
    // The class has three students and 王五 has no swipe on 2026-03-02, so 缺勤 counts 1.
    EXPECT_EQ(sheetRow(wb, 1, 1)[0], "日期:2026/3/2  本班共有人数：3人  缺勤：1人");
    EXPECT_EQ(sheetRow(wb, 2, 7),
              (std::vector<std::string>{"编号", "姓名", "性别", "上午进校", "上午离校", "下午进校",
                                        "下午离校"}));
    // 张三's two swipes fill the morning pair, which leaves both afternoon cells empty.
    EXPECT_EQ(sheetRow(wb, 3, 7),
              (std::vector<std::string>{"1", "张三", "男", "07:29", "17:21", "", ""}));
    EXPECT_EQ(sheetRow(wb, 4, 4), (std::vector<std::string>{"2", "李四", "女", "07:40"}));
    EXPECT_EQ(sheetRow(wb, 5, 4), (std::vector<std::string>{"3", "王五", "男", ""}));
}

TEST_P(AttendanceWorkbooks, RangeOfAStudentAcrossAMonthEnd)
{
    Frm_Mon window(*db);
    window.setWorkbookOpener([](const QString &) {});
    choose(window.findChild<QComboBox *>("Combo1"), "一(1)班");
    choose(window.findChild<QComboBox *>("Combo2"), "张三");
    window.findChild<QDateEdit *>("DTPicker1")->setDate(QDate(2026, 3, 30));
    window.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2026, 4, 2));
    const QString path = window.exportGrid();
    ASSERT_FALSE(path.isEmpty()) << messages.lastText().toStdString();
    const workbook::Workbook wb = workbook::read(path);
    EXPECT_EQ(wb.sheets[0].name, "月考勤");
    EXPECT_EQ(sheetRow(wb, 0, 1)[0], "张三月考勤");
    // 2026/3/30 to 2026/4/2 counted inclusively is 4 days; 3/30 and 4/2 have no swipe for 张三, so
    // 无刷卡 is 2.
    EXPECT_EQ(sheetRow(wb, 1, 1)[0], "时间段:2026/3/30---2026/4/2  共有天数：4天  无刷卡：2天");
    EXPECT_EQ(sheetRow(wb, 2, 2), (std::vector<std::string>{"日期", "姓名"}));
    EXPECT_EQ(sheetRow(wb, 3, 3), (std::vector<std::string>{"2026/3/30", "张三", ""}));
    EXPECT_EQ(sheetRow(wb, 4, 3), (std::vector<std::string>{"2026/3/31", "张三", "07:31"}));
    EXPECT_EQ(sheetRow(wb, 5, 3), (std::vector<std::string>{"2026/4/1", "张三", "07:32"}));
    EXPECT_EQ(sheetRow(wb, 6, 3), (std::vector<std::string>{"2026/4/2", "张三", ""}));

    // Moving the end before the start must make the export return an empty path and show the
    // warning instead of writing a file.
    window.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2026, 3, 29));
    EXPECT_TRUE(window.exportGrid().isEmpty()) << "a reversed range writes nothing";
    EXPECT_EQ(messages.lastText(), "时间段选择有误,请核实!");
}

// The suite runs once, on the SQLite backend, and backendName names the instance.
INSTANTIATE_TEST_SUITE_P(SQLite, AttendanceWorkbooks, ::testing::Values(DbBackend::Sqlite),
                         testsupport::backendName);

} // namespace
