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

// The monthly attendance window "月考勤": one student's swipes over a range
// of days, one row per calendar day, under the current term's slot columns.
class Frm_Mon : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_Mon(Database &db, QWidget *parent = nullptr);

    // Lists the chosen class's students; empties the grid.
    void chooseClass(int index);
    // Empties the grid.
    void chooseStudent(int index);
    // "检 索": one row per day of the range. Returns true when the grid was
    // filled.
    bool search();
    // "导出": searches, then writes the grid as a workbook. Returns its path
    // ("" when nothing was written).
    QString exportRange();

    void setWorkbookOpener(WorkbookOpener opener) { m_openWorkbook = std::move(opener); }

private:
    Database &m_db;
    int m_slotCount = 0;
    int m_daysWithout = 0; // of the last search
    QComboBox *m_classes;
    QComboBox *m_students;
    QDateEdit *m_first;
    QDateEdit *m_last;
    xpcmdbutton *m_search;
    xpcmdbutton *m_export;
    ListGrid *m_grid;
    QLabel *m_summary;
    QStringList m_headings;
    WorkbookOpener m_openWorkbook;
};
