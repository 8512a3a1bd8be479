/*
 * Tests Database on every test backend through the parameterized SchemaTest suite, plus tests that
 * run only on the embedded file or only on PostgreSQL. Each SchemaTest case starts from the
 * fixture's db, whose schema already holds the built-in warden account. The cases go through
 * execute, scalar, exists, the row helpers and UserStore. Failures are judged by DbError::kind
 * rather than by message text, and failureKind collects that kind. The embedded-file tests write
 * real files into a temporary folder and compare their bytes before and after. The PostgreSQL
 * tests are skipped unless a test cluster is available.
 */
#include "foundation/Database.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "tests/support/TestDatabase.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testsupport::ScratchDatabase;

namespace {

// Gets a table's column names in declaration order from the record of a query that matches no row,
// so it works on an empty table. The table name is pasted into the SQL, so callers pass only names
// from the test's own list.
QStringList columnsOf(Database &db, const QString &table)
{
    QSqlQuery q = db.run("test", "select * from " + table + " where 1=0");
    QStringList names;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

// Runs body and returns the kind of DbError it throws; other exceptions pass through. If body
// returns normally, ADD_FAILURE marks the test failed and Statement is returned as a placeholder,
// so the test still fails when the caller happened to expect Statement.
DbError::Kind failureKind(const std::function<void()> &body)
{
    try {
        body();
    } catch (const DbError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "expected a DbError";
    return DbError::Kind::Statement;
}

using SchemaTest = BackendTest;

// Pins every table's exact column list and order, because the positional inserts below (insert
// into card values(...)) fill columns by position. A prepared database must also report the latest
// schema version.
TEST_P(SchemaTest, TablesHaveTheirColumnsInOrder)
{
    const std::pair<const char *, QStringList> tables[] = {
            {"term", {"term_id", "term_name", "start_time", "end_time"}},
            {"kq", {"kq_name", "kq_time", "term_id"}},
            {"grade", {"grade_id", "grade_name", "grade_teacher", "term_id"}},
            {"teacher",
             {"teacher_no", "teacher_name", "teacher_sex", "teacher_tel", "teacher_zc",
              "teacher_img"}},
            {"student",
             {"student_no", "student_name", "student_sex", "grade_id", "intime", "address",
              "student_img", "card_flag"}},
            {"card", {"student_no", "card_no", "holder_name", "grade_id", "card_date"}},
            {"user_t", {"username", "password"}},
            {"student_event",
             {"student_no", "event_date", "event_time", "gate", "card_no", "event_id"}},
            {"card_lost", {"card_no", "student_no", "lost_date"}},
    };
    for (const auto &[table, columns] : tables)
        EXPECT_EQ(columnsOf(*db, table), columns) << table;
    EXPECT_EQ(db->schemaVersion(), Database::latestSchemaVersion());
}

// Inserts without a column list follow the order pinned above. Columns that are left out take
// their defaults: card_flag reads 0 even though a card row for the student exists. Dates and
// pipe-separated slot strings come back unchanged.
TEST_P(SchemaTest, PositionalInsertsAndDefaults)
{
    db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                {"2024上", QDate(2024, 2, 20), QDate(2024, 7, 10)});
    // term_id is assigned by the database, so the newest one is read back to link the kq row to
    // that term.
    const int term =
            db->scalar("t", "select term_id from term order by term_id desc limit 1").toInt();
    db->execute("t", "insert into kq values(?,?,?)", {"0|2|5", "07:30|12:00|21:00", term});
    db->execute("t", "insert into user_t values(?,?)", {"office", MD5("x")});
    // A student_no of 0 asks for an automatic number, as the next test shows.
    db->execute("t",
                "insert into student(student_no,student_name,student_sex,grade_id,intime,address) "
                "values (0,?,?,?,?,?)",
                {"张三", "男", "1", QDate(2024, 9, 1), "北京"});
    const QVariant no =
            db->scalar("t", "select student_no from student where student_name=?", {"张三"});
    db->execute("t", "insert into card  values(?,?,?,?,?)",
                {no, "A1B2C3D4", "张三", "1", QDate::currentDate()});
    EXPECT_EQ(
            db->scalar("t", "select card_flag from student where student_name=?", {"张三"}).toInt(),
            0);
    EXPECT_EQ(db->scalar("t", "select kq_time from kq where term_id=?", {term}).toString(),
              "07:30|12:00|21:00");
    EXPECT_EQ(db->scalar("t", "select intime from student where student_no=?", {no}).toDate(),
              QDate(2024, 9, 1));
    EXPECT_EQ(db->scalar("t", "select card_no from card where student_no=?", {no}).toString(),
              "A1B2C3D4");
}

// For both student and teacher, a number of 0 takes one more than the largest number present and
// never reuses a freed one. In this trace a gets 1 and b gets 2, imported keeps 2006001 and c gets
// 2006002. After 2006002 is deleted, d gets 2006003, not 2006002.
TEST_P(SchemaTest, AutomaticNumbersSkipImportedOnesAndAreNeverReused)
{
    const auto add = [&](int no, const QString &name) {
        db->execute("t", "insert into student(student_no,student_name) values (?,?)", {no, name});
        db->execute("t", "insert into teacher(teacher_no,teacher_name) values (?,?)", {no, name});
    };
    const auto numberOf = [&](const char *table, const QString &name) {
        const QString column = QString::fromLatin1(table) + "_no";
        return db
                ->scalar("t", "select " + column + " from " + table + " where " + table + "_name=?",
                         {name})
                .toInt();
    };
    add(0, "a");
    add(0, "b");
    add(2006001, "imported");
    add(0, "c");
    for (const char *table : {"student", "teacher"}) {
        EXPECT_EQ(numberOf(table, "a"), 1) << table;
        EXPECT_EQ(numberOf(table, "b"), 2) << table;
        EXPECT_EQ(numberOf(table, "imported"), 2006001) << table;
        EXPECT_EQ(numberOf(table, "c"), 2006002) << table;
    }
    db->execute("t", "delete from student where student_no=?", {2006002});
    db->execute("t", "delete from teacher where teacher_no=?", {2006002});
    add(0, "d");
    EXPECT_EQ(numberOf("student", "d"), 2006003);
    EXPECT_EQ(numberOf("teacher", "d"), 2006003);
}

// Each duplicate in the table below must fail with UniqueViolation. The setup rows are the first
// copies: term T, class 一班 in term 1, teacher 李, student 5 and card C1. The user case collides
// with the built-in warden account.
TEST_P(SchemaTest, DatabaseEnforcesUniqueness)
{
    db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                {"T", QDate(2024, 1, 1), QDate(2024, 2, 1)});
    db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                {"U", QDate(2024, 1, 1), QDate(2024, 2, 1)});
    db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                {"一班", "", 1});
    db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                {"一班", "", 2});
    db->execute("t", "insert into teacher(teacher_no,teacher_name) values(0,?)", {"李"});
    db->execute("t", "insert into student(student_no,student_name) values(5,?)", {"s"});
    db->execute("t", "insert into card values(?,?,?,?,?)", {5, "C1", "s", "1", QDate(2024, 1, 1)});

    const std::pair<const char *, std::function<void()>> duplicates[] = {
            {"term name",
             [&] {
                 db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                             {"T", QDate(2024, 1, 1), QDate(2024, 2, 1)});
             }},
            {"user name",
             [&] {
                 db->execute("t", "insert into user_t values(?,?)", {"warden", "x"});
             }},
            {"teacher name",
             [&] {
                 db->execute("t", "insert into teacher(teacher_no,teacher_name) values(0,?)",
                             {"李"});
             }},
            {"class in a term",
             [&] {
                 db->execute("t",
                             "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                             {"一班", "", 1});
             }},
            {"card number",
             [&] {
                 // Only the card number repeats; student 6 is new, so the failure comes from
                 // card_no alone.
                 db->execute("t", "insert into card values(?,?,?,?,?)",
                             {6, "C1", "t", "1", QDate(2024, 1, 1)});
             }},
            {"student number",
             [&] {
                 db->execute("t", "insert into student(student_no,student_name) values(5,?)",
                             {"other"});
             }},
            {"slots of a term",
             [&] {
                 // No slot row exists for term 1 before this, so the second insert for the same
                 // term_id is the one expected to fail.
                 db->execute("t", "insert into kq values(?,?,?)", {"0", "07:00", 1});
                 db->execute("t", "insert into kq values(?,?,?)", {"1", "08:00", 1});
             }},
    };
    for (const auto &[what, insert] : duplicates)
        EXPECT_EQ(failureKind(insert), DbError::Kind::UniqueViolation) << what;
    // Class names are unique only within a term: 一班 exists once in term 1 and once in term 2.
    EXPECT_EQ(db->scalar("t", "select count(*) from grade where grade_name=?", {"一班"}).toInt(), 2)
            << "the same class name in two terms is allowed";
}

// isdate returns 1 only for a valid yyyy-MM-dd date with nothing after it. 2024-02-29 is a leap
// day and passes; 2023-02-29, month 13, the compact form, empty text, a bare number and trailing
// text all give 0.
TEST_P(SchemaTest, IsDateAndAccountView)
{
    const std::pair<const char *, int> values[] = {
            {"2024-02-29", 1}, {"2023-02-29", 0}, {"2024-13-01", 0},  {"12", 0},
            {"20240101", 0},   {"", 0},           {"2006-09-01x", 0},
    };
    for (const auto &[value, expected] : values)
        EXPECT_EQ(db->scalar("t", "select isdate(?)", {QString::fromLatin1(value)}).toInt(),
                  expected)
                << value;

    // grade_id takes a date string here, and isdate picks out only that row, not the pupil's 3.
    db->execute("t", "insert into student(student_no,student_name,grade_id) values(0,?,?)",
                {"grad", "2024-07-01"});
    db->execute("t", "insert into student(student_no,student_name,grade_id) values(0,?,?)",
                {"pupil", "3"});
    EXPECT_EQ(db->scalar("t", "select count(*) from student where isdate(grade_id)=1").toInt(), 1);

    // names lists the built-in warden next to the added account. Sorting makes the comparison
    // independent of the order names returns.
    UserStore users(*db);
    users.add("o'brien", MD5("pw"));
    QStringList names = users.names();
    names.sort();
    EXPECT_EQ(names, (QStringList{"o'brien", "warden"}));
}

// Two students each have a card and card_flag 1, so the test can check that only one of them is
// affected.
TEST_P(SchemaTest, ReportCardsLostMovesOnlyThatStudentsCards)
{
    db->execute("t", "insert into student(student_no,student_name,card_flag) values(?,?,1)",
                {7, "a"});
    db->execute("t", "insert into student(student_no,student_name,card_flag) values(?,?,1)",
                {8, "b"});
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {7, "CARD-7", "a", "1", QDate(2024, 3, 1)});
    db->execute("t", "insert into card values(?,?,?,?,?)",
                {8, "CARD-8", "b", "1", QDate(2024, 3, 1)});

    // The student number is passed as text with spaces. Student 7's card moves to card_lost with
    // today's date and their card_flag drops to 0, while student 8 keeps both.
    db->reportCardsLost("挂失", " 7 ");

    EXPECT_FALSE(db->exists("t", "select * from card where student_no=?", {7}));
    EXPECT_TRUE(db->exists("t", "select * from card where student_no=?", {8}));
    EXPECT_EQ(db->scalar("t", "select card_flag from student where student_no=?", {7}).toInt(), 0);
    EXPECT_EQ(db->scalar("t", "select card_flag from student where student_no=?", {8}).toInt(), 1);
    EXPECT_EQ(
            db->scalar("t", "select student_no from card_lost where card_no=?", {"CARD-7"}).toInt(),
            7);
    EXPECT_EQ(
            db->scalar("t", "select lost_date from card_lost where card_no=?", {"CARD-7"}).toDate(),
            QDate::currentDate());

    // Text with a quote and a statement terminator must act as a student number that matches
    // nothing, so student 8's card survives.
    db->reportCardsLost("挂失", "x'; delete from card; --");
    EXPECT_TRUE(db->exists("t", "select * from card where student_no=?", {8}));
}

// A failure inside transaction must roll back the earlier statements of that same transaction and
// leave the connection able to run the next one.
TEST_P(SchemaTest, FailedTransactionLeavesNothingBehind)
{
    EXPECT_THROW(db->transaction(
                         "t",
                         [&] {
                             db->execute("t", "insert into user_t values(?,?)", {"new", "h"});
                             // warden already exists, so this second insert throws after new was
                             // inserted.
                             db->execute("t", "insert into user_t values(?,?)", {"warden", "dup"});
                         }),
                 DbError);
    EXPECT_FALSE(UserStore(*db).exists("new"));
    // The connection is usable afterwards.
    db->transaction("t", [&] { db->execute("t", "insert into user_t values(?,?)", {"new", "h"}); });
    EXPECT_TRUE(UserStore(*db).exists("new"));
}

// Calling ensureSchema on a prepared database returns the latest version and keeps existing rows.
// It does not add a second warden.
TEST_P(SchemaTest, EnsureSchemaAgainKeepsRowsAndRefusesNewerOrForeign)
{
    db->execute("t", "insert into user_t values(?,?)", {"kept", "h"});
    EXPECT_EQ(db->ensureSchema(), Database::latestSchemaVersion());
    EXPECT_TRUE(UserStore(*db).exists("kept"));
    EXPECT_EQ(db->scalar("t", "select count(*) from user_t where username='warden'").toInt(), 1);

    // The stored version lives in gatebook_schema; raising it above latestSchemaVersion must make
    // ensureSchema refuse with SchemaTooNew and leave the data in place.
    db->execute("t", "update gatebook_schema set version=?", {Database::latestSchemaVersion() + 1});
    EXPECT_EQ(failureKind([&] { db->ensureSchema(); }), DbError::Kind::SchemaTooNew);
    EXPECT_TRUE(UserStore(*db).exists("kept"));
}

// A database that holds tables but not this schema is refused as ForeignDatabase, and its table
// keeps its zero rows.
TEST_P(SchemaTest, ForeignDatabaseIsLeftAlone)
{
    ScratchDatabase other(GetParam());
    // raw is opened with false and gets its foreign table before ensureSchema runs on it.
    auto raw = other.open(false);
    raw->execute("t", "create table pupils (id integer)");
    EXPECT_EQ(failureKind([&] { raw->ensureSchema(); }), DbError::Kind::ForeignDatabase);
    EXPECT_EQ(raw->scalar("t", "select count(*) from pupils").toInt(), 0);
}

// Names with quotes and SQL fragments are stored and compared as plain values. Each one
// authenticates only with its own hash, and the injection string used as both name and raw
// password is refused. No add deletes anything, so the count is the four names plus warden.
TEST_P(SchemaTest, QuotesInValuesAreData)
{
    UserStore users(*db);
    const QStringList names = {"o'brien", "' or '1'='1", "x'); delete from user_t; --", "李'四"};
    for (const QString &name : names)
        users.add(name, MD5(name));
    for (const QString &name : names) {
        EXPECT_TRUE(users.authenticate(name, MD5(name))) << name.toStdString();
        EXPECT_FALSE(users.authenticate(name, MD5("wrong"))) << name.toStdString();
    }
    EXPECT_FALSE(users.authenticate("' or '1'='1", "' or '1'='1"));
    EXPECT_EQ(users.names().size(), names.size() + 1);
}

// The numbers 1 to 5, as rows of column x.
const char kFive[] = "with recursive n(x) as (select 1 union all select x+1 from n where x<5) ";

// Runs one query, ten times x for x from a lower bound, through each row helper. rows maps every
// row in order, and firstRow gives the first row or nullopt. forEachRow visits the same rows,
// exists is true when any row returns, and scalar gives the first column of the first row or a
// null QVariant. From 6 nothing matches, because n stops at 5.
TEST_P(SchemaTest, RowHelpersMapEveryRowInOrder)
{
    const auto number = [](const QSqlQuery &row) { return row.value(0).toInt(); };
    const QString tens = QString(kFive) + "select x*10 from n where x>=? order by x";
    struct Case
    {
        int from;
        QList<int> rows;
        std::optional<int> first;
    };
    const Case cases[] = {
            {1, {10, 20, 30, 40, 50}, 10},
            {4, {40, 50}, 40},
            {6, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        // For from=4 the rows are x=4 and x=5, so the result is 40 and 50.
        EXPECT_EQ(db->rows("t", tens, {c.from}, number), c.rows);
        EXPECT_EQ(db->firstRow("t", tens, {c.from}, number), c.first);
        QList<int> each;
        db->forEachRow("t", tens, {c.from}, [&](const QSqlQuery &row) { each << number(row); });
        EXPECT_EQ(each, c.rows);
        EXPECT_EQ(db->exists("t", tens, {c.from}), c.first.has_value());
        EXPECT_EQ(db->scalar("t", tens, {c.from}), c.first ? QVariant(*c.first) : QVariant());
    }
}

// A row the database cannot produce (here the third: the absolute value of
// the smallest 64-bit integer overflows) fails the operation as a failed
// statement does, rather than ending the list early.
TEST_P(SchemaTest, ARowThatCannotBeFetchedFailsTheOperation)
{
    // Rows 1 and 2 come back normally; the third fails while it is being fetched.
    const QString failsAtThree = QString(kFive) +
            "select abs(case when x=3 then -9223372036854775807-1 else x end) from n";
    const auto number = [](const QSqlQuery &row) { return row.value(0).toLongLong(); };
    const std::function<void()> reads[] = {
            [&] { db->rows("读取", failsAtThree, {}, number); },
            [&] { db->forEachRow("读取", failsAtThree, {}, number); },
    };
    // Both helpers must throw a Statement error that carries the operation label passed in and a
    // non-empty reason.
    for (const auto &read : reads) {
        try {
            read();
            ADD_FAILURE() << "expected a DbError";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::Statement);
            EXPECT_EQ(e.operation(), QStringLiteral("读取"));
            EXPECT_FALSE(e.reason().isEmpty());
        }
    }
    // The connection is usable afterwards.
    EXPECT_EQ(db->rows("t", QString(kFive) + "select x from n where x<? order by x", {3}, number),
              (QList<qlonglong>{1, 2}));
}

// Runs every SchemaTest once per backend from testBackends, with each run named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// Two files that are not usable databases, one of them a valid SQLite header over garbage, must
// fail open or ensureSchema with DamagedFile. Every byte must stay as written.
TEST(EmbeddedDatabase, DamagedFileIsReportedAndNotTouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gatebook.db");
    const std::pair<const char *, QByteArray> files[] = {
            {"text", QByteArray("this is not a database at all\n").repeated(200)},
            {"sqlite header, garbage body",
             QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5A')},
    };
    for (const auto &[what, bytes] : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        DbSettings s;
        s.sqlitePath = path;
        {
            // The inner scope ends Database's life before the file is reopened for the byte
            // comparison.
            Database db(s);
            EXPECT_EQ(failureKind([&] {
                          db.open();
                          db.ensureSchema();
                      }),
                      DbError::Kind::DamagedFile)
                    << what;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << what;
        f.close();
    }
}

// Another program (the sqlite3 shell, a backup tool) holds a write lock:
// that is "busy", never "damaged", and nothing is changed.
TEST(EmbeddedDatabase, LockedByAnotherProgramIsBusyNotDamaged)
{
    // The file first gets a full schema, then a separate plain Qt connection takes an exclusive
    // lock. Every attempt through Database must then fail as Busy.
    QTemporaryDir dir;
    DbSettings s;
    s.sqlitePath = dir.filePath("gatebook.db");
    s.busyTimeoutMs = 200;
    {
        Database db(s);
        db.open();
        db.ensureSchema();
    }
    // The whole file is read before locking, so the final comparison proves nothing was written.
    QFile file(s.sqlitePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const QString other = QStringLiteral("other-program");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", other);
        holder.setDatabaseName(s.sqlitePath);
        ASSERT_TRUE(holder.open());
        // opened connects before the lock, so the read, write and schema cases use an existing
        // connection, while the first case tries a fresh open under the lock.
        Database opened(s);
        opened.open();
        QSqlQuery lock(holder);
        const std::pair<const char *, std::function<void()>> cases[] = {
                {"open while locked", [&] { Database(s).open(); }},
                {"read while locked",
                 [&] { opened.scalar("读取管理员", "select count(*) from user_t"); }},
                {"write while locked",
                 [&] {
                     opened.execute("添加管理员", "insert into user_t values(?,?)", {"x", "y"});
                 }},
                {"schema check while locked", [&] { opened.ensureSchema(); }},
        };
        // The lock is taken after the cases are built and held across all of them until the
        // rollback below.
        ASSERT_TRUE(lock.exec("begin exclusive")) << lock.lastError().text().toStdString();
        for (const auto &[what, body] : cases) {
            try {
                body();
                ADD_FAILURE() << what << ": no failure";
            } catch (const DbError &e) {
                EXPECT_EQ(e.kind(), DbError::Kind::Busy) << what << ": " << e.what();
                // The startup text must mention another program using the file and that nothing
                // was changed, and must never mention damage.
                EXPECT_TRUE(e.startupText().contains(QStringLiteral("其他程序使用"))) << e.what();
                EXPECT_TRUE(e.startupText().contains(QStringLiteral("没有改动")));
                EXPECT_FALSE(e.startupText().contains(QStringLiteral("损坏")));
            }
        }
        ASSERT_TRUE(lock.exec("rollback"));
        // Once the other program lets go, the same connection works again.
        EXPECT_EQ(opened.scalar("t", "select count(*) from user_t").toInt(), 1);
        // The query is released and the connection closed before the holder leaves scope, and
        // removeDatabase runs only after that, the order QSqlDatabase needs to drop a named
        // connection that is no longer in use.
        lock = QSqlQuery();
        holder.close();
    }
    QSqlDatabase::removeDatabase(other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// On a new file schemaVersion reads 0. ensureSchema also returns 0, and after it the built-in
// warden account authenticates with the hash of its own name.
TEST(EmbeddedDatabase, FirstOpenCreatesSchemaWithBuiltInAccount)
{
    QTemporaryDir dir;
    DbSettings s;
    s.sqlitePath = dir.filePath("gatebook.db");
    Database db(s);
    db.open();
    EXPECT_EQ(db.schemaVersion(), 0);
    EXPECT_EQ(db.ensureSchema(), 0);
    EXPECT_TRUE(UserStore(db).authenticate("warden", MD5("warden")));
}

// Skips each test unless postgresAvailable reports a PostgreSQL test cluster.
class PostgresConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::postgresAvailable())
            GTEST_SKIP() << "no PostgreSQL test cluster (run through the test command)";
    }
};

// Three settings, each broken in one way, must map to three distinct kinds: no server at the host,
// a wrong password, and an unknown database name.
TEST_F(PostgresConnection, FailuresAreToldApart)
{
    DbSettings noServer = testsupport::postgresTestSettings();
    // A host beginning with a slash names a local socket directory for PostgreSQL; nothing listens
    // in this one.
    noServer.host = QDir::tempPath() + "/no-server-here";
    DbSettings badPassword = testsupport::postgresTestSettings();
    badPassword.password = "wrong";
    DbSettings noDatabase = testsupport::postgresTestSettings();
    noDatabase.dbName = "no_such_school";
    const std::pair<DbSettings, DbError::Kind> cases[] = {
            {noServer, DbError::Kind::NoServer},
            {badPassword, DbError::Kind::LoginRefused},
            {noDatabase, DbError::Kind::NoDatabase},
    };
    for (const auto &[settings, kind] : cases) {
        Database db(settings);
        try {
            db.open();
            ADD_FAILURE() << "opened " << settings.describe().toStdString();
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), kind) << settings.describe().toStdString();
        }
    }
    // Fixes the startup text shown for NoServer and LoginRefused, whatever operation and reason
    // are given.
    EXPECT_EQ(DbError(DbError::Kind::NoServer, "x", "y").startupText(),
              QStringLiteral("连接服务器失败！"));
    EXPECT_EQ(DbError(DbError::Kind::LoginRefused, "x", "y").startupText(),
              QStringLiteral("sa身份认证失败"));
}

// After the server drops the connection, a read is retried once and succeeds, but a write is not
// retried.
TEST_F(PostgresConnection, LostConnectionIsReopened)
{
    ScratchDatabase scratch(DbBackend::Postgres);
    auto db = scratch.open();
    // Ends every other session on the test database, which drops db's connection while the admin
    // connection that sends this stays open.
    const auto kill = [&] {
        scratch.adminExec("select pg_terminate_backend(pid) from pg_stat_activity "
                          "where datname=current_database() and pid<>pg_backend_pid()");
    };
    kill();
    // A read is repeated once on a fresh connection.
    EXPECT_EQ(db->scalar("t", "select count(*) from user_t").toInt(), 1);

    // After a second kill the insert must throw ConnectionLost rather than be repeated; the next
    // insert then succeeds on a fresh connection.
    kill();
    try {
        db->execute("t", "insert into user_t values(?,?)", {"after", "h"});
        ADD_FAILURE() << "a write on a dropped connection must be reported, not repeated";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::ConnectionLost);
    }
    db->execute("t", "insert into user_t values(?,?)", {"after", "h"});
    EXPECT_TRUE(UserStore(*db).exists("after"));
}

} // namespace
