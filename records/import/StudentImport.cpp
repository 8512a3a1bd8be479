/*
 * Turns a read workbook into a plan of student rows and then stores that plan. planStudentImport
 * checks each sheet row by row against columns A to G and records where each student came from. It
 * stops at the first bad cell or repeated student number with a message naming the sheet, row and
 * column. The path overload reads the file and maps each ReadError kind to a user message.
 * storeStudentImport inserts the planned rows inside one database transaction, reports progress,
 * and turns a refused row into an ImportError that points back to its sheet and row.
 */
#include "records/import/StudentImport.h"

#include "foundation/Database.h"
#include "records/import/SheetReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using sheetread::Cell;
using Kind = sheetread::Cell::Kind;

// Sheet columns A to G: the student table's columns without grade_id.
constexpr int kMaxSheetColumns = 7;
// A legacy .xls sheet is searched from A65535 up and from IV1 left.
constexpr size_t kXlsLastRow = 65535;
constexpr size_t kXlsLastColumn = 256;

// The notice that the import stopped with no student saved; it is appended to each row-level
// error.
const QString kNothingStored = QStringLiteral("导入已取消，没有保存任何学生。");

// Header names for A to G, indexed in failAt by the one-based column minus one.
const char *const kColumnNames[kMaxSheetColumns] = {"学生编号", "姓名", "性别",    "入校时间",
                                                    "家庭住址", "照片", "发卡标记"};

// Bijective base 26: 1 gives "A", 26 gives "Z" and 28 gives "AB" (28 yields B, then 1 yields A); 0
// gives an empty string.
QString columnLetters(int column) // one-based
{
    QString s;
    for (int c = column; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

QString where(const QString &sheet, int row)
{
    return QStringLiteral("工作表“%1”第 %2 行").arg(sheet).arg(row);
}

[[noreturn]] void failAt(const QString &sheet, int row, int column, const QString &why)
{
    // Only columns 1 to 7 carry a header name, and COLUMN must be at least 1.
    const QString name = column <= kMaxSheetColumns
            ? QStringLiteral("（%1）").arg(QString::fromUtf8(kColumnNames[column - 1]))
            : QString();
    throw ImportError(
            QStringLiteral("%1 %2 列%3：%4\n%5")
                    .arg(where(sheet, row), columnLetters(column), name, why, kNothingStored));
}

QString shown(const Cell &cell)
{
    return QString::fromStdString(cell.display());
}

QString quoted(const Cell &cell)
{
    return QStringLiteral("“%1”").arg(shown(cell));
}

int studentNumber(const Cell &cell, const QString &sheet, int row)
{
    // An empty cell gives 0, which planning and storing both treat as a row with no number of its
    // own.
    if (cell.empty())
        return 0;
    double value = -1;
    if (cell.kind == Kind::Number) {
        value = cell.number;
    } else if (cell.kind == Kind::Text) {
        static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{1,10})\\s*$"));
        const auto m = digits.match(shown(cell));
        if (m.hasMatch())
            value = m.captured(1).toDouble();
    }
    // Accepts only whole values from 0 to INT_MAX, such as the number 2006001 or the text "
    // 2006001 ". Text like "12a" or eleven digits, a Bool, or a date leaves the value at -1 and
    // fails, and "9999999999" fails for exceeding INT_MAX.
    if (!(value >= 0 && value <= INT_MAX && value == std::floor(value)))
        failAt(sheet, row, 1,
               QStringLiteral("%1 不是有效的学生编号（应为正整数）").arg(quoted(cell)));
    return int(value);
}

QDate dateFromText(const QString &text)
{
    // Year, month and day separated by -, /, . or the CJK year and month marks, with an optional
    // day mark and an optional trailing time that is ignored. Both "2021/9/1" and "2021-09-01
    // 08:30:00" give 2021-09-01.
    static const QRegularExpression pattern(
            QStringLiteral("^\\s*(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?"
                           "(?:\\s+\\d{1,2}:\\d{2}(?::\\d{2})?)?\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    // An impossible date such as 2021-02-30 gives an invalid QDate, which entryDate rejects.
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QDate entryDate(const Cell &cell, const QString &sheet, int row)
{
    if (cell.empty())
        return {};
    QDate date;
    // Number and Time cells are never read as dates, so a serial number not formatted as a date
    // fails.
    if (cell.kind == Kind::Date || cell.kind == Kind::DateTime || cell.kind == Kind::Text)
        date = dateFromText(shown(cell));
    if (!date.isValid())
        failAt(sheet, row, 4, QStringLiteral("%1 不是日期").arg(quoted(cell)));
    return date;
}

int cardFlag(const Cell &cell, const QString &sheet, int row)
{
    if (cell.empty())
        return 0;
    if (cell.kind == Kind::Bool)
        return int(cell.number);
    const QString text = shown(cell);
    // The displayed form must be exactly "0" or "1": the number 1.0, shown as "1", passes, but the
    // text " 1" does not.
    if ((cell.kind == Kind::Number || cell.kind == Kind::Text) &&
        (text == QLatin1String("0") || text == QLatin1String("1")))
        return text.toInt();
    failAt(sheet, row, 7, QStringLiteral("%1 不是 0 或 1").arg(quoted(cell)));
}

// How many sheet columns a row gives, from the last non-empty cell of row 1
// (the class number is not in the sheet but always written).
int columnsRead(const sheetread::Sheet &sheet, bool xls, const QString &name)
{
    const size_t limit = xls ? kXlsLastColumn : SIZE_MAX;
    // The count is at least 1 even for an empty header row. A header in A and B gives 2, returned
    // as 3; one reaching E returns 5; one reaching H fails at H.
    const int last = std::max<int>(1, int(sheet.lastColumnInRow(0, limit)));
    if (last > kMaxSheetColumns)
        failAt(name, 1, last,
               QStringLiteral("表头有 %1 列，学生表只能接收 A 到 %2 列")
                       .arg(last)
                       .arg(columnLetters(kMaxSheetColumns)));
    // The import loop of the layout reads one column past a short header.
    return last >= 3 ? last : last + 1;
}

} // namespace

// m_what is built from m_message after the message is moved in, so m_message must be declared
// before m_what.
ImportError::ImportError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{ }

StudentImportPlan planStudentImport(const sheetread::Workbook &workbook, const QString &gradeId)
{
    StudentImportPlan plan;
    plan.gradeId = gradeId;
    const bool xls = workbook.format == sheetread::Format::Xls;
    struct Seen
    {
        int sheet, row;
    };
    // Student numbers seen so far across every sheet, each with the sheet and row of its first
    // use, for the duplicate message.
    QHash<int, Seen> numbers;
    for (const sheetread::Sheet &sheet : workbook.sheets) {
        const int sheetIndex = int(plan.sheets.size());
        const QString name = QString::fromStdString(sheet.name);
        // Every sheet is listed, even one with no students, so the sheet index stored on each
        // student matches plan.sheets.
        plan.sheets.append({name, 0});
        // Only column A decides the last row. Rows below the last non-empty A cell are ignored,
        // while a row with an empty A above it is still planned, with number 0.
        const int lastRow = int(sheet.lastRowInColumn(0, xls ? kXlsLastRow : SIZE_MAX));
        if (lastRow < 2)
            continue;
        const int columns = columnsRead(sheet, xls, name);
        for (int row = 2; row <= lastRow; ++row) {
            // Columns past the header width read as empty even when the sheet holds a value there.
            const auto cell = [&](int column) -> const Cell & {
                static const Cell none;
                return column <= columns ? sheet.at(size_t(row - 1), size_t(column - 1)) : none;
            };
            ImportedStudent s;
            s.sheet = sheetIndex;
            s.row = row;
            s.number = studentNumber(cell(1), name, row);
            s.name = shown(cell(2));
            s.sex = shown(cell(3));
            s.entered = entryDate(cell(4), name, row);
            s.address = shown(cell(5));
            // Column F must be empty, because no photo is ever taken from the sheet.
            if (!cell(6).empty())
                failAt(name, row, 6,
                       QStringLiteral("%1 不能作为照片导入（照片请在学生档案窗口中选择）")
                               .arg(quoted(cell(6))));
            s.cardFlag = cardFlag(cell(7), name, row);
            // Number 0 skips the duplicate check, so any number of rows may ask for an automatic
            // number.
            if (s.number != 0) {
                const auto it = numbers.constFind(s.number);
                if (it != numbers.constEnd())
                    throw ImportError(
                            QStringLiteral("%1：学生编号 %2 在文件中重复（%3 已有）。\n%4")
                                    .arg(where(name, row))
                                    .arg(s.number)
                                    .arg(where(plan.sheets.at(it->sheet).name, it->row),
                                         kNothingStored));
                numbers.insert(s.number, {sheetIndex, row});
            }
            plan.students.push_back(std::move(s));
            ++plan.sheets.last().students;
        }
    }
    return plan;
}

StudentImportPlan planStudentImport(const QString &path, const QString &gradeId)
{
    if (path.trimmed().isEmpty())
        throw ImportError(QStringLiteral("请选择要导入的文件！"));
    const QString shownName = QFileInfo(path).fileName();
    try {
        // encodeName gives the local 8-bit file name that readFile expects.
        return planStudentImport(sheetread::readFile(QFile::encodeName(path).toStdString()),
                                 gradeId);
    } catch (const sheetread::ReadError &e) {
        using K = sheetread::ReadError::Kind;
        switch (e.kind()) {
        case K::NotFound:
            throw ImportError(QStringLiteral("找不到文件“%1”，或没有读取它的权限。").arg(path));
        case K::NotSpreadsheet:
            throw ImportError(
                    QStringLiteral("“%1”不是可以导入的电子表格文件（.xls、.xlsx、.ods 或 .csv）。")
                            .arg(shownName));
        case K::Encrypted:
            throw ImportError(
                    QStringLiteral("工作簿“%1”设有打开密码。请在电子表格程序中取消密码后再导入。")
                            .arg(shownName));
        // Damaged breaks out to the message below, which adds the reader's detail.
        case K::Damaged:
            break;
        }
        throw ImportError(QStringLiteral("文件“%1”已损坏，无法读取（%2）。")
                                  .arg(shownName, QString::fromStdString(e.what())));
    }
}

void storeStudentImport(Database &db, const StudentImportPlan &plan, const ImportProgress &progress)
{
    const QString op = QStringLiteral("批量导入学生");
    const int total = int(plan.students.size());
    // Rows with their own numbers first: an automatic number is one above
    // the highest, so it cannot take a number a later row of the file brings.
    std::vector<const ImportedStudent *> order;
    order.reserve(plan.students.size());
    for (const ImportedStudent &s : plan.students)
        if (s.number != 0)
            order.push_back(&s);
    for (const ImportedStudent &s : plan.students)
        if (s.number == 0)
            order.push_back(&s);

    // A PROGRESS callback that returns false cancels the import. This first call comes before the
    // transaction begins, so cancelling here inserts nothing.
    if (progress && !progress(0, total))
        throw ImportCancelled();
    // Outlives the transaction: after a refused row PostgreSQL frees the
    // prepared statement only once the transaction is rolled back.
    QSqlQuery insert;
    db.transaction(op, [&] {
        insert = db.prepare(
                op,
                QStringLiteral("insert into student(student_no,student_name,student_sex,"
                               "grade_id,intime,address,card_flag) values (?,?,?,?,?,?,?)"));
        // Rows with no entry date bind this QDate-typed value instead of an invalid date.
        const QVariant noDate(QMetaType(QMetaType::QDate));
        int done = 0;
        // Rows are inserted in ORDER rather than file order, and the progress count follows that
        // order.
        for (const ImportedStudent *s : order) {
            try {
                db.runPrepared(op, insert,
                               {s->number, s->name, s->sex, plan.gradeId,
                                s->entered.isValid() ? QVariant(s->entered) : noDate, s->address,
                                s->cardFlag});
            } catch (const DbError &e) {
                // Because rows are inserted out of file order, the error takes its sheet name and
                // row from the plan.
                const QString at = where(plan.sheets.at(s->sheet).name, s->row);
                if (e.kind() == DbError::Kind::UniqueViolation)
                    throw ImportError(QStringLiteral("%1：学生编号 %2 已经存在。\n%3")
                                              .arg(at)
                                              .arg(s->number)
                                              .arg(kNothingStored));
                if (e.kind() == DbError::Kind::Statement)
                    throw ImportError(
                            QStringLiteral("%1：%2\n%3").arg(at, e.message(), kNothingStored));
                throw; // the connection, not the row: reported as such
            }
            ++done;
            // Cancelling after a row throws from inside the function passed to transaction.
            if (progress && !progress(done, total))
                throw ImportCancelled();
        }
    });
}
