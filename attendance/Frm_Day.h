#pragma once
#include "attendance/AttendanceWindow.h"

#include <QDate>
#include <QWidget>

class Database;
class ListGrid;
class QComboBox;
class QDateEdit;
class QLabel;
class xpcmdbutton;

// The daily attendance window "日考勤": the students of one class of the
// current term with their swipes of one day under the term's slot columns,
// and the number of students without any swipe that day.
class Frm_Day : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_Day(Database &db, QWidget *parent = nullptr);

    // Lists the chosen class's students with empty slot cells.
    void chooseClass(int index);
    // Empties the grid and the class choice.
    void changeDate();
    // "检 索": checks the class and the day, then fills the slot cells and
    // the summary line. Returns true when the cells were filled.
    bool search();
    // "导出": searches, then writes the grid as a workbook. Returns its path
    // ("" when nothing was written).
    QString exportDay();

    void setWorkbookOpener(WorkbookOpener opener) { m_openWorkbook = std::move(opener); }

private:
    void fillClasses();

    Database &m_db;
    int m_slotCount = 0;
    int m_absent = 0; // of the last search
    QComboBox *m_classes;
    QDateEdit *m_day;
    xpcmdbutton *m_search;
    xpcmdbutton *m_export;
    ListGrid *m_grid;
    QLabel *m_summary;
    QStringList m_headings;
    WorkbookOpener m_openWorkbook;
};
