// The wire protocol on its own: request frames byte for byte, the checksum,
// the reply tests of the command table and the text forms.
#include "protocol/FrameReader.h"
#include "protocol/ReaderProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace gb::reader {
namespace {

// Dereferences the parsed result without checking it, so it is only called with hex literals that
// are known to be well formed.
Bytes H(const char *hex)
{
    return *ParseHexBytes(hex);
}

// Fills the block with consecutive byte values from `first` upward. For example, Counting(0x10)
// gives 10 11 … 1F, which is the run seen inside the WriteKeyed frame.
BlockData Counting(uint8_t first)
{
    BlockData data{};
    std::iota(data.begin(), data.end(), first);
    return data;
}

// Bytes go onto the wire in this array order. Read as a number with the least significant byte
// first, they give 0x04030201, which is 67305985.
constexpr Serial kSerial{0x01, 0x02, 0x03, 0x04};

// `build` is a lambda, so each frame is made inside its own test run. `expected` is the frame in
// ToSpacedHex form.
struct RequestCase
{
    const char *name;
    std::function<Bytes()> build;
    const char *expected;
};

// Lets gtest label a failing case with its name instead of dumping the lambda.
void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestFrames : public testing::TestWithParam<RequestCase>
{ };

// A frame is AA FF, address, L, command, data, then a checksum that XORs every earlier byte. For
// TestLink to reader 1: AA^FF=55, ^01=54, ^01=55, ^A1=F4. SetAddress is sent to address FF, and
// the new address 5 travels as data.
TEST_P(RequestFrames, AreBuiltByteForByte)
{
    EXPECT_EQ(ToSpacedHex(GetParam().build()), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EveryCommand, RequestFrames, testing::Values(
  RequestCase{"DownloadKey", [] { return DownloadKeyRequest(1, 1, 2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}); },
              "AA FF 01 09 A0 01 02 11 22 33 44 55 66 89"},
  RequestCase{"TestLinkToReader1", [] { return TestLinkRequest(1); }, "AA FF 01 01 A1 F4"},
  RequestCase{"SetAddressTo5", [] { return SetAddressRequest(5); }, "AA FF FF 02 A2 05 0F"},
  RequestCase{"ClearReader1", [] { return ClearRequest(1); }, "AA FF 01 01 A3 F6"},
  RequestCase{"SetDefaults", [] { return SetDefaultsRequest(2, 1, 8, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}); },
              "AA FF 02 09 A4 01 08 A0 A1 A2 A3 A4 A5 F2"},
  RequestCase{"ShowText", [] { const uint8_t t[] = {'A', 'B'}; return *ShowTextRequest(1, 1, t, 2); },
              "AA FF 01 04 A5 01 41 42 F7"},
  RequestCase{"ShowEmptyText", [] { return *ShowTextRequest(1, 0, nullptr, 0); }, "AA FF 01 02 A5 00 F3"},
  RequestCase{"BeepBytesInOrderCshShchJg", [] { return BeepRequest(1, 3, 2, 1); }, "AA FF 01 04 A6 03 02 01 F6"},
  RequestCase{"ReadDefault", [] { return ReadDefaultRequest(1, 1); }, "AA FF 01 02 A7 01 F0"},
  RequestCase{"ReadKeyed", [] { return ReadKeyedRequest(1, 9, {1, 2, 3, 4, 5, 6}, 1, 0); },
              "AA FF 01 0A A8 09 01 02 03 04 05 06 01 00 F9"},
  RequestCase{"WriteDefault", [] { return WriteDefaultRequest(1, kSerial, Counting(0x00), 1); },
              "AA FF 01 16 A9 01 02 03 04 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 01 EE"},
  RequestCase{"WriteKeyed",
              [] { return WriteKeyedRequest(1, kSerial, 40, {0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16}, 0, Counting(0x10), 0); },
              "AA FF 01 1E AA 01 02 03 04 28 7B 29 E4 C0 5A 16 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 00 F6"},
  RequestCase{"HaltCard", [] { return HaltCardRequest(1); }, "AA FF 01 01 AB FE"},
  RequestCase{"QueryState", [] { return QueryStateRequest(1); }, "AA FF 01 01 AC F9"},
  RequestCase{"SetOutputs", [] { return SetOutputsRequest(1, 0x0F); }, "AA FF 01 02 AD 0F F4"},
  RequestCase{"ReadPlain", [] { return ReadPlainRequest(1, 4, 1, 1); }, "AA FF 01 04 AE 04 01 01 FA"},
  RequestCase{"WritePlain", [] { return WritePlainRequest(1, kSerial, 5, 0, Counting(0x20), 1); },
              "AA FF 01 18 AF 01 02 03 04 05 00 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 01 E3"}),
  [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });
// clang-format on

TEST(RequestFrame, LengthByteCountsCommandAndDataAndFrameIsLPlusFive)
{
    // Shapes with a negative dataLength are skipped, since no fixed-size payload can be built from
    // them.
    for (const auto &shape : AllCommands()) {
        if (shape.dataLength < 0)
            continue;
        Bytes frame =
                BuildRequest(7, shape.command, Bytes(static_cast<size_t>(shape.dataLength), 0x5A));
        // L counts the command byte plus the data, so TestLink with no data has L=1.
        EXPECT_EQ(frame[3], shape.dataLength + 1) << shape.name;
        // The five extra bytes are AA, FF, the address, L and the checksum. TestLink therefore
        // makes a 6-byte frame.
        EXPECT_EQ(frame.size(), frame[3] + 5u) << shape.name;
        EXPECT_EQ(frame[4], static_cast<uint8_t>(shape.command)) << shape.name;
    }
}

TEST(RequestFrame, ChecksumOfFrameWithoutDataFollowsTheClosedForm)
{
    // For any address a: a XOR (0x55 XOR L XOR command), since AA XOR FF = 55.
    for (int a = 0; a <= 0xFF; ++a) {
        for (Command c :
             {Command::TestLink, Command::Clear, Command::HaltCard, Command::QueryState}) {
            Bytes frame = BuildRequest(static_cast<uint8_t>(a), c, {});
            // ASSERT stops at the first mismatch rather than reporting up to 1024 failures (256
            // addresses times 4 commands).
            ASSERT_EQ(frame.back(), a ^ (0x55 ^ 0x01 ^ static_cast<int>(c))) << a;
        }
    }
}

// In all three write requests, bytes 5 to 8 follow the command byte at index 4 and copy the Serial
// array as it is. The byte order is not reversed.
TEST(RequestFrame, WritesCarryTheSerialInItsOwnOrderRightAfterTheCommand)
{
    const BlockData data{};
    for (const Bytes &frame : {WriteDefaultRequest(1, kSerial, data, 0),
                               WriteKeyedRequest(1, kSerial, 4, Key{}, 0, data, 0),
                               WritePlainRequest(1, kSerial, 4, 0, data, 0)}) {
        // The expected bytes come out as 01 02 03 04 because kSerial is copied in array order.
        EXPECT_EQ(Bytes(frame.begin() + 5, frame.begin() + 9), H("01020304"));
    }
}

// A missing result, not a truncated frame, marks text over the 32-byte limit.
TEST(RequestFrame, DisplayTextLongerThan32BytesIsRefused)
{
    Bytes text(33, 'x');
    EXPECT_FALSE(ShowTextRequest(1, 0, text.data(), 33));
    auto frame = ShowTextRequest(1, 0, text.data(), 32);
    ASSERT_TRUE(frame);
    // 34 is the command byte, the count byte and 32 text bytes.
    EXPECT_EQ((*frame)[3], 34);
}

// --- reply judgement -------------------------------------------------------

// A reply of `count` bytes shaped like a frame, with the given length byte
// and byte 4.
Bytes Reply(size_t count, uint8_t lengthByte, uint8_t byte4)
{
    // Bytes past index 4 stay zero, and that includes the checksum position. When count is below
    // 5, only part of the prefix gets written, which lets short replies be probed.
    Bytes reply(count, 0x00);
    if (count > 0)
        reply[0] = 0xAA;
    if (count > 1)
        reply[1] = 0xFF;
    if (count > 2)
        reply[2] = 0x01;
    if (count > 3)
        reply[3] = lengthByte;
    if (count > 4)
        reply[4] = byte4;
    return reply;
}

// `accepted` is the verdict ReplyAccepted must give for a reply of `count` bytes carrying these
// two header values.
struct JudgeCase
{
    Command command;
    size_t count;
    uint8_t lengthByte;
    uint8_t byte4;
    bool accepted;
};

void PrintTo(const JudgeCase &c, std::ostream *os)
{
    *os << ShapeOf(c.command).name << " " << c.count << " bytes";
}

class ReplyJudgement : public testing::TestWithParam<JudgeCase>
{ };

// Reply leaves the checksum zero, so the accepted rows show that ReplyAccepted never checks it.
// The rows also show that status replies ignore L: SetOutputs passes with L=9. Fixed-shape replies
// need count equal to L+5, as with ReadDefault at 27 bytes and L=22.
TEST_P(ReplyJudgement, FollowsTheCommandTable)
{
    const JudgeCase &c = GetParam();
    EXPECT_EQ(ReplyAccepted(c.command, Reply(c.count, c.lengthByte, c.byte4)), c.accepted)
            << ShapeOf(c.command).name << " count " << c.count << " L " << int(c.lengthByte)
            << " b4 " << int(c.byte4);
}

using C = Command;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ReplyJudgement, testing::Values(
  // Status replies: 6 bytes and byte 4 = 0x55.
  JudgeCase{C::DownloadKey, 6, 1, 0x55, true},  JudgeCase{C::DownloadKey, 6, 1, 0x00, false},
  JudgeCase{C::DownloadKey, 5, 1, 0x55, false}, JudgeCase{C::DownloadKey, 7, 1, 0x55, false},
  JudgeCase{C::SetOutputs, 6, 9, 0x55, true},   JudgeCase{C::SetOutputs, 6, 1, 0x54, false},
  JudgeCase{C::WritePlain, 6, 1, 0x55, true},   JudgeCase{C::WritePlain, 6, 1, 0x00, false},
  JudgeCase{C::WritePlain, 7, 2, 0x55, false},
  // Count only.
  JudgeCase{C::TestLink, 7, 0, 0, true},        JudgeCase{C::TestLink, 6, 2, 0, false},
  JudgeCase{C::Clear, 6, 0, 0, true},           JudgeCase{C::Clear, 5, 1, 0x55, false},
  JudgeCase{C::SetDefaults, 6, 7, 0, true},     JudgeCase{C::SetDefaults, 0, 0, 0, false},
  JudgeCase{C::ShowText, 6, 1, 0x00, true},     JudgeCase{C::ShowText, 4, 1, 0x55, false},
  // Count and length byte.
  JudgeCase{C::SetAddress, 5, 0, 0, true},      JudgeCase{C::SetAddress, 5, 1, 0, false},
  JudgeCase{C::SetAddress, 4, 0, 0, false},
  JudgeCase{C::ReadDefault, 27, 22, 0, true},   JudgeCase{C::ReadDefault, 27, 21, 0, false},
  JudgeCase{C::ReadDefault, 12, 7, 0, false},   JudgeCase{C::ReadDefault, 26, 22, 0, false},
  JudgeCase{C::ReadKeyed, 25, 20, 0, true},     JudgeCase{C::ReadKeyed, 25, 22, 0, false},
  JudgeCase{C::ReadKeyed, 6, 1, 0x55, false},
  JudgeCase{C::WriteDefault, 7, 2, 0x55, true}, JudgeCase{C::WriteDefault, 7, 3, 0x55, false},
  JudgeCase{C::WriteDefault, 6, 1, 0x55, false},
  JudgeCase{C::WriteKeyed, 7, 2, 0x00, true},   JudgeCase{C::WriteKeyed, 6, 1, 0x00, false},
  JudgeCase{C::HaltCard, 7, 2, 0x55, true},     JudgeCase{C::HaltCard, 7, 1, 0x55, false},
  JudgeCase{C::QueryState, 8, 3, 0, true},      JudgeCase{C::QueryState, 8, 2, 0, false},
  JudgeCase{C::QueryState, 7, 3, 0, false},
  JudgeCase{C::ReadPlain, 26, 21, 0, true},     JudgeCase{C::ReadPlain, 26, 20, 0, false},
  JudgeCase{C::ReadPlain, 25, 21, 0, false},
  // Beep is not judged.
  JudgeCase{C::Beep, 0, 0, 0, true}));
// clang-format on

TEST(ReplyFields, ReadRepliesAreParsedAtTheirOwnOffsets)
{
    // 0xA7: two bytes before the serial.
    Bytes a7 = BuildFrame(1, *ParseHexBytes("0400 0A1B2C3D 000102030405060708090A0B0C0D0E0F"));
    // The payload is two bytes, then the serial, then 16 data bytes. That makes 22 bytes, so L is
    // 22 and the frame is 27 bytes, the size the judgement table accepts for ReadDefault.
    auto d = ParseReadDefaultReply(a7);
    ASSERT_TRUE(d);
    EXPECT_EQ(ToHex(d->serial), "0A1B2C3D");
    EXPECT_EQ(ToHex(d->data), "000102030405060708090A0B0C0D0E0F");
    // 0xA8: the serial first.
    auto k = ParseReadKeyedReply(
            BuildFrame(1, *ParseHexBytes("0A1B2C3D 101112131415161718191A1B1C1D1E1F")));
    // Here the payload is 4 + 16 = 20 bytes, which gives the 25-byte ReadKeyed frame from the
    // table.
    ASSERT_TRUE(k);
    EXPECT_EQ(ToHex(k->serial), "0A1B2C3D");
    EXPECT_EQ(ToHex(k->data), "101112131415161718191A1B1C1D1E1F");
    // 0xAE: one byte before the serial.
    auto p = ParseReadPlainReply(
            BuildFrame(1, *ParseHexBytes("04 0A1B2C3D 202122232425262728292A2B2C2D2E2F")));
    // Here the payload is 1 + 4 + 16 = 21 bytes, which gives the 26-byte ReadPlain frame.
    ASSERT_TRUE(p);
    EXPECT_EQ(ToHex(p->serial), "0A1B2C3D");
    EXPECT_EQ(ToHex(p->data), "202122232425262728292A2B2C2D2E2F");
}

TEST(ReplyFields, StatusFieldsOfLinkHaltAndState)
{
    // BuildFrame's payload starts at byte 4, so mode comes from byte 4 and block from byte 5.
    auto link = ParseTestLinkReply(BuildFrame(1, {0x03, 0x09}));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->mode, 3);
    EXPECT_EQ(link->block, 9);
    // The halt reply yields the byte after the 0x55 status.
    EXPECT_EQ(ParseHaltCardReply(BuildFrame(1, {0x55, 0x02})), std::optional<uint8_t>(2));
    auto state = ParseQueryStateReply(BuildFrame(1, {0x01, 0x28, 0x04}));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->downorno, 1);
    EXPECT_EQ(state->block, 0x28);
    EXPECT_EQ(state->mode, 4);
    // QueryState needs all three payload bytes, so a two-byte payload gives no result.
    EXPECT_FALSE(ParseQueryStateReply(BuildFrame(1, {0x01, 0x28})));
}

TEST(ReplyFields, TwelveByteReadDefaultGivesItsSerialUnlessZero)
{
    // The payload is 0400, the serial and one more byte: 7 bytes, so L=7 and the frame is 12
    // bytes.
    auto serial = ParseReadDefaultSerialOnly(BuildFrame(1, *ParseHexBytes("0400 01020304 01")));
    ASSERT_TRUE(serial);
    EXPECT_EQ(ToHex(*serial), "01020304");
    // An all-zero serial is refused even though the frame has the right shape.
    EXPECT_FALSE(ParseReadDefaultSerialOnly(BuildFrame(1, *ParseHexBytes("0400 00000000 01"))));
    // One extra payload byte changes the frame size, and that alone is enough to refuse it.
    EXPECT_FALSE(ParseReadDefaultSerialOnly(BuildFrame(1, *ParseHexBytes("0400 01020304 0102"))));
}

// --- text forms --------------------------------------------------------------

TEST(TextForms, HexIsUpperCaseTwoDigitsPerByte)
{
    // 0x5c is just a byte value here. The output is upper case whatever the input looks like, and
    // zero bytes give an empty string.
    const uint8_t bytes[] = {0x00, 0x0A, 0xFF, 0x5c};
    EXPECT_EQ(ToHex(bytes, 4), "000AFF5C");
    EXPECT_EQ(ToSpacedHex(bytes, 4), "00 0A FF 5C");
    EXPECT_EQ(ToHex(bytes, 0), "");
}

TEST(TextForms, SerialAsNumberReadsLeastSignificantByteFirst)
{
    // The padded form is right-aligned to 10 characters, the digit count of the largest value,
    // 4294967295.
    EXPECT_EQ(SerialNumber(kSerial), 67305985u);
    EXPECT_EQ(SerialFromNumber(67305985u), kSerial);
    EXPECT_EQ(SerialDecimal(kSerial, false), "67305985");
    EXPECT_EQ(SerialDecimal(kSerial, true), "  67305985");
    EXPECT_EQ(SerialDecimal({0xFF, 0xFF, 0xFF, 0xFF}, true), "4294967295");
}

// `text` goes to ParseKeyText. `key` is the expected upper-case hex.
struct KeyCase
{
    const char *text;
    const char *key; // nullptr: refused
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class KeyText : public testing::TestWithParam<KeyCase>
{ };

TEST_P(KeyText, FirstTwelveCharactersMustBeHexDigits)
{
    // Only the first 12 characters are read. Lower case is accepted, anything after them is
    // ignored, and a shorter text is refused.
    auto key = ParseKeyText(GetParam().text);
    if (!GetParam().key) {
        EXPECT_FALSE(key) << GetParam().text;
    } else {
        ASSERT_TRUE(key) << GetParam().text;
        EXPECT_EQ(ToHex(*key), GetParam().key);
    }
}

INSTANTIATE_TEST_SUITE_P(
        Cases, KeyText,
        testing::Values(KeyCase{"7B29E4C05A16", "7B29E4C05A16"},
                        KeyCase{"7b29e4c05a16", "7B29E4C05A16"},
                        KeyCase{"FFFFFFFFFFFFzz", "FFFFFFFFFFFF"}, // beyond 12: ignored
                        KeyCase{"12345G789ABC", nullptr}, KeyCase{"12345 789ABC", nullptr},
                        KeyCase{"12345678", nullptr}, KeyCase{"", nullptr}));

// Each non-hex character becomes an F nibble, and any of the 32 positions left unfilled become F
// too.
TEST(TextForms, BlockDataCountsEveryNonHexCharacterAsF)
{
    EXPECT_EQ(ToHex(ParseBlockText(std::string(32, 'Z'))), std::string(32, 'F'));
    EXPECT_EQ(ToHex(ParseBlockText("0102")), "0102" + std::string(28, 'F'));
    // "0g1-ab" becomes 0F1FAB. The 26 zeros then fill the block, so the trailing "1234" falls past
    // 32 characters and is dropped.
    EXPECT_EQ(ToHex(ParseBlockText("0g1-ab" + std::string(26, '0') + "1234")),
              "0F1FAB" + std::string(26, '0'));
}

// Blanks are allowed only between complete two-digit bytes. An odd digit count is refused, while
// an empty text gives empty bytes rather than a failure.
TEST(TextForms, StrictHexBytesAcceptBlanksBetweenBytesOnly)
{
    EXPECT_EQ(ParseHexBytes("AA ff 01"), H("AAFF01"));
    EXPECT_FALSE(ParseHexBytes("A A"));
    EXPECT_FALSE(ParseHexBytes("ABC"));
    EXPECT_FALSE(ParseHexBytes("AG"));
    EXPECT_EQ(ParseHexBytes(""), Bytes{});
}

// --- reading replies as whole frames ------------------------------------------------

struct ReplyCase
{
    const char *name;
    Command command;
    // The number of earlier answers still expected on the line before this request's own answer.
    int owed;
    const char *line; // bytes after the request, in arrival order
    // True when Done is already true after pushing the line, before Finish is called.
    bool answered; // before the line fell quiet (Finish not needed)
    const char *answer; // after Finish; "" when none
    // How many frames the reader kept apart from the answer.
    size_t setAside;
    // Owed() after Finish.
    int owedAfter;
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Replies : public testing::TestWithParam<ReplyCase>
{ };

TEST_P(Replies, PickTheAnswerToTheRequestJustSent)
{
    const ReplyCase &c = GetParam();
    // In the cases, an owed status frame that arrives first is set aside and lowers Owed. If only
    // one status frame comes, Finish takes it as the answer to a Clear.
    ReplyReader reader(c.command, c.owed);
    for (uint8_t byte : H(c.line))
        reader.Push(byte);
    EXPECT_EQ(reader.Done(), c.answered);
    // Finish rescans what arrived. That is how an answer hidden inside a false start's claimed
    // length (AA FF 07 30 says L=0x30) is still found.
    reader.Finish();
    // An empty `answer` string means no reply is expected after Finish.
    EXPECT_EQ(reader.Done(), *c.answer != 0);
    if (reader.Done()) {
        EXPECT_EQ(ToSpacedHex(reader.Reply()), c.answer);
    }
    EXPECT_EQ(reader.SetAside().size(), c.setAside);
    EXPECT_EQ(reader.Owed(), c.owedAfter);
}

// A status frame: 0x55 at byte 4, and a checksum of 55^01^01^55 = 00.
constexpr const char *kBeepAnswer = "AA FF 01 01 55 00";
// Its checksum is 55^01^02^00^01 = 57.
constexpr const char *kLinkAnswer = "AA FF 01 02 00 01 57";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Replies, testing::Values(
  ReplyCase{"Plain", Command::TestLink, 0, kLinkAnswer, true, kLinkAnswer, 0, 0},
  ReplyCase{"LateBeepAnswerFirst", Command::TestLink, 1, "AA FF 01 01 55 00 AA FF 01 02 00 01 57", true, kLinkAnswer, 1, 0},
  ReplyCase{"BeepAnswerBeforeAStatusAnswer", Command::Clear, 1, "AA FF 01 01 55 00 AA FF 01 01 55 00", true, kBeepAnswer, 1, 0},
  ReplyCase{"SilentBeepItsStatusFrameAnswersTheClear", Command::Clear, 1, kBeepAnswer, false, kBeepAnswer, 0, 0},
  ReplyCase{"SilentBeepTheLinkAnswerStillCounts", Command::TestLink, 1, kLinkAnswer, true, kLinkAnswer, 0, 0},
  ReplyCase{"RefusalAnswersAnyCommand", Command::ReadKeyed, 0, "AA FF 01 01 00 55", true, "AA FF 01 01 00 55", 0, 0},
  ReplyCase{"SerialOnlyAnswersReadDefault", Command::ReadDefault, 0, "AA FF 01 07 04 00 01 02 03 04 01 52", true, "AA FF 01 07 04 00 01 02 03 04 01 52", 0, 0},
  ReplyCase{"FrameOfAnotherShapeIsSetAside", Command::TestLink, 0, "AA FF 01 03 01 02 03 57 AA FF 01 02 00 01 57", true, kLinkAnswer, 1, 0},
  ReplyCase{"GarbageBeforeTheAnswerIsSkipped", Command::TestLink, 0, "00 AA 13 FF AA AA FF 01 02 00 01 57", true, kLinkAnswer, 0, 0},
  ReplyCase{"FalseStartInGarbageHidesNoAnswer", Command::TestLink, 0, "AA FF 07 30 AA FF 01 02 00 01 57", false, kLinkAnswer, 0, 0},
  ReplyCase{"BadChecksumIsNoAnswer", Command::TestLink, 0, "AA FF 01 02 00 01 58", false, "", 0, 0},
  ReplyCase{"WrongLengthByteIsNoAnswer", Command::TestLink, 0, "AA FF 01 03 00 01 56", false, "", 0, 0},
  ReplyCase{"CutOffAnswerIsNoAnswer", Command::TestLink, 0, "AA FF 01 02 00", false, "", 0, 0},
  ReplyCase{"CutOffAfterABeepAnswerKeepsItAside", Command::Clear, 1, "AA FF 01 01 55 00 AA FF 01", false, "", 1, 0}),
  [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });
// clang-format on

TEST(Replies, WhatCameWithoutAnAnswerIsKeptForTheTrace)
{
    // With nothing recognised, Finish returns false and Reply() gives back every byte pushed,
    // stray leading byte included.
    ReplyReader reader(Command::TestLink);
    for (uint8_t byte : H("01 AA FF 01 02 00"))
        reader.Push(byte);
    EXPECT_FALSE(reader.Finish());
    EXPECT_EQ(ToSpacedHex(reader.Reply()), "01 AA FF 01 02 00");
}

TEST(CommandTable, CoversSixteenCodesInOrder)
{
    // Exactly the 16 codes A0 to AF are found, and each shape's command equals the code looked up.
    for (int code = 0; code <= 0xFF; ++code) {
        auto shape = FindCommand(static_cast<uint8_t>(code));
        EXPECT_EQ(shape.has_value(), code >= 0xA0 && code <= 0xAF) << code;
        if (shape) {
            EXPECT_EQ(static_cast<int>(shape->command), code);
        }
    }
}

} // namespace
} // namespace gb::reader
