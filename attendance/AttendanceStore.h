#pragma once
#include "settings/SlotStore.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;
struct Term;

// Places the next swipe of a day, taken in time order, into the day's
// slot cells: the j-th swipe under the j-th slot column, nothing beyond the
// SLOTCOUNT-th column.
void placeSwipe(QStringList &cells, const QString &time, int slotCount);

// A class's swipes of one day: the slot cells of each student who swiped.
// A student with no swipe at all that day is absent.
class DaySwipes
{
public:
    // Places the student's next swipe of the day (in time order).
    void addSwipe(int studentNo, const QString &time, int slotCount);
    // At most S cells, "hh:mm"; none for an absent student.
    QStringList cellsOf(int studentNo) const { return m_cells.value(studentNo); }
    bool isAbsent(int studentNo) const { return !m_cells.contains(studentNo); }
    // How many of STUDENTNOS are absent.
    int absentAmong(const QList<int> &studentNos) const;

private:
    QHash<int, QStringList> m_cells;
};

// A day counts as inside the term from its first day up to, but not
// including, its last day.
bool dayInTerm(const QDate &day, const Term &term);

// What the attendance windows and gatebookctl say when a check refuses.
namespace AttendanceText {
QString noSlots(); // "请先进行考勤设置!"
QString noClass(); // "请先选择班级!"
QString dayOutsideTerm(); // "选择的日期不在本学期内,请重新选择!"
QString badRange(); // "时间段选择有误,请核实!"
// "本班共有人数：N人  缺勤：M人"
QString classSummary(int students, int absent);
// "共有天数：N天  无刷卡：M天" (days of the range without any swipe)
QString rangeSummary(int days, int absentDays);
} // namespace AttendanceText

// A student of a class with the slot cells of one day.
struct StudentDay
{
    int studentNo = 0;
    QString name;
    QString sex;
    QStringList times; // at most S entries, "hh:mm"
};

// One day of a student's range with its slot cells.
struct DayCells
{
    QDate day;
    QStringList times; // at most S entries, "hh:mm"
};

// The daily view of a class: every student, their cells and the absent count.
struct ClassDay
{
    QList<StudentDay> students;
    int absent = 0;
};

// Reads the swipes (table student_event) laid out against a term's slots.
// Swipes of a day are taken in time order, so an afternoon swipe never
// lands under a morning column because the server returned it first.
class AttendanceStore
{
public:
    explicit AttendanceStore(Database &db)
        : m_db(db)
    { }

    // The slot choice of TERMID; nullopt when the term has no kq row.
    std::optional<SlotChoice> slotsOfTerm(int termId);

    // The swipes of the class's students on DAY. One statement.
    DaySwipes classSwipes(int gradeId, const QDate &day, int slotCount);

    // The class's students (by number) with their cells on DAY.
    ClassDay classDay(int gradeId, const QDate &day, int slotCount);

    // One entry per calendar day from FIRST to LAST inclusive, ascending,
    // with the student's cells. One statement. Empty when FIRST > LAST.
    QList<DayCells> studentDays(int studentNo, const QDate &first, const QDate &last,
                                int slotCount);

private:
    Database &m_db;
};
