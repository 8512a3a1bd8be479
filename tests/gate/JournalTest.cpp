// SPDX-License-Identifier: GPL-3.0-or-later
// The gate's local journal: entries survive a reopen in order, delivered ones
// are not handed out again, the card copy is kept, one service holds the file
// at a time, and a damaged file is set aside and never silently replaced.
#include "gate/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every journal test counts its times from this fixed morning.
const QDateTime kMorning(QDate(2026, 3, 2), QTime(7, 30, 0));

// Each test gets its own temporary directory, which is deleted together with the fixture.
class JournalTest : public testing::Test
{
protected:
    QString path() const { return dir.filePath("gate-journal.db"); }
    // Returns the JournalError message, or an empty string when body throws nothing. Any other
    // exception passes through.
    QString failureOf(const std::function<void()> &body)
    {
        try {
            body();
        } catch (const JournalError &e) {
            return e.message();
        }
        return {};
    }
    QTemporaryDir dir;
};

TEST_F(JournalTest, EntriesAreHandedOutInOrderUntilDeliveredAndSurviveAReopen)
{
    // The inner scope closes the first Journal before the file is opened again, because only one
    // holder is allowed at a time.
    QString gateId;
    {
        Journal journal(path());
        gateId = journal.gateId();
        EXPECT_EQ(gateId.size(), 12);
        // Swipe sequence numbers start at 1 and go up by one with each swipe.
        EXPECT_EQ(journal.addSwipe(2006001, "0A1B2C3D", "东门进", kMorning), 1);
        EXPECT_EQ(journal.addSwipe(2006002, "11223344", "东门出", kMorning.addSecs(3)), 2);
        EXPECT_EQ(journal.addSwipe(2006001, "0A1B2C3D", "东门出", kMorning.addSecs(90)), 3);
        journal.addRefusal(kMorning, "东门进", "55667788", "卡片已挂失");
        // The limit of 2 returns the two oldest pending swipes, in sequence order.
        const auto first = journal.pendingSwipes(2);
        ASSERT_EQ(first.size(), 2);
        EXPECT_EQ(first[1].studentNo, 2006002);
        EXPECT_EQ(first[1].gate, "东门出");
        EXPECT_EQ(first[1].at, kMorning.addSecs(3));
        // Marking everything up to seq 2 as delivered leaves seq 3 as the backlog of 1.
        journal.markSwipesDelivered(first.last().seq);
        EXPECT_EQ(journal.backlog(), 1);
    }
    Journal journal(path());
    EXPECT_EQ(journal.gateId(), gateId) << "the gate keeps its id";
    const auto rest = journal.pendingSwipes(10);
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest[0].seq, 3);
    // The event id is the gate id, a dash and the sequence number, the same form as the "g1-1" ids
    // used in the gate store tests.
    EXPECT_EQ(journal.eventId(3), gateId + "-3");
    const auto refusals = journal.pendingRefusals(10);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0].reason, "卡片已挂失");
    journal.markRefusalsDelivered(refusals[0].seq);
    EXPECT_TRUE(journal.pendingRefusals(10).isEmpty());
    // Sequence numbers are never reused, even after delivered entries go.
    journal.markSwipesDelivered(3);
    // With every swipe delivered and pruned, the next swipe still takes 4 and not 1.
    journal.prune(kMorning.addDays(1));
    EXPECT_EQ(journal.addSwipe(2006003, "99887766", "东门进", kMorning.addDays(1)), 4);
}

TEST_F(JournalTest, KeepsTheCardCopyAndTheLastSwipeOfEachCard)
{
    CardList cards;
    cards.valid.insert("0A1B2C3D", CardHolder{2006001, "张三"});
    cards.lost.insert("55667788");
    {
        Journal journal(path());
        // An invalid time means no card list has ever been saved.
        EXPECT_FALSE(journal.cardListTime().isValid());
        journal.saveCardList(cards, kMorning);
        journal.addSwipe(2006001, "0A1B2C3D", "东门进", kMorning.addSecs(10));
        journal.addSwipe(2006001, "0A1B2C3D", "东门出", kMorning.addSecs(40));
        // This swipe is 100 s before kMorning, so lastSwipes(kMorning) leaves it out. Only card
        // 0A1B2C3D remains, with its later swipe at +40 s.
        journal.addSwipe(2006002, "11223344", "东门进", kMorning.addSecs(-100));
    }
    Journal journal(path());
    const CardList copy = journal.cardList();
    EXPECT_EQ(copy.valid.value("0A1B2C3D").name, "张三");
    EXPECT_EQ(copy.lost, cards.lost);
    EXPECT_EQ(journal.cardListTime(), kMorning);
    const auto last = journal.lastSwipes(kMorning);
    EXPECT_EQ(last.size(), 1);
    EXPECT_EQ(last.value("0A1B2C3D"), kMorning.addSecs(40));
}

TEST_F(JournalTest, OneServiceHoldsTheJournal)
{
    Journal first(path());
    // A second Journal on a path that is already held throws the busy message, and the first
    // holder can go on writing.
    const QString message = failureOf([&] { Journal second(path()); });
    EXPECT_TRUE(message.contains("正被另一个 gatebook-gate 使用")) << message.toStdString();
    EXPECT_EQ(first.addSwipe(1, "01020304", "东门", kMorning), 1) << "the holder goes on";
    // setAside moves nothing and returns an empty list when the file is only busy.
    EXPECT_TRUE(Journal::setAside(path()).isEmpty()) << "a busy journal is not damaged";
}

// name labels the failure output, and apply corrupts the file at the given path. reason is a text
// the message must contain; an empty reason matches any message.
struct Damage
{
    const char *name;
    std::function<void(const QString &path)> apply;
    const char *reason;
};

TEST_F(JournalTest, ADamagedJournalIsSetAsideAndNeverReplacedSilently)
{
    const Damage damages[] = {
            {"garbage",
             [](const QString &p) {
                 // Overwrites the file with plain text that is not a database.
                 QFile f(p);
                 f.open(QIODevice::WriteOnly);
                 f.write("this is no database at all, just some text\n");
             },
             "不是数据库文件"},
            {"emptied",
             [](const QString &p) {
                 QFile f(p);
                 // Truncation leaves a file of zero bytes.
                 f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             },
             "文件是空的"},
            {"pages overwritten",
             [](const QString &p) {
                 QFile f(p);
                 f.open(QIODevice::ReadWrite);
                 const qint64 size = f.size();
                 // The first 100 bytes, the SQLite file header, are kept, and everything after
                 // them is overwritten with a filler byte.
                 f.seek(100);
                 f.write(QByteArray(int(size - 100), '\xA5'));
             },
             ""},
            {"cut short", [](const QString &p) { QFile(p).resize(QFileInfo(p).size() / 2 + 7); },
             ""},
    };
    for (const Damage &damage : damages) {
        QTemporaryDir folder;
        const QString p = folder.filePath("gate-journal.db");
        {
            Journal journal(p);
            // Writes sixty swipes so that the file being damaged holds real entries.
            for (int i = 0; i < 60; ++i)
                journal.addSwipe(i, "0A1B2C3D", "东门进", kMorning.addSecs(i));
        }
        // Closed, the journal is the one file.
        ASSERT_FALSE(QFileInfo::exists(p + "-wal"));
        damage.apply(p);
        const QString message = failureOf([&] { Journal again(p); });
        EXPECT_TRUE(message.contains("已损坏")) << damage.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(damage.reason)) << damage.name;
        // The damaged file is moved away to exactly one path. The earlier error message already
        // named that path, written with native separators.
        const QStringList aside = Journal::setAside(p);
        ASSERT_EQ(aside.size(), 1) << damage.name;
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(aside[0]))) << damage.name;
        EXPECT_FALSE(QFileInfo::exists(p)) << damage.name;
        // No fresh journal while the damaged one lies there.
        const QString refused = failureOf([&] { Journal again(p); });
        // Opening again is refused, and no new file appears at p.
        EXPECT_TRUE(refused.contains("不会新建空的记录文件")) << damage.name;
        EXPECT_FALSE(QFileInfo::exists(p)) << damage.name;
        // Moved away by a person: a new journal, a new gate id.
        ASSERT_TRUE(QFile::rename(aside[0], folder.filePath("kept.db")));
        Journal fresh(p);
        EXPECT_EQ(fresh.backlog(), 0);
    }
}

// A valid SQLite file that lacks the journal's tables is refused as not being a journal, yet
// setAside still moves it.
TEST_F(JournalTest, AnotherDatabaseInItsPlaceIsNoJournal)
{
    {
        // A database of the office program copied to the wrong name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("create table term (term_id integer, term_name text)");
        db.close();
    }
    // The connection is removed only after the scope has destroyed db. Removing it while a
    // QSqlDatabase still refers to it would leave the connection in use.
    QSqlDatabase::removeDatabase("foreign");
    const QString message = failureOf([&] { Journal journal(path()); });
    EXPECT_TRUE(message.contains("不是门禁的记录文件")) << message.toStdString();
    EXPECT_EQ(Journal::setAside(path()).size(), 1);
}

} // namespace
