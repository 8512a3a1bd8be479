/*
 * Tests the attendance store on each backend. It covers how swipes fill slot columns, which days
 * fall inside a term, how a class's day is built and its absentees counted, and how one student's
 * range of days is laid out. placeSwipe is checked on its own. classDay, classSwipes and
 * studentDays read swipe rows that the fixture inserts directly, so the stored order can differ
 * from time order, and the expected cells show the store sorting them.
 */
#include "attendance/AttendanceStore.h"
#include "tests/attendance/AttendanceFixture.h"

#include <gtest/gtest.h>

namespace {

const QDate kDay(2026, 3, 2);

// Placing the first n of six times into c.columns columns keeps the first min(n, columns) in
// arrival order. For example, 6 swipes into 4 columns keep 07:01 to 17:05 and drop 21:06, and 2
// swipes into 0 columns keep nothing.
TEST(PlaceSwipe, OnePerColumnAtMostS)
{
    const QStringList six = {"07:01", "08:02", "12:03", "14:04", "17:05", "21:06"};
    struct Case
    {
        int swipes;
        int columns;
        int cells;
    };
    const Case cases[] = {{0, 4, 0}, {3, 4, 3}, {6, 4, 4}, {4, 4, 4}, {2, 0, 0}};
    for (const Case &c : cases) {
        QStringList cells;
        for (int j = 0; j < c.swipes; ++j)
            placeSwipe(cells, six[j], c.columns);
        EXPECT_EQ(cells, six.mid(0, c.cells)) << c.swipes << " swipes, " << c.columns << " slots";
    }
}

using AttendanceStoreTest = AttendanceFixture;

TEST_P(AttendanceStoreTest, SlotsAndTermDaysOfTheCurrentTerm)
{
    AttendanceStore store(*db);
    const std::optional<Term> term = TermStore(*db).currentTerm();
    ASSERT_TRUE(term);
    const std::optional<SlotChoice> choice = store.slotsOfTerm(term->id);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->indexes, (QList<int>{0, 1, 2, 3}));
    // A term id with no stored slot choice gives an empty optional rather than a default choice.
    EXPECT_FALSE(store.slotsOfTerm(term->id + 1));

    // The term is half-open: the start day is inside, the end day is outside, and an invalid date
    // is never inside.
    EXPECT_TRUE(dayInTerm(QDate(2026, 2, 20), *term)) << "the start day is inside";
    EXPECT_TRUE(dayInTerm(QDate(2026, 7, 9), *term));
    EXPECT_FALSE(dayInTerm(QDate(2026, 7, 10), *term)) << "the end day is outside";
    EXPECT_FALSE(dayInTerm(QDate(2026, 2, 19), *term));
    EXPECT_FALSE(dayInTerm(QDate(), *term));
}

TEST_P(AttendanceStoreTest, ClassDayPlacesSwipesInTimeOrderAndCountsTheAbsent)
{
    const int three = addStudent("三次", gradeId);
    const int six = addStudent("六次", gradeId);
    const int late = addStudent("晚到", gradeId);
    const int absent1 = addStudent("缺一", gradeId, "女");
    const int absent2 = addStudent("缺二", gradeId);
    const int otherClass = addStudent("别班", addClass("一(2)班"));
    // Stored out of time order, as a gate service may write them.
    swipe(three, kDay, {"14:02:00", "07:31:10", "11:45:00"});
    // Sorted, the earliest four (07:20, 11:41, 14:01, 17:30) fill the four columns, and 19:00 and
    // 21:00 are dropped.
    swipe(six, kDay, {"21:00:00", "07:20:00", "17:30:00", "11:41:00", "19:00:00", "14:01:00"});
    swipe(late, kDay, {"21:15:00"});
    // Swipes on the next and the previous day do not count for kDay, so both of these students are
    // absent.
    swipe(absent1, kDay.addDays(1), {"07:30:00"});
    swipe(absent2, kDay.addDays(-1), {"07:30:00"});
    swipe(otherClass, kDay, {"07:30:00"});

    const ClassDay day = AttendanceStore(*db).classDay(gradeId, kDay, 4);
    ASSERT_EQ(day.students.size(), 5);
    EXPECT_EQ(day.absent, 2);
    QHash<int, QStringList> cells;
    for (const StudentDay &s : day.students)
        cells.insert(s.studentNo, s.times);
    EXPECT_EQ(cells[three], (QStringList{"07:31", "11:45", "14:02"}));
    EXPECT_EQ(cells[six], (QStringList{"07:20", "11:41", "14:01", "17:30"}));
    // 21:15 lands in the first column because columns fill from the left, not by matching slot
    // times.
    EXPECT_EQ(cells[late], QStringList{"21:15"}) << "placed by position, not by time";
    EXPECT_TRUE(cells[absent1].isEmpty());
    EXPECT_TRUE(cells[absent2].isEmpty());
    EXPECT_FALSE(cells.contains(otherClass));
    // Index 3 is the fourth student added, so this relies on the list keeping the order in which
    // students were added.
    EXPECT_EQ(day.students[3].sex, "女");
    EXPECT_EQ(AttendanceText::classSummary(day.students.size(), day.absent),
              "本班共有人数：5人  缺勤：2人");

    // The daily window's search reads the same cells and counts the students
    // it lists by the same rule: absent means no swipe at all that day,
    // whatever the number of slot columns.
    const QList<int> listed = {three, six, late, absent1, absent2};
    // With 0 columns every cell list is empty, yet the absent count stays 2: a student is absent
    // only when there is no swipe at all that day, not when the cells are empty.
    for (int columns : {4, 0}) {
        SCOPED_TRACE(columns);
        const DaySwipes swipes = AttendanceStore(*db).classSwipes(gradeId, kDay, columns);
        const ClassDay again = AttendanceStore(*db).classDay(gradeId, kDay, columns);
        for (const StudentDay &s : again.students)
            EXPECT_EQ(swipes.cellsOf(s.studentNo), s.times) << s.studentNo;
        EXPECT_EQ(swipes.absentAmong(listed), 2);
        EXPECT_EQ(again.absent, 2);
    }
    const DaySwipes swipes = AttendanceStore(*db).classSwipes(gradeId, kDay, 4);
    // absent1 is listed twice and six once, giving 2, so a duplicate in the list is counted again.
    EXPECT_EQ(swipes.absentAmong({absent1, six, absent1}), 2) << "counted per listed row";
    EXPECT_EQ(swipes.absentAmong({}), 0);
    // otherClass did swipe on kDay, but only this class's swipes are read, so it reports
    // otherClass as absent.
    EXPECT_TRUE(swipes.isAbsent(otherClass)) << "another class's swipes are not read";

    const ClassDay empty = AttendanceStore(*db).classDay(addClass("空班"), kDay, 4);
    EXPECT_TRUE(empty.students.isEmpty());
    EXPECT_EQ(AttendanceText::classSummary(0, empty.absent), "本班共有人数：0人  缺勤：0人");
}

TEST_P(AttendanceStoreTest, StudentDaysGiveOneRowPerCalendarDay)
{
    const int s = addStudent("张三", gradeId);
    swipe(s, QDate(2026, 1, 31), {"17:00:00", "07:00:00"});
    swipe(s, QDate(2026, 2, 1), {"21:00", "07:05", "11:40", "14:00", "17:20", "19:00"});
    swipe(s, QDate(2026, 2, 3), {"07:10:00"});
    swipe(addStudent("李四", gradeId), QDate(2026, 2, 2), {"07:00:00"});
    AttendanceStore store(*db);

    struct Case
    {
        QDate first;
        QDate last;
        int rows;
    };
    // rows is the number of days from first to last inclusive: March 1 to 7 gives 7, January 30 to
    // February 3 gives 5, and a reversed range gives none.
    const Case cases[] = {
            {QDate(2026, 3, 1), QDate(2026, 3, 7), 7},
            {QDate(2026, 1, 30), QDate(2026, 2, 3), 5},
            {QDate(2026, 2, 1), QDate(2026, 2, 1), 1},
            {QDate(2026, 2, 3), QDate(2026, 2, 1), 0},
    };
    for (const Case &c : cases) {
        const QList<DayCells> days = store.studentDays(s, c.first, c.last, 4);
        ASSERT_EQ(days.size(), c.rows) << c.first.toString(Qt::ISODate).toStdString();
        for (int i = 0; i < days.size(); ++i)
            EXPECT_EQ(days[i].day, c.first.addDays(i));
    }

    // across[i] is January 30 plus i days.
    const QList<DayCells> across = store.studentDays(s, QDate(2026, 1, 30), QDate(2026, 2, 3), 4);
    EXPECT_TRUE(across[0].times.isEmpty());
    // January 31's swipes were stored as 17:00 then 07:00 and come back sorted.
    EXPECT_EQ(across[1].times, (QStringList{"07:00", "17:00"}));
    EXPECT_EQ(across[2].times, (QStringList{"07:05", "11:40", "14:00", "17:20"}));
    EXPECT_TRUE(across[3].times.isEmpty()) << "another student's swipe stays out";
    EXPECT_EQ(across[4].times, QStringList{"07:10"});
    // With 2 columns, only the first two of February 1's sorted swipes remain.
    EXPECT_EQ(store.studentDays(s, QDate(2026, 2, 1), QDate(2026, 2, 1), 2)[0].times,
              (QStringList{"07:05", "11:40"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, AttendanceStoreTest,
                         ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
