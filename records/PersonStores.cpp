/*
 * Reads and writes teachers and students through Database, passing each statement with an
 * operation text such as kTeacherOp or an action name. Rows become records through teacherFrom and
 * studentFrom, which read columns by position from the kTeacherColumns and kStudentColumns lists.
 * Photos travel apart from the records: photo() reads them, and add and update write them, with an
 * empty array stored as NULL. Grade ids are bound through GradeRef, so the text matches what
 * ofClass writes. Deleting or transferring a student also changes the card table, inside a
 * transaction.
 */
#include "records/PersonStores.h"

#include "foundation/Database.h"
#include "records/GradeRef.h"

namespace {

const QString kTeacherOp = QStringLiteral("教师档案");
const QString kStudentOp = QStringLiteral("学生档案");

QVariant photoValue(const QByteArray &photo)
{
    // An empty photo is stored as no photo.
    return photo.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(photo);
}

TeacherRecord teacherFrom(const QSqlQuery &q)
{
    // Fields follow the order of kTeacherColumns, so teacher_zc lands in title. Every text value
    // is trimmed of surrounding blanks.
    return TeacherRecord{q.value(0).toInt(), q.value(1).toString().trimmed(),
                         q.value(2).toString().trimmed(), q.value(3).toString().trimmed(),
                         q.value(4).toString().trimmed()};
}

StudentRecord studentFrom(const QSqlQuery &q)
{
    return StudentRecord{q.value(0).toInt(),
                         q.value(1).toString().trimmed(),
                         q.value(2).toString().trimmed(),
                         GradeRef::fromStored(q.value(3).toString().trimmed()),
                         q.value(4).toDate(),
                         q.value(5).toString().trimmed()};
}

// teacherFrom and studentFrom read by position, so a reordering here needs the same change there.
const QString kTeacherColumns =
        QStringLiteral("teacher_no,teacher_name,teacher_sex,teacher_tel,teacher_zc");
const QString kStudentColumns =
        QStringLiteral("student_no,student_name,student_sex,grade_id,intime,address");

} // namespace

// ---------------------------------------------------------------- teachers

QList<TeacherRecord> TeacherStore::all()
{
    return m_db.rows(
            kTeacherOp,
            QStringLiteral("select %1 from teacher order by teacher_no").arg(kTeacherColumns), {},
            teacherFrom);
}

QStringList TeacherStore::names()
{
    return m_db.rows(kTeacherOp,
                     QStringLiteral("select teacher_name from teacher order by teacher_no"), {},
                     [](const QSqlQuery &row) { return row.value(0).toString().trimmed(); });
}

std::optional<TeacherRecord> TeacherStore::byNumber(int number)
{
    return m_db.firstRow(
            kTeacherOp,
            QStringLiteral("select %1 from teacher where teacher_no=?").arg(kTeacherColumns),
            {number}, teacherFrom);
}

QByteArray TeacherStore::photo(int number)
{
    return m_db
            .scalar(kTeacherOp,
                    QStringLiteral("select teacher_img from teacher where teacher_no=?"), {number})
            .toByteArray();
}

bool TeacherStore::nameExists(const QString &name)
{
    return m_db.exists(kTeacherOp,
                       QStringLiteral("select teacher_no from teacher where teacher_name=?"),
                       {name});
}

bool TeacherStore::nameTakenByOther(const QString &newName, const QString &oldName)
{
    // The condition teacher_name<>? drops every row when newName equals oldName, so keeping one's
    // own name never counts as taken. Renaming "A" to "B" is refused when a row named "B" exists.
    return m_db.exists(
            kTeacherOp,
            QStringLiteral(
                    "select teacher_no from teacher where teacher_name=? and teacher_name<>?"),
            {newName, oldName});
}

bool TeacherStore::headsAClass(const QString &name)
{
    // A class's head teacher is stored by name in grade.grade_teacher, so the match is on name,
    // not number.
    return m_db.exists(kTeacherOp,
                       QStringLiteral("select grade_teacher from grade where grade_teacher=?"),
                       {name});
}

int TeacherStore::add(const TeacherRecord &t, const QByteArray &photo)
{
    // teacher_no is sent as 0. insertReturning gets the table and key column names, and its result
    // becomes the new teacher's number.
    return m_db
            .insertReturning(
                    QStringLiteral("添加教师"),
                    QStringLiteral(
                            "insert into "
                            "teacher(teacher_no,teacher_name,teacher_sex,teacher_tel,teacher_zc,"
                            "teacher_img) values (0,?,?,?,?,?)"),
                    {t.name, t.sex, t.tel, t.title, photoValue(photo)}, QStringLiteral("teacher"),
                    QStringLiteral("teacher_no"))
            .toInt();
}

void TeacherStore::update(const TeacherRecord &t, const std::optional<QByteArray> &photo)
{
    const QString op = QStringLiteral("修改教师");
    // Without a photo, the second statement leaves teacher_img untouched; a given empty array
    // clears it to NULL.
    if (photo) {
        m_db.execute(op,
                     QStringLiteral("update teacher set "
                                    "teacher_name=?,teacher_sex=?,teacher_tel=?,teacher_zc=?,"
                                    "teacher_img=? where teacher_no=?"),
                     {t.name, t.sex, t.tel, t.title, photoValue(*photo), t.number});
    } else {
        m_db.execute(op,
                     QStringLiteral("update teacher set "
                                    "teacher_name=?,teacher_sex=?,teacher_tel=?,teacher_zc=? "
                                    "where teacher_no=?"),
                     {t.name, t.sex, t.tel, t.title, t.number});
    }
}

void TeacherStore::remove(int number)
{
    m_db.execute(QStringLiteral("删除教师"),
                 QStringLiteral("delete from teacher where teacher_no=?"), {number});
}

// ---------------------------------------------------------------- students

QList<StudentRecord> StudentStore::ofClass(int gradeId)
{
    // The class id is bound as the text ofClass writes, so graduates, whose grade_id holds a date,
    // never match.
    return m_db.rows(kStudentOp,
                     QStringLiteral("select %1 from student where grade_id=? order by student_no")
                             .arg(kStudentColumns),
                     {GradeRef::ofClass(gradeId).value()}, studentFrom);
}

std::optional<StudentRecord> StudentStore::byNumber(int number)
{
    return m_db.firstRow(
            kStudentOp,
            QStringLiteral("select %1 from student where student_no=?").arg(kStudentColumns),
            {number}, studentFrom);
}

QByteArray StudentStore::photo(int number)
{
    return m_db
            .scalar(kStudentOp,
                    QStringLiteral("select student_img from student where student_no=?"), {number})
            .toByteArray();
}

bool StudentStore::nameExistsInClass(const QString &name, int gradeId)
{
    // Names only clash within one class; the same name in another class or among graduates does
    // not count.
    return m_db.exists(
            kStudentOp,
            QStringLiteral("select student_no from student where student_name=? and grade_id=?"),
            {name, GradeRef::ofClass(gradeId).value()});
}

bool StudentStore::nameTakenByOtherInClass(const QString &newName, const QString &oldName,
                                           int gradeId)
{
    return m_db.exists(kStudentOp,
                       QStringLiteral("select student_no from student where student_name=? and "
                                      "student_name<>? and grade_id=?"),
                       {newName, oldName, GradeRef::ofClass(gradeId).value()});
}

int StudentStore::add(const StudentRecord &s, const QByteArray &photo)
{
    // Here grade_id comes from the record. update leaves it out, and a class change goes through
    // transfer.
    return m_db
            .insertReturning(
                    QStringLiteral("添加学生"),
                    QStringLiteral(
                            "insert into "
                            "student(student_no,student_name,student_sex,grade_id,intime,address,"
                            "student_img) values (0,?,?,?,?,?,?)"),
                    {s.name, s.sex, s.grade.value(), s.entered, s.address, photoValue(photo)},
                    QStringLiteral("student"), QStringLiteral("student_no"))
            .toInt();
}

void StudentStore::update(const StudentRecord &s, const std::optional<QByteArray> &photo)
{
    const QString op = QStringLiteral("修改学生档案");
    // Neither statement sets grade_id, so the student's card rows keep matching the student's
    // class.
    if (photo) {
        m_db.execute(op,
                     QStringLiteral("update student set "
                                    "student_name=?,student_sex=?,intime=?,address=?,student_img=? "
                                    "where student_no=?"),
                     {s.name, s.sex, s.entered, s.address, photoValue(*photo), s.number});
    } else {
        m_db.execute(
                op,
                QStringLiteral("update student set student_name=?,student_sex=?,intime=?,address=? "
                               "where student_no=?"),
                {s.name, s.sex, s.entered, s.address, s.number});
    }
}

void StudentStore::removeWithCards(int number)
{
    const QString op = QStringLiteral("删除学生");
    // The student row and its card rows are deleted inside one transaction call rather than as two
    // separate writes.
    m_db.transaction(op, [&] {
        m_db.execute(op, QStringLiteral("delete from student where student_no=?"), {number});
        m_db.execute(op, QStringLiteral("delete from card where student_no=?"), {number});
    });
}

void StudentStore::transfer(int number, int newGradeId)
{
    const QString op = QStringLiteral("学生调班");
    // The grade text is built once and bound to both updates, so student and card get the same
    // value.
    const QVariant grade = GradeRef::ofClass(newGradeId).value();
    m_db.transaction(op, [&] {
        m_db.execute(op, QStringLiteral("update student set grade_id=? where student_no=?"),
                     {grade, number});
        m_db.execute(op, QStringLiteral("update card set grade_id=? where student_no=?"),
                     {grade, number});
    });
}
