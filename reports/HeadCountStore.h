#pragma once
#include <QList>
#include <QString>

class Database;

// One bar of a head-count chart: a class, a graduation date or a sex.
struct HeadCountGroup
{
    QString label;
    qint64 count = 0;
};

// The groups of one chart, in the order they are shown, and their total.
// The total is wide: a school has more than 32767 graduates after a few
// decades.
struct HeadCount
{
    QList<HeadCountGroup> groups;
    qint64 total = 0;
};

// The head counts behind the three statistics windows. Each is one statement.
class HeadCountStore
{
public:
    explicit HeadCountStore(Database &db)
        : m_db(db)
    { }

    // Students per class of the current term, classes in the order they
    // were added; a class without students counts 0.
    HeadCount studentsPerClass();
    // Graduates per graduation date (student.grade_id holding a date),
    // oldest first.
    HeadCount graduatesPerDate();
    // Teachers per value of teacher_sex.
    HeadCount teachersPerSex();

private:
    HeadCount read(const QString &operation, const QString &sql);
    Database &m_db;
};
