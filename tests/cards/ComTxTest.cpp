// The card window's reader driver against the simulator on its pty: the
// frame of each routine, how long it waits (a whole answer frame, the 250 ms
// bound), how it judges replies, and the mends: a write counts only when
// the reader accepted it, and no reply is taken from an earlier exchange.
#include "cards/Com_Tx.h"
#include "tests/reader/SimLine.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace gb;
using reader::Bytes;
using readersim::Card;
using readersim::FaultKind;
using readertest::SimLine;

const readersim::Serial kSerial{0x0A, 0x1B, 0x2C, 0x3D};
const readersim::Key kCardKey{0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16};

Bytes H(const char *hex)
{
    return *reader::ParseHexBytes(hex);
}

Card IssuableCard()
{
    Card card = Card::Fresh(kSerial);
    card.SetKey(10, readersim::KeySlot::A, kCardKey);
    return card;
}

class Driver : public testing::Test
{
protected:
    Driver()
    {
        line.sim().PlaceCard(IssuableCard());
        QString error;
        EXPECT_TRUE(com.OpenReaderPort(Com_Tx::portDevice(line.port(), {}), &error))
                << error.toStdString();
    }
    std::string LastRequest()
    {
        auto requests = line.sim().Requests();
        return requests.empty() ? std::string() : reader::ToSpacedHex(requests.back());
    }
    void Fault(FaultKind kind, size_t bytes = 0, int ms = 0)
    {
        line.sim().AddFault({kind, bytes, {}, 1, ms});
    }
    reader::BlockData Block(int block) { return line.sim().GetCard(kSerial)->blocks[block]; }

    SimLine line;
    Com_Tx com;
};

TEST(DriverPort, ConfiguredDeviceWinsOverThePortNumber)
{
    EXPECT_EQ(Com_Tx::portDevice(3, QStringLiteral(" /dev/ttyUSB0 ")), "/dev/ttyUSB0");
    qunsetenv("ROVEX_PORTS");
    EXPECT_EQ(Com_Tx::portDevice(3, {}), "/dev/ttyS2");
    SimLine line;
    EXPECT_EQ(Com_Tx::portDevice(3, {}).toStdString(), line.link());
}

TEST(DriverPort, AMissingPortSaysWhyAndEveryRoutineFailsQuietly)
{
    Com_Tx com;
    QString error;
    EXPECT_FALSE(com.OpenReaderPort(QStringLiteral("/nonexistent/COM9"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(com.ReaderTest(1));
    EXPECT_FALSE(com.ReaderReadDefault(1, 1));
    EXPECT_FALSE(com.ReaderWriteIssueBlock(1, 40, {}, 0));
    EXPECT_FALSE(com.ReaderReadBlock(1, 40, 0));
}

TEST_F(Driver, EachRoutineSendsItsFrame)
{
    com.ReaderClear(1);
    EXPECT_EQ(LastRequest(), "AA FF 01 01 A3 F6");
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_EQ(LastRequest(), "AA FF 01 01 A1 F4");
    com.ReaderBeep(1, 1, 2, 2);
    EXPECT_EQ(LastRequest(), "AA FF 01 04 A6 01 02 02 F7");
    EXPECT_TRUE(com.ReaderReadDefault(1, 1));
    // The read beeps after a full reply.
    EXPECT_EQ(LastRequest(), "AA FF 01 04 A6 01 02 02 F7");
    EXPECT_EQ(reader::ToSpacedHex(line.sim().Requests().end()[-2]), "AA FF 01 02 A7 01 F0");
    EXPECT_TRUE(
            com.ReaderWriteIssueBlock(1, 41, *Com_Tx::numberBlock(QStringLiteral("2006001")), 0));
    EXPECT_EQ(LastRequest(),
              "AA FF 01 1E AA 0A 1B 2C 3D 29 7B 29 E4 C0 5A 16 00 "
              "02 00 00 06 00 00 01 00 00 00 00 00 00 00 00 00 00 F6");
    EXPECT_TRUE(com.ReaderReadBlock(1, 41, 0));
    EXPECT_EQ(LastRequest(), "AA FF 01 0A A8 29 7B 29 E4 C0 5A 16 00 00 E5");
}

TEST_F(Driver, RepliesAreKeptAsBytesAndHexCells)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        m.state().mode = 3;
        m.state().defaultBlock = 9;
    });
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_EQ(com.replyBytes, H("AA FF 01 02 03 09 5C"));
    EXPECT_EQ(com.replyHex, "  AA  FF  01  02  03  09  5C");
}

TEST_F(Driver, ClearTakesTheSixByteAnswerThoughItsMinimumIsEight)
{
    com.ReaderClear(1);
    EXPECT_EQ(com.replyBytes, H("AA FF 01 01 55 00"));
}

TEST_F(Driver, ReadDefaultTakesTheSerialOfAFullOrASerialOnlyReply)
{
    EXPECT_TRUE(com.ReaderReadDefault(1, 1));
    EXPECT_EQ(com.issueCardNo, "0A1B2C3D");
    EXPECT_EQ(line.sim().State().beeps, 1);
    // The card refuses the default key: a 12-byte reply with the serial.
    line.sim().WithModel([](readersim::ReaderModel &m) { m.state().defaultKey = {1}; });
    com.issueCardNo = QStringLiteral("11111111");
    EXPECT_TRUE(com.ReaderReadDefault(1, 1));
    EXPECT_EQ(com.issueCardNo, "0A1B2C3D");
    EXPECT_EQ(line.sim().State().beeps, 1);
    // No card: a 12-byte reply whose serial is zero leaves the number alone.
    line.sim().RemoveCard();
    com.issueCardNo = QStringLiteral("11111111");
    EXPECT_FALSE(com.ReaderReadDefault(1, 1));
    EXPECT_EQ(com.replyBytes.size(), 12u);
    EXPECT_EQ(com.issueCardNo, "11111111");
}

TEST_F(Driver, ReadBlockGivesTheCardNumberAndTheBlockText)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        m.FindCard(kSerial)->blocks[40] =
                *Com_Tx::nameBlock(QStringLiteral("张三"), reader::CardStatus::InUse);
    });
    auto read = com.ReaderReadBlock(1, 40, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cardNo, "0A1B2C3D");
    EXPECT_EQ(read->text, QStringLiteral("张三是"));
    EXPECT_EQ(com.infoCardNo, "0A1B2C3D");
    // A wrong key: the reader refuses, nothing changes.
    com.cardKeyHex = QStringLiteral("FFFFFFFFFFFF");
    com.infoCardNo.clear();
    EXPECT_FALSE(com.ReaderReadBlock(1, 40, 0));
    EXPECT_TRUE(com.infoCardNo.isEmpty());
}

TEST_F(Driver, AWriteCountsOnlyWhenTheReaderAcceptedIt)
{
    ASSERT_TRUE(com.ReaderReadDefault(1, 1));
    struct Case
    {
        const char *name;
        FaultKind kind;
        size_t bytes;
        bool accepted;
    };
    const auto data = *Com_Tx::numberBlock(QStringLiteral("42"));
    for (const Case &c : {Case{"refused", FaultKind::RefuseWrite, 0, false},
                          Case{"silent", FaultKind::Silence, 0, false},
                          Case{"cut off", FaultKind::ShortReply, 5, false},
                          Case{"garbage", FaultKind::Garbage, 7, false},
                          Case{"wrong length", FaultKind::WrongLength, 0, false}}) {
        Fault(c.kind, c.bytes);
        EXPECT_EQ(com.ReaderWriteIssueBlock(1, 41, data, 0), c.accepted) << c.name;
        line.sim().ClearFaults();
    }
    EXPECT_TRUE(com.ReaderWriteIssueBlock(1, 41, data, 0));
    EXPECT_EQ(Block(41), data);
}

TEST_F(Driver, MarkCardCancelledRewritesTheNameBlockOfTheCardRead)
{
    com.infoCardNo = QStringLiteral("0A1B2C3D");
    EXPECT_TRUE(com.MarkCardCancelled(1, QStringLiteral("张三")));
    EXPECT_EQ(Block(40), *Com_Tx::nameBlock(QStringLiteral("张三"), reader::CardStatus::Cancelled));
    EXPECT_EQ(line.sim().Requests().back()[33], 1); // close flag
    const size_t sent = line.sim().Requests().size();
    EXPECT_FALSE(com.MarkCardCancelled(1, QStringLiteral("Tom")));
    EXPECT_EQ(line.sim().Requests().size(), sent); // nothing sent for a name the card cannot hold
    // A refusal by the reader is no cancellation either.
    Fault(FaultKind::RefuseWrite);
    EXPECT_FALSE(com.MarkCardCancelled(1, QStringLiteral("张三")));
}

// The wait ends with the answer, and after 250 ms at the latest: a reply
// held back well past that is not waited for; one a little late still counts.
TEST_F(Driver, WaitsAreBoundedAt250Ms)
{
    Fault(FaultKind::Delay, 0, 80);
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_EQ(com.replyBytes.size(), 7u);
    Fault(FaultKind::Delay, 0, 1200);
    EXPECT_FALSE(com.ReaderTest(1));
    EXPECT_TRUE(com.replyHex.isEmpty());
}

TEST_F(Driver, AReplyInPiecesIsWaitedForUpToItsLength)
{
    Fault(FaultKind::Split, 12, 60);
    EXPECT_TRUE(com.ReaderReadDefault(1, 1));
    EXPECT_EQ(com.replyBytes.size(), 6u); // the beep's, after the 27 bytes of the read
    EXPECT_EQ(com.issueCardNo, "0A1B2C3D");
}

// A beep answered late (the reader finishes beeping first): its answer is
// no reply to the next request.
TEST_F(Driver, ALateBeepAnswerIsNotTakenForTheNextReply)
{
    line.sim().WithModel([](readersim::ReaderModel &m) {
        m.state().mode = 3;
        m.state().defaultBlock = 9;
    });
    Fault(FaultKind::Delay, 0, 400);
    com.ReaderBeep(1, 1, 2, 2);
    EXPECT_TRUE(com.replyBytes.empty());
    ASSERT_TRUE(line.sim().WaitForHandled(1, readertest::kPatience));
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_EQ(com.replyBytes, H("AA FF 01 02 03 09 5C"));
    EXPECT_EQ(com.lastExchange().setAside, 1);
}

TEST_F(Driver, GarbageIsNoAnswerAndNothingOfItReachesTheNextExchange)
{
    // Bytes that form no frame are no answer, however the line splits them;
    // the link test still counts any byte as a sign of life.
    Fault(FaultKind::Garbage, 40);
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_FALSE(com.lastExchange().answered);
    EXPECT_FALSE(com.replyBytes.empty());
    ASSERT_TRUE(line.sim().WaitForHandled(1, readertest::kPatience));
    line.sim().WithModel([](readersim::ReaderModel &m) {
        m.state().mode = 3;
        m.state().defaultBlock = 9;
    });
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_TRUE(com.lastExchange().answered);
    EXPECT_EQ(com.replyBytes, H("AA FF 01 02 03 09 5C"));
}

TEST_F(Driver, OneRoutineAtATime)
{
    Fault(FaultKind::Delay, 0, 100);
    bool nested = true;
    // Fires inside the first routine's wait, the first event it lets through.
    QTimer::singleShot(0, [&] { nested = com.ReaderTest(1); });
    EXPECT_TRUE(com.ReaderTest(1));
    EXPECT_FALSE(nested);
    EXPECT_EQ(line.sim().Requests().size(), 1u);
}

} // namespace
