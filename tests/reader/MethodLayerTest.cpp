// The control's members (RovexTag) against the simulator: pVal, the port's
// life, the argument fillings and the Han texts as they reach the card.
#include "readerctl/RovexTag.h"
#include "tests/reader/SimLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gb::readertest {
namespace {

using reader::Bytes;
using reader::ParseHexBytes;
using readersim::Card;
using readersim::KeySlot;
using rovex::RovexTag;

// The card's serial as the simulator stores it; the reads below report it as hex "0A1B2C3D" and,
// through kCardNo, as decimal "1026300682".
const readersim::Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};
const double kCardNo = 1026300682.0; // 0A1B2C3D read least significant byte first
// The same six key bytes as kKeyBytes, written as text for the members. The fixture makes it key A
// of sector 10, so block 40 reads with it and fails with the empty key.
const std::string kKey = "7B29E4C05A16";
const readersim::Key kKeyBytes{0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16};

// Dereferences the parse result unchecked, so it is only given well-formed hex literals here.
Bytes H(const char *hex)
{
    return *ParseHexBytes(hex);
}

class Control : public testing::Test
{
protected:
    // The card is fresh apart from sector 10's key A, and it is placed before any port opens. The
    // hook keeps every engine message so a test can count them.
    Control()
    {
        Card card = Card::Fresh(kCard);
        card.SetKey(10, KeySlot::A, kKeyBytes);
        line.sim().PlaceCard(card);
        control.engine().SetMessageHook([this](const std::string &m) { messages.push_back(m); });
    }
    // A failed ASSERT here ends only this helper, not the calling test.
    void Open() { ASSERT_EQ(control.SetCom(line.port()), 1); }
    // Reads the block straight from the simulated card, not through the reader, so writes are
    // checked on the card itself.
    reader::BlockData Block(int block) { return line.sim().GetCard(kCard)->blocks[block]; }
    std::string BlockHex(int block) { return reader::ToHex(Block(block)); }
    // The last frame the simulator received; tests read the key at bytes 6 to 11 and the length at
    // byte 3.
    Bytes LastRequest() { return line.sim().Requests().back(); }

    SimLine line;
    RovexTag control;
    std::vector<std::string> messages;
};

// --- every member before SetCom --------------------------------------------------

struct Member
{
    const char *name;
    // Returns the member's own result: 1 on success and 0 on failure, as the tests compare it.
    std::function<int32_t(RovexTag &)> call;
};
void PrintTo(const Member &m, std::ostream *os)
{
    *os << m.name;
}

std::vector<Member> GetMembers()
{
    // Static so the capture-free lambdas can bind the reference out-arguments; every member shares
    // them and no test checks their values.
    static int32_t i1, i2, i3;
    static std::string s1, s2, s3;
    return {
            {"TestCom", [](RovexTag &c) { return c.TestCom(1, i1, i2); }},
            {"ClearReader", [](RovexTag &c) { return c.ClearReader(1); }},
            {"Show", [](RovexTag &c) { return c.Show(1, 0, "hello"); }},
            {"SetAddress", [](RovexTag &c) { return c.SetAddress(1); }},
            {"ReadDefault", [](RovexTag &c) { return c.ReadDefault(1, 0, s1, s2, s3); }},
            {"ReadSpecifyWithPass",
             [](RovexTag &c) { return c.ReadSpecifyWithPass(1, 40, kKey, 0, 0, s1, s2, s3); }},
            {"WriteSpecifyWithPass",
             [](RovexTag &c) { return c.WriteSpecifyWithPass(1, kCardNo, 41, kKey, 0, "01", 0); }},
            {"CloseCard", [](RovexTag &c) { return c.CloseCard(1, i1); }},
            {"QueryMachineState", [](RovexTag &c) { return c.QueryMachineState(1, i1, i2, i3); }},
            {"Control4IO", [](RovexTag &c) { return c.Control4IO(1, 1); }},
            {"DownPass", [](RovexTag &c) { return c.DownPass(1, 0, 10, kKey); }},
            {"ReadSpecifyWithoutPass",
             [](RovexTag &c) { return c.ReadSpecifyWithoutPass(1, 1, 0, 0, s1, s2, s3); }},
            {"WriteSpecifyWithoutPass",
             [](RovexTag &c) { return c.WriteSpecifyWithoutPass(1, kCardNo, 2, 0, "01", 0); }},
            {"DefaultSet", [](RovexTag &c) { return c.DefaultSet(1, 0, 1, ""); }},
            {"WriteDefault", [](RovexTag &c) { return c.WriteDefault(1, kCardNo, "01", 0); }},
            {"WriteDefaultHan", [](RovexTag &c) { return c.WriteDefaultHan(1, kCardNo, "中", 0); }},
            {"WriteSpecifyWithoutPassHan",
             [](RovexTag &c) { return c.WriteSpecifyWithoutPassHan(1, kCardNo, 2, 0, "中", 0); }},
            {"WriteSpecifyWithPassHan",
             [](RovexTag &c) {
                 return c.WriteSpecifyWithPassHan(1, kCardNo, 41, kKey, 0, "中", 0);
             }},
            {"ReadSpecifyWithPassHan",
             [](RovexTag &c) { return c.ReadSpecifyWithPassHan(1, 40, kKey, 0, 0, s1, s2, s3); }},
            {"ReadSpecifyWithoutPassHan",
             [](RovexTag &c) { return c.ReadSpecifyWithoutPassHan(1, 1, 0, 0, s1, s2, s3); }},
            {"ReadDefaultHan", [](RovexTag &c) { return c.ReadDefaultHan(1, 0, s1, s2, s3); }},
    };
}

class EveryMember : public Control, public testing::WithParamInterface<Member>
{ };

// Runs one member three times: closed, open, then closed again. Only the open call may succeed.
TEST_P(EveryMember, FailsBeforeSetComAndAfterCloseComAndWorksBetween)
{
    EXPECT_EQ(GetParam().call(control), 0);
    Open();
    ASSERT_EQ(control.DownPass(1, 0, 0, ""),
              1); // plain reads and writes of block 1 and 2 use sector 0's key
    EXPECT_EQ(GetParam().call(control), 1);
    control.CloseCom();
    // Comparing the byte count before and after shows that a closed control writes nothing at all.
    const size_t before = line.sim().ReceivedBytes().size();
    EXPECT_EQ(GetParam().call(control), 0);
    EXPECT_EQ(line.sim().ReceivedBytes().size(), before);
}

// Uses each member's name as the test suffix, so the names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Members, EveryMember, testing::ValuesIn(GetMembers()),
                         [](const testing::TestParamInfo<Member> &info) {
                             return info.param.name;
                         });

TEST_F(Control, NothingReachesTheReaderBeforeSetCom)
{
    for (const Member &m : GetMembers())
        EXPECT_EQ(m.call(control), 0) << m.name;
    // Beep returns nothing, so the check is that its frame never reaches the simulator either.
    control.Beep(1, 1, 1, 1);
    Open();
    ASSERT_EQ(control.ClearReader(1), 1);
    // Only ClearReader's frame arrived: header AA FF, address 01, length 01, command A3, then the
    // check byte.
    EXPECT_EQ(line.sim().ReceivedBytes(), H("AA FF 01 01 A3 F6"));
}

TEST_F(Control, CloseComWithoutSetComDoesNothing)
{
    // Closing twice with nothing open must not disturb a later SetCom.
    control.CloseCom();
    control.CloseCom();
    Open();
    int32_t mode = -1, block = -1;
    EXPECT_EQ(control.TestCom(1, mode, block), 1);
}

TEST_F(Control, SetComClosesAnOpenPortFirstAndFailsOnAMissingOne)
{
    Open();
    Open(); // the port held by this control would otherwise refuse a second open
    int32_t mode, block;
    EXPECT_EQ(control.TestCom(1, mode, block), 1);
    // Port 97 is not a simulated port, so SetCom fails. The next two checks show it had already
    // let go of the open port.
    EXPECT_EQ(control.SetCom(97), 0);
    EXPECT_EQ(control.TestCom(1, mode, block), 0);
    RovexTag other;
    EXPECT_EQ(other.SetCom(line.port()), 1); // the failed SetCom let go of the old port
}

// --- the edge cases of the members -------------------------------------------------

TEST_F(Control, EmptyKeyIsSixFFBytes)
{
    Open();
    std::string data, hex, dec;
    // An empty key makes the request carry six FF bytes, and block 4 of a fresh card reads back as
    // sixteen zero bytes, that is 32 hex digits.
    ASSERT_EQ(control.ReadSpecifyWithPass(1, 4, "", 0, 0, data, hex, dec), 1);
    const Bytes request = LastRequest();
    EXPECT_EQ(Bytes(request.begin() + 6, request.begin() + 12), H("FF FF FF FF FF FF"));
    EXPECT_EQ(hex, "0A1B2C3D");
    EXPECT_EQ(dec, "1026300682");
    EXPECT_EQ(data, std::string(32, '0'));
}

TEST_F(Control, WriteDefaultOf0102WritesTwoBytesAndFourteenZeros)
{
    Open();
    // Four hex digits make two bytes; the other fourteen of the sixteen-byte block are zero,
    // giving 28 zero digits.
    ASSERT_EQ(control.WriteDefault(1, kCardNo, "0102", 0), 1);
    EXPECT_EQ(BlockHex(1), "0102" + std::string(28, '0'));
}

TEST_F(Control, WriteDefaultHanOfTenCharactersWritesEight)
{
    Open();
    // Each character takes two bytes, so twenty bytes of text are cut to the sixteen the block
    // holds, and only eight characters survive.
    ASSERT_EQ(control.WriteDefaultHan(1, kCardNo, "一二三四五六七八九十", 0), 1);
    EXPECT_EQ(BlockHex(1), "D2BBB6FEC8FDCBC4CEE5C1F9C6DFB0CB");
    std::string text, hex, dec;
    ASSERT_EQ(control.ReadDefaultHan(1, 0, text, hex, dec), 1);
    EXPECT_EQ(text, "一二三四五六七八");
}

TEST_F(Control, ReadDefaultHanOfTwoCharactersReturnsExactlyThem)
{
    ASSERT_TRUE(line.sim().WithModel([](readersim::ReaderModel &m) {
        // Sets the block directly on the card, bypassing the reader, so only the read path is
        // tested.
        m.FindCard(kCard)->blocks[1] = {0xD5, 0xC5, 0xC8, 0xFD};
        return true;
    }));
    Open();
    std::string text = "old", hex, dec;
    // The preset "old" must be replaced, not appended to.
    ASSERT_EQ(control.ReadDefaultHan(1, 0, text, hex, dec), 1);
    EXPECT_EQ(text, "张三");
    EXPECT_EQ(hex, "0A1B2C3D");
}

TEST_F(Control, ShowPutsABlankBeforeADoubleByteCharacterAtAnOddOffset)
{
    Open();
    ASSERT_EQ(control.Show(1, 1, "A中"), 1);
    // 'A' takes offset 0, so 中 would start at odd offset 1; the blank moves it to offset 2.
    EXPECT_EQ(line.sim().State().display, H("41 20 D6 D0"));
    EXPECT_EQ(line.sim().State().displayBeep, 1);
    EXPECT_EQ(LastRequest()[3], 6); // beepp and four text bytes
}

TEST_F(Control, HanWritesAndReadsRoundTripThroughTheCard)
{
    Open();
    ASSERT_EQ(control.WriteSpecifyWithPassHan(1, kCardNo, 40, kKey, 0, "张三是", 0), 1);
    // Three characters fill six bytes, and the rest of the block is zero.
    EXPECT_EQ(BlockHex(40), "D5C5C8FDCAC700000000000000000000");
    std::string text, hex, dec;
    ASSERT_EQ(control.ReadSpecifyWithPassHan(1, 40, kKey, 0, 0, text, hex, dec), 1);
    EXPECT_EQ(text, "张三是");
    EXPECT_EQ(dec, "1026300682");

    // A lowercase key is accepted.
    ASSERT_EQ(control.DownPass(1, 1, 0, "ffffffffffff"), 1);
    // Mixes a one-byte 'A' with a two-byte character, three bytes in all.
    ASSERT_EQ(control.WriteSpecifyWithoutPassHan(1, kCardNo, 2, 1, "A班", 0), 1);
    EXPECT_EQ(BlockHex(2), "41B0E000000000000000000000000000");
    // The without-key reads take hex and dec before the data text, unlike the keyed reads.
    ASSERT_EQ(control.ReadSpecifyWithoutPassHan(1, 2, 1, 0, hex, dec, text), 1);
    EXPECT_EQ(text, "A班");
    EXPECT_EQ(hex, "0A1B2C3D");
    EXPECT_EQ(dec, "1026300682");
}

TEST_F(Control, HexWritesAndReadsRoundTripThroughTheCard)
{
    Open();
    // Fourteen hex digits are seven bytes, and the read pads them to 32 digits with 18 zeros.
    ASSERT_EQ(control.WriteSpecifyWithPass(1, kCardNo, 41, kKey, 0, "02000006000001", 0), 1);
    std::string data, hex, dec;
    ASSERT_EQ(control.ReadSpecifyWithPass(1, 41, kKey, 0, 0, data, hex, dec), 1);
    EXPECT_EQ(data, "02000006000001" + std::string(18, '0'));
    ASSERT_EQ(control.DownPass(1, 0, 10, kKey), 1);
    ASSERT_EQ(control.WriteSpecifyWithoutPass(1, kCardNo, 42, 0, "abcdef", 0), 1);
    ASSERT_EQ(control.ReadSpecifyWithoutPass(1, 42, 0, 0, hex, dec, data), 1);
    // Lowercase input comes back uppercase.
    EXPECT_EQ(data, "ABCDEF" + std::string(26, '0'));
}

TEST_F(Control, TheCallersTextsAreNotChanged)
{
    Open();
    const std::string pass = "7B29";
    const std::string data = "01";
    std::string passCopy = pass, dataCopy = data;
    // The result is not checked here; the test only needs the copies left unchanged afterwards.
    control.WriteSpecifyWithPass(1, kCardNo, 41, passCopy, 0, dataCopy, 0);
    EXPECT_EQ(passCopy, pass);
    EXPECT_EQ(dataCopy, data);
}

TEST_F(Control, ReadDefaultFailureStillGivesTheSerialOfATwelveByteReply)
{
    Open();
    ASSERT_EQ(control.DefaultSet(1, 0, 40, ""), 1); // sector 10's key A is not the factory key
    std::string data = "keep", hex = "x", dec = "y";
    // The reply still carries the serial, so hex and dec are filled while data keeps its old
    // value.
    EXPECT_EQ(control.ReadDefault(1, 0, data, hex, dec), 0);
    EXPECT_EQ(data, "keep");
    EXPECT_EQ(hex, "0A1B2C3D");
    EXPECT_EQ(dec, "1026300682");
    line.sim().RemoveCard();
    // With no card, hex and dec are emptied but data is still left as it was.
    EXPECT_EQ(control.ReadDefault(1, 0, data, hex, dec), 0);
    EXPECT_EQ(data, "keep");
    EXPECT_EQ(hex, "");
    EXPECT_EQ(dec, "");
}

TEST_F(Control, OtherReadsLeaveTheirTextsAloneOnFailure)
{
    Open();
    std::string data = "d", hex = "h", dec = "n";
    // The empty key means six FF bytes, which is not sector 10's key, so each of these reads
    // fails.
    EXPECT_EQ(control.ReadSpecifyWithPass(1, 40, "", 0, 0, data, hex, dec), 0);
    EXPECT_EQ(control.ReadSpecifyWithPassHan(1, 40, "", 0, 0, data, hex, dec), 0);
    // Given the hex, dec, data order of these members, every string is passed in every position.
    EXPECT_EQ(control.ReadSpecifyWithoutPass(1, 40, 0, 0, hex, dec, data), 0);
    EXPECT_EQ(control.ReadSpecifyWithoutPassHan(1, 40, 0, 0, hex, dec, data), 0);
    EXPECT_EQ(std::make_tuple(data, hex, dec), std::make_tuple("d", "h", "n"));
}

TEST_F(Control, ReferenceIntegersAreFilledFromTheReader)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        m.state().mode = 2;
        m.state().defaultBlock = 5;
        return 0;
    });
    Open();
    int32_t mode = -1, block = -1, downorno = -1;
    ASSERT_EQ(control.TestCom(1, mode, block), 1);
    EXPECT_EQ(std::make_pair(mode, block), std::make_pair(2, 5));
    mode = -1;
    ASSERT_EQ(control.CloseCard(1, mode), 1);
    EXPECT_EQ(mode, 2);
    // The order is downorno, block, mode; downorno is 0 on this reader.
    ASSERT_EQ(control.QueryMachineState(1, downorno, block, mode), 1);
    EXPECT_EQ(std::make_tuple(downorno, block, mode), std::make_tuple(0, 5, 2));
}

TEST_F(Control, OutputsBeepsAndClearReachTheReader)
{
    Open();
    ASSERT_EQ(control.Control4IO(1, 0x0B), 1);
    EXPECT_EQ(line.sim().State().outputs, 0x0B);
    // The simulator stores the fourth argument first, as lastBeep {4, 2, 3} shows.
    control.Beep(1, 2, 3, 4);
    ASSERT_EQ(control.Show(1, 0, "x"), 1); // after the beep's answer has been taken off the line
    EXPECT_EQ(line.sim().State().beeps, 1);
    EXPECT_EQ(line.sim().State().lastBeep, (std::array<uint8_t, 3>{4, 2, 3}));
    ASSERT_EQ(control.ClearReader(1), 1);
    EXPECT_TRUE(line.sim().State().display.empty());
}

TEST_F(Control, SetAddressMovesTheReader)
{
    Open();
    ASSERT_EQ(control.SetAddress(7), 1);
    // The address byte is FF rather than the old address 1, and 07 follows the A2 command as the
    // new address.
    EXPECT_EQ(LastRequest(), H("AA FF FF 02 A2 07 0D"));
    int32_t mode, block;
    EXPECT_EQ(control.TestCom(7, mode, block), 1);
}

TEST_F(Control, BadKeyCharacterShowsTheMessageAndFails)
{
    Open();
    // 'G' is not a hex digit and "中" is not hex, so each call posts one message and neither sends
    // a byte.
    EXPECT_EQ(control.DownPass(1, 0, 10, "7B29E4C05A1G"), 0);
    EXPECT_EQ(control.DefaultSet(1, 0, 1, "中"), 0);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(line.sim().ReceivedBytes().empty());
}

TEST_F(Control, SerialsThatAreNoNumberFailWithoutSending)
{
    Open();
    // NaN and infinity have no 32-bit value, so both fail before anything is written.
    EXPECT_EQ(control.WriteDefault(1, std::nan(""), "01", 0), 0);
    EXPECT_EQ(control.WriteSpecifyWithoutPass(1, INFINITY, 1, 0, "01", 0), 0);
    EXPECT_TRUE(line.sim().ReceivedBytes().empty());
    // 1026300682.75 is cut to 1026300682, which still matches the card.
    EXPECT_EQ(control.WriteDefault(1, kCardNo + 0.75, "01", 0), 1); // truncated
    // Adding 2^32 changes nothing in the low 32 bits, so the write reaches the same card and block
    // 1 ends with 02.
    EXPECT_EQ(control.WriteDefault(1, kCardNo + 4294967296.0, "02", 0), 1); // low 32 bits
    EXPECT_EQ(BlockHex(1), "02" + std::string(30, '0'));
}

} // namespace
} // namespace gb::readertest
