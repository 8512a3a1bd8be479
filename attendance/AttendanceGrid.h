#pragma once
#include "attendance/AttendanceStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The grids of the two attendance views as the windows show them, the
// workbooks write them and gatebookctl prints them.

// "编号", "姓名", "性别", then the slot names in the stored order.
QStringList dayGridHeader(const SlotChoice &choice);
// Number, name, sex and the day's cells, padded to SLOTCOUNT cells.
QStringList dayGridRow(const StudentDay &student, int slotCount);

// "日期", "姓名", then the slot names.
QStringList monthGridHeader(const SlotChoice &choice);
// DAYTEXT, the student's name and the day's cells, padded to SLOTCOUNT cells.
QStringList monthGridRow(const QString &dayText, const QString &name, const DayCells &day,
                         int slotCount);
// Days of the range without any swipe.
int daysWithoutSwipe(const QList<DayCells> &days);

// Notes of the exported workbooks.
QString dayWorkbookNote(const QDate &day, int students, int absent);
QString monthWorkbookNote(const QDate &first, const QDate &last, int days, int daysWithout);

// Writes HEADER and ROWS as a workbook titled TITLE with NOTE, into
// FILEPATH when given (replacing it), else under <program folder>/excel/
// with a time stamp. Returns the path, or "" with *ERROR saying why
// (already logged).
QString writeAttendanceWorkbook(const QString &title, const QString &sheetName, const QString &note,
                                const QStringList &header, const QList<QStringList> &rows,
                                const QString &filePath = QString(), QString *error = nullptr);
