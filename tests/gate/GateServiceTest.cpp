// SPDX-License-Identifier: GPL-3.0-or-later
// The gate service against simulated readers and a school database, on both
// backends: a card recorded, shown and beeped; every refusal; the debounce
// and a card left lying; two readers on one line; the database away while
// cards keep coming; a restart on the journal's card copy; the clock set
// back; a silent reader; the heartbeat.
#include "tests/gate/GateFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace gatetest {
namespace {

using Beep = std::array<uint8_t, 3>;
// Built from the three fields in the order the simulator stores its last beep, so the array
// returned by swipe() compares whole.
const Beep kAccept{gate::kAcceptBeep.csh, gate::kAcceptBeep.shch, gate::kAcceptBeep.jg};
const Beep kRefuse{gate::kRefuseBeep.csh, gate::kRefuseBeep.shch, gate::kRefuseBeep.jg};

using GateServiceTest = GateSchool;

TEST_P(GateServiceTest, AnIssuedCardIsRecordedShownAndBeepedOnce)
{
    startSim();
    const Serial card = issue(0);
    startService();
    // issue(0) gives serial 0x0A000001, whose hex is the card_no "0A000001". As the first event of
    // this journal, its event_id is the gate id followed by "-1".
    EXPECT_EQ(swipe(1, card), kAccept);
    EXPECT_EQ(display(1), "张三");
    ASSERT_TRUE(waitFor([&] { return swipes() == 1; }));
    QSqlQuery q = db->run("t",
                          "select student_no,event_date,event_time,gate,card_no,event_id from "
                          "student_event");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2006001);
    EXPECT_EQ(q.value(1).toDate(), QDate::currentDate());
    EXPECT_EQ(q.value(3).toString(), "东门进");
    EXPECT_EQ(q.value(4).toString(), "0A000001");
    EXPECT_EQ(q.value(5).toString(), service->journal().gateId() + "-1");
    EXPECT_EQ(sim->State(1).beeps, 1);
    EXPECT_TRUE(waitFor([&] { return service->journal().backlog() == 0; }));
    EXPECT_TRUE(logged("东门进：2006001 张三 刷卡"));
    // The readers were set to read the number block with the card key.
    EXPECT_EQ(sim->State(1).defaultBlock, 41);
    EXPECT_EQ(sim->State(1).defaultKey, gate::cardKey());
}

TEST_P(GateServiceTest, EveryRefusalSaysWhyAndBeepsUnlikeAnAcceptance)
{
    startSim();
    struct Case
    {
        const char *name;
        std::function<Serial()> prepare;
        QString shown;
    };
    const Case cases[] = {
            {"never issued",
             [&] {
                 const Serial s = serialOf(0x0B000001);
                 sim->DefineCard(issuedCard(s, 2006002, "李四"));
                 return s;
             },
             "卡片未登记"},
            {"a card from elsewhere (another key)", [&] { return serialOf(0x0B000002); },
             "卡片未登记"},
            {"cancelled by the card window",
             [&] {
                 const Serial s = serialOf(0x0B000003);
                 sim->DefineCard(issuedCard(s, 2006003, "王五", gb::reader::CardStatus::Cancelled));
                 return s;
             },
             "卡片已注销"},
            {"cancelled on the card, its row left behind",
             [&] {
                 // issue() writes the card row, then DefineCard replaces the card with a Cancelled
                 // one: the refusal must come from the card, not the row.
                 const Serial s = issue(4, 0x0B000004);
                 sim->DefineCard(issuedCard(s, 2006005, "孙七", gb::reader::CardStatus::Cancelled));
                 return s;
             },
             "卡片已注销"},
            {"reported lost",
             [&] {
                 const Serial s = issue(5, 0x0B000005);
                 db->reportCardsLost("t", "2006006");
                 return s;
             },
             "卡片已挂失"},
            {"number block of somebody else",
             [&] {
                 // The row belongs to 2006007 while the number block on the card says 2006001, so
                 // card and row disagree.
                 const Serial s = issue(6, 0x0B000006);
                 sim->DefineCard(issuedCard(s, 2006001, "吴九"));
                 return s;
             },
             "卡片无法识别"},
    };
    std::vector<Serial> serials;
    for (const Case &c : cases)
        serials.push_back(c.prepare());
    startService();
    for (size_t i = 0; i < serials.size(); ++i) {
        EXPECT_EQ(swipe(1, serials[i]), kRefuse) << cases[i].name;
        EXPECT_EQ(display(1), cases[i].shown) << cases[i].name;
    }
    // Each refusal leaves one gate_refusal row whose reason equals the text shown on the reader,
    // and no student_event row.
    ASSERT_TRUE(waitFor([&] { return count("select count(*) from gate_refusal") == 6; }));
    for (size_t i = 0; i < serials.size(); ++i)
        EXPECT_EQ(db->scalar("t", "select reason from gate_refusal where card_no=? and gate=?",
                             {cardNoOf(serials[i]), "东门进"})
                          .toString(),
                  cases[i].shown)
                << cases[i].name;
    EXPECT_EQ(swipes(), 0);
    EXPECT_TRUE(logged("拒绝卡号 0B000005：卡片已挂失"));
}

TEST_P(GateServiceTest, ACardCountsOnceWithinTheDebounceAndWhileItLies)
{
    startSim();
    const Serial card = issue(0);
    startService();
    EXPECT_EQ(swipe(1, card, true), kAccept);
    // Five polls with the card lying and still one beep: a card that stays put is not swiped
    // again.
    waitForPolls(1, 5); // left lying on the reader
    EXPECT_EQ(sim->State(1).beeps, 1);
    takeAway(1);
    EXPECT_EQ(swipe(1, card), kAccept) << "shown again, not recorded again";
    EXPECT_EQ(sim->State(1).beeps, 2);
    ASSERT_TRUE(waitFor([&] { return service->journal().backlog() == 0 && swipes() == 1; }));
    EXPECT_TRUE(logged("60 秒内只记一次"));

    // Moving the steady clock 61 seconds on passes the 60-second default debounce, so the same
    // card is recorded a second time. recorded is 2 and repeats is 1.
    clock.steadyShift += 61'000;
    EXPECT_EQ(swipe(1, card), kAccept);
    ASSERT_TRUE(waitFor([&] { return swipes() == 2; }));
    EXPECT_EQ(service->core().recorded, 2);
    EXPECT_EQ(service->core().repeats, 1);
}

TEST_P(GateServiceTest, TwoReadersOnOneLineEachRecordTheirOwnCard)
{
    // Two machine addresses on one pty line. Both cards are placed before either beep, and each
    // reader records its own card under its own name.
    startSim({1, 2});
    const Serial in = issue(0);
    const Serial out = issue(1);
    startService(options({GateReader{"reader1", link(), 1, "东门进"},
                          GateReader{"reader2", link(), 2, "东门出"}}));
    sim->PlaceCard(1, in);
    sim->PlaceCard(2, out);
    ASSERT_TRUE(waitFor([&] { return sim->State(1).beeps == 1 && sim->State(2).beeps == 1; }));
    EXPECT_EQ(display(1), "张三");
    EXPECT_EQ(display(2), "李四");
    ASSERT_TRUE(waitFor([&] { return swipes() == 2; }));
    EXPECT_EQ(db->scalar("t", "select gate from student_event where student_no=?", {2006001})
                      .toString(),
              "东门进");
    EXPECT_EQ(db->scalar("t", "select gate from student_event where student_no=?", {2006002})
                      .toString(),
              "东门出");
}

// The school database out of reach: PostgreSQL refuses connections and drops
// the open ones; the embedded file is locked by another program.
class Outage
{
public:
    // PostgreSQL is switched off through the scratch server. SQLite is blocked by a second
    // connection, "locker", holding an exclusive transaction on the file.
    Outage(const testsupport::ScratchDatabase &scratch)
        : m_scratch(scratch)
    {
        if (scratch.settings().backend == DbBackend::Postgres) {
            scratch.setServerUp(false);
            return;
        }
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(scratch.settings().sqlitePath);
        EXPECT_TRUE(locker.open());
        EXPECT_TRUE(QSqlQuery(locker).exec("begin exclusive"));
    }
    ~Outage() { end(); }
    // m_ended makes the release happen once, whether end() is called directly, by the destructor
    // or both.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_scratch.settings().backend == DbBackend::Postgres) {
            m_scratch.setServerUp(true);
            return;
        }
        {
            // The handle lives in its own scope so none is alive when removeDatabase runs.
            QSqlDatabase locker = QSqlDatabase::database("locker");
            QSqlQuery(locker).exec("commit");
            locker.close();
        }
        QSqlDatabase::removeDatabase("locker");
    }

private:
    const testsupport::ScratchDatabase &m_scratch;
    bool m_ended = false;
};

TEST_P(GateServiceTest, TheDatabaseAwayWhileCardsKeepComingLosesNothing)
{
    startSim();
    std::vector<Serial> cards;
    for (int i = 0; i < 6; ++i)
        cards.push_back(issue(i));
    startService();
    // At least one refresh must pass before the outage, so the card copy that later checks rely on
    // holds all six cards.
    ASSERT_TRUE(waitFor([&] { return service->sender().refreshes() >= 1; }));
    EXPECT_EQ(swipe(1, cards[0]), kAccept);
    ASSERT_TRUE(waitFor([&] { return swipes() == 1; }));
    {
        Outage outage(*scratch);
        // Cards keep coming, checked against the copy, kept in the journal.
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(swipe(1, cards[i]), kAccept) << i;
        // The last of the five swipes in the outage is index 5, whose name is 周八.
        EXPECT_EQ(display(1), "周八");
        ASSERT_TRUE(waitFor([&] { return !service->sender().connected(); }));
        EXPECT_EQ(service->journal().backlog(), 5);
        EXPECT_TRUE(logged("刷卡记录暂存在本地"));
    }
    // Once the outage ends, the five journalled swipes are sent. Six rows with six distinct event
    // ids and students show none were lost or doubled.
    ASSERT_TRUE(waitFor([&] { return service->journal().backlog() == 0; }));
    EXPECT_EQ(swipes(), 6);
    EXPECT_EQ(count("select count(distinct event_id) from student_event"), 6);
    EXPECT_EQ(count("select count(distinct student_no) from student_event"), 6);
}

TEST_P(GateServiceTest, ARestartWhileTheDatabaseIsAwayChecksCardsAgainstTheJournalsCopy)
{
    startSim();
    const Serial card = issue(2);
    startService();
    ASSERT_TRUE(waitFor([&] { return service->sender().refreshes() >= 1; }));
    // The first run only fills the journal's card copy. Its service is destroyed before the
    // outage, so the restart must rely on that copy.
    service.reset();
    {
        Outage outage(*scratch);
        startService();
        // One card was issued, so the copy loaded from the journal holds one card while the
        // database is unreachable.
        EXPECT_EQ(service->core().copiedCards(), 1);
        EXPECT_EQ(swipe(1, card), kAccept);
        EXPECT_EQ(display(1), "王五");
        EXPECT_EQ(service->journal().backlog(), 1);
    }
    ASSERT_TRUE(waitFor([&] { return swipes() == 1; }));
}

TEST_P(GateServiceTest, TheClockSetBackAnHourNeitherLosesNorMergesSwipes)
{
    startSim();
    const Serial first = issue(0);
    const Serial second = issue(1);
    startService();
    EXPECT_EQ(swipe(1, first), kAccept);
    // -3 600 000 ms sets the wall clock one hour back. The second student's swipe is then stamped
    // about an hour before the first's, and swiping the first card again stays inside the debounce
    // because the debounce runs on the steady clock.
    clock.wallShift = -3600'000;
    EXPECT_EQ(swipe(1, second), kAccept);
    EXPECT_EQ(swipe(1, first), kAccept);
    ASSERT_TRUE(waitFor([&] { return service->journal().backlog() == 0; }));
    EXPECT_EQ(swipes(), 2) << "the debounce runs on the steady clock";
    EXPECT_EQ(service->core().repeats, 1);
    const auto timeOf = [&](int studentNo) {
        QSqlQuery q =
                db->run("t", "select event_date,event_time from student_event where student_no=?",
                        {studentNo});
        EXPECT_TRUE(q.next());
        // left(8) keeps the hh:mm:ss part of event_time, whatever follows it.
        return QDateTime(q.value(0).toDate(),
                         QTime::fromString(q.value(1).toString().left(8), "hh:mm:ss"));
    };
    // Sixty seconds of slack either side of 3600 allow for test timing. Both event ids 1 and 2 are
    // found, so the earlier wall time did not merge the swipes.
    const qint64 apart = timeOf(2006002).secsTo(timeOf(2006001));
    EXPECT_GE(apart, 3600 - 60);
    EXPECT_LE(apart, 3600 + 60);
    EXPECT_EQ(count("select count(*) from student_event where event_id in (?,?)",
                    {service->journal().eventId(1), service->journal().eventId(2)}),
              2);
}

TEST_P(GateServiceTest, TheHeartbeatNamesTheGateItsBacklogAndItsFaults)
{
    startSim();
    // Reader 2 is configured but not on the line.
    startService(options({GateReader{"reader1", link(), 1, "东门进"},
                          GateReader{"reader2", link(), 2, "东门出"}}));
    ASSERT_TRUE(waitFor([&] {
        auto status = GateStore(*db).status(service->journal().gateId());
        return status && status->lastError.contains("东门出");
    }));
    const auto status = GateStore(*db).status(service->journal().gateId());
    EXPECT_EQ(status->gateName, "东门岗");
    EXPECT_EQ(status->backlog, 0);
    EXPECT_TRUE(status->lastError.contains("无应答")) << status->lastError.toStdString();
    // lastSeen within 60 seconds of now shows the heartbeat row is current.
    EXPECT_LE(qAbs(status->lastSeen.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(logged("读卡器 东门出"));
}

TEST_P(GateServiceTest, ASilentReaderIsReportedOnceAndTakenBackWhenItAnswers)
{
    startSim();
    const Serial card = issue(0);
    startService();
    // One poll first, so the reader was answering before it falls silent.
    waitForPolls(1, 1);
    sim->AddFault({gb::readersim::FaultKind::Silence, 0, {}, gb::readersim::kAlways, 0});
    ASSERT_TRUE(waitFor([&] { return logged("读卡器 东门进（" + link() + " 机号 1）无应答"); }));
    EXPECT_TRUE(service->core().faults().contains("无应答"));
    sim->ClearFaults();
    // Without this shift the silent reader's next attempt would not be due within the wait.
    clock.steadyShift += 10'000; // the silent reader's next try is due
    ASSERT_TRUE(waitFor([&] { return logged("读卡器 东门进 恢复应答"); }));
    EXPECT_TRUE(service->core().faults().isEmpty());
    EXPECT_EQ(swipe(1, card), kAccept);
    ASSERT_TRUE(waitFor([&] { return swipes() == 1; }));
    // The lock is needed because the service's log callback appends from its own thread. A single
    // matching line proves the silence was reported once, not once per poll.
    std::lock_guard<std::mutex> lock(logMutex);
    EXPECT_EQ(logLines.filter("无应答").size(), 1) << "one line per fault, not per poll";
}

// Runs the whole suite once per backend that testBackends returns, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, GateServiceTest, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
} // namespace gatetest
