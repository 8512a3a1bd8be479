/*
 * Shared setup for the attendance tests: each test gets a fresh database from BackendTest with a
 * current term, its four slot times and one class. Tests then add classes, students and raw swipe
 * rows through the helpers. swipe inserts straight into student_event, so a test decides the
 * stored order of times. choose imitates a user's pick by also emitting activated, which
 * setCurrentIndex alone does not emit.
 */
#pragma once
#include "records/ClassStore.h"
#include "records/PersonStores.h"
#include "settings/SlotStore.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

#include <QComboBox>
#include <QTime>

#include <gtest/gtest.h>

// Chooses the entry TEXT of COMBO as a person would.
inline void choose(QComboBox *combo, const QString &text)
{
    // A failed ASSERT here only returns from choose itself, not from the calling test, which then
    // goes on with the combo unchanged.
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

// A term (2026-02-20 to 2026-07-10) with the four day-time slots and one
// class, on either backend.
class AttendanceFixture : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
        SlotStore(*db).saveForCurrentTerm(
                SlotChoice{{0, 1, 2, 3}, {"07:30", "11:40", "14:00", "17:20"}});
        gradeId = addClass("一(1)班");
    }
    int addClass(const QString &name)
    {
        // Dereferences the optional, so this needs the current term that SetUp creates.
        const int term = *TermStore(*db).currentTermId();
        ClassStore(*db).add(name, QString(), term);
        // Reads the new class's id back by its name and term, since ClassStore::add is not used
        // for its return value here.
        return db
                ->scalar("t", "select grade_id from grade where grade_name=? and term_id=?",
                         {name, term})
                .toInt();
    }
    int addStudent(const QString &name, int grade, const QString &sex = QStringLiteral("男"))
    {
        return StudentStore(*db).add(
                StudentRecord{0, name, sex, GradeRef::ofClass(grade), QDate(2025, 9, 1), ""}, {});
    }
    // Stores swipes in the order given (the gate service's order).
    void swipe(int studentNo, const QDate &day, const QStringList &times)
    {
        for (const QString &t : times)
            db->execute("t",
                        "insert into student_event(student_no,event_date,event_time) "
                        "values(?,?,?)",
                        {studentNo, day, t});
    }
    // Id of the class "一(1)班" made in SetUp.
    int gradeId = 0;
};
