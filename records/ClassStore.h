#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class Database;

struct ClassRow
{
    int id = 0;
    QString name;
    QString headTeacher; // teacher's name
    int termId = 0;
};

struct TermRef
{
    int id = 0;
    QString name;
};

// Classes (table grade) and the moves of whole classes.
class ClassStore
{
public:
    explicit ClassStore(Database &db)
        : m_db(db)
    { }

    QList<ClassRow> ofTerm(int termId);
    std::optional<ClassRow> byId(int gradeId);
    bool nameExistsInTerm(int termId, const QString &name);
    // Throws DbError (UniqueViolation for a name another workstation just added).
    void add(const QString &name, const QString &headTeacher, int termId);
    // Removes only the class row; its students keep their class number.
    void remove(int gradeId);
    // Marks every student of the class graduated on DAY (ISO date text in
    // student.grade_id). Returns the number of students.
    int graduate(int gradeId, const QDate &day);

    // Terms added after TERMID (the targets of a promotion).
    QList<TermRef> termsAfter(int termId);
    // Moves every student of OLDGRADE into NEWGRADE. Returns the number moved.
    int promote(int oldGradeId, int newGradeId);
    void setHeadTeacher(int gradeId, const QString &teacherName);

private:
    Database &m_db;
};
