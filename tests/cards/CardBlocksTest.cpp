// The card layout and the driver's text forms, as the card window uses them.
#include "protocol/CardBlocks.h"
#include "cards/Com_Tx.h"

#include <gtest/gtest.h>

namespace {

using namespace gb::reader;

std::string Spaced(const BlockData &block)
{
    return ToSpacedHex(block.data(), block.size());
}

// A name block holds the GBK bytes of each character, then the two-byte status mark, then zeros up
// to 16 bytes; only the mark differs between the in-use and cancelled blocks.
TEST(CardBlocks, NameBlockHoldsTheGbkCodesTheStatusAndZeros)
{
    // 张三: D5C5 C8FD; 是: CAC7; 否: B7F1.
    EXPECT_EQ(Spaced(*Com_Tx::nameBlock(QStringLiteral("张三"), CardStatus::InUse)),
              "D5 C5 C8 FD CA C7 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Spaced(*Com_Tx::nameBlock(QStringLiteral("张三"), CardStatus::Cancelled)),
              "D5 C5 C8 FD B7 F1 00 00 00 00 00 00 00 00 00 00");
    // Seven characters take bytes 0 to 13, so the mark fills bytes 14 and 15; each byte takes
    // three characters of spaced text, so offset 42 is where byte 14 starts.
    EXPECT_EQ(Spaced(*Com_Tx::nameBlock(QStringLiteral("一二三四五六七"), CardStatus::InUse))
                      .substr(42),
              "CA C7");
}

TEST(CardBlocks, NamesTheBlockCannotHoldAreRefused)
{
    // Each name is one the block cannot take: empty, eight characters whose 16 bytes leave no room
    // for the mark, or a name with a character that is not a two-byte GBK code.
    for (const QString &name :
         {QString(), QStringLiteral("一二三四五六七八"), QStringLiteral("Tom"),
          QStringLiteral("张a"), QStringLiteral("张😀"), QStringLiteral("张 三")})
        EXPECT_FALSE(Com_Tx::nameBlock(name, CardStatus::InUse)) << name.toStdString();
}

// The status read back is that of the block's last character, as the window
// shows the block's text: the decoder of the GBK text agrees on every case.
TEST(CardBlocks, NameBlockStatusIsThatOfTheLastCharacter)
{
    // hex holds only the block's leading bytes; the loop pads it with '0' digits to 32 hex digits,
    // that is 16 bytes.
    struct Case
    {
        const char *name;
        std::string hex;
        CardStatus status;
    };
    const Case cases[] = {
            {"in use", "D5C5C8FDCAC7", CardStatus::InUse},
            {"cancelled", "D5C5C8FDB7F1", CardStatus::Cancelled},
            {"empty", "", CardStatus::Cancelled},
            {"the mark not last", "CAC7D5C5", CardStatus::Cancelled},
            {"a single-byte character before the mark", "0041CAC7", CardStatus::InUse},
            {"a lone lead byte takes the mark's first byte", "0081CAC7", CardStatus::Cancelled},
            {"the mark after the first zero group", "D5C50000CAC7", CardStatus::Cancelled},
            {"seven characters and the mark", "B5DAB6FEC8FDCBC4CEE5C1F9C6DFCAC7",
             CardStatus::InUse},
    };
    for (const Case &c : cases) {
        // For the first case, 12 hex digits get 20 zeros appended before parsing.
        const BlockData block = ParseBlockText(c.hex + std::string(32 - c.hex.size(), '0'));
        EXPECT_EQ(NameBlockStatus(block), c.status) << c.name;
        // The same block also goes the way the window shows it, bytes to hex to text to a GBK
        // decode, and that text must end with the in-use character exactly when NameBlockStatus
        // reports InUse.
        const QString text = Com_Tx::fromGbk(HexCodesToText(ToHex(block)));
        EXPECT_EQ(text.endsWith(QStringLiteral("是")), c.status == CardStatus::InUse) << c.name;
    }
    // Round trip: a block built for either status reads back as that status.
    for (CardStatus status : {CardStatus::InUse, CardStatus::Cancelled})
        EXPECT_EQ(NameBlockStatus(*Com_Tx::nameBlock(QStringLiteral("张三"), status)), status);
}

TEST(CardBlocks, NumberBlockHoldsOneHexDigitValuePerCharacter)
{
    // "2006001" has seven characters, so bytes 0 to 6 hold 2, 0, 0, 6, 0, 0, 1 and the rest are
    // zero; "A7" shows hex letters are accepted.
    EXPECT_EQ(Spaced(*Com_Tx::numberBlock(QStringLiteral("2006001"))),
              "02 00 00 06 00 00 01 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Spaced(*Com_Tx::numberBlock(QStringLiteral("A7"))),
              "0A 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Refused: empty, seventeen characters for a sixteen-byte block, a dash, and full-width
    // digits.
    for (const QString &number : {QString(), QStringLiteral("12345678901234567"),
                                  QStringLiteral("12-3"), QStringLiteral("１２")})
        EXPECT_FALSE(Com_Tx::numberBlock(number)) << number.toStdString();
}

TEST(CardBlocks, HexCellsHaveTwoSpacesBeforeEachByte)
{
    // Each cell is two spaces then two uppercase hex digits, and HexCells joins the cells with
    // nothing between them.
    EXPECT_EQ(ByteToHexCell(5), "  05");
    EXPECT_EQ(ByteToHexCell(0xFF), "  FF");
    EXPECT_EQ(HexCells({0xAA, 0xFF, 0x01}), "  AA  FF  01");
}

TEST(CardBlocks, HexPairToByteCountsOnlyDigits)
{
    struct Case
    {
        const char *text;
        int value;
    };
    // Per these cases a non-hex character stands as zero in its place, so G5 is 0x05 and 5G is
    // 0x50, one digit alone is its own value, and empty or three-character text gives 0.
    for (const Case &c : {Case{"7B", 0x7B}, Case{"7b", 0x7B}, Case{"G5", 5}, Case{"5G", 0x50},
                          Case{"F", 15}, Case{"", 0}, Case{"123", 0}})
        EXPECT_EQ(HexPairToByte(c.text), c.value) << c.text;
}

TEST(CardBlocks, HexCodesToTextStopsAtTheFirstZeroGroup)
{
    // Two characters, the in-use mark, zeros, then a character that must not show.
    const std::string hex = "D5C5C8FDCAC7000000000000D5C50000";
    // Text is read in groups of four hex digits; the group 0000 ends it, so the trailing D5C5
    // never shows.
    EXPECT_EQ(Com_Tx::fromGbk(HexCodesToText(hex)), QStringLiteral("张三是"));
    // A group whose first byte is 00 yields just its second byte, here 0x41 as "A".
    EXPECT_EQ(HexCodesToText("0041D5C5"), "A\xD5\xC5");
    EXPECT_EQ(HexCodesToText("D5C5C8F"), "\xD5\xC5"); // whole groups only
}

} // namespace
