#pragma once
#include "attendance/AttendanceWindow.h"

class QDateEdit;

// The monthly attendance window "月考勤": one student's swipes over a range
// of days, one row per calendar day, under the current term's slot columns.
class Frm_Mon : public AttendanceWindow
{
    Q_OBJECT
public:
    explicit Frm_Mon(Database &db, QWidget *parent = nullptr);

    // Lists the chosen class's students; empties the grid.
    void chooseClass(int index);
    // Empties the grid.
    void chooseStudent(int index);
    // One row per day of the range.
    bool search() override;
    QString exportGrid() override;

private:
    int m_daysWithout = 0; // of the last search
    QComboBox *m_students;
    QDateEdit *m_first;
    QDateEdit *m_last;
};
