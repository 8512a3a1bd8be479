// librovex through its C header: handles, the ownership of returned texts,
// the hooks, and members end to end against the simulator.
#include "readerctl/rovex.h"

#include "tests/reader/SimLine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gb::readertest {
namespace {

// The card's serial bytes, in the order the simulator reports them.
const readersim::Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};
// The same card as the number the C members take: the bytes read least significant first give
// 0x3D2C1B0A = 1026300682.
const double kCardNo = 1026300682.0;

class CApi : public testing::Test
{
protected:
    // Each test gets a fresh handle and a card already in the simulated field.
    CApi()
        : tag(rovex_create())
    {
        line.sim().PlaceCard(kCard);
    }
    ~CApi() override
    {
        // The output slots are freed before the handle; rovex_free also accepts the null of a slot
        // that was never set.
        for (char *t : {data, hex, dec})
            rovex_free(t);
        rovex_destroy(tag);
    }
    SimLine line;
    rovex_tag *tag;
    // The slots start null, so the destructor can free them whether a test filled them or not.
    char *data = nullptr;
    char *hex = nullptr;
    char *dec = nullptr;
};

TEST_F(CApi, NullHandleFailsEveryMember)
{
    int32_t mode = -1;
    EXPECT_EQ(rovex_SetCom(nullptr, line.port()), 0);
    EXPECT_EQ(rovex_TestCom(nullptr, 1, &mode, nullptr), 0);
    EXPECT_EQ(rovex_ReadDefault(nullptr, 1, 0, &data, &hex, &dec), 0);
    EXPECT_EQ(rovex_WriteDefaultHan(nullptr, 1, kCardNo, "x", 0), 0);
    // A null handle fails before any output pointer is written, so the sentinel and the null slot
    // survive.
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(data, nullptr);
    rovex_CloseCom(nullptr);
    rovex_Beep(nullptr, 1, 1, 1, 1);
    rovex_destroy(nullptr);
    rovex_free(nullptr);
    // Nothing reached the simulator, so no member touched a port through a null handle.
    EXPECT_TRUE(line.sim().ReceivedBytes().empty());
}

TEST_F(CApi, TextResultsAreNewTextsThatReplaceOnlyChangedOnes)
{
    ASSERT_EQ(rovex_SetCom(tag, line.port()), 1);
    ASSERT_EQ(rovex_ReadDefault(tag, 1, 0, &data, &hex, &dec), 1);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "00000000000000000000000000000000");
    EXPECT_STREQ(hex, "0A1B2C3D");
    EXPECT_STREQ(dec, "1026300682");

    ASSERT_EQ(rovex_WriteDefault(tag, 1, kCardNo, "0102", 0), 1);
    // The pointer is kept, not the text, so the next check tests identity: an unchanged value must
    // leave the caller's allocation in place.
    const char *sameHex = hex;
    ASSERT_EQ(rovex_ReadDefault(tag, 1, 0, &data, &hex, &dec), 1);
    EXPECT_STREQ(data, "01020000000000000000000000000000");
    EXPECT_EQ(hex, sameHex); // unchanged value: the caller's text stays

    // On failure data keeps its text; the serial texts become empty.
    line.sim().RemoveCard();
    const char *sameData = data;
    // The card is gone, so the read fails; the old data pointer stays, while the serial texts are
    // replaced by empty ones.
    EXPECT_EQ(rovex_ReadDefault(tag, 1, 0, &data, &hex, &dec), 0);
    EXPECT_EQ(data, sameData);
    EXPECT_STREQ(hex, "");
    EXPECT_STREQ(dec, "");
}

TEST_F(CApi, NullSlotsAreAllowedAndUnsetSlotsComeBackEmpty)
{
    ASSERT_EQ(rovex_SetCom(tag, line.port()), 1);
    int32_t block = -1;
    // A null mode slot is skipped and only the block number is written.
    EXPECT_EQ(rovex_TestCom(tag, 1, nullptr, &block), 1);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(rovex_ReadDefault(tag, 1, 0, nullptr, &hex, nullptr), 1);
    EXPECT_STREQ(hex, "0A1B2C3D");
    line.sim().RemoveCard();
    // With no card the read fails, and the data slot, which was still null, receives an empty text
    // rather than staying null.
    EXPECT_EQ(rovex_ReadSpecifyWithPass(tag, 1, 1, nullptr, 0, 0, &data, nullptr, nullptr), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "");
}

TEST_F(CApi, HanTextsTravelAsUtf8)
{
    ASSERT_EQ(rovex_SetCom(tag, line.port()), 1);
    // The Han text goes in as UTF-8 and is converted to the reader's code page inside the library,
    // then read back as the same UTF-8.
    ASSERT_EQ(rovex_WriteSpecifyWithPassHan(tag, 1, kCardNo, 40, "", 0, "张三是", 0), 1);
    ASSERT_EQ(rovex_ReadSpecifyWithPassHan(tag, 1, 40, nullptr, 0, 0, &data, &hex, &dec), 1);
    EXPECT_STREQ(data, "张三是");
    EXPECT_STREQ(dec, "1026300682");
    ASSERT_EQ(rovex_Show(tag, 1, 0, "A中"), 1);
    // The blank after 'A' puts the double-byte character at an even offset in the reader's display
    // buffer.
    EXPECT_EQ(line.sim().State().display, (reader::Bytes{0x41, 0x20, 0xD6, 0xD0}));
}

struct Seen
{
    std::vector<std::string> messages;
    std::vector<std::pair<int, std::string>> frames;
};

TEST_F(CApi, HooksSeeMessagesAndFrames)
{
    Seen seen;
    // Captureless lambdas convert to the C function pointers, and the context pointer brings the
    // Seen record back to them.
    rovex_set_message_hook(
            tag,
            [](void *c, const char *text) { static_cast<Seen *>(c)->messages.push_back(text); },
            &seen);
    rovex_set_trace_hook(
            tag,
            [](void *c, int kind, const unsigned char *bytes, size_t n) {
                static_cast<Seen *>(c)->frames.emplace_back(kind, reader::ToSpacedHex(bytes, n));
            },
            &seen);
    ASSERT_EQ(rovex_SetCom(tag, line.port()), 1);
    // "XYZ" is not a hex key, so the call fails with the message through the hook and sends
    // nothing.
    EXPECT_EQ(rovex_DownPass(tag, 1, 0, 1, "XYZ"), 0);
    EXPECT_EQ(seen.messages, std::vector<std::string>{"请确保密码为0--9或A--F之间的字符"});
    int32_t mode = 0, block = 0;
    ASSERT_EQ(rovex_TestCom(tag, 1, &mode, &block), 1);
    const std::vector<std::pair<int, std::string>> expected = {
            {ROVEX_TRACE_SENT, "AA FF 01 01 A1 F4"},
            {ROVEX_TRACE_RECEIVED, "AA FF 01 02 00 01 57"}};
    EXPECT_EQ(seen.frames, expected);
    // Clearing the hook stops tracing, so the second TestCom adds no frames to the two already
    // seen.
    rovex_set_trace_hook(tag, nullptr, nullptr);
    ASSERT_EQ(rovex_TestCom(tag, 1, &mode, &block), 1);
    EXPECT_EQ(seen.frames.size(), 2u);
}

TEST_F(CApi, DestroyClosesThePort)
{
    ASSERT_EQ(rovex_SetCom(tag, line.port()), 1);
    rovex_tag *other = rovex_create();
    // The port is still held by tag, so a second handle cannot open it.
    EXPECT_EQ(rovex_SetCom(other, line.port()), 0);
    rovex_destroy(tag);
    // A new handle is put back so the fixture's destructor has one to destroy; destroying the old
    // handle released the port for other.
    tag = rovex_create();
    EXPECT_EQ(rovex_SetCom(other, line.port()), 1);
    rovex_destroy(other);
}

} // namespace
} // namespace gb::readertest
