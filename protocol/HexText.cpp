/*
 * Converts between bytes and hexadecimal text, and between a four-byte serial and its number.
 * Output digits come from one upper-case table indexed by each half of a byte. Parsing goes
 * through HexDigitValue: ParseHexBytes refuses bad text, ParseKeyText needs 12 valid characters,
 * and ParseBlockText fills every gap with F so it cannot fail.
 */
#include "protocol/HexText.h"

#include <cstdio>

namespace gb::reader {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string ToHex(const uint8_t *bytes, size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high four bits are written first, so 0x3C becomes "3C".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string ToSpacedHex(const uint8_t *bytes, size_t count)
{
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text.push_back(' ');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<Bytes> ParseHexBytes(std::string_view text)
{
    Bytes out;
    // high holds a byte's first digit until its partner comes, and -1 means none is pending. So
    // "AA FF" yields AA, FF, while "A AFF" fails at the blank.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0)
                return std::nullopt; // a blank inside a byte
            continue;
        }
        int v = HexDigitValue(c);
        if (v < 0)
            return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left over, as in "ABC", fails. Empty or all-blank text passes as zero bytes.
    if (high >= 0)
        return std::nullopt;
    return out;
}

std::optional<Key> ParseKeyText(std::string_view text)
{
    // Characters after the twelfth are ignored.
    if (text.size() < 12)
        return std::nullopt;
    Key key{};
    for (size_t i = 0; i < key.size(); ++i) {
        int hi = HexDigitValue(text[2 * i]);
        int lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return key;
}

BlockData ParseBlockText(std::string_view text)
{
    // Missing or non-hex characters become 15, so "1" parses to 1F followed by fifteen FF bytes.
    auto digit = [&](size_t i) {
        int v = i < text.size() ? HexDigitValue(text[i]) : -1;
        return v < 0 ? 15 : v;
    };
    BlockData data{};
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(digit(2 * i) << 4 | digit(2 * i + 1));
    return data;
}

uint32_t SerialNumber(const Serial &s)
{
    // Byte 0 is least significant: 01 02 03 04 gives 0x04030201.
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
            static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

Serial SerialFromNumber(uint32_t n)
{
    return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
}

std::string SerialDecimal(const Serial &serial, bool padded)
{
    // Sixteen characters hold the ten digits of the largest 32-bit value plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, padded ? "%10u" : "%u",
                  static_cast<unsigned>(SerialNumber(serial)));
    return text;
}

} // namespace gb::reader
