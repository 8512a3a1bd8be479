#pragma once
#include "attendance/AttendanceWindow.h"

class QDateEdit;

// The daily attendance window "日考勤": the students of one class of the
// current term with their swipes of one day under the term's slot columns,
// and the number of students without any swipe that day.
class Frm_Day : public AttendanceWindow
{
    Q_OBJECT
public:
    explicit Frm_Day(Database &db, QWidget *parent = nullptr);

    // Lists the chosen class's students with empty slot cells.
    void chooseClass(int index);
    // Empties the grid and the class choice.
    void changeDate();
    // Checks the class and the day, then fills the slot cells and the
    // summary line.
    bool search() override;
    QString exportGrid() override;

private:
    int m_absent = 0; // of the last search
    QDateEdit *m_day;
};
