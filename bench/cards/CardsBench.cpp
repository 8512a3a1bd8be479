// Each routine of the card window's reader driver, and the whole issue
// cycle (read the card, check it is free, write blocks 40 and 41, record the
// card, beep), against the simulator on a pty paced as a 9600-baud line.
// Printed: wire_ms, the time the requests and replies take on the line
// (bytes x 10 bits / 9600), and ratio, the measured time over that.
// The cycle's database work runs on an embedded database.
#include "cards/CardStore.h"
#include "cards/Com_Tx.h"
#include "foundation/Database.h"
#include "records/ClassStore.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"
#include "tools/reader-sim/Simulator.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using namespace gb;
using reader::Command;
using Clock = std::chrono::steady_clock;

// Serial of the only card placed on the simulated reader; the cycle's undo step cancels the card
// number "0A1B2C3D", which is these four bytes written as hex.
const readersim::Serial kSerial{0x0A, 0x1B, 0x2C, 0x3D};

// State shared by every registered benchmark through the global pointer below; the lambdas capture
// only byte counts, so the bench is their only way to reach the port, simulator and database.
struct Bench
{
    std::unique_ptr<readersim::Simulator> sim;
    Com_Tx com;
    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
    // Grade id read back from the grade table after the class is added; the student row and each
    // card the cycle issues use it.
    int gradeId = 0;
};
// Set in main before any benchmark is registered or run, and left pointing at main's local for the
// whole run.
Bench *bench = nullptr;

// Times each call of CALL alone on the steady clock, so the paused BETWEEN step, which undoes the
// call's effect, stays out of the sum. A failed call does not stop the loop; the run is marked
// skipped after it. ratio divides the mean seconds per call by the wire time of BYTES: 20 bytes
// give 20 x 10 / 9600 ≈ 20.8 ms, so a mean of 41.6 ms gives a ratio of 2.0.
void Measure(benchmark::State &state, size_t bytes, const std::function<bool()> &call,
             const std::function<void()> &between = {})
{
    size_t failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!call())
            ++failures;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
    }
    if (failures)
        state.SkipWithError("the routine failed");
    // Counters are still filled on a skipped run, so the wire figures print either way.
    const double wire = reader::WireSeconds(bytes);
    state.counters["bytes"] = double(bytes);
    state.counters["wire_ms"] = wire * 1000;
    // A ratio near 1.0 means the routine costs little beyond its bytes on the line.
    state.counters["ratio"] = seconds / double(state.iterations()) / wire;
}

// Real time is used because most of each call is waiting on the paced pty rather than using the
// CPU; each routine gets at least half a second of iterations.
void Register(const char *name, std::function<void(benchmark::State &)> run)
{
    benchmark::RegisterBenchmark(name, std::move(run))
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
}

// Blocks built once at start-up and dereferenced unchecked, so nameBlock and numberBlock must
// yield a block for these inputs.
const reader::BlockData kName =
        *Com_Tx::nameBlock(QStringLiteral("张三"), reader::CardStatus::InUse);
const reader::BlockData kNumber = *Com_Tx::numberBlock(QStringLiteral("2006001"));

// Request and reply bytes of the routines, from the frames they exchange.
size_t Bytes(const reader::Bytes &request, Command command)
{
    // A routine's bytes on the line: the request frame as built, plus the fixed reply length the
    // command's shape gives.
    return request.size() + reader::ShapeOf(command).replyLength;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string folder =
            (std::filesystem::temp_directory_path() / "gb-cards-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed; failure ends the run with exit code 1.
    if (!mkdtemp(folder.data()))
        return 1;
    Bench b;
    bench = &b;
    readersim::SimulatorOptions options;
    options.pace = true;
    // The pty link lives in the fresh folder, and the driver opens this same path below.
    options.link = folder + "/COM1";
    b.sim = std::make_unique<readersim::Simulator>(options);
    readersim::Card card = readersim::Card::Fresh(kSerial);
    // The card gets a key in slot A for 10 before it is placed on the reader.
    card.SetKey(10, readersim::KeySlot::A, {0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16});
    b.sim->PlaceCard(card);
    // Without an open port no routine can run, so the run ends with exit code 1.
    if (!b.com.OpenReaderPort(QString::fromStdString(options.link)))
        return 1;
    b.scratch = std::make_unique<testsupport::ScratchDatabase>(DbBackend::Sqlite);
    b.db = b.scratch->open();
    // A term and a class are added first so that a grade row exists to give the student and the
    // cards their grade id.
    TermStore(*b.db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
    ClassStore(*b.db).add("一(1)班", QString(), 1);
    b.gradeId = b.db->scalar("t", "select grade_id from grade").toInt();
    // Student 2006001 is the one the issue cycle records its card against.
    b.db->execute("t",
                  "insert into student(student_no,student_name,grade_id) values (2006001,'张三',?)",
                  {QString::number(b.gradeId)});

    // These frames are built only to count their bytes; the one write size serves the issue write,
    // the cancel write and both writes of the cycle.
    const size_t test = Bytes(reader::TestLinkRequest(1), Command::TestLink);
    const size_t clear = Bytes(reader::ClearRequest(1), Command::Clear);
    const size_t beep = Bytes(reader::BeepRequest(1, 1, 2, 2), Command::Beep);
    const size_t readDefault = Bytes(reader::ReadDefaultRequest(1, 1), Command::ReadDefault);
    const size_t write =
            Bytes(reader::WriteKeyedRequest(1, kSerial, 40, {}, 0, kName, 0), Command::WriteKeyed);
    const size_t readBlock = Bytes(reader::ReadKeyedRequest(1, 40, {}, 0, 0), Command::ReadKeyed);

    Register("ReaderTest", [=](benchmark::State &s) {
        Measure(s, test, [] { return bench->com.ReaderTest(1); });
    });
    Register("ReaderClear", [=](benchmark::State &s) {
        Measure(s, clear, [] {
            bench->com.ReaderClear(1);
            // Only a 6-byte reply counts as success.
            return bench->com.replyBytes.size() == 6;
        });
    });
    Register("ReaderBeep", [=](benchmark::State &s) {
        Measure(s, beep, [] {
            bench->com.ReaderBeep(1, 1, 2, 2);
            return bench->com.replyBytes.size() == 6;
        });
    });
    // Its full reply makes it beep: the beep's bytes count too.
    Register("ReaderReadDefault", [=](benchmark::State &s) {
        // The byte count includes the beep's frames along with the read.
        Measure(s, readDefault + beep, [] { return bench->com.ReaderReadDefault(1, 1); });
    });
    Register("ReaderWriteIssueBlock", [=](benchmark::State &s) {
        Measure(s, write, [] { return bench->com.ReaderWriteIssueBlock(1, 40, kName, 0); });
    });
    Register("ReaderReadBlock", [=](benchmark::State &s) {
        // Success means a block came back.
        Measure(s, readBlock, [] { return bench->com.ReaderReadBlock(1, 40, 0).has_value(); });
    });
    Register("ReaderWriteCancelBlock", [=](benchmark::State &s) {
        Measure(s, write, [] {
            // infoCardNo is set to the placed card's serial in hex before every call, ahead of the
            // cancel write.
            bench->com.infoCardNo = QStringLiteral("0A1B2C3D");
            return bench->com.ReaderWriteCancelBlock(1, 40, kName, 1);
        });
    });
    Register("IssueCycle", [=](benchmark::State &s) {
        // Bytes of the cycle: the read default with its beep, two block writes, then the closing
        // beep.
        Measure(
                s, readDefault + beep + 2 * write + beep,
                [] {
                    Com_Tx &com = bench->com;
                    CardStore store(*bench->db);
                    // Fails when the card already has a record, which is why every iteration is
                    // followed by the cancel below; without it each call after the first would
                    // fail.
                    if (!com.ReaderReadDefault(1, 1) || store.cardInUse(com.issueCardNo))
                        return false;
                    // Both writes run before either result is checked, so a failed first write
                    // still costs the time of two write exchanges.
                    const bool name = com.ReaderWriteIssueBlock(1, reader::kNameBlock, kName, 0);
                    const bool number =
                            com.ReaderWriteIssueBlock(1, reader::kNumberBlock, kNumber, 0);
                    if (!name || !number)
                        return false;
                    store.issue(2006001, com.issueCardNo, QStringLiteral("张三"), bench->gradeId,
                                QDate::currentDate());
                    com.ReaderBeep(1, 1, 2, 2);
                    return com.replyBytes.size() == 6;
                },
                [] { CardStore(*bench->db).cancel(QStringLiteral("0A1B2C3D")); });
    });

    // Initialize runs after registration, so command-line filters apply to every routine
    // registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Teardown order: the port before the simulator whose pty it uses, the database before the
    // scratch that owns it, and the folder last.
    b.com.closePort();
    b.sim.reset();
    b.db.reset();
    b.scratch.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
