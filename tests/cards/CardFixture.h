// A school with a current term, one class in it and two students without a
// card, on one backend; the card store's tests and the card window's share it.
#pragma once
#include "cards/CardStore.h"
#include "foundation/Database.h"
#include "records/ClassStore.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

class CardSchool : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TermStore(*db).add("2025秋", QDate(2025, 9, 1), QDate(2026, 1, 20));
        TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
        ClassStore(*db).add("旧班", QString(), 1);
        ClassStore(*db).add("一(1)班", QString(), 2);
        gradeId = db->scalar("t", "select grade_id from grade where grade_name=?", {"一(1)班"})
                          .toInt();
        addStudent(2006001, "张三");
        addStudent(2006002, "李四");
    }
    void addStudent(int number, const QString &name)
    {
        db->execute("t",
                    "insert into student(student_no,student_name,student_sex,grade_id,intime) "
                    "values (?,?,?,?,?)",
                    {number, name, "男", QString::number(gradeId), QDate(2025, 9, 1)});
    }
    int cardFlag(int number)
    {
        return db->scalar("t", "select card_flag from student where student_no=?", {number})
                .toInt();
    }
    int count(const QString &table)
    {
        return db->scalar("t", "select count(*) from " + table).toInt();
    }
    int gradeId = 0;
};
