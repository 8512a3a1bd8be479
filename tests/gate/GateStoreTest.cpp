// SPDX-License-Identifier: GPL-3.0-or-later
// The gate's SQL on both backends: the schema upgrade that adds its columns
// and tables without losing a row, card lookups, deliveries that may be
// repeated without doubling a swipe, the PostgreSQL notification, and the
// heartbeat row.
#include "gate/GateStore.h"

#include "foundation/Database.h"
#include "tests/support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDriver>

#include <gtest/gtest.h>

namespace {

// Builds a swipe dated 2026-03-02 at gate 东门进 with card 0A1B2C3D. The time is parsed as ISO text,
// so "07:30:01" gives QTime(7, 30, 1). The fields are id, student number, date, time, gate and
// card, in the order GateSwipe takes them.
GateSwipe swipe(const QString &id, int studentNo, const char *time)
{
    return GateSwipe{id,
                     studentNo,
                     QDate(2026, 3, 2),
                     QTime::fromString(QString::fromLatin1(time), Qt::ISODate),
                     QStringLiteral("东门进"),
                     QStringLiteral("0A1B2C3D")};
}

// Runs once per backend through the instantiation at the end of the file. It uses the db and
// scratch that BackendTest sets up.
class GateStoreTest : public BackendTest
{
protected:
    // Reads a single value under the connection tag "t" and converts it to int, for the count(*)
    // queries below.
    int count(const QString &sql, const QVariantList &values = {})
    {
        return db->scalar("t", sql, values).toInt();
    }
};

// A database as the previous version left it: version 1 with swipes written
// by another recording service (three columns only).
class SchemaUpgrade : public testing::TestWithParam<DbBackend>
{ };

// The version-1 tables are built by hand, and ensureSchema is called only afterwards, so the
// upgrade runs against rows that already exist.
TEST_P(SchemaUpgrade, KeepsEveryRowAndAddsTheGateColumnsAndTables)
{
    testsupport::ScratchDatabase scratch(GetParam());
    auto db = scratch.open(false);
    // The SQLite and PostgreSQL scripts sit in separate folders under the schema directory and are
    // picked by the running backend.
    const QString folder = GetParam() == DbBackend::Sqlite ? "sqlite" : "postgres";
    QFile script(QStringLiteral(GATEBOOK_SCHEMA_DIR "/%1/001.sql").arg(folder));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    // The script is split on lines that hold only "-- go", give or take whitespace.
    // MultilineOption makes ^ and $ match at each line, so the separator is found on any line of
    // the text.
    for (const QString &statement :
         text.split(QRegularExpression("^--\\s*go\\s*$", QRegularExpression::MultilineOption))) {
        // The split can leave pieces that hold only whitespace, such as the text after the last
        // separator, and these are not run.
        if (!statement.trimmed().isEmpty())
            db->run("t", statement);
    }
    // Recording version 1 is what makes ensureSchema treat this as an old database that needs
    // upgrading.
    db->execute("t", "insert into gatebook_schema(version) values(1)");
    db->execute("t", "insert into student(student_no,student_name) values(?,?)", {7, "张三"});
    // The two identical 07:30:00 rows check that the upgrade keeps duplicates. Each row fills only
    // the three old columns.
    for (const char *time : {"07:30:00", "07:30:00", "12:01:02"})
        db->execute("t",
                    "insert into student_event(student_no,event_date,event_time) values(?,?,?)",
                    {7, QDate(2026, 3, 2), time});

    // One upgrade step is expected here, taking the version from 1 to 2.
    ASSERT_EQ(db->ensureSchema(), 1);
    EXPECT_EQ(db->schemaVersion(), 2);
    EXPECT_EQ(db->scalar("t", "select count(*) from student_event").toInt(), 3);
    // All three old rows must come through with NULL in every new column.
    EXPECT_EQ(db->scalar("t",
                         "select count(*) from student_event where gate is null and card_no is "
                         "null and event_id is null")
                      .toInt(),
              3);
    // The windows' query reads the old rows as before.
    QSqlQuery q = db->run("t",
                          "select event_time from student_event where student_no=? and "
                          "event_date=? order by event_time",
                          {7, QDate(2026, 3, 2)});
    QStringList times;
    while (q.next())
        times << q.value(0).toString().left(5);
    EXPECT_EQ(times, (QStringList{"07:30", "07:30", "12:01"}));
    // Rows without the new columns go on being written the old way.
    db->execute("t", "insert into student_event(student_no,event_date,event_time) values(?,?,?)",
                {7, QDate(2026, 3, 3), "07:31:00"});
    GateStore store(*db);
    // The store adds one row, so the total is 5: three old rows, one plain insert and one
    // delivered swipe.
    EXPECT_EQ(store.deliverSwipes({swipe("g1-1", 7, "07:45:00")}, "g1"), 1);
    EXPECT_EQ(db->scalar("t", "select count(*) from student_event").toInt(), 5);
    // These counts succeed only if the upgrade created both tables, and both must still be empty.
    EXPECT_EQ(db->scalar("t", "select count(*) from gate_refusal").toInt(), 0);
    EXPECT_EQ(db->scalar("t", "select count(*) from gate_status").toInt(), 0);
}

// Each test in the suite is named after its backend by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgrade, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// Student 7's card carries a name that differs from the student row. Card 8 has no student row at
// all, and card 55667788 appears only in card_lost.
TEST_P(GateStoreTest, CardsAreLookedUpWithTheirHolderAndLostCardsApart)
{
    db->execute("t", "insert into student(student_no,student_name) values(?,?)", {7, "张三"});
    // The values are positional, so they must follow the card table's column order.
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {7, "0A1B2C3D", "张小三", "1", QDate(2026, 2, 20)});
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {8, "11223344", "李四", "1", QDate(2026, 2, 20)});
    db->execute("t", "insert into card_lost(card_no,student_no,lost_date) values(?,?,?)",
                {"55667788", 9, QDate(2026, 2, 21)});
    GateStore store(*db);
    auto holder = store.cardHolder("0A1B2C3D");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->studentNo, 7);
    EXPECT_EQ(holder->name, "张三") << "the student's present name";
    // With no student row to read from, the holder's name falls back to the name stored on the
    // card.
    EXPECT_EQ(store.cardHolder("11223344")->name, "李四") << "the name at issue, student gone";
    // A lost card has no holder, even though cardLost reports it as lost.
    EXPECT_FALSE(store.cardHolder("55667788"));
    EXPECT_TRUE(store.cardLost("55667788"));
    EXPECT_FALSE(store.cardLost("0A1B2C3D"));

    const CardList list = store.cardList();
    // Only the two rows in the card table are counted as valid; the lost card appears only in
    // list.lost.
    EXPECT_EQ(list.valid.size(), 2);
    EXPECT_EQ(list.valid.value("0A1B2C3D").studentNo, 7);
    EXPECT_EQ(list.lost, QSet<QString>{"55667788"});
}

TEST_P(GateStoreTest, ARepeatedDeliveryAddsOnlyWhatIsNew)
{
    GateStore store(*db);
    // The first delivery adds both swipes and returns 2.
    EXPECT_EQ(
            store.deliverSwipes({swipe("g1-1", 7, "07:30:01"), swipe("g1-2", 8, "07:30:05")}, "g1"),
            2);
    // A replay after a crash between commit and journal mark, with one more.
    EXPECT_EQ(store.deliverSwipes({swipe("g1-1", 7, "07:30:01"), swipe("g1-2", 8, "07:30:05"),
                                   swipe("g1-3", 7, "12:00:00")},
                                  "g1"),
              1);
    EXPECT_EQ(count("select count(*) from student_event"), 3);
    // The event id is what keeps a replayed swipe from being stored twice.
    EXPECT_EQ(count("select count(*) from student_event where event_id=?", {"g1-1"}), 1);
    QSqlQuery q = db->run("t",
                          "select student_no,event_date,event_time,gate,card_no from "
                          "student_event where event_id=?",
                          {"g1-3"});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
    EXPECT_EQ(q.value(1).toDate(), QDate(2026, 3, 2));
    // left(8) keeps hh:mm:ss whatever fractional part or format a backend returns.
    EXPECT_EQ(q.value(2).toString().left(8), "12:00:00");
    EXPECT_EQ(q.value(3).toString(), "东门进");
    EXPECT_EQ(q.value(4).toString(), "0A1B2C3D");
}

// Delivery is all or nothing: because the second swipe fails, g1-1 must not be kept either.
TEST_P(GateStoreTest, AFailedDeliveryAddsNothing)
{
    GateStore store(*db);
    GateSwipe broken = swipe("g1-2", 8, "07:30:05");
    broken.date = QDate(); // NULL date: the database refuses the row
    // The count of zero shows that g1-1 was rolled back, and the redelivery adding 1 confirms it
    // was never partly stored.
    EXPECT_THROW(store.deliverSwipes({swipe("g1-1", 7, "07:30:01"), broken}, "g1"), DbError);
    EXPECT_EQ(count("select count(*) from student_event"), 0);
    EXPECT_EQ(store.deliverSwipes({swipe("g1-1", 7, "07:30:01")}, "g1"), 1);
}

// A refusal is keyed by its id, so delivering the same one again adds nothing.
TEST_P(GateStoreTest, RefusalsAndTheHeartbeatCanBeWrittenAgain)
{
    GateStore store(*db);
    const QDateTime at(QDate(2026, 3, 2), QTime(7, 31, 2));
    const GateRefusal refusal{"g1-r1", at, "东门进", "55667788", "卡片已挂失"};
    EXPECT_EQ(store.deliverRefusals({refusal}), 1);
    EXPECT_EQ(store.deliverRefusals({refusal}), 0);
    QSqlQuery q = db->run("t", "select refused_at,gate,card_no,reason from gate_refusal");
    ASSERT_TRUE(q.next());
    // The left 19 characters are taken and a 'T' is replaced by a space, so that either backend's
    // timestamp text compares equal.
    EXPECT_EQ(q.value(0).toString().left(19).replace('T', ' '), "2026-03-02 07:31:02");
    EXPECT_EQ(q.value(3).toString(), "卡片已挂失");

    // The second writeStatus for gate g1 replaces the first rather than adding a row. Afterwards
    // the heartbeat shows the later time, a backlog of 0 and an empty error.
    store.writeStatus({"g1", "东门", "gate-pc", at, 4, "数据库无法连接"});
    store.writeStatus({"g1", "东门", "gate-pc", at.addSecs(15), 0, ""});
    EXPECT_EQ(count("select count(*) from gate_status"), 1);
    auto status = store.status("g1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->lastSeen, at.addSecs(15));
    EXPECT_EQ(status->backlog, 0);
    EXPECT_EQ(status->lastError, "");
    EXPECT_EQ(status->host, "gate-pc");
}

// Notifications need a second session, so the listener opens its own connection to the same
// scratch database.
TEST_P(GateStoreTest, PostgresListenersHearOfEachDeliveryThatAddedSwipes)
{
    if (GetParam() != DbBackend::Postgres)
        GTEST_SKIP() << "notifications are PostgreSQL's";
    auto listener = scratch->open(false);
    QSqlDriver *driver = listener->connection().driver();
    // The listener subscribes before anything is delivered, so the first notification cannot be
    // missed.
    ASSERT_TRUE(driver->subscribeToNotification(GateStore::kNotifyChannel));
    QSignalSpy heard(driver, &QSqlDriver::notification);
    GateStore store(*db);
    ASSERT_EQ(store.deliverSwipes({swipe("g1-1", 7, "07:30:01")}, "g1"), 1);
    // wait() runs the event loop for up to ten seconds until a notification arrives.
    ASSERT_TRUE(heard.wait(10000));
    // The signal's arguments are the channel name, the source and the payload. For one swipe added
    // by gate g1 the payload reads "g1 1".
    EXPECT_EQ(heard.first().at(0).toString(), GateStore::kNotifyChannel);
    EXPECT_EQ(heard.first().at(2).toString(), "g1 1");
    // A replay that adds nothing says nothing; the next real one is heard.
    EXPECT_EQ(store.deliverSwipes({swipe("g1-1", 7, "07:30:01")}, "g1"), 0);
    EXPECT_EQ(store.deliverSwipes({swipe("g1-2", 7, "12:00:00")}, "g1"), 1);
    // If the second notification has already arrived, the size check short-circuits the wait. A
    // total of exactly 2 shows that the replay adding 0 sent nothing.
    ASSERT_TRUE(heard.size() > 1 || heard.wait(10000));
    EXPECT_EQ(heard.size(), 2);
    EXPECT_EQ(heard.last().at(2).toString(), "g1 1");
}

INSTANTIATE_TEST_SUITE_P(Backends, GateStoreTest, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
