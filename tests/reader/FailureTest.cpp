// A reader that falls silent, stops in the middle of a reply, talks
// garbage, or a port that disappears in the middle of a command: every
// command fails cleanly and returns within its time-outs (a hang would be
// caught by the test's time-out), and the engine stays usable.
#include "readerctl/ReaderEngine.h"
#include "readerctl/RovexTag.h"
#include "tests/reader/SimLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace gb::readertest {
namespace {

using readersim::Card;
using readersim::FaultKind;
using rovex::ReaderEngine;

const readersim::Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};
const uint32_t kCardNumber = 0x3D2C1B0A;

struct Command
{
    const char *name;
    std::function<bool(ReaderEngine &)> call;
};
void PrintTo(const Command &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Command> Commands()
{
    return {
            {"DownloadKey", [](ReaderEngine &e) { return e.DownloadKey(1, 0, 1, "FFFFFFFFFFFF"); }},
            {"TestLink", [](ReaderEngine &e) { return e.TestLink(1, nullptr, nullptr); }},
            {"SetReaderAddress", [](ReaderEngine &e) { return e.SetReaderAddress(1); }},
            {"ClearReaderState", [](ReaderEngine &e) { return e.ClearReaderState(1); }},
            {"SetDefaults", [](ReaderEngine &e) { return e.SetDefaults(1, 0, 1, "FFFFFFFFFFFF"); }},
            {"ShowText",
             [](ReaderEngine &e) {
                 return e.ShowText(1, 0, reinterpret_cast<const uint8_t *>("ok"), 2);
             }},
            {"ReadDefaultBlock",
             [](ReaderEngine &e) { return e.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr); }},
            {"ReadKeyedBlock",
             [](ReaderEngine &e) {
                 return e.ReadKeyedBlock(1, 1, "FFFFFFFFFFFF", 0, 0, nullptr, nullptr, nullptr);
             }},
            {"WriteDefaultBlock",
             [](ReaderEngine &e) { return e.WriteDefaultBlock(1, kCardNumber, "01", 0); }},
            {"WriteKeyedBlock",
             [](ReaderEngine &e) {
                 return e.WriteKeyedBlock(1, kCardNumber, 2, "FFFFFFFFFFFF", 0, "", 0);
             }},
            {"HaltCard", [](ReaderEngine &e) { return e.HaltCard(1, nullptr); }},
            {"QueryState",
             [](ReaderEngine &e) { return e.QueryState(1, nullptr, nullptr, nullptr); }},
            {"SetOutputs", [](ReaderEngine &e) { return e.SetOutputs(1, 1); }},
            {"ReadPlainBlock",
             [](ReaderEngine &e) {
                 return e.ReadPlainBlock(1, 1, 0, 0, nullptr, nullptr, nullptr);
             }},
            {"WritePlainBlock",
             [](ReaderEngine &e) { return e.WritePlainBlock(1, kCardNumber, 1, 0, "", 0); }},
    };
}

class Faulty : public testing::TestWithParam<Command>
{
protected:
    Faulty()
    {
        line.sim().PlaceCard(kCard);
        EXPECT_TRUE(engine.OpenPort(line.port()));
    }
    SimLine line;
    ReaderEngine engine;
};

TEST_P(Faulty, SilentReaderFailsTheCommand)
{
    line.sim().AddFault({FaultKind::Silence, 0, {}, 1});
    EXPECT_FALSE(GetParam().call(engine));
    EXPECT_TRUE(GetParam().call(engine));
}

TEST_P(Faulty, ReaderStoppingMidReplyFailsTheCommand)
{
    line.sim().AddFault({FaultKind::ShortReply, 3, {}, 1});
    EXPECT_FALSE(GetParam().call(engine));
    EXPECT_TRUE(GetParam().call(engine));
}

TEST_P(Faulty, PortVanishingMidCommandFailsItAndEveryLaterOne)
{
    line.sim().AddFault({FaultKind::Hangup, 3, {}, 1});
    EXPECT_FALSE(GetParam().call(engine));
    for (const Command &c : Commands())
        EXPECT_FALSE(c.call(engine)) << c.name;
    EXPECT_FALSE(engine.SoundBeep(1, 1, 1, 1));
    EXPECT_TRUE(engine.ClosePort());
    EXPECT_FALSE(engine.OpenPort(line.port()));
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, Faulty, testing::ValuesIn(Commands()),
                         [](const testing::TestParamInfo<Command> &info) {
                             return info.param.name;
                         });

TEST(FaultyLine, GarbageInsteadOfARepliesFailsAndTheNextCommandWorks)
{
    SimLine line;
    line.sim().PlaceCard(kCard);
    ReaderEngine engine;
    ASSERT_TRUE(engine.OpenPort(line.port()));
    size_t frames = 0;
    for (size_t bytes : {1u, 7u, 27u, 40u}) {
        line.sim().AddFault({FaultKind::Garbage, bytes, {}, 1});
        EXPECT_FALSE(engine.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr)) << bytes;
        // Garbage longer than the reply may still be on its way when the command
        // gives up; the next command can only start clean once it has arrived.
        ASSERT_TRUE(line.sim().WaitForHandled(++frames, std::chrono::seconds(5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string hex;
        EXPECT_TRUE(engine.ReadDefaultBlock(1, 0, nullptr, &hex, nullptr)) << bytes;
        EXPECT_EQ(hex, "0A1B2C3D");
        ++frames;
    }
}

TEST(FaultyLine, ControlReportsZeroAndStaysUsableWhenThePortVanishes)
{
    SimLine line;
    rovex::RovexTag control;
    ASSERT_EQ(control.SetCom(line.port()), 1);
    line.sim().AddFault({FaultKind::Hangup, 10, {}, 1});
    std::string data, hex, dec;
    EXPECT_EQ(control.ReadDefault(1, 0, data, hex, dec), 0);
    int32_t mode = 0, block = 0;
    EXPECT_EQ(control.TestCom(1, mode, block), 0);
    control.CloseCom();
    EXPECT_EQ(control.SetCom(line.port()), 0);
}

// --- replies that come late, or in pieces -----------------------------------------

// Records what the engine does on the line: 'W' a byte written, 'r' a byte
// read, '-' a read that waited in vain.
class RecordingPort : public rovex::SerialPort
{
public:
    RecordingPort(std::unique_ptr<SerialPort> port, std::string *log)
        : port_(std::move(port))
        , log_(log)
    { }
    bool WriteByte(uint8_t byte) override
    {
        *log_ += 'W';
        return port_->WriteByte(byte);
    }
    bool ReadByte(uint8_t *byte) override
    {
        bool ok = port_->ReadByte(byte);
        *log_ += ok ? 'r' : '-';
        return ok;
    }
    void DiscardInput() override { port_->DiscardInput(); }
    void DiscardAll() override { port_->DiscardAll(); }

private:
    std::unique_ptr<SerialPort> port_;
    std::string *log_;
};

class SlowReader : public testing::Test
{
protected:
    SlowReader()
    {
        line.sim().PlaceCard(kCard);
        line.sim().WithModel([](readersim::ReaderModel &m) {
            m.state().mode = 3;
            m.state().defaultBlock = 9;
        });
        engine.AttachPort(
                std::make_unique<RecordingPort>(rovex::OpenSerialPort(line.port()), &log));
    }
    // The reader's mode and default block as TestLink reports them.
    std::pair<int32_t, int32_t> Link()
    {
        int32_t mode = -1, block = -1;
        EXPECT_TRUE(engine.TestLink(1, &mode, &block));
        return {mode, block};
    }
    SimLine line;
    ReaderEngine engine;
    std::string log;
};

// A reader that answers a beep only once it has finished beeping: its answer
// comes after the next request went out. Whatever the delay, no command
// takes it (or the reply it holds back) for its own reply: a command
// succeeds with the reader's own values or fails cleanly.
TEST_F(SlowReader, LateBeepAnswerIsNeverTakenForALaterReply)
{
    struct Next
    {
        const char *name;
        // false: failed; true: succeeded with the reader's own values
        std::function<bool(ReaderEngine &, bool *right)> call;
    };
    const Next nexts[] = {
            {"TestLink",
             [](ReaderEngine &e, bool *right) {
                 int32_t mode = -1, block = -1;
                 bool ok = e.TestLink(1, &mode, &block);
                 *right = mode == 3 && block == 9;
                 return ok;
             }},
            {"ClearReaderState",
             [](ReaderEngine &e, bool *right) {
                 *right = true; // told by the TestLink after it
                 return e.ClearReaderState(1);
             }},
            {"ReadDefaultBlock",
             [](ReaderEngine &e, bool *right) {
                 std::string hex;
                 bool ok = e.ReadDefaultBlock(1, 0, nullptr, &hex, nullptr);
                 *right = hex == "0A1B2C3D";
                 return ok;
             }},
    };
    size_t frames = 0;
    for (int delayMs : {600, 1100}) {
        for (const Next &next : nexts) {
            const std::string what = std::string(next.name) + " " + std::to_string(delayMs);
            line.sim().AddFault({FaultKind::Delay, 0, {}, 1, delayMs});
            EXPECT_TRUE(engine.SoundBeep(1, 1, 2, 2));
            bool right = false;
            const bool ok = next.call(engine, &right);
            EXPECT_TRUE(!ok || right) << what;
            // Within the per-byte time-out the reader's slowness costs nothing.
            if (delayMs < 1000) {
                EXPECT_TRUE(ok) << what;
            }
            int32_t mode = -1, block = -1;
            if (engine.TestLink(1, &mode, &block)) {
                EXPECT_EQ(std::make_pair(mode, block), std::make_pair(3, 9)) << what;
            }
            // Once the line is quiet every command works again.
            frames += 3;
            ASSERT_TRUE(line.sim().WaitForHandled(frames, kPatience));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Link(), std::make_pair(3, 9)) << what;
            ++frames;
        }
    }
}

TEST_F(SlowReader, NoCommandWaitsForABeepsAnswerThatDoesNotCome)
{
    for (auto call : {+[](ReaderEngine &e) { return e.TestLink(1, nullptr, nullptr); },
                      +[](ReaderEngine &e) { return e.SetReaderAddress(1); }}) {
        line.sim().AddFault({FaultKind::Silence, 0, {}, 1});
        EXPECT_TRUE(engine.SoundBeep(1, 1, 2, 2));
        log.clear();
        EXPECT_TRUE(call(engine));
        // The request goes out first: no read waits in vain before it.
        EXPECT_EQ(log.find('-'), std::string::npos) << log;
        EXPECT_EQ(log.rfind('W', log.find('r')), log.find('r') - 1) << log;
    }
}

TEST_F(SlowReader, RepliesInPiecesWithPausesAreTakenWhole)
{
    line.sim().AddFault({FaultKind::Split, 3, {}, 2, 400});
    EXPECT_TRUE(engine.SoundBeep(1, 1, 2, 2));
    EXPECT_EQ(Link(), std::make_pair(3, 9));
    std::string hex;
    line.sim().AddFault({FaultKind::Split, 5, {}, 1, 300});
    EXPECT_TRUE(engine.ReadDefaultBlock(1, 0, nullptr, &hex, nullptr));
    EXPECT_EQ(hex, "0A1B2C3D");
}

} // namespace
} // namespace gb::readertest
