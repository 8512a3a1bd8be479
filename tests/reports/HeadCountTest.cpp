/*
 * Checks HeadCountStore on every test backend: students per class of the current term, graduates
 * per graduation date, and teachers per sex. Each count comes back as groups of label and count
 * plus a total. Rows go straight into the tables by SQL, and each result is compared as one list
 * of labels.
 */
#include "records/ClassStore.h"
#include "reports/HeadCountStore.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

using HeadCounts = BackendTest;

// Folds each group into one "label(count)" string, so a group 一班 with 40 students reads "一班(40)"
// and a whole result compares in a single assertion.
QStringList labelsOf(const HeadCount &c)
{
    QStringList labels;
    for (const HeadCountGroup &g : c.groups)
        labels << QStringLiteral("%1(%2)").arg(g.label).arg(g.count);
    return labels;
}

// COUNT students numbered from FIRST into grade_id GRADE, in one statement.
void addStudents(Database &db, int first, int count, const QString &grade)
{
    // The recursive query yields i from 0 up to count-1, and the bound values fill the
    // placeholders in the order count, first, grade; first 100 with count 40 gives student numbers
    // 100 to 139.
    db.execute("t",
               "with recursive n(i) as (select 0 union all select i+1 from n where i+1<?) "
               "insert into student(student_no,student_name,grade_id) "
               "select ?+i,'学生',? from n",
               {count, first, grade});
}

TEST_P(HeadCounts, StudentsPerClassOfTheCurrentTermOnly)
{
    HeadCountStore store(*db);
    EXPECT_TRUE(store.studentsPerClass().groups.isEmpty()) << "no term";
    TermStore(*db).add("2025秋", QDate(2025, 9, 1), QDate(2026, 1, 20));
    ClassStore(*db).add("旧班", "", 1);
    addStudents(*db, 1, 5, "1");
    // Adding a later term makes it the current one, so the five students of 旧班 are expected to
    // drop out of the count.
    TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
    EXPECT_TRUE(store.studentsPerClass().groups.isEmpty()) << "the current term has no class";
    ClassStore(*db).add("一班", "", 2);
    ClassStore(*db).add("二班", "", 2);
    ClassStore(*db).add("三班", "", 2);
    // The new term's classes are expected to take ids 2 to 4, so ids 2 and 4 fill 一班 and 三班, while
    // 二班 still shows with 0.
    addStudents(*db, 100, 40, "2");
    addStudents(*db, 200, 38, "4");
    const HeadCount c = store.studentsPerClass();
    EXPECT_EQ(labelsOf(c), (QStringList{"一班(40)", "二班(0)", "三班(38)"}));
    EXPECT_EQ(c.total, 78);
}

TEST_P(HeadCounts, GraduatesByDateInAWideTotal)
{
    HeadCountStore store(*db);
    EXPECT_TRUE(store.graduatesPerDate().groups.isEmpty());
    addStudents(*db, 1, 3, "7");
    addStudents(*db, 10, 2, "2019-07-01");
    // 33000 rows on one date push the total past 32767, while grade_id "7", an impossible date and
    // a slash-separated date are all expected to stay out of the groups.
    addStudents(*db, 20, 33000, "2024-07-05");
    addStudents(*db, 40000, 1, "2024-02-30"); // no calendar date: not a graduate
    addStudents(*db, 40001, 1, "2024/07/05");
    const HeadCount c = store.graduatesPerDate();
    EXPECT_EQ(labelsOf(c), (QStringList{"2019-07-01(2)", "2024-07-05(33000)"}));
    EXPECT_EQ(c.total, 33002) << "more than a 16-bit total holds";
}

TEST_P(HeadCounts, TeachersPerSex)
{
    HeadCountStore store(*db);
    EXPECT_TRUE(store.teachersPerSex().groups.isEmpty());
    for (const char *name : {"王", "李", "赵"})
        db->execute("t", "insert into teacher(teacher_no,teacher_name,teacher_sex) values(0,?,?)",
                    {QString::fromUtf8(name), QStringLiteral("女")});
    HeadCount c = store.teachersPerSex();
    EXPECT_EQ(labelsOf(c), QStringList{"女(3)"});
    EXPECT_EQ(c.total, 3);
    db->execute("t", "insert into teacher(teacher_no,teacher_name,teacher_sex) values(0,?,?)",
                {"周", "男"});
    c = store.teachersPerSex();
    EXPECT_EQ(c.groups.size(), 2);
    EXPECT_EQ(c.total, 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, HeadCounts, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
