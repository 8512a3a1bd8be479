// What the management program writes on a card, and the small text forms
// its reader driver shows replies in. Text here is in the GBK code page
// (bytes); converting from and to Unicode is the caller's business.
//
// Block 40: the holder's name and one status character ("是" in use, "否"
// cancelled), each character as its 2-byte GBK code, high byte first; the
// rest 0x00. Block 41: the student number, one byte per character holding
// that character's value as a hex digit ('7' gives 0x07); the rest 0x00.
#pragma once

#include "protocol/HexText.h"

#include <optional>
#include <string>
#include <string_view>

namespace gb::reader {

constexpr uint8_t kNameBlock = 40;
constexpr uint8_t kNumberBlock = 41;
// The card key of every card the management program issues (key selector 0).
constexpr const char *kCardKeyText = "7B29E4C05A16";
// Characters of a name that fit beside the status character.
constexpr size_t kMaxNameCharacters = 7;
constexpr size_t kMaxNumberDigits = 16;
// GBK codes of the status characters.
constexpr uint16_t kInUseCode = 0xCAC7; // 是
constexpr uint16_t kCancelledCode = 0xB7F1; // 否

enum class CardStatus { InUse, Cancelled };

// Block 40 for a name given as GBK bytes. nullopt unless the name is 1 to 7
// double-byte characters (no single-byte character).
std::optional<BlockData> NameBlock(std::string_view gbkName, CardStatus status);
// Block 41. nullopt unless the number is 1 to 16 hex digits.
std::optional<BlockData> NumberBlock(std::string_view number);

// The status block 40 gives, read back: in use when its text (HexCodesToText
// of the block), read as GBK characters from its start, ends with "是";
// cancelled otherwise.
CardStatus NameBlockStatus(const BlockData &block);

// Two spaces and the byte as two upper-case hex digits ("  0A").
std::string ByteToHexCell(uint8_t byte);
// A reply as ByteToHexCell of each byte, concatenated.
std::string HexCells(const Bytes &bytes);
// The value of a two-digit hex text: a first character that is no digit
// counts as 0, a second that is no digit adds nothing; a one-character text
// gives that digit's value; any other length gives 0.
int HexPairToByte(std::string_view text);
// Cuts hex text into groups of four digits (whole groups only) and gives the
// GBK bytes of the characters with those codes (a code below 0x100 is one
// byte), up to the first group whose value is 0.
std::string HexCodesToText(std::string_view hex);

} // namespace gb::reader
