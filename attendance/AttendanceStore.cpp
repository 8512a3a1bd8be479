#include "attendance/AttendanceStore.h"

#include "foundation/Database.h"
#include "settings/TermStore.h"

#include <QTime>

namespace {
const QString kOp = QStringLiteral("读取考勤记录");

// A stored time as "hh:mm": QTime from PostgreSQL, "hh:mm:ss" text from SQLite.
QString cellText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QTime)
        return value.toTime().toString(QStringLiteral("hh:mm"));
    const QString text = value.toString();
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
    const auto number = [&](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            if (!text[i].isDigit())
                return -1;
            n = n * 10 + text[i].digitValue();
        }
        return n;
    };
    if (text.size() >= 10 && text[4] == QLatin1Char('-') && text[7] == QLatin1Char('-'))
        return QDate(number(0, 4), number(5, 2), number(8, 2));
    return QDate::fromString(text, Qt::ISODate);
}

// Rows of (student_no, ..., event_time) ordered by student and time, for
// one day: calls STUDENT(q) on a student's first row and SWIPE(cell) for
// each of its swipes (a null time is the left join's "no swipe").
template<typename Student, typename Swipe>
void readDayRows(QSqlQuery &q, int timeColumn, Student &&student, Swipe &&swipe)
{
    bool any = false;
    int current = 0;
    while (q.next()) {
        const int no = q.value(0).toInt();
        if (!any || no != current) {
            any = true;
            current = no;
            student(q);
        }
        const QVariant time = q.value(timeColumn);
        if (!time.isNull())
            swipe(cellText(time));
    }
}
} // namespace

void placeSwipe(QStringList &cells, const QString &time, int slotCount)
{
    if (cells.size() < slotCount)
        cells << time;
}

bool dayInTerm(const QDate &day, const Term &term)
{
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
    QSqlQuery q = m_db.run(kOp, QStringLiteral("select kq_name,kq_time from kq where term_id=?"),
                           {termId});
    if (!q.next())
        return std::nullopt;
    return SlotChoice::fromStored(q.value(0).toString(), q.value(1).toString());
}

QHash<int, QStringList> AttendanceStore::classSwipes(int gradeId, const QDate &day, int slotCount)
{
    // One statement for the class, on the (student_no, event_date) index.
    QSqlQuery q = m_db.run(kOp,
                           QStringLiteral("select e.student_no,e.event_time from student s "
                                          "join student_event e on e.student_no=s.student_no "
                                          "and e.event_date=? where s.grade_id=? "
                                          "order by e.student_no,e.event_time"),
                           {day, QString::number(gradeId)});
    QHash<int, QStringList> cells;
    QStringList *current = nullptr;
    readDayRows(
            q, 1, [&](const QSqlQuery &row) { current = &cells[row.value(0).toInt()]; },
            [&](const QString &cell) { placeSwipe(*current, cell, slotCount); });
    return cells;
}

ClassDay AttendanceStore::classDay(int gradeId, const QDate &day, int slotCount)
{
    // The students and their swipes in one statement.
    QSqlQuery q = m_db.run(kOp,
                           QStringLiteral("select s.student_no,s.student_name,s.student_sex,"
                                          "e.event_time from student s left join student_event e "
                                          "on e.student_no=s.student_no and e.event_date=? "
                                          "where s.grade_id=? order by s.student_no,e.event_time"),
                           {day, QString::number(gradeId)});
    ClassDay result;
    bool swiped = false;
    const auto countAbsent = [&] {
        // Absent means no swipe at all that day.
        if (!result.students.isEmpty() && !swiped)
            ++result.absent;
    };
    readDayRows(
            q, 3,
            [&](const QSqlQuery &row) {
                countAbsent();
                swiped = false;
                result.students << StudentDay{
                        row.value(0).toInt(), row.value(1).toString(), row.value(2).toString(), {}};
            },
            [&](const QString &cell) {
                swiped = true;
                placeSwipe(result.students.last().times, cell, slotCount);
            });
    countAbsent();
    return result;
}

QList<DayCells> AttendanceStore::studentDays(int studentNo, const QDate &first, const QDate &last,
                                             int slotCount)
{
    QList<DayCells> days;
    if (!first.isValid() || !last.isValid() || first > last)
        return days;
    QSqlQuery q = m_db.run(kOp,
                           QStringLiteral("select event_date,event_time from student_event "
                                          "where student_no=? and event_date>=? and event_date<=? "
                                          "order by event_date,event_time"),
                           {studentNo, first, last});
    days.reserve(first.daysTo(last) + 1);
    for (QDate d = first; d <= last; d = d.addDays(1))
        days << DayCells{d, {}};
    // Rows come by day and time; each goes to its day's entry.
    while (q.next()) {
        const QDate day = dateOf(q.value(0));
        const qint64 index = first.daysTo(day);
        if (!day.isValid() || index < 0 || index >= days.size())
            continue;
        placeSwipe(days[index].times, cellText(q.value(1)), slotCount);
    }
    return days;
}
