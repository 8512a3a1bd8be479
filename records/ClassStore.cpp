/*
 * Reads and changes rows of the grade table through the shared Database, and moves whole classes
 * by rewriting student.grade_id. Every call goes through m_db with an operation label: kOp for
 * reads, and its own label for each change. Result rows become ClassRow or TermRef by column
 * position. Graduating and promoting find the students whose grade_id equals GradeRef::ofClass of
 * the old class, and write the graduation stamp or the new class's reference in its place.
 */
#include "records/ClassStore.h"

#include "foundation/Database.h"
#include "records/GradeRef.h"

namespace {
const QString kOp = QStringLiteral("班级管理");

// Maps by position, so each select that uses it must list grade_id, grade_name, grade_teacher and
// term_id in that order. The two text columns are trimmed.
ClassRow classFrom(const QSqlQuery &q)
{
    return ClassRow{q.value(0).toInt(), q.value(1).toString().trimmed(),
                    q.value(2).toString().trimmed(), q.value(3).toInt()};
}
} // namespace

QList<ClassRow> ClassStore::ofTerm(int termId)
{
    return m_db.rows(
            kOp,
            QStringLiteral(
                    "select grade_id,grade_name,grade_teacher,term_id from grade where term_id=? "
                    "order by grade_id"),
            {termId}, classFrom);
}

std::optional<ClassRow> ClassStore::byId(int gradeId)
{
    return m_db.firstRow(
            kOp,
            QStringLiteral(
                    "select grade_id,grade_name,grade_teacher,term_id from grade where grade_id=?"),
            {gradeId}, classFrom);
}

bool ClassStore::nameExistsInTerm(int termId, const QString &name)
{
    return m_db.exists(
            kOp, QStringLiteral("select grade_id from grade where term_id=? and grade_name=?"),
            {termId, name});
}

void ClassStore::add(const QString &name, const QString &headTeacher, int termId)
{
    m_db.execute(
            QStringLiteral("新增班级"),
            QStringLiteral("insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)"),
            {name, headTeacher, termId});
}

void ClassStore::remove(int gradeId)
{
    m_db.execute(QStringLiteral("删除班级"), QStringLiteral("delete from grade where grade_id=?"),
                 {gradeId});
}

int ClassStore::graduate(int gradeId, const QDate &day)
{
    // Only students whose grade_id holds this class's reference change, and the grade row itself
    // stays. The count returned is whatever execute reports for the update.
    return m_db.execute(QStringLiteral("班级毕业"),
                        QStringLiteral("update student set grade_id=? where grade_id=?"),
                        {GradeRef::graduatedOn(day).value(), GradeRef::ofClass(gradeId).value()});
}

QList<TermRef> ClassStore::termsAfter(int termId)
{
    // Only terms with a larger term_id are returned, in ascending order, so this relies on term
    // ids growing as terms are added.
    return m_db.rows(
            kOp,
            QStringLiteral("select term_id,term_name from term where term_id>? order by term_id"),
            {termId}, [](const QSqlQuery &row) {
                return TermRef{row.value(0).toInt(), row.value(1).toString()};
            });
}

int ClassStore::promote(int oldGradeId, int newGradeId)
{
    return m_db.execute(
            QStringLiteral("班级升班"),
            QStringLiteral("update student set grade_id=? where grade_id=?"),
            {GradeRef::ofClass(newGradeId).value(), GradeRef::ofClass(oldGradeId).value()});
}

void ClassStore::setHeadTeacher(int gradeId, const QString &teacherName)
{
    m_db.execute(QStringLiteral("调整教师"),
                 QStringLiteral("update grade set grade_teacher=? where grade_id=?"),
                 {teacherName, gradeId});
}
