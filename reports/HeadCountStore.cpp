/*
 * Runs one SQL statement per chart through Database::rows, turning each result row into a label
 * and a count and summing the counts into the total.
 */
#include "reports/HeadCountStore.h"

#include "foundation/Database.h"

HeadCount HeadCountStore::read(const QString &operation, const QString &sql)
{
    HeadCount result;
    // Column 0 gives the label and column 1 the count. An empty result leaves groups empty and the
    // total 0.
    result.groups = m_db.rows(operation, sql, {}, [](const QSqlQuery &row) {
        return HeadCountGroup{row.value(0).toString(), row.value(1).toLongLong()};
    });
    for (const HeadCountGroup &group : std::as_const(result.groups))
        result.total += group.count;
    return result;
}

HeadCount HeadCountStore::studentsPerClass()
{
    // The current term is the one with the highest term_id. The correlated count gives 0 for a
    // class with no students, and grade_id is compared as text with student.grade_id.
    return read(QStringLiteral("统计学生人数"),
                QStringLiteral("select g.grade_name,(select count(1) from student s "
                               "where s.grade_id=cast(g.grade_id as text)) from grade g "
                               "where g.term_id=(select term_id from term "
                               "order by term_id desc limit 1) order by g.grade_id"));
}

HeadCount HeadCountStore::graduatesPerDate()
{
    return read(QStringLiteral("统计毕业生"),
                // The date test runs once per distinct value, after a pattern
                // has skipped the class numbers.
                QStringLiteral("with g as materialized (select grade_id,count(1) as n "
                               "from student where grade_id like '____-__-__' group by grade_id) "
                               "select grade_id,n from g where isdate(grade_id)=1 "
                               "order by grade_id"));
}

// Groups follow teacher_sex in sort order, each distinct stored value, empty included, forming its
// own bar.
HeadCount HeadCountStore::teachersPerSex()
{
    return read(QStringLiteral("统计教师人数"),
                QStringLiteral("select teacher_sex,count(1) from teacher group by teacher_sex "
                               "order by teacher_sex"));
}
