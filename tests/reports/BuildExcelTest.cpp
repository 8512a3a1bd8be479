/*
 * Checks buildExcel, which turns a table of text rows into an .xlsx workbook in the program
 * folder's excel/ folder. Each fixture test points AppPaths at a temporary home and pins the
 * writer's clock, so file names are predictable. It then drives the writer's call order:
 * initClass, then the title, sheet name and note setters, then one WriteExcel per sheet, then
 * destoryClass(true) or saveAs. The saved file is read back through WorkbookReader to check
 * layout, borders, cell values, file naming, notices and the error log. Parameterised suites vary
 * the column count, the value marks, the file-name inputs and the ways a save can fail.
 */
#include "reports/buildExcel.h"
#include "foundation/AppPaths.h"
#include "foundation/ErrorLog.h"
#include "tests/reports/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using workbook::Kind;

// Shows in file names as 20240901200503.
const QDateTime kStamp(QDate(2024, 9, 1), QTime(20, 5, 3));

// The student window's grid as it hands it over: every value marked "keep as text".
QList<QStringList> classList(int students)
{
    // Each cell begins with an apostrophe; the tests expect the written text without it and with
    // the cell's quotePrefix set.
    QList<QStringList> table{
            {"'学生编号", "'学生姓名", "'性别", "'所在班级", "'入校时间", "'家庭地址"}};
    const QStringList names{"张三", "李四", "王五", "赵六"};
    // Ids count up from 2006001 and names repeat every four, so classList(2) ends with the row for
    // 2006002, which the two-sheet test reads back.
    for (int i = 0; i < students; ++i)
        table.append({"'" + QString::number(2006001 + i), "'" + names.at(i % names.size()), "'男",
                      "'初一(1)班", "'2006-09-01",
                      "'海淀区中关村大街" + QString::number(i + 1) + "号"});
    return table;
}

// Turns a QString into std::string so it can be compared with the reader's texts.
std::string utf8(const QString &s)
{
    return s.toStdString();
}

// A program folder with its excel/ folder, and a writer whose clock is pinned.
class ExcelFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdir fails on an existing folder, so the later tests that break or count excel/ start
        // from a new, empty one.
        ASSERT_TRUE(home.isValid());
        AppPaths::setProgramFolder(home.path());
        ASSERT_TRUE(QDir(home.path()).mkdir("excel"));
        // Every save then stamps kStamp, which makes two saves in one test land in the same
        // second.
        writer.setClock([] { return kStamp; });
    }

    QString excelFolder() const { return QDir(home.path()).filePath("excel"); }
    QStringList excelFiles() const
    {
        // Hidden and system entries are listed too, so a leftover temporary file would also show
        // up.
        return QDir(excelFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString errorLog() const
    {
        // Reads today's log under home/error. A log that cannot be opened gives an empty string,
        // the same as an empty log.
        QFile f(QDir(home.filePath("error")).filePath(ErrorLog::fileNameFor(QDate::currentDate())));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The student window's export: title, sheet name, note, table, save.
    QString exportClass(const QList<QStringList> &table, const QString &className = "初一(1)班")
    {
        // table.size() - 1 leaves out the header row, so classList(3), which has four rows, gives
        // the note "学生人数:3".
        writer.initClass();
        writer.setSheetTitle(className + "档案");
        writer.setSheetName("班级档案");
        writer.setSheetNote("学生人数:" + QString::number(table.size() - 1));
        writer.WriteExcel(table);
        // Gives the saved path, or an empty string when the save fails.
        return writer.destoryClass(true);
    }

    QTemporaryDir home;
    buildExcel writer;
};

// ---- layout

TEST_F(ExcelFolder, ClassListHasTitleNoteAndHeaderOverItsColumns)
{
    // The writer's errorString is printed when no path comes back.
    const QString path = exportClass(classList(3));
    ASSERT_FALSE(path.isEmpty()) << writer.errorString().toStdString();
    const workbook::Workbook wb = workbook::read(path);

    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "班级档案");
    const std::vector<workbook::Merge> merges{{0, 0, 0, 5}, {1, 0, 1, 5}}; // A1:F1, A2:F2
    EXPECT_EQ(wb.sheets[0].merges, merges);

    const workbook::Cell *title = wb.cell(0, 0, 0);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "初一(1)班档案");
    // The title is 14-point bold and centred; the note below it is centred but not bold.
    EXPECT_EQ(wb.fontAt(0, 0, 0).size, 14);
    EXPECT_TRUE(wb.fontAt(0, 0, 0).bold);
    EXPECT_EQ(wb.formatAt(0, 0, 0)->horizontal, "center");

    const workbook::Cell *note = wb.cell(0, 1, 0);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "学生人数:3");
    EXPECT_EQ(wb.formatAt(0, 1, 0)->horizontal, "center");
    EXPECT_FALSE(wb.fontAt(0, 1, 0).bold);

    // Table row 0 is the header and lands on sheet row 2, under the title and note, with each
    // leading apostrophe removed.
    const std::vector<std::string> header{"学生编号", "学生姓名", "性别",
                                          "所在班级", "入校时间", "家庭地址"};
    for (int c = 0; c < 6; ++c) {
        const workbook::Cell *cell = wb.cell(0, 2, c);
        ASSERT_TRUE(cell) << c;
        EXPECT_EQ(cell->text, header[size_t(c)]);
        EXPECT_EQ(wb.formatAt(0, 2, c)->horizontal, "center") << c;
    }
    EXPECT_EQ(wb.cell(0, 2, 6), nullptr) << "only the table's columns are written";
}

TEST_F(ExcelFolder, DataRowsFollowTheHeaderLeftAligned)
{
    const QList<QStringList> table = classList(3);
    const workbook::Workbook wb = workbook::read(exportClass(table));

    // Table row i lands on sheet row i + 2. mid(1) drops the apostrophe, which is the text the
    // writer is expected to store.
    for (int i = 1; i < table.size(); ++i)
        for (int c = 0; c < 6; ++c) {
            const workbook::Cell *cell = wb.cell(0, i + 2, c);
            ASSERT_TRUE(cell) << i << "," << c;
            EXPECT_EQ(cell->text, utf8(table[i][c].mid(1))) << i << "," << c;
            EXPECT_EQ(wb.formatAt(0, i + 2, c)->horizontal, "left") << i << "," << c;
        }
    EXPECT_EQ(wb.cell(0, int(table.size()) + 2, 0), nullptr);
}

TEST_F(ExcelFolder, RowHeightsPageAndPrintTitles)
{
    const workbook::Workbook wb = workbook::read(exportClass(classList(3)));
    const workbook::Sheet &sheet = wb.sheets.at(0);

    // Row heights: title 40, then 18 for the header and each data row. With three students that is
    // rows 2 to 5, while row 1, the note, is absent from the map.
    const std::map<int, double> heights{{0, 40}, {2, 18}, {3, 18}, {4, 18}, {5, 18}};
    EXPECT_EQ(sheet.rowHeights, heights) << "the note row keeps the default height";
    EXPECT_EQ(sheet.orientation, "landscape");
    // The print titles repeat the title and note rows on each page. Only a substring is matched,
    // so the text around the row range does not matter.
    EXPECT_NE(sheet.printTitles.find("$1:$2"), std::string::npos) << sheet.printTitles;
}

TEST_F(ExcelFolder, BordersCoverTitleToLastRowAndNothingElse)
{
    const int students = 3;
    const workbook::Workbook wb = workbook::read(exportClass(classList(students)));
    const int lastRow = students + 2; // zero-based: row R + 2 of the sheet

    // The bordered block runs from the title through the last data row over the table's columns
    // only. Column G and the row under the table carry no border.
    for (int r = 0; r <= lastRow; ++r) {
        for (int c = 0; c < 6; ++c)
            EXPECT_TRUE(workbook::hasAllBorders(wb.borderAt(0, r, c)))
                    << "row " << r + 1 << " col " << c + 1;
        EXPECT_TRUE(workbook::hasNoBorder(wb.borderAt(0, r, 6))) << "row " << r + 1 << " col 7";
    }
    for (int c = 0; c < 7; ++c)
        EXPECT_TRUE(workbook::hasNoBorder(wb.borderAt(0, lastRow + 1, c)))
                << "row R + 3, col " << c + 1;
}

// classList(0) leaves only the header, so the title, note and header rows form the whole bordered
// block, and row 4 gets no cell, border or height.
TEST_F(ExcelFolder, HeaderOnlyTableGivesThreeBorderedRows)
{
    const QString path = exportClass(classList(0));
    ASSERT_FALSE(path.isEmpty());
    const workbook::Workbook wb = workbook::read(path);

    EXPECT_EQ(wb.cell(0, 0, 0)->text, "初一(1)班档案");
    EXPECT_EQ(wb.cell(0, 1, 0)->text, "学生人数:0");
    EXPECT_EQ(wb.cell(0, 2, 5)->text, "家庭地址");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_TRUE(workbook::hasAllBorders(wb.borderAt(0, r, c))) << r << "," << c;
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(wb.cell(0, 3, c), nullptr);
        EXPECT_TRUE(workbook::hasNoBorder(wb.borderAt(0, 3, c))) << c;
    }
    EXPECT_EQ(wb.sheets[0].rowHeights.count(3), 0u);
}

// Font size 10 and vertical centring cover columns A to J, however many
// columns the table has; merges and borders follow the table.
class ColumnCount : public ExcelFolder, public ::testing::WithParamInterface<int>
{ };

// Sheet row 20 lies below every written row, so only column formats reach it. With 12 columns,
// table columns K and L show the workbook font 11 and no vertical alignment, because the column
// formats stop at J.
TEST_P(ColumnCount, FontAndCentringCoverAToJ)
{
    const int columns = GetParam();
    // Two rows: a header and one data row, which lands on sheet row 3.
    QList<QStringList> table(2);
    for (int c = 0; c < columns; ++c) {
        table[0].append("'列" + QString::number(c + 1));
        table[1].append("'v" + QString::number(c + 1));
    }
    const workbook::Workbook wb = workbook::read(exportClass(table));

    const std::vector<workbook::Merge> merges{{0, 0, 0, columns - 1}, {1, 0, 1, columns - 1}};
    EXPECT_EQ(wb.sheets[0].merges, merges);
    // Below the table only the column formats apply.
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(wb.fontAt(0, 20, c).size, 10) << c;
        ASSERT_TRUE(wb.formatAt(0, 20, c)) << c;
        EXPECT_EQ(wb.formatAt(0, 20, c)->vertical, "center") << c;
    }
    EXPECT_EQ(wb.formatAt(0, 20, 10), nullptr);
    // Inside the table, columns past J keep the workbook's font.
    for (int c = 0; c < columns; ++c) {
        EXPECT_EQ(wb.fontAt(0, 3, c).size, c < 10 ? 10 : 11) << c;
        EXPECT_EQ(wb.formatAt(0, 3, c)->vertical, c < 10 ? "center" : "") << c;
        EXPECT_TRUE(workbook::hasAllBorders(wb.borderAt(0, 3, c))) << c;
    }
    EXPECT_TRUE(workbook::hasNoBorder(wb.borderAt(0, 3, columns)));
}

// Six columns stay inside A to J; twelve reach past J.
INSTANTIATE_TEST_SUITE_P(Widths, ColumnCount, ::testing::Values(6, 12));

TEST_F(ExcelFolder, ShortRowsAreFilledWithBorderedBlanksAndLongRowsCut)
{
    // The header sets the width at three columns. The one-value row gets two bordered blank cells,
    // and the four-value row loses its fourth value.
    const QList<QStringList> table{{"'a", "'b", "'c"}, {"'1"}, {"'1", "'2", "'3", "'extra"}};
    const workbook::Workbook wb = workbook::read(exportClass(table));

    EXPECT_EQ(wb.cell(0, 3, 0)->text, "1");
    for (int c = 1; c < 3; ++c) {
        ASSERT_TRUE(wb.cell(0, 3, c)) << c;
        EXPECT_EQ(wb.cell(0, 3, c)->kind, Kind::Blank) << c;
        EXPECT_TRUE(workbook::hasAllBorders(wb.borderAt(0, 3, c))) << c;
    }
    EXPECT_EQ(wb.cell(0, 4, 2)->text, "3");
    EXPECT_EQ(wb.cell(0, 4, 3), nullptr);
}

// ---- values

struct ValueCase
{
    // The value as handed to the writer, followed by the cell kind, text and quotePrefix the
    // reader must report for it.
    const char *name;
    QString value;
    Kind kind;
    std::string text;
    bool quotePrefix;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class CellValue : public ExcelFolder, public ::testing::WithParamInterface<ValueCase>
{ };

TEST_P(CellValue, IsWrittenAsText)
{
    const ValueCase &v = GetParam();
    // The value as a header cell and as a data cell.
    const workbook::Workbook wb = workbook::read(exportClass({{v.value, "'x"}, {v.value, "'y"}}));

    for (int row : {2, 3}) {
        const workbook::Cell *cell = wb.cell(0, row, 0);
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->kind, v.kind) << row;
        EXPECT_EQ(cell->text, v.text) << row;
        const workbook::CellFormat *format = wb.formatAt(0, row, 0);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->quotePrefix, v.quotePrefix) << row;
        EXPECT_TRUE(workbook::hasAllBorders(wb.borderAt(0, row, 0))) << row;
    }
    // Its neighbours are marked whatever this value is.
    EXPECT_TRUE(wb.formatAt(0, 3, 1)->quotePrefix);
}

// The cases cover the mark. A leading apostrophe is dropped and sets quotePrefix; without one the
// text is stored unchanged, so "=SUM(A1:A2)" stays text rather than a formula. Only the first of
// two apostrophes is removed, and both "'" and "" become blank cells.
INSTANTIATE_TEST_SUITE_P(
        Values, CellValue,
        ::testing::Values(
                ValueCase{"MarkedNumber", "'2006001", Kind::String, "2006001", true},
                ValueCase{"PlainNumber", "2006001", Kind::String, "2006001", false},
                ValueCase{"MarkedDate", "'2006-09-01", Kind::String, "2006-09-01", true},
                ValueCase{"MarkedFormula", "'=1+1", Kind::String, "=1+1", true},
                ValueCase{"PlainFormula", "=SUM(A1:A2)", Kind::String, "=SUM(A1:A2)", false},
                ValueCase{"OnlyTheFirstApostropheIsTheMark", "''引号", Kind::String, "'引号", true},
                ValueCase{"ApostropheInside", "O'Brien", Kind::String, "O'Brien", false},
                ValueCase{"MarkedChinese", "'张三", Kind::String, "张三", true},
                ValueCase{"MarkedLeadingZero", "'007", Kind::String, "007", true},
                ValueCase{"MarkedEmpty", "'", Kind::Blank, "", true},
                ValueCase{"Empty", "", Kind::Blank, "", false}),
        [](const ::testing::TestParamInfo<ValueCase> &info) {
            return std::string(info.param.name);
        });

struct KeptCase
{
    // The value written into cell B4, the text expected in the workbook's shared strings, and
    // whether one notice is expected.
    const char *name;
    QString value;
    QString kept;
    bool cut; // reported as cut
};

// Nothing is lost silently: a NUL is dropped and the rest kept; a text over
// the cell limit is cut at the limit and the cut reported.
TEST_F(ExcelFolder, NulIsDroppedAndOverlongTextCutAndReported)
{
    // In a QString this emoji takes two UTF-16 units.
    const QString emoji = QString::fromUtf8("\U0001F600");
    // The limit is counted in UTF-16 units. "one over" keeps 32767 x after its mark is removed. In
    // "pair on the limit", 32766 x plus the two-unit emoji make 32768, so the whole pair is
    // dropped and 32766 x remain, rather than half a pair.
    const KeptCase cases[] = {
            {"nul", QString("'a") + QChar(0) + "b" + QChar(0), "ab", false},
            {"nul first", QString(QChar(0)) + "tail", "tail", false},
            {"at the limit", QString(32767, 'x'), QString(32767, 'x'), false},
            {"one over", "'" + QString(32768, 'x'), QString(32767, 'x'), true},
            {"chinese", QString(40000, QChar(u'址')), QString(32767, QChar(u'址')), true},
            {"pair on the limit", QString(32766, 'x') + emoji, QString(32766, 'x'), true},
    };
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.name);
        // exportClass calls initClass first, so each case gets its own workbook.
        const QString path = exportClass({{"'编号", "'地址"}, {"'1", c.value}});
        ASSERT_FALSE(path.isEmpty());
        const auto book = workbook::read(path); // the cell points into it
        const workbook::Cell *cell = book.cell(0, 3, 1);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->kind, Kind::String);
        const std::vector<std::string> texts = workbook::sharedStrings(path);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.kept.toStdString()), texts.end());
        // Consecutive cut cases each expect exactly one notice, so notices do not pile up across
        // exports.
        EXPECT_EQ(writer.notices().size(), c.cut ? 1 : 0);
        if (c.cut) {
            // The notice names the cell, B4, and the limit.
            EXPECT_TRUE(writer.notices().value(0).contains("B4"))
                    << utf8(writer.notices().value(0));
            EXPECT_TRUE(writer.notices().value(0).contains("32767"));
        }
    }
}

// A title or note starting with an apostrophe follows the same rule as table cells: the cell loses
// the mark and gets quotePrefix, while the file name keeps the title with its apostrophe.
TEST_F(ExcelFolder, TitleAndNoteFollowTheSameMark)
{
    writer.initClass();
    writer.setSheetTitle("'2024");
    writer.setSheetNote("'1");
    writer.WriteExcel(classList(1));
    const QString path = writer.destoryClass(true);
    const workbook::Workbook wb = workbook::read(path);

    EXPECT_EQ(wb.cell(0, 0, 0)->kind, Kind::String);
    EXPECT_EQ(wb.cell(0, 0, 0)->text, "2024");
    EXPECT_TRUE(wb.formatAt(0, 0, 0)->quotePrefix);
    EXPECT_EQ(wb.cell(0, 1, 0)->text, "1");
    EXPECT_TRUE(wb.formatAt(0, 1, 0)->quotePrefix);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("'2024"))
            << "the name keeps the title as given";
}

// ---- sheets

TEST_F(ExcelFolder, EachWriteAddsASheetWithTheNamesSetAtThatTime)
{
    // The sheet name, title and note are read at each WriteExcel, so setting them again between
    // writes gives the second sheet its own.
    writer.initClass();
    writer.setSheetName("一班");
    writer.setSheetTitle("一班档案");
    writer.setSheetNote("学生人数:1");
    writer.WriteExcel(classList(1));
    writer.setSheetName("二班");
    writer.setSheetTitle("二班档案");
    writer.setSheetNote("学生人数:2");
    writer.WriteExcel(classList(2));
    const QString path = writer.destoryClass(true);
    const workbook::Workbook wb = workbook::read(path);

    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[0].name, "一班");
    EXPECT_EQ(wb.cell(0, 0, 0)->text, "一班档案");
    EXPECT_EQ(wb.cell(0, 1, 0)->text, "学生人数:1");
    // The first sheet holds one student, so its rows past row 4 are empty. On the second sheet,
    // row 5 is the second student, 2006002.
    EXPECT_EQ(wb.cell(0, 5, 0), nullptr);
    EXPECT_EQ(wb.sheets[1].name, "二班");
    EXPECT_EQ(wb.cell(1, 0, 0)->text, "二班档案");
    EXPECT_EQ(wb.cell(1, 4, 0)->text, "2006002");
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("二班档案"))
            << "the file takes the title at save time";
}

TEST_F(ExcelFolder, SheetNameTheFormatCannotHoldFallsBackToTheDefault)
{
    // A slash, square brackets, a name longer than a sheet name may be, and an empty name each
    // become "Sheet1". The rows are written anyway.
    for (const QString &bad :
         {QString("一/班"), QString("[x]"), QString(40, QChar(u'班')), QString()}) {
        writer.initClass();
        writer.setSheetName(bad);
        writer.setSheetTitle("档案");
        writer.WriteExcel(classList(1));
        const workbook::Workbook wb = workbook::read(writer.destoryClass(true));
        ASSERT_EQ(wb.sheets.size(), 1u) << utf8(bad);
        EXPECT_EQ(wb.sheets[0].name, "Sheet1") << utf8(bad);
        EXPECT_EQ(wb.cell(0, 3, 0)->text, "2006001") << "the table is still written";
    }
}

// The second initClass drops the sheet already written, so only "新的" is saved.
TEST_F(ExcelFolder, InitClassStartsAnEmptyWorkbook)
{
    writer.initClass();
    writer.setSheetName("旧的");
    writer.WriteExcel(classList(1));
    writer.initClass();
    writer.setSheetName("新的");
    writer.WriteExcel(classList(2));
    const workbook::Workbook wb = workbook::read(writer.destoryClass(true));
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "新的");
}

// ---- the file

TEST_F(ExcelFolder, FileIsNamedByTitleAndTimeInTheExcelFolder)
{
    const QString path = exportClass(classList(2));
    // The file sits directly in excel/ and is named title plus stamp. The folder listing shows
    // that only this file remains after the save.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(excelFolder()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QString("初一(1)班档案20240901200503.xlsx"));
    EXPECT_EQ(excelFiles(), QStringList{"初一(1)班档案20240901200503.xlsx"})
            << "no temporary file is left";
}

struct NameCase
{
    const char *name;
    QString title;
    QDateTime when;
    // 1 adds nothing to the name; a higher number adds "-n" before the extension.
    int copy;
    QString expected;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileName : public ::testing::TestWithParam<NameCase>
{ };

TEST_P(FileName, IsTitleStampAndCopy)
{
    const NameCase &c = GetParam();
    // fileNameFor is static, so naming is checked without writing any file.
    EXPECT_EQ(buildExcel::fileNameFor(c.title, c.when, c.copy), c.expected);
}

// A slash or NUL in the title becomes "_", the hour uses the 24-hour clock, and an empty title
// leaves just the stamp.
INSTANTIATE_TEST_SUITE_P(
        Names, FileName,
        ::testing::Values(
                NameCase{"Chinese", "初一(1)班档案", QDateTime(QDate(2008, 9, 1), QTime(8, 5, 3)),
                         1, "初一(1)班档案20080901080503.xlsx"},
                NameCase{"TwentyFourHourClock", "x",
                         QDateTime(QDate(2008, 12, 31), QTime(23, 59, 59)), 1,
                         "x20081231235959.xlsx"},
                NameCase{"SecondCopy", "x", QDateTime(QDate(2008, 9, 1), QTime(8, 5, 3)), 2,
                         "x20080901080503-2.xlsx"},
                NameCase{"Slash", "初一/1班", QDateTime(QDate(2008, 9, 1), QTime(8, 5, 3)), 1,
                         "初一_1班20080901080503.xlsx"},
                NameCase{"Nul", QString("a") + QChar(0) + "b",
                         QDateTime(QDate(2008, 9, 1), QTime(8, 5, 3)), 1, "a_b20080901080503.xlsx"},
                NameCase{"EmptyTitle", "", QDateTime(QDate(2008, 9, 1), QTime(8, 5, 3)), 1,
                         "20080901080503.xlsx"}),
        [](const ::testing::TestParamInfo<NameCase> &info) {
            return std::string(info.param.name);
        });

TEST(FileNameLength, LongTitleIsShortenedToAFileNameTheSystemTakes)
{
    // 200 班 at 3 UTF-8 bytes each plus a 4-byte emoji make 604 bytes. The result must fit in 255
    // bytes and keep the 24-byte tail "20240901200503-9999.xlsx", with at least 60 班 (180 bytes)
    // at its start.
    const QString title =
            QString(200, QChar(u'班')) + QString::fromUtf8("\U0001F600"); // 600 + 4 bytes
    const QString name = buildExcel::fileNameFor(title, kStamp, 9999);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith("20240901200503-9999.xlsx"));
    EXPECT_TRUE(name.startsWith(QString(60, QChar(u'班'))));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "no character is cut in half";

    // Creating the file in a temporary folder shows that the file system accepts the shortened
    // name.
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
}

// The pinned clock puts all three saves in one second. They get -2 and -3 instead of replacing the
// first, and each file keeps its own note.
TEST_F(ExcelFolder, SavesInOneSecondNeverOverwrite)
{
    const QString first = exportClass(classList(1));
    const QString second = exportClass(classList(2));
    const QString third = exportClass(classList(3));

    EXPECT_EQ(QFileInfo(first).fileName(), QString("初一(1)班档案20240901200503.xlsx"));
    EXPECT_EQ(QFileInfo(second).fileName(), QString("初一(1)班档案20240901200503-2.xlsx"));
    EXPECT_EQ(QFileInfo(third).fileName(), QString("初一(1)班档案20240901200503-3.xlsx"));
    EXPECT_EQ(workbook::read(first).cell(0, 1, 0)->text, "学生人数:1");
    EXPECT_EQ(workbook::read(second).cell(0, 1, 0)->text, "学生人数:2");
    EXPECT_EQ(workbook::read(third).cell(0, 1, 0)->text, "学生人数:3");
}

// No class name may take the workbook out of excel/: a name starting with
// ":" once went to the process's current folder.
TEST_F(ExcelFolder, HostileClassNamesStayInTheExcelFolder)
{
    // The current folder is switched to an empty temporary one, so a file written there instead of
    // excel/ would show in the final check.
    QTemporaryDir current;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    // The names hold separators, drive prefixes, dots, a newline, an empty string, a tilde and
    // over-long text. Each is saved twice in one second, so the copy suffix is exercised too.
    const QString names[] = {":",
                             ":c:x",
                             "/",
                             "..",
                             "../../x",
                             "\\",
                             "C:\\x",
                             "/etc/passwd",
                             ".",
                             "a\nb",
                             "",
                             "~",
                             QString(300, QLatin1Char('x')),
                             QString(100, QChar(u'班'))};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString first = exportClass(classList(1), name);
        const QString second = exportClass(classList(2), name); // in the same second
        for (const QString &path : {first, second}) {
            ASSERT_FALSE(path.isEmpty()) << writer.errorString().toStdString();
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(excelFolder()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(path).isFile());
            // The title cell keeps the name exactly, whatever the file name turned into.
            EXPECT_EQ(workbook::read(path).cell(0, 0, 0)->text, utf8(name + "档案"));
        }
        EXPECT_NE(first, second);
    }
    EXPECT_TRUE(QDir(current.path())
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    // No workbook is left directly in the home folder, beside excel/.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir::setCurrent(before);
}

// A file already at the writer's first choice of name is kept as it is, and the writer saves under
// the -2 name instead.
TEST_F(ExcelFolder, FileOfAnotherProgramIsLeftAlone)
{
    QFile other(QDir(excelFolder()).filePath("初一(1)班档案20240901200503.xlsx"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not ours");
    other.close();

    const QString path = exportClass(classList(1));
    EXPECT_EQ(QFileInfo(path).fileName(), QString("初一(1)班档案20240901200503-2.xlsx"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("not ours"));
}

// destoryClass(false) returns an empty path and writes neither a workbook nor a log entry.
TEST_F(ExcelFolder, NotSavingWritesNothing)
{
    writer.initClass();
    writer.WriteExcel(classList(2));
    EXPECT_TRUE(writer.destoryClass(false).isEmpty());
    EXPECT_TRUE(excelFiles().isEmpty());
    EXPECT_TRUE(errorLog().isEmpty());
}

struct FailureCase
{
    const char *name;
    // Spoils the program folder's excel/ before the save.
    void (*spoil)(const QString &excelFolder);
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailedSave : public ExcelFolder, public ::testing::WithParamInterface<FailureCase>
{ };

// A failed save returns an empty path, sets errorString and writes one log line. That line names
// destoryClass and carries an error number other than 0.
TEST_P(FailedSave, IsLoggedAndGivesNoPath)
{
    GetParam().spoil(excelFolder());
    const QString path = exportClass(classList(2));

    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(writer.errorString().isEmpty());
    const QString log = errorLog();
    EXPECT_EQ(log.count("\r\n"), 1) << utf8(log);
    EXPECT_TRUE(log.contains("位置destoryClass")) << utf8(log);
    EXPECT_FALSE(log.contains("错误号：0;")) << utf8(log);

    // A folder made afterwards takes the same workbook.
    QFile::remove(excelFolder());
    QDir(excelFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(excelFolder()));
    // destoryClass is called again without initClass or WriteExcel. The workbook kept from the
    // failed save is written, with its note still "学生人数:2".
    const QString retried = writer.destoryClass(true);
    ASSERT_FALSE(retried.isEmpty()) << writer.errorString().toStdString();
    EXPECT_EQ(workbook::read(retried).cell(0, 1, 0)->text, "学生人数:2");
}

// The two ways to break the folder: remove it, or put an empty file at its path.
INSTANTIATE_TEST_SUITE_P(Folders, FailedSave,
                         ::testing::Values(FailureCase{"MissingExcelFolder",
                                                       [](const QString &f) {
                                                           QDir(f).removeRecursively();
                                                       }},
                                           FailureCase{"ExcelIsAFile",
                                                       [](const QString &f) {
                                                           QDir(f).removeRecursively();
                                                           QFile file(f);
                                                           (void)file.open(QIODevice::WriteOnly);
                                                       }}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });

// saveAs writes to the path it is given, replacing what is there, and returns that path. A missing
// parent folder gives an empty result and a log line naming saveAs.
TEST_F(ExcelFolder, SaveAsReplacesTheNamedFile)
{
    const QString target = home.filePath("班级.xlsx");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    writer.initClass();
    writer.setSheetNote("学生人数:2");
    writer.WriteExcel(classList(2));
    EXPECT_EQ(writer.saveAs(target), target);
    EXPECT_EQ(workbook::read(target).cell(0, 1, 0)->text, "学生人数:2");
    // Only the target remains in home, so no temporary file is left behind.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"班级.xlsx"});

    EXPECT_TRUE(writer.saveAs(home.filePath("missing/班级.xlsx")).isEmpty());
    EXPECT_TRUE(errorLog().contains("位置saveAs"));
}

} // namespace
