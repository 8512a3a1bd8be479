// The batch import of students: the readers on files saved by real
// spreadsheet programs, the layout's rules and mends, and the one
// transaction on both backends.
#include "records/import/StudentImport.h"
#include "records/import/SheetReader.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using sheetread::Cell;
using Kind = sheetread::Cell::Kind;

QString fixture(const QString &name)
{
    return QStringLiteral(GATEBOOK_IMPORT_FIXTURES "/") + name;
}

std::string at(const sheetread::Sheet &sheet, size_t row, size_t col)
{
    return sheet.at(row, col).display();
}

// ------------------------------------------------------------------ readers

struct WorkbookCase
{
    const char *file;
    sheetread::Format format;
    bool keepsLeadingSpace; // orcus drops the leading space of an .ods cell
};

class ReadsWorkbooks : public ::testing::TestWithParam<WorkbookCase>
{ };

TEST_P(ReadsWorkbooks, EverySheetWithTypedCellsAsAPersonSeesThem)
{
    const WorkbookCase c = GetParam();
    // The format comes from the bytes: the same file under a wrong name.
    QTemporaryDir dir;
    const QString renamed = dir.filePath(QStringLiteral("学生名单.txt"));
    ASSERT_TRUE(QFile::copy(fixture(QString::fromLatin1(c.file)), renamed));
    const sheetread::Workbook wb = sheetread::readFile(QFile::encodeName(renamed).toStdString());
    EXPECT_EQ(wb.format, c.format);
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(wb.sheets[0].name, "一班");
    EXPECT_EQ(wb.sheets[1].name, "空表");
    EXPECT_EQ(wb.sheets[2].name, "二班");
    const sheetread::Sheet &one = wb.sheets[0];
    EXPECT_EQ(at(one, 0, 0), "学号");
    EXPECT_EQ(one.at(1, 0).kind, Kind::Number);
    EXPECT_EQ(at(one, 1, 0), "2006001");
    EXPECT_EQ(at(one, 2, 0), "2006002"); // written as 2006002.0
    EXPECT_EQ(one.at(1, 3).kind, Kind::Date);
    EXPECT_EQ(at(one, 1, 3), "2006-09-01");
    EXPECT_EQ(at(one, 2, 1), c.keepsLeadingSpace ? " 李四 " : "李四 ");
    EXPECT_TRUE(one.at(3, 0).empty());
    EXPECT_EQ(at(one, 3, 1), "王五");
    EXPECT_EQ(at(one, 4, 4), "12"); // a number in the address column
    EXPECT_EQ(one.lastRowInColumn(0, SIZE_MAX), 5u);
    EXPECT_EQ(one.lastColumnInRow(0, SIZE_MAX), 5u);
    EXPECT_EQ(wb.sheets[1].lastRowInColumn(0, SIZE_MAX), 1u);
    EXPECT_EQ(wb.sheets[2].at(1, 0).kind, Kind::Text);
    EXPECT_EQ(at(wb.sheets[2], 1, 3), "2007/9/1");
}

INSTANTIATE_TEST_SUITE_P(
        Writers, ReadsWorkbooks,
        ::testing::Values(WorkbookCase{"several.xlsx", sheetread::Format::Xlsx, true}, // openpyxl
                          WorkbookCase{"several-office.xlsx", sheetread::Format::Xlsx, true},
                          WorkbookCase{"several.xls", sheetread::Format::Xls, true}, // xlwt
                          WorkbookCase{"several-office.xls", sheetread::Format::Xls, true},
                          WorkbookCase{"several.ods", sheetread::Format::Ods, false}),
        [](const auto &info) {
            std::string name = info.param.file;
            for (char &ch : name)
                if (!std::isalnum(static_cast<unsigned char>(ch)))
                    ch = '_';
            return name;
        });

TEST(ReadsCsv, Utf8WithAndWithoutMarkAndGbkGiveTheSameRows)
{
    for (const char *file : {"utf8.csv", "utf8-bom.csv", "gbk.csv"}) {
        SCOPED_TRACE(file);
        const auto wb = sheetread::readFile(
                QFile::encodeName(fixture(QString::fromLatin1(file))).toStdString());
        EXPECT_EQ(wb.format, sheetread::Format::Csv);
        ASSERT_EQ(wb.sheets.size(), 1u);
        const sheetread::Sheet &s = wb.sheets[0];
        EXPECT_EQ(s.name, std::string(file).substr(0, std::string(file).size() - 4));
        EXPECT_EQ(at(s, 0, 0), "学号");
        EXPECT_EQ(at(s, 1, 0), "2006201");
        EXPECT_EQ(at(s, 1, 1), "陈一");
        EXPECT_TRUE(s.at(2, 0).empty());
        EXPECT_EQ(at(s, 2, 3), "2008/9/2");
        EXPECT_EQ(at(s, 3, 4), "中山路3号");
    }
}

// Every unreadable file is a clear message, never a crash or an import.
TEST(ImportRefuses, FilesThatAreNoReadableWorkbook)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    struct Case
    {
        QString path;
        QString expected;
    };
    const Case cases[] = {
            {QString(), QStringLiteral("请选择要导入的文件！")},
            {dir.filePath(QStringLiteral("没有.xls")), QStringLiteral("找不到文件")},
            {dir.path(), QStringLiteral("找不到文件")},
            {fixture(QStringLiteral("damaged.xlsx")), QStringLiteral("已损坏")},
            {fixture(QStringLiteral("damaged.xls")), QStringLiteral("已损坏")},
            {fixture(QStringLiteral("password.xls")), QStringLiteral("设有打开密码")},
            {write(QStringLiteral("photo.xls"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
             QStringLiteral("不是可以导入的电子表格文件")},
            {write(QStringLiteral("empty.csv"), QByteArray()),
             QStringLiteral("不是可以导入的电子表格文件")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            planStudentImport(c.path, QStringLiteral("7"));
            ADD_FAILURE() << "no error";
        } catch (const ImportError &e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << e.message().toStdString();
        }
    }
}

// ------------------------------------------------------------------ rules

Cell num(double v)
{
    Cell c;
    c.kind = Kind::Number;
    c.number = v;
    return c;
}

Cell text(const char *s)
{
    Cell c;
    c.kind = Kind::Text;
    c.text = s;
    return c;
}

Cell date(const char *iso)
{
    Cell c;
    c.kind = Kind::Date;
    c.text = iso;
    return c;
}

Cell boolean(bool b)
{
    Cell c;
    c.kind = Kind::Bool;
    c.number = b ? 1 : 0;
    return c;
}

const std::vector<Cell> kHeader = {text("学号"), text("姓名"), text("性别"), text("入校时间"),
                                   text("住址"), text("照片"), text("发卡")};

sheetread::Workbook oneSheet(std::vector<std::vector<Cell>> rows,
                             sheetread::Format format = sheetread::Format::Xlsx)
{
    sheetread::Workbook wb;
    wb.format = format;
    sheetread::Sheet sheet;
    sheet.name = "名单";
    sheet.rows = std::move(rows);
    wb.sheets.push_back(std::move(sheet));
    return wb;
}

TEST(ImportRules, ValuesThatCannotBeStoredNameSheetRowAndColumn)
{
    struct Case
    {
        const char *what;
        std::vector<Cell> row;
        QString expected;
    };
    const Case cases[] = {
            {"number not whole", {num(2006001.5), text("甲")}, "第 3 行 A 列（学生编号）"},
            {"number as words", {text("二〇〇六"), text("甲")}, "第 3 行 A 列"},
            {"negative number", {num(-5), text("甲")}, "第 3 行 A 列"},
            {"number too large", {num(3e9), text("甲")}, "第 3 行 A 列"},
            {"date as words",
             {num(1), text("甲"), text("男"), text("九月一日")},
             "第 3 行 D 列（入校时间）"},
            {"impossible date",
             {num(1), text("甲"), text("男"), text("2021-02-30")},
             "第 3 行 D 列"},
            {"plain number for a date",
             {num(1), text("甲"), text("男"), num(38961)},
             "第 3 行 D 列"},
            {"photo as text",
             {num(1), text("甲"), {}, {}, {}, text("甲.jpg")},
             "第 3 行 F 列（照片）"},
            {"card flag 2",
             {num(1), text("甲"), {}, {}, {}, {}, num(2)},
             "第 3 行 G 列（发卡标记）"},
            {"card flag words", {num(1), text("甲"), {}, {}, {}, {}, text("是")}, "第 3 行 G 列"},
    };
    // Why the plan refused WORKBOOK, or a failure when it was accepted.
    const auto refusal = [](const sheetread::Workbook &workbook) {
        try {
            planStudentImport(workbook, QStringLiteral("7"));
        } catch (const ImportError &e) {
            return e.message();
        }
        ADD_FAILURE() << "accepted";
        return QString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = refusal(oneSheet({kHeader, {num(1), text("好")}, c.row}));
        EXPECT_TRUE(message.contains(QStringLiteral("工作表“名单”"))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
    }
    // A header wider than the table (A to G) fails on row 1.
    auto wide = kHeader;
    wide.push_back(text("备注"));
    QString message = refusal(oneSheet({wide, {num(1)}}));
    EXPECT_TRUE(message.contains(QStringLiteral("第 1 行 H 列"))) << message.toStdString();
    // A header cell far to the right, past the columns a reader keeps.
    auto far = oneSheet({kHeader, {num(1)}});
    far.sheets[0].beyond[0] = 100;
    message = refusal(far);
    EXPECT_TRUE(message.contains(QStringLiteral("第 1 行 CV 列"))) << message.toStdString();
}

TEST(ImportRules, AcceptedValuesAndTheLayoutsEdges)
{
    const auto wb = oneSheet({
            kHeader,
            {text(" 2006001 "),
             text(" 甲 "),
             text("未知"),
             text("2007年9月1日"),
             num(12),
             {},
             boolean(true)},
            {{}, text("乙"), text("女"), date("2007-09-02"), text("路"), {}, text("0")},
            {}, // a blank row inside the range is imported too
            {num(2006004), {}, {}, text("2007-9-3 08:00"), {}, {}, num(1)},
    });
    const StudentImportPlan plan = planStudentImport(wb, QStringLiteral("7"));
    ASSERT_EQ(plan.students.size(), 4u);
    const ImportedStudent &a = plan.students[0];
    EXPECT_EQ(a.row, 2);
    EXPECT_EQ(a.number, 2006001);
    EXPECT_EQ(a.name, QStringLiteral(" 甲 ")); // untrimmed
    EXPECT_EQ(a.sex, QStringLiteral("未知")); // kept as the sheet says
    EXPECT_EQ(a.entered, QDate(2007, 9, 1));
    EXPECT_EQ(a.address, QStringLiteral("12"));
    EXPECT_EQ(a.cardFlag, 1);
    EXPECT_EQ(plan.students[1].number, 0); // automatic
    EXPECT_EQ(plan.students[1].entered, QDate(2007, 9, 2));
    EXPECT_EQ(plan.students[2].row, 4);
    EXPECT_FALSE(plan.students[2].entered.isValid());
    EXPECT_EQ(plan.students[3].entered, QDate(2007, 9, 3));
    EXPECT_EQ(plan.gradeId, QStringLiteral("7"));

    // A header of two columns still reads C (the layout's loop reads one
    // past a short header) but not D.
    const auto narrow = oneSheet(
            {{text("学号"), text("姓名")}, {num(5), text("丙"), text("男"), text("不是日期")}});
    const auto n = planStudentImport(narrow, QStringLiteral("7"));
    ASSERT_EQ(n.students.size(), 1u);
    EXPECT_EQ(n.students[0].sex, QStringLiteral("男"));
    EXPECT_FALSE(n.students[0].entered.isValid());

    // A legacy sheet ends at row 65535: a number in row 65536 is not read.
    std::vector<std::vector<Cell>> rows(65536);
    rows[0] = kHeader;
    rows[1] = {num(1), text("丁")};
    rows[65535] = {num(2), text("戊")};
    EXPECT_EQ(planStudentImport(oneSheet(rows, sheetread::Format::Xls), "7").students.size(), 1u);
    EXPECT_EQ(planStudentImport(oneSheet(rows, sheetread::Format::Xlsx), "7").students.size(),
              65535u);
}

TEST(ImportRules, ANumberTwiceInTheFileFailsNamingBothPlaces)
{
    try {
        planStudentImport(fixture(QStringLiteral("duplicate.xls")), QStringLiteral("7"));
        ADD_FAILURE() << "accepted";
    } catch (const ImportError &e) {
        const QString m = e.message();
        EXPECT_TRUE(m.contains(QStringLiteral("工作表“二班”第 2 行"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("2006002"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("工作表“一班”第 3 行"))) << m.toStdString();
    }
}

// ------------------------------------------------------------------ storing

class StoreImport : public BackendTest
{
protected:
    int count(const QString &gradeId)
    {
        return db->scalar("t", "select count(*) from student where grade_id=?", {gradeId}).toInt();
    }
    QVariantList student(int number)
    {
        QSqlQuery q = db->run("t",
                              "select student_name,student_sex,grade_id,intime,address,card_flag "
                              "from student where student_no=?",
                              {number});
        QVariantList v;
        if (q.next())
            for (int i = 0; i < 6; ++i)
                v << q.value(i);
        return v;
    }
    void addExisting(int number)
    {
        db->execute("t", "insert into student(student_no,student_name,grade_id) values (?,?,?)",
                    {number, QStringLiteral("老生"), QStringLiteral("3")});
    }
};

TEST_P(StoreImport, EverySheetGoesIntoTheChosenClass)
{
    for (const char *file : {"several.xlsx", "several.xls", "several.ods", "gbk.csv"}) {
        SCOPED_TRACE(file);
        db->execute("t", "delete from student");
        addExisting(100);
        const StudentImportPlan plan =
                planStudentImport(fixture(QString::fromLatin1(file)), QStringLiteral("7"));
        storeStudentImport(*db, plan);
        if (QByteArray(file).endsWith(".csv")) {
            EXPECT_EQ(count("7"), 3);
            EXPECT_EQ(student(2006201).value(3).toDate(), QDate(2008, 9, 1));
            EXPECT_TRUE(student(2006203).value(3).isNull());
            continue;
        }
        ASSERT_EQ(plan.sheets.size(), 3);
        EXPECT_EQ(plan.sheets[0].students, 4);
        EXPECT_EQ(plan.sheets[1].students, 0); // header only
        EXPECT_EQ(plan.sheets[2].students, 2);
        EXPECT_EQ(count("7"), 6);
        EXPECT_EQ(count("3"), 1);
        const QVariantList first = student(2006001);
        ASSERT_EQ(first.size(), 6);
        EXPECT_EQ(first[0].toString(), QStringLiteral("张三"));
        EXPECT_EQ(first[1].toString(), QStringLiteral("男"));
        EXPECT_EQ(first[2].toString(), QStringLiteral("7"));
        EXPECT_EQ(first[3].toDate(), QDate(2006, 9, 1));
        EXPECT_EQ(first[4].toString(), QStringLiteral("东大街1号"));
        EXPECT_EQ(first[5].toInt(), 0);
        EXPECT_EQ(student(2006004).value(4).toString(), QStringLiteral("12"));
        EXPECT_EQ(student(2006010).value(3).toDate(), QDate(2007, 9, 1)); // text "2007/9/1"
        // The row with an empty A cell got the next automatic number.
        EXPECT_GT(db->scalar("t", "select student_no from student where student_name=?",
                             {QStringLiteral("王五")})
                          .toInt(),
                  2006011);
    }
}

TEST_P(StoreImport, AutomaticNumbersNeverTakeANumberTheFileBrings)
{
    // The empty A cell comes first; in file order it would take 2006002.
    const auto wb = oneSheet(
            {kHeader, {num(2006001), text("甲")}, {{}, text("乙")}, {num(2006002), text("丙")}});
    storeStudentImport(*db, planStudentImport(wb, QStringLiteral("7")));
    EXPECT_EQ(count("7"), 3);
    EXPECT_EQ(student(2006003).value(0).toString(), QStringLiteral("乙"));
    EXPECT_EQ(student(2006002).value(0).toString(), QStringLiteral("丙"));
}

TEST_P(StoreImport, AFailureInTheLastRowOfTheLastSheetLeavesNothing)
{
    // A value that cannot be stored, found before anything is written.
    for (const char *file : {"bad-last-row.xlsx", "bad-last-row.xls"}) {
        SCOPED_TRACE(file);
        try {
            planStudentImport(fixture(QString::fromLatin1(file)), QStringLiteral("7"));
            ADD_FAILURE() << "accepted";
        } catch (const ImportError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("工作表“二班”第 4 行 D 列")))
                    << e.message().toStdString();
        }
    }
    // A number the database already has, found by the last insert.
    addExisting(2006011);
    const StudentImportPlan plan =
            planStudentImport(fixture(QStringLiteral("several.xlsx")), QStringLiteral("7"));
    int reached = 0;
    try {
        storeStudentImport(*db, plan, [&](int done, int) {
            reached = done;
            return true;
        });
        ADD_FAILURE() << "accepted";
    } catch (const ImportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("工作表“二班”第 3 行")))
                << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("学生编号 2006011 已经存在")))
                << e.message().toStdString();
    }
    EXPECT_EQ(reached, 4); // the numbered rows before it were written, then undone
    EXPECT_EQ(count("7"), 0);
    // The same file twice: the second import is refused whole.
    db->execute("t", "delete from student");
    storeStudentImport(*db, plan);
    EXPECT_THROW(storeStudentImport(*db, plan), ImportError);
    EXPECT_EQ(count("7"), 6);
}

TEST_P(StoreImport, CancelDuringTheImportLeavesNothingAndTheDatabaseUsable)
{
    const StudentImportPlan plan =
            planStudentImport(fixture(QStringLiteral("several.xls")), QStringLiteral("7"));
    EXPECT_THROW(storeStudentImport(*db, plan,
                                    [](int done, int total) {
                                        EXPECT_EQ(total, 6);
                                        return done < 3;
                                    }),
                 ImportCancelled);
    EXPECT_EQ(count("7"), 0);
    storeStudentImport(*db, plan);
    EXPECT_EQ(count("7"), 6);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreImport, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
