/*
 * Builds the rows of the two attendance grids, one class on one day and one student over a range
 * of days, from the store's results, along with the summary notes and the workbook written through
 * buildExcel. Header and row functions must be given the same SlotChoice and its slot count, so
 * every row has the header's fixed leading columns plus one cell per slot.
 */
#include "attendance/AttendanceGrid.h"

#include "foundation/DateText.h"
#include "reports/buildExcel.h"

namespace {

QStringList slotHeadings(const SlotChoice &choice)
{
    QStringList names;
    // Each slot's name comes from its stored index as text, kept in the choice's order.
    for (int index : choice.indexes)
        names << slotName(QString::number(index));
    return names;
}

QStringList padded(QStringList cells, int slotCount)
{
    // Pads but never truncates: ["07:30"] with slotCount 3 becomes ["07:30","",""], and a longer
    // list is returned as it is.
    while (cells.size() < slotCount)
        cells << QString();
    return cells;
}

} // namespace

QStringList dayGridHeader(const SlotChoice &choice)
{
    return QStringList{QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别")} +
            slotHeadings(choice);
}

QStringList dayGridRow(const StudentDay &student, int slotCount)
{
    return QStringList{QString::number(student.studentNo), student.name, student.sex} +
            padded(student.times, slotCount);
}

QStringList monthGridHeader(const SlotChoice &choice)
{
    return QStringList{QStringLiteral("日期"), QStringLiteral("姓名")} + slotHeadings(choice);
}

QStringList monthGridRow(const QString &dayText, const QString &name, const DayCells &day,
                         int slotCount)
{
    return QStringList{dayText, name} + padded(day.times, slotCount);
}

int daysWithoutSwipe(const QList<DayCells> &days)
{
    // A day counts when it has no time at all.
    return int(std::count_if(days.begin(), days.end(),
                             [](const DayCells &d) { return d.times.isEmpty(); }));
}

QString dayWorkbookNote(const QDate &day, int students, int absent)
{
    return QStringLiteral("日期:") + shortDateText(day) + QStringLiteral("  ") +
            AttendanceText::classSummary(students, absent);
}

QString monthWorkbookNote(const QDate &first, const QDate &last, int days, int daysWithout)
{
    return QStringLiteral("时间段:") + shortDateText(first) + QStringLiteral("---") +
            shortDateText(last) + QStringLiteral("  ") +
            AttendanceText::rangeSummary(days, daysWithout);
}

QString writeAttendanceWorkbook(const QString &title, const QString &sheetName, const QString &note,
                                const QStringList &header, const QList<QStringList> &rows,
                                const QString &filePath, QString *error)
{
    buildExcel writer;
    // initClass comes before the setters and WriteExcel; the header is prepended as the first data
    // row.
    writer.initClass();
    writer.setSheetTitle(title);
    writer.setSheetName(sheetName);
    writer.setSheetNote(note);
    writer.WriteExcel(QList<QStringList>{header} + rows);
    // Without FILEPATH the writer saves to its own location and returns the path; ERROR is filled
    // only on failure and only when a pointer was given.
    const QString path = filePath.isEmpty() ? writer.destoryClass(true) : writer.saveAs(filePath);
    if (path.isEmpty() && error)
        *error = writer.errorString();
    return path;
}
