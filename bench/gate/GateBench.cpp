// SPDX-License-Identifier: GPL-3.0-or-later
// The gate service against simulated readers on ptys paced as 9600-baud
// lines (unless said otherwise). Printed:
//   Swipe/<backend>     one accepted swipe, its reader frames driven by hand:
//                       card_to_row_ms (placed card to committed row),
//                       swipe_ms (to the end of the beep), wire_ms of the
//                       frames before the record (read default, read block
//                       40) and of all four, commit_ms (one row's commit),
//                       journal_ms (one journal entry, synchronous),
//                       ratio = card_to_row / (wire before the record + commit),
//                       ratio_both_commits = card_to_row / (wire before the
//                       record + journal entry + commit),
//                       ratio_all = max(row, beep) / (wire of all + commit).
//   PollRound           one round of four readers on a line without cards,
//                       ratio over its wire time.
//   MorningRush/<pace>  3000 swipes from 8 readers on 2 lines into
//                       PostgreSQL: rows_per_s, p50/p99/max card-to-row ms.
//   SixteenGates/<pace> 16 gate services, one reader each, 100 swipes each,
//                       writing to one PostgreSQL server at once.
// PostgreSQL runs when the test cluster is there (GATEBOOK_TEST_PG_HOST).
#include "foundation/Database.h"
#include "gate/GateLine.h"
#include "gate/GateLog.h"
#include "gate/ReaderLoop.h"
#include "gate/Sender.h"
#include "tests/gate/GateFixture.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <thread>

namespace {

using namespace gatetest;
using gb::reader::Command;
using Clock = std::chrono::steady_clock;

// Turns a steady-clock span into fractional milliseconds.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One exchange's bytes on the line: the request frame plus the fixed reply length of the command's
// shape.
size_t exchangeBytes(const gb::reader::Bytes &request, Command command)
{
    return request.size() + gb::reader::ShapeOf(command).replyLength;
}

// A school of N students numbered from 2006001, each with a card whose
// serial is FIRST + i.
void addSchool(Database &db, int students, uint32_t first)
{
    // All rows go in one transaction through two prepared statements; student 2006001+i is paired
    // with the card number of serial FIRST+i. For example, FIRST 0x0A000001 and i 2 give student
    // 2006003 with serial 0x0A000003.
    db.transaction("bench", [&] {
        QSqlQuery student = db.prepare(
                "bench", "insert into student(student_no,student_name,grade_id) values(?,?,?)");
        QSqlQuery card = db.prepare("bench", "insert into card values(?,?,?,?,?)");
        for (int i = 0; i < students; ++i) {
            db.runPrepared("bench", student, {2006001 + i, "张三", "1"});
            db.runPrepared("bench", card,
                           {2006001 + i, cardNoOf(serialOf(first + uint32_t(i))), "张三", "1",
                            QDate(2026, 2, 20)});
        }
    });
}

// One line driven by hand: the reader loop's rounds run on the calling thread.
struct Rig
{
    // Parts are built in dependency order: simulator, journal, core, then a started sender that is
    // awaited for its first attempt, then the reader loop and the opened line. Every reader shares
    // the one pty, told apart by its address.
    Rig(const DbSettings &settings, std::vector<uint8_t> addresses)
    {
        sim = std::make_unique<Simulator>(
                gb::readersim::SimulatorOptions{1, true, dir.filePath("tty").toStdString(), 1},
                addresses);
        journal = std::make_unique<Journal>(dir.filePath("gate-journal.db"));
        core = std::make_unique<GateCore>(*journal, clock, log, 60);
        sender = std::make_unique<Sender>(settings, *core, "bench");
        // The core looks cards up online through the sender and wakes the sender after each
        // record, so delivery starts from that point.
        core->setOnlineLookup([this](const QString &card) { return sender->lookup(card); });
        core->setRecordedHook([this] { sender->wake(); });
        sender->start();
        sender->awaitFirstAttempt(10000);
        QList<GateReader> readers;
        for (uint8_t a : addresses)
            readers << GateReader{QStringLiteral("reader%1").arg(a), dir.filePath("tty"), a,
                                  QStringLiteral("门%1").arg(a)};
        loop = std::make_unique<ReaderLoop>(readers, *core, stop);
        line = std::make_unique<GateLine>(dir.filePath("tty"));
        line->open(nullptr);
        loop->round(*line); // sets the readers up
    }
    // The sender is reset before the core it was given, and the core before the journal it holds;
    // the simulator goes last so the pty outlives the line.
    ~Rig()
    {
        line.reset();
        sender.reset();
        core.reset();
        journal.reset();
        sim.reset();
    }
    // When the sender last reported a delivery (right after its commit).
    Clock::time_point delivered() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastDelivery;
    }
    // Holds the pty link and the journal file; declared first, it is destroyed after every other
    // member.
    QTemporaryDir dir;
    // Test clock whose steadyShift the swipe bench advances to move past the debounce between
    // swipes.
    TestClock clock;
    // Mutable so that the const delivered() can lock it.
    mutable std::mutex mutex;
    Clock::time_point lastDelivery;
    // Log sink that stamps lastDelivery whenever a line with the delivery prefix arrives; it locks
    // because delivered() reads the stamp from the benchmark's thread.
    GateLog log{[this](const QString &line) {
        if (line.startsWith(QStringLiteral("已送出"))) {
            std::lock_guard<std::mutex> lock(mutex);
            lastDelivery = Clock::now();
        }
    }};
    // Stop flag handed to the reader loop; the shown code never sets it, because rounds here are
    // driven by hand.
    std::atomic<bool> stop{false};
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<GateCore> core;
    std::unique_ptr<Sender> sender;
    std::unique_ptr<ReaderLoop> loop;
    std::unique_ptr<GateLine> line;
};

void swipeBench(benchmark::State &state, DbBackend backend)
{
    // Measures two yardsticks before any swipe: the median of 20 one-row commits straight to the
    // database, and the median of 20 synchronous journal entries.
    testsupport::ScratchDatabase scratch(backend);
    auto db = scratch.open();
    addSchool(*db, 1, 0x0A000001);
    // One row's commit on its own, for the yardstick.
    std::vector<double> commits;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        GateStore(*db).deliverSwipes({GateSwipe{QStringLiteral("yardstick-%1").arg(i), 2006001,
                                                QDate(2026, 3, 2), QTime(7, 0, i), "门", "X"}},
                                     "yardstick");
        commits.push_back(ms(Clock::now() - start));
    }
    std::sort(commits.begin(), commits.end());
    // The median of 20 sorted samples is the one at index 10.
    const double commitMs = commits[commits.size() / 2];
    // And one journal entry's, which comes before it.
    std::vector<double> entries;
    {
        QTemporaryDir folder;
        Journal journal(folder.filePath("yardstick.db"));
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            journal.addSwipe(2006001, "X", "门", QDateTime::currentDateTime());
            entries.push_back(ms(Clock::now() - start));
        }
    }
    std::sort(entries.begin(), entries.end());
    const double journalMs = entries[entries.size() / 2];

    // One reader at address 1 on its own line.
    Rig rig(scratch.settings(), {1});
    const Serial serial = serialOf(0x0A000001);
    rig.sim->DefineCard(issuedCard(serial, 2006001, "张三"));
    double toRow = 0, toBeep = 0, whole = 0;
    for (auto _ : state) {
        // Untimed setup: remove the card and run a round so the reader sees it gone, move the test
        // clock on, note the sender's delivered count, then place the card.
        state.PauseTiming();
        rig.sim->RemoveCard(1);
        rig.loop->round(*rig.line);
        rig.clock.steadyShift += 120'000; // past the debounce
        const qint64 before = rig.sender->delivered();
        rig.sim->PlaceCard(1, serial);
        state.ResumeTiming();
        const auto start = Clock::now();
        // This one round reads the card, records it and beeps, so its end is taken as the beep
        // time. The commit happens on the sender's side, so the loop spins until the delivered
        // count moves.
        rig.loop->round(*rig.line);
        const auto beeped = Clock::now();
        while (rig.sender->delivered() == before)
            std::this_thread::yield();
        // The row time is the log's stamp taken at the delivery line, not the moment the spin
        // noticed it, so the spin's own delay is not counted.
        const auto row = rig.delivered();
        toRow += ms(row - start);
        toBeep += ms(beeped - start);
        whole += ms(std::max(row, beeped) - start);
    }
    // Every timed round must have recorded exactly one swipe.
    if (rig.core->recorded != int(state.iterations()))
        state.SkipWithError("a swipe was not recorded");
    const double n = double(state.iterations());
    // Wire before the record covers the read default and the keyed read of block 40. The total
    // adds the text frame showing the name encoded by gbk() and the beep.
    const size_t before =
            exchangeBytes(gb::reader::ReadDefaultRequest(1, 0), Command::ReadDefault) +
            exchangeBytes(gb::reader::ReadKeyedRequest(1, 40, {}, 0, 0), Command::ReadKeyed);
    const QByteArray name = gbk("张三");
    const size_t all = before +
            exchangeBytes(*gb::reader::ShowTextRequest(
                                  1, 0, reinterpret_cast<const uint8_t *>(name.data()),
                                  size_t(name.size())),
                          Command::ShowText) +
            exchangeBytes(gb::reader::BeepRequest(1, 1, 2, 2), Command::Beep);
    const double wireBefore = gb::reader::WireSeconds(before) * 1000;
    const double wireAll = gb::reader::WireSeconds(all) * 1000;
    state.counters["card_to_row_ms"] = toRow / n;
    state.counters["swipe_ms"] = toBeep / n;
    state.counters["wire_before_ms"] = wireBefore;
    state.counters["wire_all_ms"] = wireAll;
    state.counters["commit_ms"] = commitMs;
    state.counters["journal_ms"] = journalMs;
    // For example, a card_to_row of 60 ms over 40 ms of wire before the record plus a 5 ms commit
    // gives a ratio of 1.33.
    state.counters["ratio"] = toRow / n / (wireBefore + commitMs);
    state.counters["ratio_both_commits"] = toRow / n / (wireBefore + journalMs + commitMs);
    state.counters["ratio_all"] = whole / n / (wireAll + commitMs);
}

void pollRoundBench(benchmark::State &state)
{
    testsupport::ScratchDatabase scratch(DbBackend::Sqlite);
    scratch.open();
    // Four readers share one line and no card is ever placed, so each round only polls.
    Rig rig(scratch.settings(), {1, 2, 3, 4});
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // A round must report all four readers answering.
        if (rig.loop->round(*rig.line) != 4)
            state.SkipWithError("a reader did not answer");
        total += ms(Clock::now() - start);
    }
    // Each of the four exchanges is a 7-byte request plus a serial-only reply; their summed wire
    // time is the yardstick.
    const double wire = 4 * gb::reader::WireSeconds(7 + gb::reader::kSerialOnlyReplyLength) * 1000;
    state.counters["round_ms"] = total / double(state.iterations());
    state.counters["wire_ms"] = wire;
    state.counters["ratio"] = total / double(state.iterations()) / wire;
}

// A whole service per line set, cards presented by one driver thread per
// reader as fast as the reader takes them; card-to-row from the service's
// own log: its "recorded" line gives the sequence of each card, its
// "delivered" lines say up to which sequence the rows are committed.
struct Timings
{
    // Guards every field below; the log sink and the driver threads both take it.
    std::mutex mutex;
    // Card number to the time its driver placed it; each card is placed once.
    std::map<QString, Clock::time_point> placed; // card -> when
    // Sequence number to card number, filled from the recorded lines; the map stays ordered by
    // sequence.
    std::map<qint64, QString> cardOfSeq;
    // Running total of delivered rows after each delivery line, in arrival order, so the totals
    // only grow.
    std::vector<std::pair<Clock::time_point, qint64>> deliveredUpTo; // when, rows so far
    qint64 delivered = 0;
    // Counts log lines containing either of the two fault phrases.
    int faults = 0; // readers that went silent, the database away

    GateLog::Sink sink()
    {
        return [this](const QString &line) {
            // The patterns are static locals, so they are compiled once and shared by the sinks of
            // every gate. The recorded pattern captures the 8-hex-digit card number and the
            // trailing sequence number.
            static const QRegularExpression recorded(
                    QStringLiteral("卡号 ([0-9A-F]{8})，记录 .*-(\\d+)$"));
            static const QRegularExpression sent(QStringLiteral("^已送出 (\\d+) 条"));
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            if (auto m = recorded.match(line); m.hasMatch())
                cardOfSeq[m.captured(2).toLongLong()] = m.captured(1);
            else if (auto s = sent.match(line); s.hasMatch())
                deliveredUpTo.emplace_back(now, delivered += s.captured(1).toLongLong());
            else if (line.contains(QStringLiteral("无应答")) ||
                     line.contains(QStringLiteral("失败")))
                ++faults;
        };
    }
    // Card-to-row times in ms for the sequences 1..count of one service.
    void collect(std::vector<double> &out, Clock::time_point *last)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t d = 0;
        for (const auto &[seq, card] : cardOfSeq) {
            while (d < deliveredUpTo.size() && deliveredUpTo[d].second < seq)
                ++d;
            if (d == deliveredUpTo.size())
                break;
            out.push_back(ms(deliveredUpTo[d].first - placed.at(card)));
            *last = std::max(*last, deliveredUpTo[d].first);
        }
    }
};

void drive(Simulator &sim, uint8_t reader, std::vector<Serial> cards, Timings &timings)
{
    for (const Serial &serial : cards) {
        // The placing time is stored before the card goes down, so it comes before any log line
        // the card causes. The driver then polls every 500 µs until the reader's beep count rises,
        // which means the swipe was taken, and only then removes the card.
        const int before = sim.State(reader).beeps;
        {
            std::lock_guard<std::mutex> lock(timings.mutex);
            timings.placed[cardNoOf(serial)] = Clock::now();
        }
        sim.PlaceCard(reader, serial);
        while (sim.State(reader).beeps == before)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        sim.RemoveCard(reader);
    }
}

struct Gate
{
    // Holds the ttys and the journal; as the first member, it is destroyed last.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Simulator>> lines;
    std::unique_ptr<GateService> service;
    Timings timings;
};

// GATES services, each with LINES lines of READERS readers, SWIPES cards per reader.
void rushBench(benchmark::State &state, int gates, int lines, int readers, int swipes, bool paced)
{
    if (!testsupport::postgresAvailable()) {
        state.SkipWithError("no PostgreSQL test cluster (GATEBOOK_TEST_PG_HOST)");
        return;
    }
    for (auto _ : state) {
        testsupport::ScratchDatabase scratch(DbBackend::Postgres);
        auto db = scratch.open();
        const int total = gates * lines * readers * swipes;
        addSchool(*db, total, 0x0D000001);
        std::vector<std::unique_ptr<Gate>> all;
        std::vector<uint8_t> addresses;
        // Every line has the same addresses, 1 to READERS.
        for (int r = 1; r <= readers; ++r)
            addresses.push_back(uint8_t(r));
        uint32_t next = 0x0D000001;
        std::vector<std::thread> drivers;
        for (int g = 0; g < gates; ++g) {
            auto gate = std::make_unique<Gate>();
            GateServiceOptions o;
            for (int l = 0; l < lines; ++l) {
                const QString tty = gate->dir.filePath(QStringLiteral("tty%1").arg(l));
                gate->lines.push_back(std::make_unique<Simulator>(
                        gb::readersim::SimulatorOptions{1, paced, tty.toStdString(), 1},
                        addresses));
                for (uint8_t a : addresses)
                    o.config.readers
                            << GateReader{QStringLiteral("reader%1").arg(l * 10 + a), tty, a,
                                          QStringLiteral("门%1-%2-%3").arg(g).arg(l).arg(a)};
            }
            o.config.name = QStringLiteral("gate%1").arg(g);
            o.database = scratch.settings();
            o.journalPath = gate->dir.filePath("gate-journal.db");
            o.log = gate->timings.sink();
            gate->service = std::make_unique<GateService>(o);
            all.push_back(std::move(gate));
        }
        state.PauseTiming();
        for (auto &gate : all) {
            gate->service->start();
            for (auto &sim : gate->lines)
                for (uint8_t a : addresses) {
                    std::vector<Serial> cards;
                    for (int i = 0; i < swipes; ++i) {
                        const Serial s = serialOf(next++);
                        // next has already been incremented, so next-1-0x0D000001 is the card's
                        // offset, which matches addSchool's pairing of student and serial.
                        sim->DefineCard(
                                issuedCard(s, int(2006001 + (next - 1 - 0x0D000001)), "张三"));
                        cards.push_back(s);
                    }
                    // The sim and the timings are captured by reference; the Gate objects in all
                    // outlive the join below. The card list is copied into the thread.
                    drivers.emplace_back([&sim = *sim, a, cards, &t = gate->timings] {
                        drive(sim, a, cards, t);
                    });
                }
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        for (auto &d : drivers)
            d.join();
        // After the drivers finish, waits up to ten minutes for every row to be committed.
        waitFor(
                [&] {
                    return db->scalar("t", "select count(*) from student_event").toInt() >= total;
                },
                std::chrono::minutes(10));
        // The span runs from just after the drivers start to the last row seen, commit wait
        // included, so rows_per_s covers the whole rush.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> latencies;
        Clock::time_point last = start;
        int faults = 0;
        for (auto &gate : all) {
            // Each service is stopped and waited on before its timings are read.
            gate->service->stop();
            gate->service->wait();
            gate->timings.collect(latencies, &last);
            faults += gate->timings.faults;
        }
        std::sort(latencies.begin(), latencies.end());
        const int rows = db->scalar("t", "select count(*) from student_event").toInt();
        // Each swipe must yield exactly one row and one latency.
        if (rows != total || latencies.size() != size_t(total))
            state.SkipWithError("not every swipe was recorded once");
        auto at = [&](double q) {
            // The index is floor(q x (n-1)); with 3000 latencies, p99 is index 2969, since 0.99 x
            // 2999 = 2969.01.
            return latencies.empty() ? 0 : latencies[size_t(q * double(latencies.size() - 1))];
        };
        state.counters["swipes"] = total;
        state.counters["faults"] = faults;
        state.counters["rows_per_s"] = rows / seconds;
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
        // Services and simulators are destroyed before the database handle is reset, and both go
        // before the scratch at the end of the iteration.
        all.clear();
        db.reset();
    }
}

// A fixed iteration count when one is given, otherwise at least one second of runs.
void registerBench(const char *name, std::function<void(benchmark::State &)> run,
                   int iterations = 0)
{
    auto *b = benchmark::RegisterBenchmark(name, std::move(run))
                      ->UseRealTime()
                      ->Unit(benchmark::kMillisecond);
    if (iterations)
        b->Iterations(iterations);
    else
        b->MinTime(1.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerBench("Swipe/SQLite", [](benchmark::State &s) { swipeBench(s, DbBackend::Sqlite); });
    // Swipe on PostgreSQL is registered only when the cluster is there; the rush benchmarks are
    // always registered and skip themselves.
    if (testsupport::postgresAvailable())
        registerBench("Swipe/PostgreSQL",
                      [](benchmark::State &s) { swipeBench(s, DbBackend::Postgres); });
    registerBench("PollRound", pollRoundBench);
    registerBench(
            "MorningRush/unpaced", [](benchmark::State &s) { rushBench(s, 1, 2, 4, 375, false); },
            1);
    registerBench(
            "MorningRush/paced", [](benchmark::State &s) { rushBench(s, 1, 2, 4, 375, true); }, 1);
    // 16 gates x 1 line x 1 reader x 100 swipes gives 1600 swipes into one server; each rush runs
    // exactly once.
    registerBench(
            "SixteenGates/unpaced", [](benchmark::State &s) { rushBench(s, 16, 1, 1, 100, false); },
            1);
    registerBench(
            "SixteenGates/paced", [](benchmark::State &s) { rushBench(s, 16, 1, 1, 100, true); },
            1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
