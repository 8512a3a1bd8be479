// The batched views against the per-row statements, on a small generated
// school: for each student and day, that day's swipes in time order, the
// first S of them.
#include "attendance/AttendanceStore.h"
#include "reports/HeadCountStore.h"
#include "tests/support/TestDatabase.h"
#include "tools/school-gen/SchoolGenerator.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Reads one student's swipes for one day straight from student_event in time order and keeps at
// most slotCount of them as "hh:mm" strings, the reference the batched views are checked against.
// With slotCount 6 and eight swipes that day, the six earliest come back; with no rows, an empty
// list.
QStringList perRowCells(Database &db, int studentNo, const QDate &day, int slotCount)
{
    QSqlQuery q = db.run("t",
                         "select event_time from student_event where student_no=? and "
                         "event_date=? order by event_time",
                         {studentNo, day});
    QStringList cells;
    // The size check stops the loop once slotCount cells are held, so later rows are never
    // converted.
    while (q.next() && cells.size() < slotCount)
        cells << q.value(0).toTime().toString("hh:mm");
    return cells;
}

using GeneratedSchool = BackendTest;

TEST_P(GeneratedSchool, BatchedViewsMatchThePerRowStatements)
{
    SchoolShape shape;
    shape.students = 90;
    shape.classSize = 30;
    shape.teachers = 7;
    shape.years = 1;
    shape.graduatesPerYear = 12;
    // 90 students in classes of 30 give the three current classes asserted next, and the swipe
    // count the generator reports must equal the rows it wrote.
    const SchoolFacts facts = generateSchool(*db, shape);
    ASSERT_EQ(facts.currentClasses.size(), 3);
    EXPECT_EQ(db->scalar("t", "select count(*) from student_event").toLongLong(), facts.swipes);
    // More than 9000 swipes, that is over 100 per student on average, so the compared days carry
    // real data.
    EXPECT_GT(facts.swipes, 90 * 100);

    AttendanceStore store(*db);
    const std::optional<SlotChoice> choice = store.slotsOfTerm(facts.currentTermId);
    ASSERT_TRUE(choice);
    const int slotCount = choice->indexes.size();
    int absent = 0;
    int overfull = 0;
    for (const QDate &day : {facts.currentTermStart, QDate(2022, 3, 2), QDate(2022, 5, 20)}) {
        for (int gradeId : facts.currentClasses) {
            const ClassDay batched = store.classDay(gradeId, day, slotCount);
            ASSERT_EQ(batched.students.size(), 30);
            int perRowAbsent = 0;
            for (const StudentDay &s : batched.students) {
                // Six cells are read here rather than slotCount so that a day with more swipes
                // than slots is seen and counted in overfull; the comparison then keeps only the
                // first slotCount of them, as the batched view does.
                const QStringList expected = perRowCells(*db, s.studentNo, day, 6);
                // An empty per-row list marks the student absent that day; the bool adds as 0 or
                // 1, and the class total must equal the batched view's absent count.
                perRowAbsent += expected.isEmpty();
                overfull += expected.size() > slotCount;
                EXPECT_EQ(s.times, expected.mid(0, slotCount))
                        << s.studentNo << " " << day.toString(Qt::ISODate).toStdString();
            }
            EXPECT_EQ(batched.absent, perRowAbsent);
            absent += perRowAbsent;
        }
    }
    EXPECT_GT(absent, 0) << "the generated days have absent students";
    EXPECT_GT(overfull, 0) << "and days with more swipes than slots";

    // 15 March to 14 April inclusive is 31 days, one DayCells per day, which the next line asserts
    // before each day is checked against student 31's rows.
    const QList<DayCells> month =
            store.studentDays(31, QDate(2022, 3, 15), QDate(2022, 4, 14), slotCount);
    ASSERT_EQ(month.size(), 31);
    for (const DayCells &d : month)
        EXPECT_EQ(d.times, perRowCells(*db, 31, d.day, slotCount));

    HeadCountStore counts(*db);
    // The head counts must match the shape given to the generator: 90 students, 12 graduates for
    // its one year, 7 teachers.
    EXPECT_EQ(counts.studentsPerClass().total, 90);
    EXPECT_EQ(counts.graduatesPerDate().total, 12);
    EXPECT_EQ(counts.teachersPerSex().total, 7);
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedSchool,
                         ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
