/*
 * Reads attendance from the school database: a term's slot settings, one class's swipes on one
 * day, and one student's swipes over a range of days. Rows arrive ordered by student or day and
 * then by time, and placeSwipe keeps only the first slotCount times of each list, so each cell
 * list holds the earliest swipes, at most one per slot. cellText and dateOf normalise times and
 * dates because the backends return them in different forms.
 */
#include "attendance/AttendanceStore.h"

#include "foundation/Database.h"
#include "records/GradeRef.h"
#include "settings/TermStore.h"

#include <QTime>

#include <algorithm>

namespace {
// Passed with every query this store runs.
const QString kOp = QStringLiteral("读取考勤记录");

// A stored time as "hh:mm": QTime from PostgreSQL, "hh:mm:ss" text from SQLite.
QString cellText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QTime)
        return value.toTime().toString(QStringLiteral("hh:mm"));
    const QString text = value.toString();
    // Fast path: "07:31:05" gives "07:31". Text such as "7:31" fails the colon test, and the
    // "h:mm" fallback turns it into "07:31". Text that no format parses gives an empty string.
    if (text.size() >= 5 && text[2] == QLatin1Char(':') && text[0].isDigit() && text[1].isDigit())
        return text.left(5);
    QTime t = QTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("h:mm"));
    return t.toString(QStringLiteral("hh:mm"));
}

// A stored date: QDate from PostgreSQL, "yyyy-mm-dd" text from SQLite.
QDate dateOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    const QString text = value.toString();
    // Called only after the length check, so every index is inside the text; a non-digit makes
    // that part -1, and for month or day that yields an invalid date.
    const auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            if (!text[i].isDigit())
                return -1;
            n = n * 10 + text[i].digitValue();
        }
        return n;
    };
    // Only the first ten characters are read, so a date followed by a time is accepted too.
    if (text.size() >= 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-'))
        return QDate(number(0, 4), number(5, 2), number(8, 2));
    return QDate::fromString(text, Qt::ISODate);
}

} // namespace

void placeSwipe(QStringList &cells, const QString &time, int slotCount)
{
    // Appends only while fewer than slotCount times are held. With slotCount 2, swipes at 07:30,
    // 12:00 and 17:30 leave ["07:30","12:00"]; with 0 nothing is kept.
    if (cells.size() < slotCount)
        cells << time;
}

void DaySwipes::addSwipe(int studentNo, const QString &time, int slotCount)
{
    // The student's list is created on the first swipe through operator[].
    placeSwipe(m_cells[studentNo], time, slotCount);
}

int DaySwipes::absentAmong(const QList<int> &studentNos) const
{
    return int(std::count_if(studentNos.begin(), studentNos.end(),
                             [this](int no) { return isAbsent(no); }));
}

bool dayInTerm(const QDate &day, const Term &term)
{
    // Half-open: the term's start day is inside, its end day is not; an invalid day is never
    // inside.
    return day.isValid() && day >= term.start && day < term.end;
}

namespace AttendanceText {
QString noSlots()
{
    return QStringLiteral("请先进行考勤设置!");
}
QString noClass()
{
    return QStringLiteral("请先选择班级!");
}
QString dayOutsideTerm()
{
    return QStringLiteral("选择的日期不在本学期内,请重新选择!");
}
QString badRange()
{
    return QStringLiteral("时间段选择有误,请核实!");
}
QString classSummary(int students, int absent)
{
    return QStringLiteral("本班共有人数：%1人  缺勤：%2人").arg(students).arg(absent);
}
QString rangeSummary(int days, int absentDays)
{
    return QStringLiteral("共有天数：%1天  无刷卡：%2天").arg(days).arg(absentDays);
}
} // namespace AttendanceText

std::optional<SlotChoice> AttendanceStore::slotsOfTerm(int termId)
{
    // Only the first row for the term is used, and nullopt comes back when the term has none.
    return m_db.firstRow(kOp, QStringLiteral("select kq_name,kq_time from kq where term_id=?"),
                         {termId}, storedChoice);
}

DaySwipes AttendanceStore::classSwipes(int gradeId, const QDate &day, int slotCount)
{
    // One statement for the class, on the (student_no, event_date) index.
    DaySwipes swipes;
    // An inner join, so a student with no swipe that day produces no row and gets no entry.
    m_db.forEachRow(kOp,
                    QStringLiteral("select e.student_no,e.event_time from student s "
                                   "join student_event e on e.student_no=s.student_no "
                                   "and e.event_date=? where s.grade_id=? "
                                   "order by e.student_no,e.event_time"),
                    {day, GradeRef::ofClass(gradeId).value()}, [&](const QSqlQuery &row) {
                        swipes.addSwipe(row.value(0).toInt(), cellText(row.value(1)), slotCount);
                    });
    return swipes;
}

ClassDay AttendanceStore::classDay(int gradeId, const QDate &day, int slotCount)
{
    // The students and their swipes in one statement; a student without a
    // swipe comes once, with a null time.
    ClassDay result;
    DaySwipes swipes;
    QList<int> numbers;
    // A left join, ordered by student number: all of a student's rows are consecutive, and
    // comparing with numbers.last() adds each student once, even when there are several swipes.
    m_db.forEachRow(kOp,
                    QStringLiteral("select s.student_no,s.student_name,s.student_sex,"
                                   "e.event_time from student s left join student_event e "
                                   "on e.student_no=s.student_no and e.event_date=? "
                                   "where s.grade_id=? order by s.student_no,e.event_time"),
                    {day, GradeRef::ofClass(gradeId).value()}, [&](const QSqlQuery &row) {
                        const int no = row.value(0).toInt();
                        if (numbers.isEmpty() || numbers.last() != no) {
                            numbers << no;
                            result.students << StudentDay{
                                    no, row.value(1).toString(), row.value(2).toString(), {}};
                        }
                        // The left join gives a null time for a student without a swipe; that row
                        // only registers the student.
                        if (!row.value(3).isNull())
                            swipes.addSwipe(no, cellText(row.value(3)), slotCount);
                    });
    for (StudentDay &student : result.students)
        student.times = swipes.cellsOf(student.studentNo);
    // Counted over every student of the class, including those with no entry in SWIPES.
    result.absent = swipes.absentAmong(numbers);
    return result;
}

QList<DayCells> AttendanceStore::studentDays(int studentNo, const QDate &first, const QDate &last,
                                             int slotCount)
{
    QList<DayCells> days;
    // An invalid or reversed range returns an empty list without querying.
    if (!first.isValid() || !last.isValid() || first > last)
        return days;
    // Inclusive: a range with daysTo of 2 gets 3 entries.
    days.reserve(first.daysTo(last) + 1);
    for (QDate d = first; d <= last; d = d.addDays(1))
        days << DayCells{d, {}};
    // Rows come by day and time; each goes to its day's entry.
    m_db.forEachRow(kOp,
                    QStringLiteral("select event_date,event_time from student_event "
                                   "where student_no=? and event_date>=? and event_date<=? "
                                   "order by event_date,event_time"),
                    {studentNo, first, last}, [&](const QSqlQuery &row) {
                        const QDate day = dateOf(row.value(0));
                        // A row two days after FIRST goes to days[2]; rows with an invalid date or
                        // one outside the range are skipped.
                        const qint64 index = first.daysTo(day);
                        if (!day.isValid() || index < 0 || index >= days.size())
                            return;
                        placeSwipe(days[index].times, cellText(row.value(1)), slotCount);
                    });
    return days;
}
