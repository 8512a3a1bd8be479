// Arbitrary text for the text forms and the argument preparation of the
// reader control, with the properties each result must have.
#include "protocol/HexText.h"
#include "readerctl/Arguments.h"
#include "readerctl/CodePage.h"

#include <cstdlib>
#include <string>

using namespace gb;

namespace {

// Checks only the byte structure: the lead byte sets a length of 1 to 4, and each following byte
// must match 10xxxxxx. For example, 0xC3 0xA9 gives c>>5 == 6, so n is 2 and 0xA9 passes the
// check. Overlong forms and surrogates are not rejected.
bool ValidUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80        ? 1
                : (c >> 5) == 0x6  ? 2
                : (c >> 4) == 0xE  ? 3
                : (c >> 3) == 0x1E ? 4
                                   : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Aborting turns a failed property into a crash that the fuzzer records with its input.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    // Whatever bytes arrive, converting from the code page must give well-formed UTF-8.
    Check(ValidUtf8(rovex::CodePageToUtf8(text)));
    const std::string gbk = rovex::Utf8ToCodePage(text);

    const reader::Bytes display = rovex::PrepareDisplayText(text);
    // The prepared display text never exceeds 32 bytes.
    Check(display.size() <= 32);
    const std::string shown(display.begin(), display.end());
    for (size_t i = 0; i < shown.size();) {
        size_t n = rovex::CodePageCharLength(shown, i);
        // This walks the prepared bytes one character at a time and checks that each double-byte
        // character starts at an even offset.
        Check(n == 1 || i % 2 == 0); // double-byte characters start at even offsets
        i += n;
    }

    const std::string block = rovex::PrepareTextData(text);
    // The block text is always exactly 32 characters, the key at least 12 and the hex data at
    // least 32.
    Check(block.size() == 32);
    Check(rovex::PrepareKey(text).size() >= 12);
    Check(rovex::PrepareHexData(text).size() >= 32);
    Check(ValidUtf8(rovex::TextFromBlockHex(block)));
    Check(ValidUtf8(rovex::TextFromBlockHex(text)));

    reader::ParseBlockText(text);
    if (auto key = reader::ParseKeyText(text))
        Check(reader::ToHex(*key).size() == 12);
    // Any byte list that parses must parse the same way again after being written out as spaced
    // hex.
    if (auto bytes = reader::ParseHexBytes(text))
        Check(reader::ParseHexBytes(reader::ToSpacedHex(*bytes)) == bytes);

    if (size >= 8) {
        double value;
        __builtin_memcpy(&value, data, sizeof value);
        // Only the first eight input bytes are used here, so any bit pattern, NaN included, must
        // convert without crashing.
        rovex::SerialFromDouble(value);
    }
    (void)gbk;
    return 0;
}
