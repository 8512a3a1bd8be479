/*
 * Checks the class, teacher and student stores against every database backend from testBackends,
 * with one test instance per backend. Each test starts from the BackendTest database with two
 * terms added in SetUp. It builds classes and students through the fixture helpers, then compares
 * what the stores return with direct SQL through db->scalar and db->exists. Much of this concerns
 * the grade_id text kept in student and card rows. The final, non-parameterized test checks how
 * GradeRef reads and writes that text.
 */
#include "records/ClassStore.h"
#include "records/PersonStores.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// SetUp adds the autumn term before the spring term, and the tests take their ids to be 1 and 2.
// This relies on a fresh term table numbering from 1.
class RecordStores : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        TermStore(*db).add("2025秋", QDate(2025, 9, 1), QDate(2026, 1, 20));
        TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
        oldTerm = 1;
        newTerm = 2;
    }
    // The class id is looked up by name and term, a pair that the first test shows to be unique.
    int addClass(const QString &name, int term, const QString &teacher = QString())
    {
        ClassStore(*db).add(name, teacher, term);
        return db
                ->scalar("t", "select grade_id from grade where grade_name=? and term_id=?",
                         {name, term})
                .toInt();
    }
    int addStudent(const QString &name, int gradeId, const QByteArray &photo = {})
    {
        // Every student gets the same sex and entry date, and an address containing a quote, so
        // each insert also exercises text quoting.
        return StudentStore(*db).add(StudentRecord{0, name, "男", GradeRef::ofClass(gradeId),
                                                   QDate(2025, 9, 1), "北京'路"},
                                     photo);
    }
    // Collects the names ofClass returns, in its order. Callers sort when the order matters.
    QStringList namesIn(int gradeId)
    {
        QStringList names;
        for (const StudentRecord &s : StudentStore(*db).ofClass(gradeId))
            names << s.name;
        return names;
    }
    int oldTerm = 0;
    int newTerm = 0;
};

// The same class name is allowed in two terms, but a second add in the same term must throw and
// leave one class per term.
TEST_P(RecordStores, ClassNamesAreUniqueWithinATermOnly)
{
    ClassStore classes(*db);
    addClass("一(1)班", oldTerm);
    addClass("一(1)班", newTerm);
    EXPECT_TRUE(classes.nameExistsInTerm(oldTerm, "一(1)班"));
    EXPECT_FALSE(classes.nameExistsInTerm(oldTerm, "一(2)班"));
    // try/catch is used instead of EXPECT_THROW so that the error kind can be checked as well.
    try {
        classes.add("一(1)班", "", oldTerm);
        ADD_FAILURE() << "duplicate class accepted";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::UniqueViolation);
    }
    EXPECT_EQ(classes.ofTerm(oldTerm).size(), 1);
    EXPECT_EQ(classes.ofTerm(newTerm).size(), 1);
}

TEST_P(RecordStores, GraduationKeepsTheClassAndEmptiesItsList)
{
    const int c = addClass("三班", oldTerm, "王'老师");
    const int other = addClass("四班", oldTerm);
    addStudent("甲", c);
    addStudent("乙", c);
    addStudent("丙", other);
    // A card row with five positional values whose grade_id is the class id as text, used to show
    // that graduation leaves cards untouched.
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {1, "CARD1", "甲", QString::number(c), QDate(2025, 9, 2)});

    // The first student's number is taken before graduating, because ofClass(c) is empty
    // afterwards.
    const int first = StudentStore(*db).ofClass(c).first().number;
    // graduate returns the number of students it changed: 甲 and 乙 give 2, while 丙 in the other
    // class is not counted.
    EXPECT_EQ(ClassStore(*db).graduate(c, QDate(2026, 7, 1)), 2);
    EXPECT_TRUE(namesIn(c).isEmpty());
    const GradeRef graduated = StudentStore(*db).byNumber(first)->grade;
    EXPECT_EQ(graduated.graduationDate(), QDate(2026, 7, 1));
    EXPECT_EQ(graduated.classId(), std::nullopt);
    EXPECT_EQ(namesIn(other), QStringList{"丙"});
    EXPECT_TRUE(ClassStore(*db).byId(c).has_value());
    // Both graduated rows now hold the date text 2026-07-01 in grade_id instead of a class id.
    EXPECT_EQ(db->scalar("t", "select count(*) from student where isdate(grade_id)=1").toInt(), 2);
    EXPECT_EQ(db->scalar("t", "select distinct grade_id from student where isdate(grade_id)=1")
                      .toString(),
              "2026-07-01");
    EXPECT_EQ(db->scalar("t", "select grade_id from card where card_no='CARD1'").toString(),
              QString::number(c))
            << "cards are not touched";

    // Removing a class that still has students deletes only the class row; 丙 still points at the
    // old id.
    ClassStore(*db).remove(other);
    EXPECT_FALSE(ClassStore(*db).byId(other).has_value());
    EXPECT_EQ(namesIn(other), QStringList{"丙"}) << "deleting a class removes only the class row";
}

TEST_P(RecordStores, PromotionMovesExactlyTheOldClass)
{
    ClassStore classes(*db);
    const int from = addClass("一班", oldTerm);
    const int sibling = addClass("二班", oldTerm);
    const int to = addClass("二年级一班", newTerm);
    addStudent("a", from);
    addStudent("b", from);
    addStudent("c", sibling);
    addStudent("already", to);
    // A student inserted directly with a graduation date as grade_id. It shows that promotion only
    // moves rows holding the exact class id.
    db->execute("t", "insert into student(student_no,student_name,grade_id) values(0,?,?)",
                {"grad", "2025-07-01"});
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {1, "C-a", "a", QString::number(from), QDate(2025, 9, 2)});

    QStringList later;
    // termsAfter lists only later terms: from the autumn term that is 2026春, and the newest term
    // has none.
    for (const TermRef &t : classes.termsAfter(oldTerm))
        later << t.name;
    EXPECT_EQ(later, QStringList{"2026春"});
    EXPECT_TRUE(classes.termsAfter(newTerm).isEmpty()) << "the newest term offers no target";

    // promote returns 2 for a and b. They join the student already in the target class, and the
    // sibling class is untouched.
    EXPECT_EQ(classes.promote(from, to), 2);
    EXPECT_TRUE(namesIn(from).isEmpty());
    QStringList merged = namesIn(to);
    // Sorted because the order ofClass returns is not part of what is checked.
    merged.sort();
    EXPECT_EQ(merged, (QStringList{"a", "already", "b"}));
    EXPECT_EQ(namesIn(sibling), QStringList{"c"});
    EXPECT_EQ(db->scalar("t", "select grade_id from student where student_name='grad'").toString(),
              "2025-07-01");
    EXPECT_EQ(db->scalar("t", "select grade_id from card where card_no='C-a'").toString(),
              QString::number(from))
            << "promotion leaves cards alone";
}

// A class names its head teacher by text. headsAClass matches that text, so a renamed teacher no
// longer heads the class that still holds the old name.
TEST_P(RecordStores, HeadTeacherGuardAndRename)
{
    TeacherStore teachers(*db);
    const int wang = teachers.add(TeacherRecord{0, "王老师", "女", "123", "一级"}, {});
    const int li = teachers.add(TeacherRecord{0, "李老师", "男", "", ""}, {});
    EXPECT_NE(wang, li);
    const int c = addClass("一班", oldTerm, "王老师");
    EXPECT_TRUE(teachers.headsAClass("王老师"));
    EXPECT_FALSE(teachers.headsAClass("李老师"));

    // nameTakenByOther(new, current) is true only when another teacher already has the new name;
    // keeping one's own name is not a clash.
    EXPECT_TRUE(teachers.nameTakenByOther("李老师", "王老师"));
    EXPECT_FALSE(teachers.nameTakenByOther("王老师", "王老师"));
    teachers.update(TeacherRecord{wang, "王芳", "女", "123", "高级"}, std::nullopt);
    EXPECT_EQ(ClassStore(*db).byId(c)->headTeacher, QStringLiteral("王老师"))
            << "the class keeps the old name";
    EXPECT_FALSE(teachers.headsAClass("王芳"));

    ClassStore(*db).setHeadTeacher(c, "李老师");
    EXPECT_TRUE(teachers.headsAClass("李老师"));
    // An empty QString clears the head teacher.
    ClassStore(*db).setHeadTeacher(c, QString());
    EXPECT_EQ(ClassStore(*db).byId(c)->headTeacher, QString());
}

TEST_P(RecordStores, PhotosRoundTripAndAreKeptUnlessReplaced)
{
    // A GIF header followed by 3000 zero bytes, then 0xFF 0xFE, a quote, a NUL and a semicolon.
    // The photo must round-trip byte for byte despite the zeros and the quote.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif.append(QByteArray(3000, '\0'));
    gif.append("\xff\xfe'\x00;");
    const int c = addClass("一班", oldTerm);
    const int no = addStudent("有照片", c, gif);
    EXPECT_EQ(StudentStore(*db).photo(no), gif);
    const int bare = addStudent("无照片", c);
    EXPECT_TRUE(StudentStore(*db).photo(bare).isEmpty());

    StudentRecord s = *StudentStore(*db).byNumber(no);
    s.name = "改名";
    s.address = "上海";
    // Passing std::nullopt as the photo keeps the stored photo, and updating the other fields
    // leaves the class unchanged.
    StudentStore(*db).update(s, std::nullopt);
    EXPECT_EQ(StudentStore(*db).photo(no), gif) << "no new photo keeps the stored one";
    EXPECT_EQ(StudentStore(*db).byNumber(no)->grade, GradeRef::ofClass(c)) << "and the class";
    StudentStore(*db).update(s, QByteArray("\xff\xd8\xff\xe0jpeg", 8));
    EXPECT_EQ(StudentStore(*db).photo(no), QByteArray("\xff\xd8\xff\xe0jpeg", 8));

    TeacherStore teachers(*db);
    const int t = teachers.add(TeacherRecord{0, "张", "女", "", ""}, gif);
    EXPECT_EQ(teachers.photo(t), gif);
    teachers.update(TeacherRecord{t, "张", "女", "1", ""}, std::nullopt);
    EXPECT_EQ(teachers.photo(t), gif);
}

// Student names need to be unique only within a class. Transfer also rewrites the student's card
// grade_id. removeWithCards deletes only that student's cards.
TEST_P(RecordStores, StudentNamesUniquePerClassDeleteAndTransferTakeCards)
{
    StudentStore students(*db);
    const int c1 = addClass("一班", oldTerm);
    const int c2 = addClass("二班", oldTerm);
    const int a = addStudent("O'Neil 明", c1);
    const int b = addStudent("王五", c1);
    addStudent("O'Neil 明", c2);
    EXPECT_TRUE(students.nameExistsInClass("O'Neil 明", c1));
    EXPECT_FALSE(students.nameExistsInClass("王五", c2));
    EXPECT_TRUE(students.nameTakenByOtherInClass("王五", "O'Neil 明", c1));
    EXPECT_FALSE(students.nameTakenByOtherInClass("王五", "王五", c1));
    EXPECT_EQ(students.byNumber(a)->address, QStringLiteral("北京'路"));
    EXPECT_EQ(students.byNumber(a)->entered, QDate(2025, 9, 1));

    db->execute("t", "insert into card values(?,?,?,?,?)",
                {a, "CA", "O'Neil 明", QString::number(c1), QDate(2025, 9, 2)});
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {b, "CB", "王五", QString::number(c1), QDate(2025, 9, 2)});
    students.transfer(b, c2);
    EXPECT_EQ(students.byNumber(b)->grade, GradeRef::ofClass(c2));
    EXPECT_EQ(db->scalar("t", "select grade_id from card where card_no='CB'").toString(),
              QString::number(c2));

    students.removeWithCards(a);
    EXPECT_FALSE(students.byNumber(a).has_value());
    EXPECT_FALSE(db->exists("t", "select * from card where card_no='CA'"));
    EXPECT_TRUE(db->exists("t", "select * from card where card_no='CB'"));
}

TEST_P(RecordStores, TransferIsAllOrNothing)
{
    // A card table that refuses the update: the student must stay where it was.
    const int c1 = addClass("一班", oldTerm);
    const int c2 = addClass("二班", oldTerm);
    const int a = addStudent("甲", c1);
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {a, "CA", "甲", QString::number(c1), QDate(2025, 9, 2)});
    db->execute("t", "alter table card rename to card_away");
    EXPECT_THROW(StudentStore(*db).transfer(a, c2), DbError);
    // The table is renamed back before the check so that the read and the fixture teardown see the
    // normal schema.
    db->execute("t", "alter table card_away rename to card");
    EXPECT_EQ(StudentStore(*db).byNumber(a)->grade, GradeRef::ofClass(c1));
}

// One instance of the suite per backend, each named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, RecordStores, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// student.grade_id read back: a class id, a graduation date, or neither
// (text another program wrote), which is kept as it is.
TEST(GradeRefs, StoredTextReadsAsAClassOrAGraduationDate)
{
    // Holds one stored grade_id text with the class id and graduation date expected from reading
    // it back.
    struct Case
    {
        const char *stored;
        std::optional<int> classId;
        std::optional<QDate> graduated;
    };
    // Only plain decimal text reads as a class id, and only a real yyyy-MM-dd date reads as a
    // graduation date. For example, "007" is rejected for its leading zeros, "2026-02-30" because
    // no such day exists, and "12345678901" because it exceeds int. "0" is accepted as a class id.
    const Case cases[] = {
            {"7", 7, std::nullopt},
            {"0", 0, std::nullopt},
            {"2026-07-01", std::nullopt, QDate(2026, 7, 1)},
            {"2024-02-29", std::nullopt, QDate(2024, 2, 29)},
            {"2026-02-30", std::nullopt, std::nullopt},
            {"2026-7-1", std::nullopt, std::nullopt},
            {"007", std::nullopt, std::nullopt},
            {"-3", std::nullopt, std::nullopt},
            {" 7", std::nullopt, std::nullopt},
            {"12345678901", std::nullopt, std::nullopt},
            {"一班", std::nullopt, std::nullopt},
            {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const GradeRef grade = GradeRef::fromStored(QString::fromUtf8(c.stored));
        EXPECT_EQ(grade.classId(), c.classId);
        EXPECT_EQ(grade.graduationDate(), c.graduated);
        // stored() returns the text exactly as read, so a value in neither form is written back
        // unchanged.
        EXPECT_EQ(grade.stored(), QString::fromUtf8(c.stored));
    }
    // What the stores write reads back as itself.
    for (int id : {1, 42, 2147483647}) {
        EXPECT_EQ(GradeRef::ofClass(id).classId(), id);
        // 2147483647, the largest int, also survives writing and reading back.
        EXPECT_EQ(GradeRef::fromStored(GradeRef::ofClass(id).stored()), GradeRef::ofClass(id));
    }
    EXPECT_EQ(GradeRef::graduatedOn(QDate(2026, 7, 1)).stored(), "2026-07-01");
    // value() is the QVariant bound when the stores write grade_id, and it is the same date text.
    EXPECT_EQ(GradeRef::graduatedOn(QDate(2026, 7, 1)).value(), QVariant("2026-07-01"));
}

} // namespace
