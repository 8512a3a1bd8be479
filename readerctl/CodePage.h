// Conversion between UTF-8 text and the system's double-byte code page
// (GBK), in which text travels to the reader and to card blocks.
#pragma once

#include <string>
#include <string_view>

namespace gb::rovex {

// A character the code page lacks (or a byte that is no UTF-8) becomes '?',
// as the Windows conversion does.
std::string Utf8ToCodePage(std::string_view utf8);
// A byte sequence that is no code-page character becomes U+FFFD.
std::string CodePageToUtf8(std::string_view bytes);

// Length of the code-page character starting at `bytes[i]`: 2 for a lead
// byte (0x81-0xFE) that has a byte after it, else 1.
size_t CodePageCharLength(std::string_view bytes, size_t i);

} // namespace gb::rovex
