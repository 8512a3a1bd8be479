#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class Database;

// The size of a generated school.
struct SchoolShape
{
    int students = 3000;
    int classSize = 60;
    int teachers = 150;
    int years = 5; // school years of swipes, each an autumn and a spring term
    int firstYear = 2021; // the first autumn term starts on 1 September of it
    int graduatesPerYear = 500; // earlier students, graduated on 10 July
    unsigned seed = 20261212;
};

// What the generator wrote.
struct SchoolFacts
{
    int currentTermId = 0;
    QDate currentTermStart;
    QDate currentTermEnd;
    QList<int> currentClasses; // grade_id of the current term's classes
    int students = 0; // in the current term's classes, numbered from 1
    qint64 swipes = 0;
    qint64 graduates = 0;
};

// Fills an empty database (with its schema) with a school: terms with
// their slots (07:30, 11:40, 14:00, 17:20), classes of every term,
// teachers, graduates, the current students and their swipes on every
// school day (Monday to Friday inside a term) of all years: one to four a
// day, some days absent, some days more swipes than slots, a few days
// stored out of time order. Deterministic for a seed. Swipes go in through
// one prepared statement in one transaction on SQLite and through COPY on
// PostgreSQL, with the swipe index built afterwards. PROGRESS gets a line
// now and then. Throws DbError.
SchoolFacts generateSchool(Database &db, const SchoolShape &shape,
                           const std::function<void(const QString &)> &progress = {});
