// Text forms of the values that travel in reader frames: card serials, keys
// and block data as hexadecimal text, and the serial as a decimal number.
//
// All functions are pure and thread-safe. Hex output is always upper case,
// two digits per byte with a leading zero; hex input accepts 0-9, A-F, a-f.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gb::reader {

using Bytes = std::vector<uint8_t>;
// A card serial, in the order the reader delivers it.
using Serial = std::array<uint8_t, 4>;
// A card key, first byte first.
using Key = std::array<uint8_t, 6>;
// The 16 data bytes of one card block.
using BlockData = std::array<uint8_t, 16>;

// The value of one hex digit, or -1 when `c` is no hex digit.
int HexDigitValue(char c);

// Two upper-case digits per byte, concatenated ("%02X" each).
std::string ToHex(const uint8_t *bytes, size_t count);
template<size_t N>
std::string ToHex(const std::array<uint8_t, N> &bytes)
{
    return ToHex(bytes.data(), N);
}
inline std::string ToHex(const Bytes &bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// The same with one space between bytes ("AA FF 01"), for traces and logs.
std::string ToSpacedHex(const uint8_t *bytes, size_t count);
inline std::string ToSpacedHex(const Bytes &bytes)
{
    return ToSpacedHex(bytes.data(), bytes.size());
}

// Strict parse of hex text into bytes; blanks between digits are skipped.
// nullopt on any other character or an odd number of digits.
std::optional<Bytes> ParseHexBytes(std::string_view text);

// The key of a keyed command: exactly the first 12 characters are used, each
// pair one byte, first character the high half. nullopt when one of them is
// no hex digit or the text is shorter than 12 characters.
std::optional<Key> ParseKeyText(std::string_view text);

// Block data: exactly the first 32 characters are used, pairwise as above.
// A character that is no hex digit counts as F, and so does a missing one
// (text shorter than 32 characters), so the result is always 16 bytes.
BlockData ParseBlockText(std::string_view text);

// The serial as an unsigned number, its four bytes read least significant
// byte first, and back.
uint32_t SerialNumber(const Serial &serial);
Serial SerialFromNumber(uint32_t number);

// The serial's decimal text: "%u", or with `padded` "%10u" (leading blanks
// up to ten characters).
std::string SerialDecimal(const Serial &serial, bool padded);

} // namespace gb::reader
