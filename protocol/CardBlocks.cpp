/*
 * Builds the two blocks the management program writes to a card, reads the status back, and
 * provides the hex text helpers for the reader driver. NameBlock copies GBK double-byte pairs and
 * then the status code. NumberBlock stores one hex digit value per byte. NameBlockStatus turns
 * block 40 into text through ToHex and HexCodesToText and checks its last GBK character.
 * HexPairToByte and HexCodesToText read hex text leniently, counting bad digits as 0.
 */
#include "protocol/CardBlocks.h"

#include <algorithm>

namespace gb::reader {

namespace {

// A GBK double-byte character: lead 0x81-0xFE, trail 0x40-0xFE but not 0x7F.
bool IsGbkLead(uint8_t byte)
{
    return byte >= 0x81 && byte != 0xFF;
}

bool IsGbkTrail(uint8_t byte)
{
    return byte >= 0x40 && byte != 0x7F && byte != 0xFF;
}

uint16_t StatusCode(CardStatus status)
{
    return status == CardStatus::InUse ? kInUseCode : kCancelledCode;
}

} // namespace

std::optional<BlockData> NameBlock(std::string_view gbkName, CardStatus status)
{
    // An even length of at most 7 pairs; with the 2-byte status code that makes at most 16 bytes.
    if (gbkName.empty() || gbkName.size() % 2 != 0 || gbkName.size() / 2 > kMaxNameCharacters)
        return std::nullopt;
    // Zero-filled, so the bytes after the status code stay 0x00, which HexCodesToText reads as the
    // end.
    BlockData block{};
    for (size_t i = 0; i < gbkName.size(); i += 2) {
        const auto lead = static_cast<uint8_t>(gbkName[i]);
        const auto trail = static_cast<uint8_t>(gbkName[i + 1]);
        if (!IsGbkLead(lead) || !IsGbkTrail(trail))
            return std::nullopt;
        block[i] = lead;
        block[i + 1] = trail;
    }
    const uint16_t mark = StatusCode(status);
    // The status code goes right after the name. For example, a 4-byte name puts the status code
    // at positions 4 and 5.
    block[gbkName.size()] = static_cast<uint8_t>(mark >> 8);
    block[gbkName.size() + 1] = static_cast<uint8_t>(mark & 0xFF);
    return block;
}

std::optional<BlockData> NumberBlock(std::string_view number)
{
    if (number.empty() || number.size() > kMaxNumberDigits)
        return std::nullopt;
    BlockData block{};
    for (size_t i = 0; i < number.size(); ++i) {
        // A negative value means the character is not a hex digit, and the number is refused.
        const int value = HexDigitValue(number[i]);
        if (value < 0)
            return std::nullopt;
        block[i] = static_cast<uint8_t>(value);
    }
    return block;
}

CardStatus NameBlockStatus(const BlockData &block)
{
    // Example: "张三" in use is 4 GBK bytes followed by CA C7; the text is 6 bytes, the walk ends
    // with last = 4, and those two bytes match, so the card reads as in use.
    const std::string text = HexCodesToText(ToHex(block));
    // Character by character from the start, as a GBK decoder reads it: a
    // lead byte without a trail after it is a character of its own.
    size_t last = 0;
    // Walking from the start keeps pairs aligned, so a stray single byte shifts the pairing just
    // as a decoder would, and a "是" code split across two characters does not count.
    for (size_t i = 0; i < text.size();) {
        last = i;
        const bool pair = IsGbkLead(static_cast<uint8_t>(text[i])) && i + 1 < text.size() &&
                IsGbkTrail(static_cast<uint8_t>(text[i + 1]));
        i += pair ? 2 : 1;
    }
    const uint16_t inUse = StatusCode(CardStatus::InUse);
    const bool endsInUse = last + 2 == text.size() &&
            static_cast<uint8_t>(text[last]) == inUse >> 8 &&
            static_cast<uint8_t>(text[last + 1]) == (inUse & 0xFF);
    return endsInUse ? CardStatus::InUse : CardStatus::Cancelled;
}

std::string ByteToHexCell(uint8_t byte)
{
    return "  " + ToHex(&byte, 1);
}

std::string HexCells(const Bytes &bytes)
{
    std::string text;
    text.reserve(bytes.size() * 4);
    for (uint8_t byte : bytes)
        text += ByteToHexCell(byte);
    return text;
}

int HexPairToByte(std::string_view text)
{
    // A character that is not a hex digit counts as 0 instead of failing.
    auto digit = [](char c) { return std::max(HexDigitValue(c), 0); };
    if (text.size() == 1)
        return digit(text[0]);
    if (text.size() == 2)
        return digit(text[0]) * 16 + digit(text[1]);
    return 0;
}

std::string HexCodesToText(std::string_view hex)
{
    std::string text;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
        // Each group of four digits is a high byte and a low byte. For example, "CAC70000" gives
        // 0xCAC7, which is two bytes, and then 0, which stops the reading.
        const int code = HexPairToByte(hex.substr(i, 2)) << 8 | HexPairToByte(hex.substr(i + 2, 2));
        if (code == 0)
            break;
        // A code of 0xFF or less, such as "0041", gives one byte only.
        if (code > 0xFF)
            text.push_back(static_cast<char>(code >> 8));
        text.push_back(static_cast<char>(code & 0xFF));
    }
    return text;
}

} // namespace gb::reader
