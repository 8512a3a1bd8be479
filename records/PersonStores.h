#pragma once
#include "records/GradeRef.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;

struct TeacherRecord
{
    int number = 0; // 0 on add: the database gives the next free number
    QString name;
    QString sex;
    QString tel;
    QString title; // teacher_zc
};

// Teachers (table teacher), with their photos.
class TeacherStore
{
public:
    explicit TeacherStore(Database &db)
        : m_db(db)
    { }

    QList<TeacherRecord> all();
    QStringList names();
    std::optional<TeacherRecord> byNumber(int number);
    QByteArray photo(int number);
    bool nameExists(const QString &name);
    bool nameTakenByOther(const QString &newName, const QString &oldName);
    // True when the teacher heads a class in any term.
    bool headsAClass(const QString &name);
    // Returns the new teacher's number. An empty PHOTO stores none.
    int add(const TeacherRecord &teacher, const QByteArray &photo);
    // PHOTO replaces the stored one only when given.
    void update(const TeacherRecord &teacher, const std::optional<QByteArray> &photo);
    void remove(int number);

private:
    Database &m_db;
};

struct StudentRecord
{
    int number = 0; // 0 on add: the database gives the next free number
    QString name;
    QString sex;
    GradeRef grade; // the class, or the graduation date of a graduate
    QDate entered; // intime
    QString address;
};

// Students (table student), with their photos and cards.
class StudentStore
{
public:
    explicit StudentStore(Database &db)
        : m_db(db)
    { }

    QList<StudentRecord> ofClass(int gradeId);
    std::optional<StudentRecord> byNumber(int number);
    QByteArray photo(int number);
    bool nameExistsInClass(const QString &name, int gradeId);
    bool nameTakenByOtherInClass(const QString &newName, const QString &oldName, int gradeId);
    // Returns the new student's number. An empty PHOTO stores none.
    int add(const StudentRecord &student, const QByteArray &photo);
    // Name, sex, entry date and address; PHOTO replaces the stored one only when given.
    void update(const StudentRecord &student, const std::optional<QByteArray> &photo);
    // The student and its cards, in one transaction.
    void removeWithCards(int number);
    // The student and its cards move to NEWGRADE together, in one transaction.
    void transfer(int number, int newGradeId);

private:
    Database &m_db;
};
