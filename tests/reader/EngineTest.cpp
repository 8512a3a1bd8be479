// The reader command engine against the simulator on a pty: the frames it
// sends, how it judges every command's reply, what it hands back, and how
// it treats the port.
#include "readerctl/ReaderEngine.h"
#include "tests/reader/SimLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace gb::readertest {
namespace {

using reader::Bytes;
using reader::ParseHexBytes;
using reader::ToSpacedHex;
using readersim::Card;
using readersim::Fault;
using readersim::FaultKind;
using readersim::KeySlot;
using rovex::ReaderEngine;

// The serial bytes in card order, shared with the simulator.
const readersim::Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};
// The same serial as the engine's number: least significant byte first, so 0A 1B 2C 3D becomes
// 0x3D2C1B0A.
const uint32_t kCardNumber = 0x3D2C1B0A;
// The key as the text the engine takes and as the bytes the simulated card stores.
const char *const kKeyText = "7B29E4C05A16";
const readersim::Key kKey{0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16};
// Twelve F characters, the same filling PrepareKey gives an empty key.
const std::string kFactory = "FFFFFFFFFFFF";

Bytes H(const char *hex)
{
    // Turns spaced hex text into bytes; used only with literal frames written in these tests.
    return *ParseHexBytes(hex);
}

Card TestCard(const readersim::Serial &serial)
{
    // Key A at 10 is set to kKey, and blocks 40 and 1 get known content, so the read tests can
    // check their data against these bytes.
    Card card = Card::Fresh(serial);
    card.SetKey(10, KeySlot::A, kKey);
    card.blocks[40] = {0xD5, 0xC5, 0xC8, 0xFD, 0xCA, 0xC7};
    card.blocks[1] = {0x11, 0x22, 0x33};
    return card;
}

class Engine : public testing::Test
{
protected:
    Engine()
    {
        // The card is placed before the port opens, so the first command already finds it.
        line.sim().PlaceCard(TestCard(kCard));
        engine.SetMessageHook([this](const std::string &text) { messages.push_back(text); });
        engine.SetTraceHook([this](rovex::TraceKind kind, const Bytes &bytes) {
            trace.emplace_back(kind, bytes);
        });
        std::string error;
        // The port is opened on the pty the simulator listens on, then wrapped in a CountingPort
        // so tests can count how often the engine discards the queues.
        auto port = rovex::OpenSerialPort(line.port(), &error);
        EXPECT_TRUE(port) << error;
        engine.AttachPort(std::make_unique<CountingPort>(std::move(port), &counts));
    }
    // The frame the reader got for the last command (waits until it was handled).
    Bytes LastRequest()
    {
        // Each call waits for one more handled request than before, so LastRequest must be called
        // exactly once per command that was sent.
        EXPECT_TRUE(line.sim().WaitForHandled(++handled, kPatience));
        auto requests = line.sim().Requests();
        return requests.empty() ? Bytes{} : requests.back();
    }
    void Fault(FaultKind kind, size_t bytes = 0, Bytes raw = {})
    {
        // The last field 1 makes the fault apply to one reply; kAlways, used elsewhere, keeps it
        // for every reply.
        line.sim().AddFault({kind, bytes, raw, 1});
    }

    SimLine line;
    ReaderEngine engine;
    CountingPort::Counts counts;
    std::vector<std::string> messages;
    std::vector<std::pair<rovex::TraceKind, Bytes>> trace;
    // The number of requests the simulator has handled so far, as counted by LastRequest.
    size_t handled = 0;
};

// --- frames on the wire -------------------------------------------------------

struct FrameCase
{
    const char *name;
    std::function<bool(ReaderEngine &)> call;
    const char *frame;
};
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineFrames : public Engine, public testing::WithParamInterface<FrameCase>
{ };

TEST_P(EngineFrames, ReachTheReaderByteForByte)
{
    EXPECT_TRUE(GetParam().call(engine));
    // The simulator parsed the frame as a request, and the raw bytes it received show that nothing
    // else went down the line.
    EXPECT_EQ(ToSpacedHex(LastRequest()), GetParam().frame);
    EXPECT_EQ(ToSpacedHex(line.sim().ReceivedBytes()), GetParam().frame);
}

// 32 'Z' characters; the case using them shows that the engine sends 0xFF for each byte pair it
// cannot read as hex.
const std::string k32Z(32, 'Z');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Examples, EngineFrames, testing::Values(
  FrameCase{"TestLinkToReader1", [](ReaderEngine& e) { return e.TestLink(1, nullptr, nullptr); }, "AA FF 01 01 A1 F4"},
  FrameCase{"ClearReader1", [](ReaderEngine& e) { return e.ClearReaderState(1); }, "AA FF 01 01 A3 F6"},
  FrameCase{"SetAddressTo5", [](ReaderEngine& e) { return e.SetReaderAddress(5); }, "AA FF FF 02 A2 05 0F"},
  FrameCase{"ShowEmptyTextIsSevenBytes", [](ReaderEngine& e) { return e.ShowText(1, 0, nullptr, 0); },
            "AA FF 01 02 A5 00 F3"},
  FrameCase{"BeepBytesGoCshShchJg", [](ReaderEngine& e) { return e.SoundBeep(1, 2, 3, 1); }, "AA FF 01 04 A6 01 02 03 F6"},
  FrameCase{"WriteSendsTheSerialLeastSignificantByteFirst",
            [](ReaderEngine& e) { e.WriteDefaultBlock(1, 0x04030201, std::string(32, '0'), 0); return true; },
            "AA FF 01 16 A9 01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 EF"},
  FrameCase{"ThirtyTwoLettersZSendSixteenFF",
            [](ReaderEngine& e) { e.WriteDefaultBlock(1, kCardNumber, k32Z, 1); return true; },
            "AA FF 01 16 A9 0A 1B 2C 3D FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 01 EA"},
  FrameCase{"KeyedReadPassesItsArguments",
            [](ReaderEngine& e) { return e.ReadKeyedBlock(1, 40, "7b29e4c05a16", 0, 1, nullptr, nullptr, nullptr); },
            "AA FF 01 0A A8 28 7B 29 E4 C0 5A 16 00 01 E5"},
  FrameCase{"AddressAndArgumentsSendTheirLowByte",
            [](ReaderEngine& e) { e.SetOutputs(0x101, 0x1FF); return true; }, "AA FF 01 02 AD FF 04"}),
  [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });
// clang-format on

// --- judgement of every command ---------------------------------------------------

const Bytes kRefusal = H("AA FF 01 01 00 55");

struct JudgeCase
{
    const char *name;
    std::function<bool(ReaderEngine &)> call;
    readersim::Fault fault; // makes the command fail
};
void PrintTo(const JudgeCase &c, std::ostream *os)
{
    *os << c.name;
}

// One case for every judged command, each paired with a fault that spoils its reply: a refusal
// frame, a wrong length field, or a reply cut one byte short of its normal size.
std::vector<JudgeCase> EveryCommand()
{
    using K = FaultKind;
    const readersim::Fault wrongLength{K::WrongLength, 0, {}, 1};
    const readersim::Fault refusal{K::Raw, 0, kRefusal, 1};
    // shortBy1(7) truncates TestLink's seven-byte reply to six bytes, one short of the length that
    // command expects.
    auto shortBy1 = [](size_t n) { return readersim::Fault{K::ShortReply, n - 1, {}, 1}; };
    // The lambdas capture these by value and are mutable, so each writes into its own copies and
    // keeps working after EveryCommand returns.
    int32_t a = 0, b = 0, c = 0;
    std::string s1, s2, s3;
    return {
            {"DownloadKey", [](ReaderEngine &e) { return e.DownloadKey(1, 0, 10, kKeyText); },
             refusal},
            {"TestLink", [=](ReaderEngine &e) mutable { return e.TestLink(1, &a, &b); },
             shortBy1(7)},
            {"SetReaderAddress", [](ReaderEngine &e) { return e.SetReaderAddress(1); },
             wrongLength},
            {"ClearReaderState", [](ReaderEngine &e) { return e.ClearReaderState(1); },
             shortBy1(6)},
            {"SetDefaults", [](ReaderEngine &e) { return e.SetDefaults(1, 0, 1, kFactory); },
             shortBy1(6)},
            {"ShowText",
             [](ReaderEngine &e) {
                 const uint8_t t[] = {'H', 'i'};
                 return e.ShowText(1, 0, t, 2);
             },
             shortBy1(6)},
            {"ReadDefaultBlock",
             [=](ReaderEngine &e) mutable { return e.ReadDefaultBlock(1, 0, &s1, &s2, &s3); },
             wrongLength},
            {"ReadKeyedBlock",
             [=](ReaderEngine &e) mutable {
                 return e.ReadKeyedBlock(1, 40, kKeyText, 0, 0, &s1, &s2, &s3);
             },
             wrongLength},
            {"WriteDefaultBlock",
             [](ReaderEngine &e) { return e.WriteDefaultBlock(1, kCardNumber, "01", 0); },
             wrongLength},
            {"WriteKeyedBlock",
             [](ReaderEngine &e) {
                 return e.WriteKeyedBlock(1, kCardNumber, 41, kKeyText, 0, "02", 0);
             },
             wrongLength},
            {"HaltCard", [=](ReaderEngine &e) mutable { return e.HaltCard(1, &a); }, wrongLength},
            {"QueryState", [=](ReaderEngine &e) mutable { return e.QueryState(1, &a, &b, &c); },
             wrongLength},
            {"SetOutputs", [](ReaderEngine &e) { return e.SetOutputs(1, 5); }, refusal},
            {"ReadPlainBlock",
             [=](ReaderEngine &e) mutable { return e.ReadPlainBlock(1, 2, 0, 0, &s1, &s2, &s3); },
             wrongLength},
            {"WritePlainBlock",
             [](ReaderEngine &e) { return e.WritePlainBlock(1, kCardNumber, 2, 0, "03", 0); },
             refusal},
    };
}

class EngineJudgement : public Engine, public testing::WithParamInterface<JudgeCase>
{ };

TEST_P(EngineJudgement, SucceedsOnTheRightReplyAndFailsOnAWrongOneDiscardingTheQueues)
{
    // The first call proves the command works on a clean line and triggers no discard.
    EXPECT_TRUE(GetParam().call(engine));
    EXPECT_EQ(counts.discardAll, 0);
    line.sim().AddFault(GetParam().fault);
    EXPECT_FALSE(GetParam().call(engine));
    // One wrong reply costs exactly one discard of both queues.
    EXPECT_EQ(counts.discardAll, 1);
    EXPECT_TRUE(GetParam().call(engine)); // nothing of the bad reply is left behind
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, EngineJudgement, testing::ValuesIn(EveryCommand()),
                         [](const testing::TestParamInfo<JudgeCase> &info) {
                             return info.param.name;
                         });

TEST_F(Engine, SoundBeepIsNotJudgedAndReadsNothing)
{
    // Silence means no reply at all, yet SoundBeep still succeeds because the engine never waits
    // for its answer.
    Fault(FaultKind::Silence);
    EXPECT_TRUE(engine.SoundBeep(1, 1, 1, 1));
    EXPECT_TRUE(engine.SoundBeep(1, 1, 1, 1)); // this one is answered, but not read
    ASSERT_TRUE(line.sim().WaitForHandled(2, kPatience));
    // Only the two sent frames are traced: the second beep's answer sits unread on the line.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].first, rovex::TraceKind::Sent);
    EXPECT_EQ(trace[1].first, rovex::TraceKind::Sent);
    EXPECT_EQ(line.sim().State().beeps, 2);
}

TEST_F(Engine, ABeepsAnswerDoesNotShiftTheNextReply)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        // The model's mode and block are set so the TestLink results can be told apart from any
        // part of the beep's answer.
        m.state().mode = 3;
        m.state().defaultBlock = 9;
    });
    EXPECT_TRUE(engine.SoundBeep(1, 1, 1, 1));
    int32_t mode = -1, block = -1;
    EXPECT_TRUE(engine.TestLink(1, &mode, &block));
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(block, 9);
    // The beep's answer is set aside as a whole frame among the bytes that
    // follow the next request.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2].first, rovex::TraceKind::Discarded);
    EXPECT_EQ(trace[2].second, H("AA FF 01 01 55 00"));
    EXPECT_EQ(trace[3].first, rovex::TraceKind::Received);
    EXPECT_EQ(trace[3].second, H("AA FF 01 02 03 09 5C"));
}

TEST_F(Engine, ClosingThePortTakesABeepsAnswerOffTheLine)
{
    EXPECT_TRUE(engine.SoundBeep(1, 1, 1, 1));
    // Closing the port drains the beep's pending answer and traces it as Discarded, so nothing
    // stale is left for a later open.
    EXPECT_TRUE(engine.ClosePort());
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].first, rovex::TraceKind::Discarded);
    EXPECT_EQ(trace[1].second, H("AA FF 01 01 55 00"));
}

// --- what the commands hand back -----------------------------------------------------

TEST_F(Engine, TestLinkHaltAndQueryGiveTheReplyBytes)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        // 0x81 is above 0x7F, so the check catches a reply byte sign-extended into a negative
        // int32_t.
        m.state().mode = 0x81;
        m.state().defaultBlock = 40;
    });
    int32_t mode = -1, block = -1, downorno = -1;
    ASSERT_TRUE(engine.TestLink(1, &mode, &block));
    EXPECT_EQ(mode, 0x81); // zero-extended
    EXPECT_EQ(block, 40);
    mode = -1;
    ASSERT_TRUE(engine.HaltCard(1, &mode));
    EXPECT_EQ(mode, 0x81);
    // A successful key download is what makes QueryState report downorno = 1.
    ASSERT_TRUE(engine.DownloadKey(1, 0, 3, kKeyText));
    mode = block = -1;
    ASSERT_TRUE(engine.QueryState(1, &downorno, &block, &mode));
    EXPECT_EQ(downorno, 1);
    EXPECT_EQ(block, 40);
    EXPECT_EQ(mode, 0x81);
}

TEST_F(Engine, FailedCommandsLeaveTheirOutputsAlone)
{
    int32_t a = -5, b = -6, c = -7;
    std::string s1 = "x", s2 = "y", s3 = "z";
    // kAlways spoils every reply, so all five commands fail in a row.
    line.sim().AddFault({FaultKind::WrongLength, 0, {}, readersim::kAlways});
    EXPECT_FALSE(engine.HaltCard(1, &a));
    EXPECT_FALSE(engine.QueryState(1, &a, &b, &c));
    EXPECT_FALSE(engine.ReadKeyedBlock(1, 40, kKeyText, 0, 0, &s1, &s2, &s3));
    EXPECT_FALSE(engine.ReadPlainBlock(1, 1, 0, 0, &s1, &s2, &s3));
    EXPECT_FALSE(engine.ReadDefaultBlock(1, 0, &s1, &s2, &s3));
    // Each sentinel shows that a failed command writes none of its outputs.
    EXPECT_EQ(std::make_tuple(a, b, c, s1, s2, s3), std::make_tuple(-5, -6, -7, "x", "y", "z"));
}

TEST_F(Engine, ReadDefaultGivesDataSerialHexAndPlainDecimal)
{
    std::string data, hex, dec;
    ASSERT_TRUE(engine.ReadDefaultBlock(1, 0, &data, &hex, &dec));
    // The data is the block's 16 bytes as 32 hex digits: 11 22 33 from TestCard followed by zeros.
    EXPECT_EQ(data, "11223300000000000000000000000000");
    EXPECT_EQ(hex, "0A1B2C3D");
    // ReadDefaultBlock gives the decimal serial without padding, and it records the serial that
    // later writes are checked against.
    EXPECT_EQ(dec, "1026300682");
    EXPECT_EQ(engine.CardSerial(), kCardNumber);
}

TEST_F(Engine, KeyedAndPlainReadsGiveTheDecimalRightAligned)
{
    line.sim().PlaceCard(TestCard({0x01, 0x02, 0x03, 0x04}));
    std::string data, hex, dec;
    ASSERT_TRUE(engine.ReadKeyedBlock(1, 40, kKeyText, 0, 0, &data, &hex, &dec));
    EXPECT_EQ(data, "D5C5C8FDCAC700000000000000000000");
    EXPECT_EQ(hex, "01020304");
    // The keyed and plain reads right-align the decimal serial to ten characters: 67305985 has
    // eight digits, so two blanks lead.
    EXPECT_EQ(dec, "  67305985");
    EXPECT_EQ(engine.CardSerial(), 67305985u);
    // ReadPlainBlock takes its outputs in the order serial hex, decimal, data, unlike the other
    // reads, so the arguments are passed in that order.
    ASSERT_TRUE(engine.ReadPlainBlock(1, 1, 0, 0, &hex, &dec, &data));
    EXPECT_EQ(data, "11223300000000000000000000000000");
    EXPECT_EQ(hex, "01020304");
    EXPECT_EQ(dec, "  67305985");
}

TEST_F(Engine, TwelveByteReadDefaultGivesTheSerialFailsAndKeepsTheQueues)
{
    Card card = TestCard({0x01, 0x02, 0x03, 0x04});
    card.SetKey(0, KeySlot::A, kKey); // the default block 1 no longer opens with the default key
    line.sim().PlaceCard(card);
    std::string data = "untouched", hex, dec;
    // The reader answers with the serial alone in a twelve-byte reply; the engine reports failure
    // but still fills hex, dec and CardSerial.
    EXPECT_FALSE(engine.ReadDefaultBlock(1, 0, &data, &hex, &dec));
    EXPECT_EQ(data, "untouched");
    EXPECT_EQ(hex, "01020304");
    EXPECT_EQ(dec, "  67305985");
    EXPECT_EQ(engine.CardSerial(), 67305985u);
    // A twelve-byte reply is well formed, so the queues are not discarded.
    EXPECT_EQ(counts.discardAll, 0);
    ASSERT_EQ(trace.back().second.size(), 12u);
}

TEST_F(Engine, TwelveByteReadDefaultWithoutACardLeavesEverythingAlone)
{
    // A first read records kCardNumber, so the later check can show that the failed read kept it.
    ASSERT_TRUE(engine.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr));
    line.sim().RemoveCard();
    std::string data = "d", hex = "h", dec = "n";
    // With no card, the twelve-byte path has no serial to give, so all three outputs keep their
    // old texts.
    EXPECT_FALSE(engine.ReadDefaultBlock(1, 0, &data, &hex, &dec));
    EXPECT_EQ(std::make_tuple(data, hex, dec), std::make_tuple("d", "h", "n"));
    EXPECT_EQ(engine.CardSerial(), kCardNumber);
    EXPECT_EQ(counts.discardAll, 0);
}

TEST_F(Engine, ReadPlainBlockLeavesTheCardSerialAlone)
{
    // The default read stores kCardNumber first, so a changed value after the plain read would be
    // visible.
    ASSERT_TRUE(engine.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr));
    ASSERT_EQ(engine.CardSerial(), kCardNumber);
    line.sim().PlaceCard(TestCard({0x01, 0x02, 0x03, 0x04}));
    std::string hex, dec, data;
    ASSERT_TRUE(engine.ReadPlainBlock(1, 1, 0, 0, &hex, &dec, &data));
    EXPECT_EQ(hex, "01020304");
    // The plain read reported the new card's serial but did not store it.
    EXPECT_EQ(engine.CardSerial(), kCardNumber);
}

TEST_F(Engine, WritesTakeTheSerialFromTheirCaller)
{
    ASSERT_TRUE(engine.ReadDefaultBlock(1, 0, nullptr, nullptr, nullptr));
    // The write fails because kCard is in the field, yet CardSerial takes the caller's number
    // anyway.
    EXPECT_FALSE(engine.WriteKeyedBlock(1, 67305985u, 41, kKeyText, 0, "01",
                                        0)); // not the card in the field
    EXPECT_EQ(engine.CardSerial(), 67305985u);
    const Bytes request = line.sim().Requests().back();
    // Bytes 5 to 8 of the request carry the serial least significant byte first: 67305985 =
    // 0x04030201 goes out as 01 02 03 04.
    EXPECT_EQ(Bytes(request.begin() + 5, request.begin() + 9), H("01020304"));
}

TEST_F(Engine, WritesStoreTheirBlockOnTheCard)
{
    ASSERT_TRUE(engine.WriteKeyedBlock(1, kCardNumber, 41, kKeyText, 0,
                                       "0200000600000100000000000000000", 0));
    // 31 digits: the missing last one counts as F.
    EXPECT_EQ(reader::ToHex(line.sim().GetCard(kCard)->blocks[41]),
              "0200000600000100000000000000000F");
    ASSERT_TRUE(engine.SetDefaults(1, 0, 40, kKeyText));
    // Lower-case hex is accepted, and this default write fills the missing digits with F, as the
    // check below shows.
    ASSERT_TRUE(engine.WriteDefaultBlock(1, kCardNumber, "d5c5c8fdcac7", 0));
    EXPECT_EQ(reader::ToHex(line.sim().GetCard(kCard)->blocks[40]),
              "D5C5C8FDCAC7FFFFFFFFFFFFFFFFFFFF");
    ASSERT_TRUE(engine.DownloadKey(1, 0, 10, kKeyText));
    // The key download comes first and is what lets this plain write to block 42 succeed.
    ASSERT_TRUE(engine.WritePlainBlock(1, kCardNumber, 42, 0, std::string(32, '7'), 0));
    EXPECT_EQ(reader::ToHex(line.sim().GetCard(kCard)->blocks[42]), std::string(32, '7'));
}

// --- key texts ------------------------------------------------------------------

struct KeyedCase
{
    const char *name;
    std::function<bool(ReaderEngine &, const std::string &key)> call;
};
void PrintTo(const KeyedCase &c, std::ostream *os)
{
    *os << c.name;
}

class EngineKeyCharacters : public Engine, public testing::WithParamInterface<KeyedCase>
{ };

TEST_P(EngineKeyCharacters, ABadCharacterShowsTheMessageAndSendsNothing)
{
    // The four keys hold a non-hex 'G', only eleven characters, a blank in twelfth place, and
    // nothing at all.
    for (const std::string key : {"12345G789ABC", "7B29E4C05A1", "7B29E4C05A1 ", ""}) {
        messages.clear();
        EXPECT_FALSE(GetParam().call(engine, key)) << key;
        EXPECT_EQ(messages, std::vector<std::string>{"请确保密码为0--9或A--F之间的字符"}) << key;
    }
    ASSERT_TRUE(engine.ClearReaderState(1));
    // The clear command's frame is the only thing on the line, so none of the rejected keys was
    // sent.
    EXPECT_EQ(line.sim().ReceivedBytes(), H("AA FF 01 01 A3 F6"));
    messages.clear();
    // Mixed case is accepted and characters after the twelfth are not checked.
    EXPECT_TRUE(GetParam().call(engine, "7b29E4c05A16ZZ"));
    EXPECT_TRUE(messages.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(KeyedCommands, EngineKeyCharacters, testing::Values(
  KeyedCase{"DownloadKey", [](ReaderEngine& e, const std::string& k) { return e.DownloadKey(1, 0, 10, k); }},
  KeyedCase{"SetDefaults", [](ReaderEngine& e, const std::string& k) { return e.SetDefaults(1, 0, 40, k); }},
  KeyedCase{"ReadKeyedBlock",
            [](ReaderEngine& e, const std::string& k) { return e.ReadKeyedBlock(1, 40, k, 0, 0, nullptr, nullptr, nullptr); }},
  KeyedCase{"WriteKeyedBlock",
            [](ReaderEngine& e, const std::string& k) { return e.WriteKeyedBlock(1, kCardNumber, 41, k, 0, "", 0); }}),
  [](const testing::TestParamInfo<KeyedCase>& info) { return info.param.name; });
// clang-format on

// --- the port ----------------------------------------------------------------

TEST_F(Engine, ShowTextRefusesMoreThan32BytesWithoutSending)
{
    const Bytes text(33, 'a');
    // 33 bytes are rejected before anything is sent; the single request counted afterwards belongs
    // to the 32-byte call.
    EXPECT_FALSE(engine.ShowText(1, 0, text.data(), text.size()));
    ASSERT_TRUE(engine.ShowText(1, 1, text.data(), 32));
    EXPECT_EQ(line.sim().State().display, Bytes(32, 'a'));
    EXPECT_EQ(line.sim().Requests().size(), 1u);
}

TEST(EngineWithoutPort, EveryCommandFails)
{
    ReaderEngine engine;
    std::vector<std::string> messages;
    engine.SetMessageHook([&](const std::string &m) { messages.push_back(m); });
    for (const JudgeCase &c : EveryCommand())
        EXPECT_FALSE(c.call(engine)) << c.name;
    // Without a port even the beep fails, while closing an unopened port succeeds.
    EXPECT_FALSE(engine.SoundBeep(1, 1, 1, 1));
    EXPECT_TRUE(engine.ClosePort());
    EXPECT_FALSE(engine.TestLink(1, nullptr, nullptr));
    // A missing port fails silently, without going through the message hook.
    EXPECT_TRUE(messages.empty());
}

TEST(EnginePort, OpensComNThroughThePortFolderAndNotTwice)
{
    SimLine line;
    ReaderEngine first, second;
    ASSERT_TRUE(first.OpenPort(3));
    EXPECT_TRUE(first.TestLink(1, nullptr, nullptr));
    // While first holds COM3, a second engine cannot open it.
    EXPECT_FALSE(second.OpenPort(3)); // in use
    EXPECT_FALSE(second.OpenPort(200)); // no COM200 in the folder, and no /dev/ttyS199
    EXPECT_TRUE(first.ClosePort());
    EXPECT_FALSE(first.TestLink(1, nullptr, nullptr));
    ASSERT_TRUE(second.OpenPort(3));
    EXPECT_TRUE(second.TestLink(1, nullptr, nullptr));
    // Reopening the port it already holds closes it first, and the link still works afterwards.
    EXPECT_TRUE(second.OpenPort(3)); // reopening its own port closes it first
    EXPECT_TRUE(second.TestLink(1, nullptr, nullptr));
}

TEST(EnginePort, PortNamesAreComFollowedByTheNumber)
{
    TempDir dir;
    setenv("ROVEX_PORTS", dir.path().c_str(), 1);
    // A COMn entry in the ROVEX_PORTS folder takes precedence; without one, COMn falls back to
    // /dev/ttyS(n-1), so 3 becomes /dev/ttyS2.
    ASSERT_EQ(symlink("/dev/null", (dir.path() + "/COM12").c_str()), 0);
    EXPECT_EQ(rovex::PortDevicePath(12), dir.path() + "/COM12");
    EXPECT_EQ(rovex::PortDevicePath(3), "/dev/ttyS2");
    // COM0 has no fallback, so it resolves only when the folder holds a COM0 entry.
    EXPECT_EQ(rovex::PortDevicePath(0), "");
    ASSERT_EQ(symlink("/dev/null", (dir.path() + "/COM0").c_str()), 0);
    EXPECT_EQ(rovex::PortDevicePath(0), dir.path() + "/COM0");
    std::string error;
    // The link resolves, but opening /dev/null as a serial port fails, and the error names the COM
    // port.
    EXPECT_FALSE(rovex::OpenSerialPort(12, &error)); // /dev/null is no serial device
    EXPECT_NE(error.find("COM12"), std::string::npos);
    unsetenv("ROVEX_PORTS");
    // With the variable unset, only the fallback is left.
    EXPECT_EQ(rovex::PortDevicePath(12), "/dev/ttyS11");
}

TEST(EnginePort, SetsSpeedAndDataBitsKeepsOtherLineSettingsAndPassesBytesUntouched)
{
    SimLine line;
    int fd = open(line.sim().SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios before{};
    tcgetattr(fd, &before);
    // A pty always has 8 data bits and no parity bit; odd parity and two stop
    // bits it does keep, so they stand for the settings that must survive.
    before.c_cflag |= PARODD | CSTOPB;
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL | IXON;
    // The speed is set to 1200 first, so reading 9600 afterwards proves the engine set it.
    cfsetspeed(&before, B1200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);

    ReaderEngine engine;
    ASSERT_TRUE(engine.OpenPort(3));
    termios after{};
    tcgetattr(fd, &after);
    close(fd);
    EXPECT_EQ(after.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(after.c_cflag & (PARODD | CSTOPB), tcflag_t(PARODD | CSTOPB));
    EXPECT_EQ(cfgetospeed(&after), speed_t(B9600));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);
    // Canonical mode, echo, CR translation and XON/XOFF flow control are all turned off, so reply
    // bytes cannot be changed or held back.
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), 0u);
    // A reply full of line-ending and flow-control bytes arrives unchanged.
    line.sim().AddFault({FaultKind::Raw, 0, H("AA FF 13 02 0D 0A 43"), 1});
    int32_t mode = 0, block = 0;
    ASSERT_TRUE(engine.TestLink(1, &mode, &block));
    EXPECT_EQ(mode, 0x0D);
    EXPECT_EQ(block, 0x0A);
}

} // namespace
} // namespace gb::readertest
