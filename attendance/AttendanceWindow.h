#pragma once
#include "SlotStore.h"

#include <QString>

#include <functional>
#include <optional>

class Database;
class ListGrid;
class QWidget;

// What the two attendance windows share.

// The current term's slots, read when a window opens. Without them the
// window says "请先进行考勤设置!" and gives nullopt; a failed statement is
// reported once and gives nullopt too.
std::optional<SlotChoice> openingSlots(QWidget *window, Database &db);

// Every column centred and (grid width) / (columns + 1) wide, rounded half to
// even, kept so when the grid is resized.
void centreAndShareColumns(ListGrid *grid);

// How a written workbook is shown to the user (the desktop's spreadsheet
// program by default).
using WorkbookOpener = std::function<void(const QString &path)>;
WorkbookOpener desktopWorkbookOpener();
