#include "AttendanceStore.h"

#include "Database.h"
#include "PersonStores.h"
#include "TermStore.h"

namespace {
const QString kOp = QStringLiteral("读取考勤记录");

// A stored time: QTime from PostgreSQL, "hh:mm[:ss]" text from SQLite.
QTime timeOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString();
    QTime t = QTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("h:mm"));
    return t;
}

QDate dateOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}
} // namespace

QStringList placeSwipes(const QList<QTime> &swipesInTimeOrder, int slotCount)
{
    QStringList cells;
    const int m = std::min<qsizetype>(swipesInTimeOrder.size(), std::max(slotCount, 0));
    cells.reserve(m);
    for (int j = 0; j < m; ++j)
        cells << swipesInTimeOrder[j].toString(QStringLiteral("hh:mm"));
    return cells;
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
    return QStringLiteral("共有天数：%1天  缺勤：%2天").arg(days).arg(absentDays);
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
    int current = 0;
    bool any = false;
    QList<QTime> swipes;
    const auto flush = [&] {
        if (any)
            cells.insert(current, placeSwipes(swipes, slotCount));
        swipes.clear();
    };
    while (q.next()) {
        const int no = q.value(0).toInt();
        if (!any || no != current) {
            flush();
            current = no;
            any = true;
        }
        swipes << timeOf(q.value(1));
    }
    flush();
    return cells;
}

ClassDay AttendanceStore::classDay(int gradeId, const QDate &day, int slotCount)
{
    ClassDay result;
    const QHash<int, QStringList> cells = classSwipes(gradeId, day, slotCount);
    for (const StudentRecord &s : StudentStore(m_db).ofClass(gradeId)) {
        StudentDay row{s.number, s.name, s.sex, cells.value(s.number)};
        // Absent means no swipe at all that day.
        if (!cells.contains(s.number))
            ++result.absent;
        result.students << row;
    }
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
    QHash<QDate, QList<QTime>> byDay;
    while (q.next())
        byDay[dateOf(q.value(0))] << timeOf(q.value(1));
    days.reserve(first.daysTo(last) + 1);
    for (QDate d = first; d <= last; d = d.addDays(1))
        days << DayCells{d, placeSwipes(byDay.value(d), slotCount)};
    return days;
}
