// Each reader command's round trip through the engine against the
// simulator on a pty, paced as a 9600-baud line. Printed per command:
// wire_ms, the time its request and the reader's reply take on the line
// (bytes x 10 bits / 9600), and ratio, the measured round trip over that.
// SetReaderAddress waits 2 s by design; SoundBeep returns once its request
// is written (its answer is taken off the line by the next request).
#include "readerctl/ReaderEngine.h"
#include "tools/reader-sim/Simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using gb::reader::Command;
using gb::rovex::ReaderEngine;
using Clock = std::chrono::steady_clock;

// The bytes of this number, lowest first, are the serial main places on the simulator's card, so
// the two agree byte for byte.
const uint32_t kCardNumber = 0x3D2C1B0A;
const char *const kKey = "FFFFFFFFFFFF";
const std::string kData(32, 'A');

// State shared by every benchmark: one scratch folder, one simulator and one open engine, set up
// once in main and used by each benchmark in turn.
struct Line
{
    std::string folder;
    std::unique_ptr<gb::readersim::Simulator> sim;
    ReaderEngine engine;
    // Size of the last frame the engine traced as sent. It is never reset, so once a benchmark's
    // loop ends it holds the last request that benchmark sent.
    size_t lastRequest = 0;
};
// Set to main's Line before any benchmark runs. The trace hook and RoundTrip reach the engine only
// through it.
Line *line = nullptr;

// Times the whole loop on its own steady clock and divides by the iteration count. Example: a
// 10-byte request and a 20-byte reply make 30 bytes, or 0.03125 s on the wire; if 40 iterations
// take 1.5 s, each one takes 0.0375 s and the ratio is 1.2.
void RoundTrip(benchmark::State &state, Command command, std::function<bool(ReaderEngine &)> call)
{
    // A failing call does not stop the loop. Any failure at all marks the whole run as an error
    // once the loop ends.
    size_t failures = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!call(line->engine))
            ++failures;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures)
        state.SkipWithError("the command failed");
    // The reply side comes from the command's fixed reply length, because the trace hook records
    // only the frames that are sent.
    const size_t bytes = line->lastRequest + gb::reader::ShapeOf(command).replyLength;
    const double wire = gb::reader::WireSeconds(bytes);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["wire_ms"] = wire * 1000;
    state.counters["ratio"] = seconds / static_cast<double>(state.iterations()) / wire;
}

// With iterations left at 0, the library picks the count and runs for at least half a second. A
// non-zero value fixes the count, as SetReaderAddress does with 3, since each of its calls waits 2
// s.
void Register(const char *name, Command command, std::function<bool(ReaderEngine &)> call,
              int iterations = 0)
{
    auto *b = benchmark::RegisterBenchmark(
            name, [=](benchmark::State &s) { RoundTrip(s, command, call); });
    b->UseRealTime()->Unit(benchmark::kMillisecond);
    if (iterations)
        b->Iterations(iterations);
    else
        b->MinTime(0.5);
}

} // namespace

int main(int argc, char **argv)
{
    // mkdtemp rewrites the trailing XXXXXX in place, so it is given the string's writable buffer;
    // a null result ends main with 1.
    std::string folder =
            (std::filesystem::temp_directory_path() / "gb-reader-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    Line l;
    line = &l;
    l.folder = folder;
    gb::readersim::SimulatorOptions options;
    options.pace = true;
    // The simulator's link is COM1 inside the scratch folder, and ROVEX_PORTS names that folder
    // before the engine opens port 1.
    options.link = folder + "/COM1";
    l.sim = std::make_unique<gb::readersim::Simulator>(options);
    l.sim->PlaceCard(gb::readersim::Serial{0x0A, 0x1B, 0x2C, 0x3D});
    setenv("ROVEX_PORTS", folder.c_str(), 1);
    if (!l.engine.OpenPort(1))
        return 1;
    l.engine.SetTraceHook([](gb::rovex::TraceKind kind, const gb::reader::Bytes &bytes) {
        if (kind == gb::rovex::TraceKind::Sent)
            line->lastRequest = bytes.size();
    });

    // Eight letters followed by 24 zero bytes, because the rest of the array is zero-filled.
    // ShowText captures it by reference, which holds because main outlives every run.
    const uint8_t text[32] = {'G', 'a', 't', 'e', 'b', 'o', 'o', 'k'};
    Register("DownloadKey", Command::DownloadKey,
             [](ReaderEngine &e) { return e.DownloadKey(1, 0, 1, kKey); });
    Register("TestLink", Command::TestLink,
             [](ReaderEngine &e) { return e.TestLink(1, nullptr, nullptr); });
    Register(
            "SetReaderAddress", Command::SetAddress,
            [](ReaderEngine &e) { return e.SetReaderAddress(1); }, 3);
    Register("ClearReaderState", Command::Clear,
             [](ReaderEngine &e) { return e.ClearReaderState(1); });
    Register("SetDefaults", Command::SetDefaults,
             [](ReaderEngine &e) { return e.SetDefaults(1, 0, 1, kKey); });
    Register("ShowText/32", Command::ShowText,
             [&](ReaderEngine &e) { return e.ShowText(1, 0, text, 32); });
    Register("SoundBeep", Command::Beep, [](ReaderEngine &e) { return e.SoundBeep(1, 1, 1, 1); });
    Register("ReadDefaultBlock", Command::ReadDefault,
             [](ReaderEngine &e) { return e.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr); });
    Register("ReadKeyedBlock", Command::ReadKeyed, [](ReaderEngine &e) {
        return e.ReadKeyedBlock(1, 4, kKey, 0, 0, nullptr, nullptr, nullptr);
    });
    Register("WriteDefaultBlock", Command::WriteDefault,
             [](ReaderEngine &e) { return e.WriteDefaultBlock(1, kCardNumber, kData, 0); });
    Register("WriteKeyedBlock", Command::WriteKeyed, [](ReaderEngine &e) {
        return e.WriteKeyedBlock(1, kCardNumber, 4, kKey, 0, kData, 0);
    });
    Register("HaltCard", Command::HaltCard, [](ReaderEngine &e) { return e.HaltCard(1, nullptr); });
    Register("QueryState", Command::QueryState,
             [](ReaderEngine &e) { return e.QueryState(1, nullptr, nullptr, nullptr); });
    Register("SetOutputs", Command::SetOutputs, [](ReaderEngine &e) { return e.SetOutputs(1, 1); });
    Register("ReadPlainBlock", Command::ReadPlain, [](ReaderEngine &e) {
        return e.ReadPlainBlock(1, 4, 0, 0, nullptr, nullptr, nullptr);
    });
    Register("WritePlainBlock", Command::WritePlain,
             [](ReaderEngine &e) { return e.WritePlainBlock(1, kCardNumber, 5, 0, kData, 0); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The port is closed before the simulator is destroyed, and the folder holding the link is
    // removed last.
    l.engine.ClosePort();
    l.sim.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
