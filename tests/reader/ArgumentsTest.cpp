// How the control's members prepare their arguments and results: key and
// data fillings, the Han text forms, the Show spacing, card serials given
// as doubles, and the code-page conversions under them.
#include "readerctl/Arguments.h"
#include "readerctl/CodePage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gb::rovex {
namespace {

std::string Hex(const reader::Bytes &bytes)
{
    return reader::ToSpacedHex(bytes);
}
std::string Hex(const std::string &bytes)
{
    return reader::ToSpacedHex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

TEST(CodePage, ConvertsBothWays)
{
    EXPECT_EQ(Hex(Utf8ToCodePage("A中文")), "41 D6 D0 CE C4");
    EXPECT_EQ(CodePageToUtf8("\x41\xD6\xD0\xCE\xC4"), "A中文");
    EXPECT_EQ(Utf8ToCodePage(""), "");
}

TEST(CodePage, ReplacesWhatItCannotConvert)
{
    // A character GBK lacks and a byte that is no UTF-8 become '?'.
    EXPECT_EQ(Utf8ToCodePage("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToCodePage("a\xFF"
                             "b"),
              "a?b");
    EXPECT_EQ(Utf8ToCodePage("a\xE4"), "a?");
    // A byte that starts no GBK character becomes U+FFFD.
    EXPECT_EQ(CodePageToUtf8("a\xFF"
                             "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(CodePageToUtf8("\xD6"), "\xEF\xBF\xBD");
}

TEST(Arguments, KeysAreFilledWithFToTwelveCharacters)
{
    EXPECT_EQ(PrepareKey(""), "FFFFFFFFFFFF");
    EXPECT_EQ(PrepareKey("7B29"), "7B29FFFFFFFF");
    EXPECT_EQ(PrepareKey("7B29E4C05A16"), "7B29E4C05A16");
    EXPECT_EQ(PrepareKey("7B29E4C05A1600"), "7B29E4C05A1600"); // the engine uses the first 12
    // A double-byte character counts as its two code-page bytes.
    EXPECT_EQ(PrepareKey("中").size(), 12u);
    EXPECT_EQ(PrepareKey("中").substr(2), "FFFFFFFFFF");
}

TEST(Arguments, HexDataIsFilledWithZerosToThirtyTwoCharacters)
{
    EXPECT_EQ(PrepareHexData("0102"), "0102" + std::string(28, '0'));
    EXPECT_EQ(PrepareHexData(""), std::string(32, '0'));
    EXPECT_EQ(PrepareHexData(std::string(40, 'A')), std::string(40, 'A'));
}

struct TextDataCase
{
    const char *text;
    const char *hex;
};
void PrintTo(const TextDataCase &c, std::ostream *os)
{
    *os << c.text;
}

class TextData : public testing::TestWithParam<TextDataCase>
{ };

TEST_P(TextData, KeepsWholeCharactersUpToSixteenBytes)
{
    EXPECT_EQ(PrepareTextData(GetParam().text), GetParam().hex);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, TextData, testing::Values(
  TextDataCase{"", "00000000000000000000000000000000"},
  TextDataCase{"张三是", "D5C5C8FDCAC700000000000000000000"},
  // Ten double-byte characters: only the first eight fit.
  TextDataCase{"一二三四五六七八九十", "D2BBB6FEC8FDCBC4CEE5C1F9C6DFB0CB"},
  // One letter and eight double-byte characters: the eighth would be cut in half, so it stays out.
  TextDataCase{"A一二三四五六七八", "41D2BBB6FEC8FDCBC4CEE5C1F9C6DF00"},
  TextDataCase{"2006001abcdefghijkl", "32303036303031616263646566676869"}));
// clang-format on

struct DisplayCase
{
    const char *text;
    const char *bytes;
};
void PrintTo(const DisplayCase &c, std::ostream *os)
{
    *os << c.text;
}

class DisplayText : public testing::TestWithParam<DisplayCase>
{ };

TEST_P(DisplayText, PutsEveryDoubleByteCharacterAtAnEvenOffset)
{
    const reader::Bytes display = PrepareDisplayText(GetParam().text);
    EXPECT_EQ(Hex(display), GetParam().bytes);
    EXPECT_LE(display.size(), 32u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DisplayText, testing::Values(
  DisplayCase{"", ""},
  DisplayCase{"A中", "41 20 D6 D0"},
  DisplayCase{"AB中", "41 42 D6 D0"},
  DisplayCase{"中A文", "D6 D0 41 20 CE C4"},
  DisplayCase{"A中B文", "41 20 D6 D0 42 20 CE C4"},
  // 丂 is 81 40: its second byte is below 0x80 and must not count as a letter.
  DisplayCase{"A丂中", "41 20 81 40 D6 D0"},
  // 33 letters: cut at 32.
  DisplayCase{"abcdefghijklmnopqrstuvwxyz0123456",
              "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A 30 31 32 33 34 35"},
  // 31 letters and a double-byte character: it would need a blank and two bytes, so it stays out.
  DisplayCase{"abcdefghijklmnopqrstuvwxyz01234中",
              "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A 30 31 32 33 34"},
  // 30 letters and a double-byte character fit exactly.
  DisplayCase{"abcdefghijklmnopqrstuvwxyz0123中",
              "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78 79 7A 30 31 32 33 D6 D0"},
  // Seventeen double-byte characters: sixteen fit.
  DisplayCase{"一二三四五六七八九十一二三四五六七",
              "D2 BB B6 FE C8 FD CB C4 CE E5 C1 F9 C6 DF B0 CB BE C5 CA AE D2 BB B6 FE C8 FD CB C4 CE E5 C1 F9"}));
// clang-format on

struct SerialCase
{
    double value;
    std::optional<uint32_t> serial;
};
void PrintTo(const SerialCase &c, std::ostream *os)
{
    *os << c.value;
}

class SerialOfDouble : public testing::TestWithParam<SerialCase>
{ };

TEST_P(SerialOfDouble, IsTheLow32BitsOfTheTruncatedNumber)
{
    EXPECT_EQ(SerialFromDouble(GetParam().value), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SerialOfDouble,
        testing::Values(SerialCase{1026300682.0, 1026300682u},
                        SerialCase{1026300682.99, 1026300682u}, SerialCase{0.5, 0u},
                        SerialCase{4294967295.0, 4294967295u}, SerialCase{4294967296.0 + 5, 5u},
                        SerialCase{-1.0, 4294967295u}, SerialCase{-1.7, 4294967295u},
                        SerialCase{1e20, 1661992960u}, SerialCase{1099511627783.0, 7u},
                        SerialCase{std::nan(""), std::nullopt},
                        SerialCase{std::numeric_limits<double>::infinity(), std::nullopt},
                        SerialCase{-std::numeric_limits<double>::infinity(), std::nullopt}));

TEST(Arguments, HanReadsConvertTheBytesUpToTheFirstZero)
{
    EXPECT_EQ(TextFromBlockHex("D6D0CEC4000000000000000000000000"), "中文");
    EXPECT_EQ(TextFromBlockHex("D6D0CEC400D6D0000000000000000000"), "中文");
    EXPECT_EQ(TextFromBlockHex("00D6D0CEC40000000000000000000000"), "");
    EXPECT_EQ(TextFromBlockHex("D5C5C8FDCAC7D5C5C8FDCAC7D5C5C8FD"), "张三是张三是张三");
    EXPECT_EQ(TextFromBlockHex("4142FF00000000000000000000000000"), "AB\xEF\xBF\xBD");
}

} // namespace
} // namespace gb::rovex
