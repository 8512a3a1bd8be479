// The card store on both backends: the rows and flag of an issued card move
// together, a card number is never recorded twice, and the loss procedure.
#include "tests/cards/CardFixture.h"

#include <gtest/gtest.h>

namespace {

using CardStores = CardSchool;

TEST_P(CardStores, OffersTheCurrentTermsClassesAndTheirStudentsWithoutACard)
{
    CardStore store(*db);
    const QList<CardClass> classes = store.classesOfCurrentTerm();
    // Of the fixture's two classes, only 一(1)班 is offered.
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(classes[0].name, "一(1)班");
    const QList<CardCandidate> students = store.studentsWithoutCard(gradeId);
    ASSERT_EQ(students.size(), 2);
    EXPECT_EQ(students[0].number, 2006001);
    EXPECT_EQ(students[0].name, "张三");
    EXPECT_EQ(students[0].entered, QDate(2025, 9, 1));
    // Issuing a card takes the student out of the without-card list, leaving only 2006002.
    store.issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    ASSERT_EQ(store.studentsWithoutCard(gradeId).size(), 1);
    EXPECT_EQ(store.studentsWithoutCard(gradeId)[0].number, 2006002);
}

TEST_P(CardStores, IssueRecordsTheCardAndTheFlagTogether)
{
    CardStore store(*db);
    store.issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    EXPECT_TRUE(store.cardInUse("0A1B2C3D"));
    EXPECT_EQ(cardFlag(2006001), 1);
    EXPECT_EQ(db->scalar("t", "select card_date from card").toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(db->scalar("t", "select grade_id from card").toString(), QString::number(gradeId));
    // The same card for another student: refused, and nothing of it is kept.
    try {
        // The card number is already recorded, so this issue must throw before returning.
        store.issue(2006002, "0A1B2C3D", "李四", gradeId, QDate(2026, 3, 1));
        ADD_FAILURE() << "a card number was recorded twice";
    } catch (const DbError &e) {
        // The backend's duplicate error has to come through as a DbError of kind UniqueViolation
        // on both backends.
        EXPECT_EQ(e.kind(), DbError::Kind::UniqueViolation);
    }
    // The refused issue leaves the second student's flag at 0 and the card table at one row, so
    // card row and flag change together or not at all.
    EXPECT_EQ(cardFlag(2006002), 0);
    EXPECT_EQ(count("card"), 1);
}

TEST_P(CardStores, CancelClearsTheFlagAndRemovesTheCard)
{
    CardStore store(*db);
    store.issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    store.cancel("0A1B2C3D");
    EXPECT_FALSE(store.cardInUse("0A1B2C3D"));
    EXPECT_EQ(cardFlag(2006001), 0);
    // A second cancel of a card no longer recorded must not throw; the table stays empty.
    store.cancel("0A1B2C3D"); // already gone: nothing happens
    EXPECT_EQ(count("card"), 0);
}

TEST_P(CardStores, SearchAndLossGoByTheTypedStudentNumber)
{
    CardStore store(*db);
    store.issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    // The typed number is trimmed before lookup.
    EXPECT_TRUE(store.studentHasCard(" 2006001 "));
    // Input that is no number of a carded student, empty, letters, a quote tail or a value past
    // int range, gives false rather than an error.
    for (const char *typed : {"2006002", "", "abc", "2006001'--", "99999999999"})
        EXPECT_FALSE(store.studentHasCard(typed)) << typed;
    // The loss report moves the card's row into card_lost with its card number and clears the
    // student's flag.
    store.reportLost(" 2006001");
    EXPECT_FALSE(store.studentHasCard("2006001"));
    EXPECT_EQ(cardFlag(2006001), 0);
    EXPECT_EQ(db->scalar("t", "select card_no from card_lost where student_no=?", {2006001})
                      .toString(),
              "0A1B2C3D");
}

INSTANTIATE_TEST_SUITE_P(Backends, CardStores, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
