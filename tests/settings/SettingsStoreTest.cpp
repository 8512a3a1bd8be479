/*
 * Checks the term and slot stores on every test backend, then the slot helpers that need no
 * database. The term tests pin three rules: the current term is the one added last, whatever its
 * dates; name checks can exclude the term's own id; and a term with a grade row cannot be removed.
 * The slot tests pin further rules: saving needs a current term and keeps one kq row per term,
 * with indexes and times stored as pipe-joined text. Inserts must also keep working after later
 * columns are added to kq and user_t.
 */
#include "foundation/UserStore.h"
#include "settings/SlotStore.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

using TermStoreTest = BackendTest;

TEST_P(TermStoreTest, CurrentTermIsTheOneAddedLastWhateverItsDates)
{
    TermStore terms(*db);
    EXPECT_FALSE(terms.currentTermId().has_value());
    terms.add("2025秋", QDate(2025, 9, 1), QDate(2026, 1, 20));
    // 2019春 is added after 2025秋 although its dates are six years earlier, so a current term
    // chosen by date would make the next check see 2025秋.
    terms.add("2019春", QDate(2019, 2, 20), QDate(2019, 7, 1));
    EXPECT_EQ(terms.currentTerm()->name, QStringLiteral("2019春"));
    const int spring = terms.currentTerm()->id;
    // Moving the term's dates past every other term's dates still leaves the same term current;
    // change returns true when the row was updated.
    ASSERT_TRUE(terms.change(spring, "2019春", QDate(2030, 1, 1), QDate(2030, 6, 1)));
    EXPECT_EQ(terms.currentTerm()->name, QStringLiteral("2019春"));
    EXPECT_EQ(terms.currentTerm()->start, QDate(2030, 1, 1));

    // newestFirst also follows the order of addition: 2019春, added last, comes first.
    QStringList names;
    for (const Term &t : terms.newestFirst())
        names << t.name;
    EXPECT_EQ(names, (QStringList{"2019春", "2025秋"}));

    // Removing the current term makes the one added before it current again.
    ASSERT_TRUE(terms.removeIfNoClasses(spring));
    EXPECT_EQ(terms.currentTerm()->name, QStringLiteral("2025秋"));
}

TEST_P(TermStoreTest, NameChecksAndDeleteGuard)
{
    TermStore terms(*db);
    // The quote in A'1 checks that names reach SQL as bound values; the lookups below pass them
    // through ? placeholders too.
    terms.add("A'1", QDate(2025, 9, 1), QDate(2026, 1, 20));
    terms.add("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    const int termA =
            db->scalar("t", "select term_id from term where term_name=?", {"A'1"}).toInt();
    const int termB = db->scalar("t", "select term_id from term where term_name=?", {"B"}).toInt();
    EXPECT_TRUE(terms.nameExists("A'1"));
    // nameExists matches whole names, so A is not taken by A'1.
    EXPECT_FALSE(terms.nameExists("A"));
    EXPECT_TRUE(terms.nameTakenByOther("A'1", termB));
    EXPECT_FALSE(terms.nameTakenByOther("B", termB)) << "keeping one's own name is no clash";
    // Adding a duplicate name directly throws DbError rather than returning false.
    EXPECT_THROW(terms.add("B", QDate(2026, 2, 1), QDate(2026, 7, 1)), DbError);

    // One grade row tied to termA is enough for it to count as having classes.
    db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                {"一班", "", termA});
    EXPECT_TRUE(terms.hasClasses(termA));
    EXPECT_FALSE(terms.hasClasses(termB));
    EXPECT_FALSE(terms.removeIfNoClasses(termA));
    EXPECT_TRUE(terms.nameExists("A'1"));
    EXPECT_TRUE(terms.removeIfNoClasses(termB));
    // change on the id of a removed term returns false.
    EXPECT_FALSE(terms.change(termB, "C", QDate(2026, 2, 1), QDate(2026, 7, 1)));
}

using SlotStoreTest = BackendTest;

TEST_P(SlotStoreTest, SaveNeedsATermAndKeepsOneRowPerTerm)
{
    SlotStore store(*db);
    // Indexes and times are paired by position: slot 0 at 07:30, slot 2 at 14:00, slot 5 at 21:00.
    const SlotChoice choice{{0, 2, 5}, {"07:30", "14:00", "21:00"}};
    // With no term there is no current term, so the save fails and writes no kq row.
    EXPECT_FALSE(store.saveForCurrentTerm(choice));
    EXPECT_EQ(db->scalar("t", "select count(*) from kq").toInt(), 0);

    TermStore(*db).add("T1", QDate(2026, 2, 1), QDate(2026, 7, 1));
    ASSERT_TRUE(store.saveForCurrentTerm(choice));
    EXPECT_EQ(db->scalar("t", "select kq_name from kq").toString(), "0|2|5");
    EXPECT_EQ(db->scalar("t", "select kq_time from kq").toString(), "07:30|14:00|21:00");

    // A second save for the same term replaces its row rather than adding another, so the count
    // stays at 1.
    ASSERT_TRUE(store.saveForCurrentTerm(SlotChoice{{1}, {"11:40"}}));
    EXPECT_EQ(db->scalar("t", "select count(*) from kq").toInt(), 1);
    EXPECT_EQ(store.currentTermChoice()->namesText(), "1");

    TermStore(*db).add("T2", QDate(2026, 9, 1), QDate(2027, 1, 1));
    // T2, added last, becomes current and has no kq row yet, so its choice is empty.
    EXPECT_FALSE(store.currentTermChoice().has_value()) << "a new term starts without slots";
}

// A later schema may add columns: the program's inserts name theirs, so they
// keep working (and others who insert positionally keep the column order).
TEST_P(SlotStoreTest, InsertsNameTheirColumns)
{
    // Both tables gain a column with a default, so rows written without naming it are still
    // filled.
    db->execute("t", "alter table kq add column kq_note text default ''");
    db->execute("t", "alter table user_t add column user_note text default ''");
    TermStore(*db).add("T1", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_TRUE(SlotStore(*db).saveForCurrentTerm(SlotChoice{{0}, {"07:30"}}));
    EXPECT_EQ(db->scalar("t", "select kq_time from kq").toString(), "07:30");
    UserStore(*db).add("office", "HASH");
    // clerk is not added in this test; the checks below expect setPassword to leave it able to log
    // in with HASH2.
    UserStore(*db).setPassword("clerk", "HASH2");
    EXPECT_TRUE(UserStore(*db).authenticate("office", "HASH"));
    EXPECT_TRUE(UserStore(*db).authenticate("clerk", "HASH2"));
}

// Each parameterised suite runs once for every backend from testBackends, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, TermStoreTest, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, SlotStoreTest, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

TEST(Slots, NamesTimesAndStoredForms)
{
    // Only the exact texts 0 to 5 have names; 6, an empty text, a leading zero and a sign all give
    // an empty name.
    const std::pair<const char *, const char *> names[] = {
            {"0", "上午进校"}, {"1", "上午离校"}, {"2", "下午进校"}, {"3", "下午离校"},
            {"4", "晚上进校"}, {"5", "晚上离校"}, {"6", ""},         {"", ""},
            {"01", ""},        {"-1", ""},
    };
    for (const auto &[index, name] : names)
        EXPECT_EQ(slotName(index), QString::fromUtf8(name)) << index;

    // Valid times are exactly HH:MM with hours 00 to 23 and minutes 00 to 59; underscores, a
    // one-digit hour and a trailing space are refused.
    const std::pair<const char *, bool> times[] = {
            {"07:30", true},   {"00:00", true},  {"23:59", true},  {"25:00", false},
            {"12:60", false},  {"1_:3_", false}, {"__:__", false}, {"7:30", false},
            {"07:30 ", false}, {"", false},
    };
    for (const auto &[text, valid] : times)
        EXPECT_EQ(isValidSlotTime(text), valid) << text;

    // The unreadable index x is dropped together with its time 08:00, so indexes and times stay
    // paired: 0 with 07:00, 4 with 19:00.
    const SlotChoice parsed = SlotChoice::fromStored("0|x|4", "07:00|08:00|19:00");
    EXPECT_EQ(parsed.indexes, (QList<int>{0, 4}));
    EXPECT_EQ(parsed.times, (QStringList{"07:00", "19:00"}));
}

} // namespace
