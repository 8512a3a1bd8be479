/*
 * Prepares the reader control's text arguments for ReaderEngine and turns block hex back into
 * text; every text is first converted with Utf8ToCodePage, then padded, trimmed to whole code-page
 * characters or hex-encoded.
 */
#include "readerctl/Arguments.h"

#include "readerctl/CodePage.h"

#include <cmath>

namespace gb::rovex {

namespace {
constexpr size_t kKeyDigits = 12;
constexpr size_t kDataDigits = 32;
constexpr size_t kBlockBytes = 16;
} // namespace

std::string PrepareKey(std::string_view pass)
{
    std::string key = Utf8ToCodePage(pass);
    // A key longer than 12 characters is kept whole; only a shorter one is padded, so "12AB"
    // becomes "12ABFFFFFFFF".
    if (key.size() < kKeyDigits)
        key.append(kKeyDigits - key.size(), 'F');
    return key;
}

std::string PrepareHexData(std::string_view data)
{
    std::string hex = Utf8ToCodePage(data);
    if (hex.size() < kDataDigits)
        hex.append(kDataDigits - hex.size(), '0');
    return hex;
}

std::string PrepareTextData(std::string_view text)
{
    const std::string bytes = Utf8ToCodePage(text);
    size_t end = 0;
    while (end < bytes.size()) {
        size_t n = CodePageCharLength(bytes, end);
        // Stops before a character that would cross byte 16: after 15 single bytes a double-byte
        // character is dropped, giving 30 hex digits padded with "00".
        if (end + n > kBlockBytes)
            break;
        end += n;
    }
    std::string hex = reader::ToHex(reinterpret_cast<const uint8_t *>(bytes.data()), end);
    hex.append(kDataDigits - hex.size(), '0');
    return hex;
}

reader::Bytes PrepareDisplayText(std::string_view text)
{
    const std::string bytes = Utf8ToCodePage(text);
    reader::Bytes display;
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t n = CodePageCharLength(bytes, i);
        // After "A" a double-byte character gets a blank and goes to offsets 2-3; the limit check
        // counts that blank too.
        const size_t blank = (n == 2 && display.size() % 2 == 1) ? 1 : 0;
        if (display.size() + blank + n > reader::kMaxDisplayBytes)
            break;
        if (blank)
            display.push_back(' ');
        display.insert(display.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return display;
}

std::optional<uint32_t> SerialFromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    constexpr double kModulus = 4294967296.0;
    // Keeps the low 32 bits: -1.0 gives fmod -1, lifted to 4294967295; 5e9 gives 705032704.
    double low = std::fmod(std::trunc(value), kModulus);
    if (low < 0)
        low += kModulus;
    return static_cast<uint32_t>(low);
}

std::string TextFromBlockHex(std::string_view hex)
{
    const reader::BlockData data = reader::ParseBlockText(hex);
    size_t end = 0;
    while (end < data.size() && data[end] != 0)
        ++end;
    return CodePageToUtf8(std::string_view(reinterpret_cast<const char *>(data.data()), end));
}

} // namespace gb::rovex
