// The reader simulator: its reader model (replies, cards, keys), the frame
// assembler, the pty line with faults, several readers on one line, the
// console commands and the card schedule.
#include "tests/reader/SimLine.h"
#include "tools/reader-sim/Schedule.h"
#include "tools/reader-sim/SimConsole.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace gb::readersim {
namespace {

using reader::Bytes;
using reader::ParseHexBytes;
using reader::ToSpacedHex;
using namespace std::chrono_literals;

const Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};
const Key kKey{0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16};

Bytes H(const char *hex)
{
    return *ParseHexBytes(hex);
}

// --- frame assembler -----------------------------------------------------------

TEST(FrameAssembler, FindsFramesBetweenNoiseAndRepeatedStartBytes)
{
    // The bytes mix leading noise, a repeated AA start byte and an AA followed by 37 instead of
    // FF; the assembler must skip all of that and return exactly the two AA FF frames, ending
    // between frames with no part frame held.
    FrameAssembler assembler;
    std::vector<Bytes> frames;
    for (uint8_t b : H("00 FF AA AA FF 01 01 A1 F4 13 AA 37 AA FF 01 02 A7 01 F0")) {
        if (auto f = assembler.Push(b))
            frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], H("AA FF 01 01 A1 F4"));
    EXPECT_EQ(frames[1], H("AA FF 01 02 A7 01 F0"));
    EXPECT_FALSE(assembler.InFrame());
}

TEST(FrameAssembler, ResetDropsAPartFrame)
{
    FrameAssembler assembler;
    // The fourth byte 05 promises a longer body than the five bytes given, so no frame is returned
    // and the assembler stays inside a frame until Reset drops it.
    for (uint8_t b : H("AA FF 01 05 A5"))
        EXPECT_FALSE(assembler.Push(b));
    EXPECT_TRUE(assembler.InFrame());
    assembler.Reset();
    std::optional<Bytes> frame;
    for (uint8_t b : H("AA FF 01 01 A3 F6"))
        frame = assembler.Push(b);
    EXPECT_EQ(frame, H("AA FF 01 01 A3 F6"));
}

// --- reader model ------------------------------------------------------------

class Model : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every Model test starts from this card: sector 10 has key A set to kKey and key B left
        // at the factory key, block 40 holds four known bytes, and the card lies in the reader's
        // field.
        Card card = Card::Fresh(kCard);
        card.SetKey(10, KeySlot::A, kKey);
        card.blocks[40] = {0xD5, 0xC5, 0xC8, 0xFD};
        model.DefineCard(card);
        model.PlaceCard(kCard);
    }
    // Returns nothing when the model stays silent, otherwise the whole reply frame.
    std::optional<Bytes> Ask(const Bytes &frame) { return model.Answer(frame); }
    ReaderModel model;
};

TEST_F(Model, StaysSilentForBadChecksumOtherAddressAndEmptyBody)
{
    // The same frame as TestLinkRequest(1) but with its last byte changed, so the check byte no
    // longer matches; address 2 is not this reader, while address FF is answered like its own
    // address 1.
    EXPECT_FALSE(Ask(H("AA FF 01 01 A1 F5")));
    EXPECT_FALSE(Ask(reader::TestLinkRequest(2)));
    EXPECT_FALSE(Ask(reader::BuildFrame(1, {})));
    EXPECT_TRUE(Ask(reader::TestLinkRequest(1)));
    EXPECT_TRUE(Ask(reader::TestLinkRequest(0xFF)));
}

TEST_F(Model, RefusesUnknownCodesAndWrongDataLengths)
{
    // An unknown code and a known code with one data byte too many both get the six-byte refusal
    // frame used as `refused` throughout these tests.
    EXPECT_EQ(Ask(reader::BuildRequest(1, static_cast<reader::Command>(0xB0), {})),
              H("AA FF 01 01 00 55"));
    EXPECT_EQ(Ask(reader::BuildRequest(1, reader::Command::TestLink, {0x00})),
              H("AA FF 01 01 00 55"));
}

TEST_F(Model, EveryCommandsSuccessReplyPassesTheControlsTest)
{
    // Each request is built to succeed against the SetUp card: block 41 is written with kKey
    // because it lies in sector 10, and block 42 is written plainly after the download of sector
    // 10's key in the first request.
    const Bytes data(16, 0x11);
    const reader::BlockData block{};
    const std::vector<Bytes> requests = {
            reader::DownloadKeyRequest(1, 0, 10, kKey),
            reader::TestLinkRequest(1),
            reader::ClearRequest(1),
            reader::SetDefaultsRequest(1, 0, 40, kKey),
            *reader::ShowTextRequest(1, 1, data.data(), 4),
            reader::ReadDefaultRequest(1, 0),
            reader::ReadKeyedRequest(1, 40, kKey, 0, 0),
            reader::WriteDefaultRequest(1, kCard, block, 0),
            reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, block, 0),
            reader::HaltCardRequest(1),
            reader::QueryStateRequest(1),
            reader::SetOutputsRequest(1, 3),
            reader::ReadPlainRequest(1, 40, 0, 0),
            reader::WritePlainRequest(1, kCard, 42, 0, block, 0),
            reader::SetAddressRequest(1),
    };
    for (const Bytes &request : requests) {
        auto reply = Ask(request);
        ASSERT_TRUE(reply) << ToSpacedHex(request);
        // Byte 4 of a request is its command code; the expected reply length comes from the
        // command table, so model and table must agree for every command listed.
        EXPECT_EQ(reply->size(), reader::FindCommand(request[4])->replyLength)
                << ToSpacedHex(request);
        EXPECT_TRUE(reader::ReplyAccepted(static_cast<reader::Command>(request[4]), *reply))
                << ToSpacedHex(request);
    }
    // Beep is checked on its own: besides its reply, the model records how many beeps there were
    // and the three request values of the last one.
    auto beep = Ask(reader::BeepRequest(1, 1, 2, 3));
    EXPECT_EQ(beep, H("AA FF 01 01 55 00"));
    EXPECT_EQ(model.state().beeps, 1);
    EXPECT_EQ(model.state().lastBeep, (std::array<uint8_t, 3>{1, 2, 3}));
}

TEST_F(Model, KeyedReadNeedsTheSectorsKey)
{
    auto good = reader::ParseReadKeyedReply(*Ask(reader::ReadKeyedRequest(1, 40, kKey, 0, 0)));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->serial, kCard);
    // Block 40 was set to D5 C5 C8 FD in SetUp; the other twelve bytes stay zero.
    EXPECT_EQ(reader::ToHex(good->data), "D5C5C8FD000000000000000000000000");
    // Key B of sector 10 is still the factory key; key A is not.
    EXPECT_EQ(Ask(reader::ReadKeyedRequest(1, 40, kFactoryKey, 0, 0)), H("AA FF 01 01 00 55"));
    EXPECT_TRUE(
            reader::ParseReadKeyedReply(*Ask(reader::ReadKeyedRequest(1, 40, kFactoryKey, 1, 0))));
    // A selector other than 0 or 1 is refused.
    EXPECT_EQ(Ask(reader::ReadKeyedRequest(1, 40, kKey, 2, 0))->size(), 6u);
}

TEST_F(Model, ReadDefaultWithAWrongKeyGivesTheSerialInTwelveBytes)
{
    // Block 40 lies in sector 10, whose key A is kKey, so a default read of it fails with the key
    // in use here, yet still gives the card's serial in a twelve-byte reply.
    model.state().defaultBlock = 40; // sector 10: key A is kKey, the default key is the factory key
    Bytes reply = *Ask(reader::ReadDefaultRequest(1, 0));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reader::ParseReadDefaultSerialOnly(reply), kCard);
    model.RemoveCard();
    // With no card in the field the reply keeps its twelve bytes but carries no serial.
    reply = *Ask(reader::ReadDefaultRequest(1, 0));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_FALSE(reader::ParseReadDefaultSerialOnly(reply));
}

TEST_F(Model, DefaultKeyAndModeSelectTheKeyForDefaultReads)
{
    // Mode 0 makes the default read use key A, which is kKey for sector 10, so the full read
    // succeeds.
    Ask(reader::SetDefaultsRequest(1, 0, 40, kKey));
    EXPECT_TRUE(reader::ParseReadDefaultReply(*Ask(reader::ReadDefaultRequest(1, 0))));
    Ask(reader::SetDefaultsRequest(1, 1, 40, kKey)); // mode 1: the key is key B, which differs
    EXPECT_EQ(Ask(reader::ReadDefaultRequest(1, 0))->size(), 12u);
    // The test-link reply reports the mode and block last set by SetDefaults.
    auto link = reader::ParseTestLinkReply(*Ask(reader::TestLinkRequest(1)));
    EXPECT_EQ(link->mode, 1);
    EXPECT_EQ(link->block, 40);
}

TEST_F(Model, WritesNeedTheCardInTheFieldItsKeyAndAWritableBlock)
{
    const reader::BlockData data{1, 2, 3};
    const Serial other{1, 2, 3, 4};
    const Bytes refused = H("AA FF 01 01 00 55");
    // Three refusals in turn: a serial that is not in the field, the factory key where key A is
    // now kKey, and block 0, which cannot be written even with its key.
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, other, 41, kKey, 0, data, 0)), refused);
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 41, kFactoryKey, 0, data, 0)), refused);
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 0, kFactoryKey, 0, data, 0)), refused);
    EXPECT_EQ(model.FindCard(kCard)->blocks[41], reader::BlockData{});
    // Its data byte 29 is 41 in hex, the block that was written.
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, data, 0)),
              H("AA FF 01 02 55 29 2A"));
    EXPECT_EQ(model.FindCard(kCard)->blocks[41], data);
    model.RemoveCard();
    // Once the card leaves the field, the same write that just succeeded is refused.
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, data, 0)), refused);
}

TEST_F(Model, WritingATrailerChangesTheKeysAndKeyAReadsAsZeros)
{
    // Block 7 is the trailer of sector 1, blocks 4 to 7. Writing sixteen bytes of 22 there makes
    // key A of that sector 22 22 22 22 22 22, and the factory key is then refused for block 4.
    reader::BlockData trailer{};
    std::fill(trailer.begin(), trailer.end(), 0x22);
    ASSERT_TRUE(reader::ReplyAccepted(
            reader::Command::WriteKeyed,
            *Ask(reader::WriteKeyedRequest(1, kCard, 7, kFactoryKey, 0, trailer, 0))));
    const Key twos{0x22, 0x22, 0x22, 0x22, 0x22, 0x22};
    EXPECT_EQ(model.FindCard(kCard)->KeyOf(1, KeySlot::A), twos);
    EXPECT_EQ(Ask(reader::ReadKeyedRequest(1, 4, kFactoryKey, 0, 0))->size(), 6u);
    auto read = reader::ParseReadKeyedReply(*Ask(reader::ReadKeyedRequest(1, 7, twos, 0, 0)));
    ASSERT_TRUE(read);
    // Key A, the first six bytes, reads back as zeros (12 hex digits), while the other ten bytes
    // read as written: twenty '2' digits.
    EXPECT_EQ(reader::ToHex(read->data), "000000000000" + std::string(20, '2'));
}

TEST_F(Model, PlainCommandsUseDownloadedKeys)
{
    // A plain read uses only keys downloaded to the reader. Before any download it is refused, and
    // downorno reports 0.
    EXPECT_EQ(Ask(reader::ReadPlainRequest(1, 40, 0, 0))->size(), 6u);
    auto state = reader::ParseQueryStateReply(*Ask(reader::QueryStateRequest(1)));
    EXPECT_EQ(state->downorno, 0);
    Ask(reader::DownloadKeyRequest(1, 0, 10, kKey));
    auto read = reader::ParseReadPlainReply(*Ask(reader::ReadPlainRequest(1, 40, 0, 0)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serial, kCard);
    const reader::BlockData data{9, 9};
    EXPECT_EQ(Ask(reader::WritePlainRequest(1, kCard, 41, 0, data, 0)), H("AA FF 01 01 55 00"));
    EXPECT_EQ(model.FindCard(kCard)->blocks[41], data);
    EXPECT_EQ(reader::ParseQueryStateReply(*Ask(reader::QueryStateRequest(1)))->downorno, 1);
    // Sector 16 does not exist.
    EXPECT_EQ(Ask(reader::DownloadKeyRequest(1, 0, 16, kKey)), H("AA FF 01 01 00 55"));
}

TEST_F(Model, SetAddressAnswersFromTheNewAddressAndListensThere)
{
    // The reply already comes from address 09 and has an empty body; after it, address 1 gets no
    // answer.
    EXPECT_EQ(Ask(reader::SetAddressRequest(9)), H("AA FF 09 00 5C"));
    EXPECT_FALSE(Ask(reader::TestLinkRequest(1)));
    EXPECT_TRUE(Ask(reader::TestLinkRequest(9)));
}

TEST_F(Model, ShowClearAndOutputsChangeTheReader)
{
    const uint8_t text[] = {'A', ' ', 0xD6, 0xD0};
    // The display keeps the bytes exactly as sent, and displayBeep keeps the request's beep value.
    Ask(*reader::ShowTextRequest(1, 1, text, 4));
    EXPECT_EQ(model.state().display, Bytes(text, text + 4));
    EXPECT_EQ(model.state().displayBeep, 1);
    Ask(reader::ClearRequest(1));
    EXPECT_TRUE(model.state().display.empty());
    Ask(reader::SetOutputsRequest(1, 0x0C));
    EXPECT_EQ(model.state().outputs, 0x0C);
}

TEST_F(Model, RefuseWritesRefusesOnlyWrites)
{
    // RefuseWrites(1) covers one write: the read does not use it up, the first write gets the
    // six-byte refusal, and the second gets the seven-byte success.
    model.RefuseWrites(1);
    EXPECT_TRUE(reader::ParseReadKeyedReply(*Ask(reader::ReadKeyedRequest(1, 40, kKey, 0, 0))));
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, {}, 0))->size(), 6u);
    EXPECT_EQ(Ask(reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, {}, 0))->size(), 7u);
}

TEST(CardModel, FreshCardHasMakerBlockAndFactoryKeys)
{
    Card card = Card::Fresh(kCard);
    // 0A ^ 1B ^ 2C ^ 3D is 00, so the first five bytes of block 0 read 0A1B2C3D00.
    EXPECT_EQ(reader::ToHex(card.blocks[0]).substr(0, 10), "0A1B2C3D00"); // serial, then their XOR
    for (int sector = 0; sector < kSectors; ++sector) {
        EXPECT_EQ(card.KeyOf(sector, KeySlot::A), kFactoryKey);
        EXPECT_EQ(card.KeyOf(sector, KeySlot::B), kFactoryKey);
    }
    EXPECT_EQ(card.blocks[1], reader::BlockData{});
}

// --- the pty line --------------------------------------------------------------

// A raw client on the simulator's slave side.
class Client
{
public:
    // Opens the slave side without making it the controlling terminal and sets raw mode, so the
    // terminal layer neither echoes nor alters bytes on their way to and from the simulator.
    explicit Client(const std::string &path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Client() { close(fd_); }
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Write(const Bytes &bytes)
    {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What arrives until `count` bytes are there (or kPatience passes), and
    // anything that follows within a short quiet spell.
    Bytes Read(size_t count)
    {
        // The loop has two phases. While fewer than `count` bytes have come, it polls in 100 ms
        // steps until kPatience runs out. After that, it returns once 30 ms pass with nothing new.
        // With count 0 only the quiet spell applies, which is how tests expect silence.
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + readertest::kPatience;
        for (;;) {
            const bool more = out.size() < count;
            if (more && std::chrono::steady_clock::now() > deadline)
                return out;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, more ? 100 : 30) <= 0 || !(p.revents & POLLIN)) {
                if (more)
                    continue;
                return out;
            }
            uint8_t buffer[256];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            // End of file or an error, for instance after the simulator hung up, ends the read
            // with whatever has come so far.
            if (n <= 0)
                return out;
            out.insert(out.end(), buffer, buffer + n);
        }
    }
    // Writes `request`, waits until the simulator has handled it, and returns
    // the reply, expected to be `count` bytes long.
    Bytes Ask(Simulator &sim, const Bytes &request, size_t count)
    {
        // The handled count is taken before writing so that the wait is for this request. Without
        // the wait, an empty read could mean only that the simulator had not yet got to the
        // request, not that it stayed silent.
        size_t before = sim.Handled();
        Write(request);
        EXPECT_TRUE(sim.WaitForHandled(before + 1, readertest::kPatience));
        return Read(count);
    }

private:
    int fd_;
};

class Line : public testing::Test
{
protected:
    // The card is placed before any test body runs, so every Line test starts with kCard in the
    // field of reader 1.
    Line() { sim.PlaceCard(kCard); }
    readertest::TempDir dir;
    // Declared after `dir`, so the simulator is destroyed first and removes its COM1 link before
    // the folder goes.
    Simulator sim{{1, false, dir.path() + "/COM1", 7}};
};

TEST_F(Line, LinkPointsToThePtyAndRequestsAreAnswered)
{
    char target[256] = {};
    // readlink does not add a terminating zero; the zeroed buffer and the size minus one keep the
    // target string terminated.
    ASSERT_GT(readlink((dir.path() + "/COM1").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.SlavePath());
    Client client(dir.path() + "/COM1");
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Ask(sim, reader::TestLinkRequest(1), 7), H("AA FF 01 02 00 01 57"));
    // Requests holds the parsed frames in order, while ReceivedBytes holds the raw bytes as they
    // came in.
    EXPECT_EQ(sim.Requests(), std::vector<Bytes>{H("AA FF 01 01 A1 F4")});
    EXPECT_EQ(sim.ReceivedBytes(), H("AA FF 01 01 A1 F4"));
}

// One parameter set for LineFaults: the fault to queue, how many bytes its reply should have, and
// a check comparing the faulty reply with a normal one.
struct FaultCase
{
    const char *name;
    Fault fault;
    size_t size; // of the faulty reply
    std::function<bool(const Bytes &normal, const Bytes &got)> check;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineFaults : public Line, public testing::WithParamInterface<FaultCase>
{ };

TEST_P(LineFaults, ChangeTheNextReplyOnly)
{
    Client client(sim.SlavePath());
    const Bytes request = reader::ReadDefaultRequest(1, 0);
    // A normal default read of the placed card is 27 bytes. Taking it first gives the check
    // something to compare with and proves that the fault changes only the reply after it.
    const Bytes normal = client.Ask(sim, request, 27);
    ASSERT_EQ(normal.size(), 27u);
    sim.AddFault(GetParam().fault);
    const Bytes faulty = client.Ask(sim, request, GetParam().size);
    EXPECT_TRUE(GetParam().check(normal, faulty)) << ToSpacedHex(faulty);
    EXPECT_EQ(client.Ask(sim, request, 27), normal);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, LineFaults, testing::Values(
  FaultCase{"Silence", {FaultKind::Silence, 0, {}, 1}, 0, [](const Bytes&, const Bytes& got) { return got.empty(); }},
  FaultCase{"ShortReply", {FaultKind::ShortReply, 10, {}, 1}, 10,
            [](const Bytes& normal, const Bytes& got) { return got == Bytes(normal.begin(), normal.begin() + 10); }},
  FaultCase{"WrongLength", {FaultKind::WrongLength, 0, {}, 1}, 27,
            [](const Bytes& normal, const Bytes& got) {
              // WrongLength keeps the size but adds one to byte 3. Bytes 4 up to the one before
              // last must be unchanged; the last byte is not compared.
              return got.size() == normal.size() && got[3] == normal[3] + 1 &&
                     std::equal(got.begin() + 4, got.end() - 1, normal.begin() + 4);
            }},
  FaultCase{"Garbage", {FaultKind::Garbage, 9, {}, 1}, 9,
            [](const Bytes& normal, const Bytes& got) {
              // Garbage only has to differ from the first nine bytes of the normal reply; its
              // content is not fixed.
              return got.size() == 9 && !std::equal(got.begin(), got.end(), normal.begin());
            }},
  FaultCase{"Raw", {FaultKind::Raw, 0, H("01 02 03"), 1}, 3,
            [](const Bytes&, const Bytes& got) { return got == H("01 02 03"); }}),
  [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });
// clang-format on

// Nothing arrives on `fd` within `ms` milliseconds.
bool QuietFor(int fd, int ms)
{
    // poll returns 0 only on timeout, so data, a hangup or an error all count as not quiet.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

TEST_F(Line, DelayedReplyComesWholeAndLateAndHoldsBackTheNextOne)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::Delay, 0, {}, 1, 1500});
    // Both requests go out back to back. The delay on the first reply must also hold back the
    // second, so after a 300 ms silence the 6-byte beep reply and the 7-byte test-link reply
    // arrive in that order, 13 bytes in all.
    client.Write(reader::BeepRequest(1, 1, 2, 2));
    client.Write(reader::TestLinkRequest(1));
    // The margins are wide: this checks order, not speed.
    EXPECT_TRUE(QuietFor(client.fd(), 300));
    EXPECT_EQ(client.Read(13), H("AA FF 01 01 55 00  AA FF 01 02 00 01 57"));
}

TEST_F(Line, SplitReplyComesInPiecesWithPausesBetween)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::Split, 4, {}, 1, 600});
    client.Write(reader::TestLinkRequest(1));
    // The first piece, then a pause (wide margins: this checks the pieces,
    // not speed), then the rest.
    Bytes got;
    // Reads one byte at a time so that no read can take bytes from the second piece and hide the
    // pause.
    while (got.size() < 4) {
        pollfd p{client.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        uint8_t byte = 0;
        ASSERT_EQ(read(client.fd(), &byte, 1), 1);
        got.push_back(byte);
    }
    // The 200 ms quiet window is well inside the 600 ms pause asked for, and the remaining 3 of
    // the 7 bytes then arrive.
    EXPECT_TRUE(QuietFor(client.fd(), 200));
    const Bytes rest = client.Read(3);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, H("AA FF 01 02 00 01 57"));
}

TEST_F(Line, RefusedWriteWaitsForAWriteAndAnswersLikeARefusingCard)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::RefuseWrite, 0, {}, 1});
    // The read is answered normally; the RefuseWrite fault stays queued until a write comes.
    EXPECT_EQ(client.Ask(sim, reader::ReadDefaultRequest(1, 0), 27).size(), 27u);
    const Bytes write = reader::WriteDefaultRequest(1, kCard, reader::BlockData{5}, 0);
    EXPECT_EQ(client.Ask(sim, write, 6), H("AA FF 01 01 00 55"));
    // The refused write leaves block 1 empty, and the next identical write succeeds and stores the
    // data.
    EXPECT_EQ(sim.GetCard(kCard)->blocks[1], reader::BlockData{});
    EXPECT_EQ(client.Ask(sim, write, 7), H("AA FF 01 02 55 01 02"));
    EXPECT_EQ(sim.GetCard(kCard)->blocks[1], reader::BlockData{5});
}

TEST_F(Line, ARefusedWriteTakesNoOtherFaultWithIt)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::RefuseWrite, 0, {}, 1});
    sim.AddFault({FaultKind::Silence, 0, {}, 1});
    const Bytes write = reader::WriteDefaultRequest(1, kCard, reader::BlockData{5}, 0);
    // Faults are used in the order they were queued: the write takes only RefuseWrite, the Silence
    // then hits the second write, and the third write goes through.
    EXPECT_EQ(client.Ask(sim, write, 6), H("AA FF 01 01 00 55"));
    EXPECT_TRUE(client.Ask(sim, write, 0).empty());
    EXPECT_EQ(client.Ask(sim, write, 7), H("AA FF 01 02 55 01 02"));
}

TEST_F(Line, FaultsRepeatAsOftenAsAskedAndClearOnRequest)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::Silence, 0, {}, 2});
    EXPECT_TRUE(client.Ask(sim, reader::TestLinkRequest(1), 0).empty());
    EXPECT_TRUE(client.Ask(sim, reader::TestLinkRequest(1), 0).empty());
    EXPECT_EQ(client.Ask(sim, reader::TestLinkRequest(1), 7).size(), 7u);
    // kAlways keeps the fault active for every request until ClearFaults removes it.
    sim.AddFault({FaultKind::Silence, 0, {}, kAlways});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(client.Ask(sim, reader::TestLinkRequest(1), 0).empty());
    sim.ClearFaults();
    EXPECT_EQ(client.Ask(sim, reader::TestLinkRequest(1), 7).size(), 7u);
}

TEST_F(Line, HangupSendsPartOfTheReplyThenTheLineAndLinkAreGone)
{
    Client client(sim.SlavePath());
    sim.AddFault({FaultKind::Hangup, 4, {}, 1});
    client.Write(reader::TestLinkRequest(1));
    // The fault's 4 gives only the first four bytes of the seven-byte reply before the line
    // closes.
    EXPECT_EQ(client.Read(4), H("AA FF 01 02"));
    ASSERT_TRUE(sim.WaitForHandled(1, readertest::kPatience));
    EXPECT_FALSE(sim.LineOpen());
    struct stat st
    { };
    // lstat does not follow links, so a failure means the COM1 entry itself is gone, not just its
    // target.
    EXPECT_NE(lstat((dir.path() + "/COM1").c_str(), &st), 0);
}

TEST_F(Line, HangupOnRequestClosesTheLineForItsClient)
{
    Client client(sim.SlavePath());
    ASSERT_EQ(client.Ask(sim, reader::TestLinkRequest(1), 7).size(), 7u);
    sim.Hangup();
    EXPECT_FALSE(sim.LineOpen());
    struct stat st
    { };
    EXPECT_NE(lstat((dir.path() + "/COM1").c_str(), &st), 0);
    const uint8_t byte = 0xAA;
    // With the line closed, writing on the client's slave side fails.
    EXPECT_LT(write(client.fd(), &byte, 1), 0);
    sim.Hangup(); // once is enough
}

TEST_F(Line, StopsHuntingAPartFrameWhenTheLineGoesQuiet)
{
    Client client(sim.SlavePath());
    // Byte 3 promises five body bytes, but only one follows.
    client.Write(H("AA FF 01 05 A5")); // promises more bytes than ever come
    // After the pause the reader drops it and hunts again, so a whole frame is answered.
    ASSERT_TRUE(sim.WaitForHandled(1, readertest::kPatience));
    EXPECT_EQ(client.Ask(sim, reader::TestLinkRequest(1), 7).size(), 7u);
    EXPECT_EQ(sim.Requests(), std::vector<Bytes>{reader::TestLinkRequest(1)});
}

// --- console -------------------------------------------------------------------

class Console : public testing::Test
{
protected:
    // Uses the single-reader simulator with the console's default reader context.
    ConsoleResult Run(const std::string &line) { return RunConsoleCommand(sim, line); }
    Simulator sim;
};

TEST_F(Console, CardsKeysAndBlocks)
{
    // "card" only defines the card; it does not lie in the field until "place".
    EXPECT_TRUE(Run("card 0A1B2C3D").ok);
    EXPECT_FALSE(sim.WithModel([](ReaderModel &m) { return m.CardInField(); }));
    EXPECT_TRUE(Run("key 0A1B2C3D 10 A 7B29E4C05A16").ok);
    EXPECT_TRUE(Run("block 0A1B2C3D 40 D5C5C8FDCAC700000000000000000000").ok);
    EXPECT_TRUE(Run("place 0A1B2C3D").ok);
    auto card = sim.GetCard(kCard);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->KeyOf(10, KeySlot::A), kKey);
    EXPECT_EQ(reader::ToHex(card->blocks[40]), "D5C5C8FDCAC700000000000000000000");
    EXPECT_EQ(sim.WithModel([](ReaderModel &m) { return m.CardInField(); }), kCard);
    EXPECT_NE(Run("state").text.find("card in field: 0A1B2C3D"), std::string::npos);
    EXPECT_NE(Run("dump").text.find("40  D5 C5 C8 FD CA C7"), std::string::npos);
    EXPECT_TRUE(Run("remove").ok);
    EXPECT_FALSE(sim.WithModel([](ReaderModel &m) { return m.CardInField(); }));
}

TEST_F(Console, RejectsBadArgumentsWithAMessage)
{
    // Each line must fail with a message: a short serial, sector 16, slot C, a short key, block
    // 64, an undefined card, and faults with a missing, unknown or bad argument. In this fresh
    // simulator, "dump" with no card also fails.
    for (const char *line :
         {"card 0A1B2C", "key 0A1B2C3D 16 A 7B29E4C05A16", "key 0A1B2C3D 1 C 7B29E4C05A16",
          "key 0A1B2C3D 1 A 7B29", "block 0A1B2C3D 64 00",
          "block FFFFFFFF 1 "
          "00000000000000000000000000000000",
          "dump", "fault", "fault short", "fault loud", "fault silence x", "frobnicate"}) {
        ConsoleResult r = Run(line);
        EXPECT_FALSE(r.ok) << line;
        EXPECT_FALSE(r.text.empty()) << line;
    }
    // Empty lines and comment lines succeed and do nothing; "quit" is reported through the quit
    // flag rather than ok.
    EXPECT_TRUE(Run("").ok);
    EXPECT_TRUE(Run("# a comment").ok);
    EXPECT_TRUE(Run("quit").quit);
}

TEST(FaultSpec, ParsesKindBytesAndTimes)
{
    std::string error;
    // A fault spec has the kind word, then its byte count where the kind takes one, then the
    // number of times or "always".
    auto f = ParseFault("short 3 always", &error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->kind, FaultKind::ShortReply);
    EXPECT_EQ(f->bytes, 3u);
    EXPECT_EQ(f->times, kAlways);
    f = ParseFault("silence 2", &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FaultKind::Silence);
    EXPECT_EQ(f->times, 2);
    f = ParseFault("raw AA FF 01 00 54", &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->raw, H("AA FF 01 00 54"));
    f = ParseFault("hangup 5", &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FaultKind::Hangup);
    EXPECT_EQ(f->bytes, 5u);
    // Garbage needs a byte count, and length 0 is refused.
    EXPECT_FALSE(ParseFault("garbage", &error));
    EXPECT_FALSE(ParseFault("length 0", &error));
}

// --- several readers on one line ----------------------------------------------

class Readers : public testing::Test
{
protected:
    readertest::TempDir dir;
    // The second argument gives the reader addresses 1 and 2, both on the single COM1 line.
    Simulator sim{{1, false, dir.path() + "/COM1", 7}, {1, 2}};
    const Serial other{0x01, 0x02, 0x03, 0x04};
};

TEST_F(Readers, EachAnswersItsAddressWithItsOwnCardAndDisplay)
{
    sim.PlaceCard(1, kCard);
    sim.PlaceCard(2, other);
    Client client(dir.path() + "/COM1");
    ASSERT_TRUE(client.ok());
    const Bytes one = client.Ask(sim, reader::ReadDefaultRequest(1, 0), 27);
    const Bytes two = client.Ask(sim, reader::ReadDefaultRequest(2, 0), 27);
    ASSERT_TRUE(reader::ParseReadDefaultReply(one));
    ASSERT_TRUE(reader::ParseReadDefaultReply(two));
    EXPECT_EQ(reader::ParseReadDefaultReply(one)->serial, kCard);
    EXPECT_EQ(reader::ParseReadDefaultReply(two)->serial, other);
    // Byte 2 of a frame is the address, so the reply from reader 2 carries 2.
    EXPECT_EQ(two[2], 2) << "the reply comes from the reader asked";
    EXPECT_TRUE(client.Ask(sim, reader::TestLinkRequest(3), 0).empty()) << "nobody at 3";

    const uint8_t text[] = {0xD5, 0xC5};
    EXPECT_EQ(client.Ask(sim, *reader::ShowTextRequest(2, 0, text, 2), 6).size(), 6u);
    EXPECT_EQ(sim.State(2).display, Bytes(text, text + 2));
    EXPECT_TRUE(sim.State(1).display.empty());
    EXPECT_EQ(sim.Addresses(), (std::vector<uint8_t>{1, 2}));
    // Asking for the state of an address that has no reader throws instead of returning an empty
    // state.
    EXPECT_THROW(sim.State(3), std::out_of_range);
}

TEST_F(Readers, ACardTakesItsDataAlongAndLiesInOneFieldAtATime)
{
    Card card = Card::Fresh(kCard);
    card.SetKey(10, KeySlot::A, kKey);
    sim.PlaceCard(1, card);
    Client client(dir.path() + "/COM1");
    const reader::BlockData data{0x02, 0x00, 0x00, 0x06};
    EXPECT_TRUE(reader::ReplyAccepted(
            reader::Command::WriteKeyed,
            client.Ask(sim, reader::WriteKeyedRequest(1, kCard, 41, kKey, 0, data, 0), 7)));

    // Placing the card at reader 2 takes it out of reader 1. The card is one record, so the block
    // written through reader 1 is read back through reader 2.
    sim.PlaceCard(2, kCard);
    EXPECT_FALSE(sim.CardInField(1));
    EXPECT_EQ(sim.CardInField(2), kCard);
    auto read = reader::ParseReadKeyedReply(
            client.Ask(sim, reader::ReadKeyedRequest(2, 41, kKey, 0, 0), 25));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, data) << "reader 2 reads what reader 1 wrote";
    EXPECT_EQ(sim.GetCard(kCard)->blocks[41], data);
}

TEST_F(Readers, ConsoleWorksOnTheChosenReader)
{
    ConsoleContext context;
    // The shared context keeps the chosen reader between commands; "place", "state" and "remove"
    // act on that reader only.
    auto run = [&](const std::string &line) { return RunConsoleCommand(sim, line, context); };
    EXPECT_TRUE(run("place 0A1B2C3D").ok);
    EXPECT_EQ(sim.CardInField(1), kCard);
    EXPECT_TRUE(run("reader 2").ok);
    EXPECT_TRUE(run("place 01020304").ok);
    EXPECT_EQ(sim.CardInField(2), other);
    EXPECT_EQ(sim.CardInField(1), kCard);
    EXPECT_NE(run("state").text.find("address 2"), std::string::npos);
    const std::string list = run("readers").text;
    EXPECT_NE(list.find("  reader 1: card 0A1B2C3D"), std::string::npos) << list;
    EXPECT_NE(list.find("* reader 2: card 01020304"), std::string::npos) << list;
    EXPECT_TRUE(run("remove").ok);
    EXPECT_FALSE(sim.CardInField(2));
    EXPECT_EQ(sim.CardInField(1), kCard);
    // An unknown reader is refused, and the previous choice, 2, stays in force.
    EXPECT_FALSE(run("reader 3").ok);
    EXPECT_EQ(context.reader, 2);
}

// --- card schedule -------------------------------------------------------------

TEST(Schedule, ParsesOffsetsReadersCardsAndHolds)
{
    // Entries come back sorted by offset: 7.25 s is 7250 ms, 1:30 is 90 s, and 1:00:02.5 is 3600 +
    // 2.5 s, that is 3602500 ms. Blank and comment lines are skipped, and a lower-case serial is
    // accepted.
    std::istringstream in("# morning\n"
                          "1:00:02.5 2 0a1b2c3d 0\n"
                          "\n"
                          "7.25 1 01020304\n"
                          "1:30 1 -\n");
    std::string error;
    auto entries = ParseSchedule(in, &error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].at, 7250ms);
    EXPECT_EQ((*entries)[0].card, (Serial{0x01, 0x02, 0x03, 0x04}));
    // Without a hold field the hold is 1000 ms, while the explicit 0 on the last line gives 0 ms.
    // A "-" in the card column gives an entry with no card.
    EXPECT_EQ((*entries)[0].hold, 1000ms);
    EXPECT_EQ((*entries)[1].at, 90s);
    EXPECT_FALSE((*entries)[1].card);
    EXPECT_EQ((*entries)[2].at, 3602500ms);
    EXPECT_EQ((*entries)[2].reader, 2);
    EXPECT_EQ((*entries)[2].card, kCard);
    EXPECT_EQ((*entries)[2].hold, 0ms);
}

TEST(Schedule, NamesTheBadLine)
{
    const std::pair<const char *, const char *> cases[] = {
            {"1 1\n", "line 1: expected"},
            {"# ok\nx 1 0A1B2C3D\n", "line 2: the offset"},
            {"1:75 1 0A1B2C3D\n", "line 1: the offset"},
            {"1 255 0A1B2C3D\n", "line 1: the reader"},
            {"1 1 0A1B2C\n", "line 1: the card"},
            {"1 1 0A1B2C3D later\n", "line 1: the hold"},
            {"1 1 - 2\n", "line 1: the hold"},
    };
    for (const auto &[text, expected] : cases) {
        std::istringstream in(text);
        std::string error;
        EXPECT_FALSE(ParseSchedule(in, &error)) << text;
        EXPECT_EQ(error.rfind(expected, 0), 0u) << text << " -> " << error;
    }
}

TEST_F(Readers, APlayerPresentsAndTakesAwayTheCardsInTurn)
{
    std::vector<ScheduleEntry> entries{
            {0ms, 1, kCard, 0ms},
            {20ms, 2, other, 10ms},
            {40ms, 2, kCard, 0ms},
            {60ms, 9, other, 0ms}, // no such reader: skipped
    };
    // The player runs on its own; WaitDone blocks until every entry has been handled or kPatience
    // has passed.
    SchedulePlayer player(sim, entries);
    ASSERT_TRUE(player.WaitDone(readertest::kPatience));
    // Three of the four entries are presented; the one for reader 9 is skipped because that
    // address has no reader.
    EXPECT_EQ(player.Presented(), 3u);
    EXPECT_FALSE(sim.CardInField(1)) << "the card moved on to reader 2";
    EXPECT_EQ(sim.CardInField(2), kCard);
}

} // namespace
} // namespace gb::readersim
