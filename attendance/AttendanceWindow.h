#pragma once
#include "settings/SlotStore.h"

#include <QString>

#include <functional>
#include <optional>

class Database;
class ListGrid;
class QComboBox;
class QGridLayout;
class QLabel;
class QWidget;
class xpcmdbutton;

// What the two attendance windows share.

// The current term's slots, read when a window opens. Without them the
// window says "请先进行考勤设置!" and gives nullopt; a failed statement is
// reported once and gives nullopt too.
std::optional<SlotChoice> openingSlots(QWidget *window, Database &db);

// The parts every attendance window has besides its own choosers.
struct AttendanceParts
{
    xpcmdbutton *search; // "检 索"
    xpcmdbutton *exportButton; // "导出"
    ListGrid *grid; // one heading row, sorted by a click on a heading
    QLabel *summary;
};

// Lays WINDOW out: a frame captioned CAPTION holding CONTROLS (the window's
// choosers) with the two buttons at the end of row BUTTONROW, the grid with
// HEADINGS, and the summary line below it.
AttendanceParts layOutAttendanceWindow(QWidget *window, const QString &caption,
                                       QGridLayout *controls, int buttonRow,
                                       const QStringList &headings);

// Fills CLASSES with the classes of the current term, none chosen.
void fillCurrentClasses(QWidget *window, QComboBox *classes, Database &db);

// Every column centred and (grid width) / (columns + 1) wide, rounded half to
// even, kept so when the grid is resized.
void centreAndShareColumns(ListGrid *grid);

// How a written workbook is shown to the user (the desktop's spreadsheet
// program by default).
using WorkbookOpener = std::function<void(const QString &path)>;
WorkbookOpener desktopWorkbookOpener();

// "导出": writes GRID as shown (sorted or not) under HEADINGS as a workbook
// titled TITLE with NOTE, then shows it through OPENER. A failure is told in
// a box. Returns the path ("" when nothing was written).
QString exportShownGrid(QWidget *window, const QString &title, const QString &sheetName,
                        const QString &note, const QStringList &headings, const ListGrid *grid,
                        const WorkbookOpener &opener);
