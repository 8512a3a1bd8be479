// Text between the Windows wide form (UTF-16) and a byte code page (UTF-8,
// GBK). Characters a code page lacks become its default character.
#pragma once

#include <string>
#include <string_view>

namespace gb::rovex {

std::wstring WideFromBytes(unsigned codePage, std::string_view bytes);
std::string BytesFromWide(unsigned codePage, std::wstring_view wide);

} // namespace gb::rovex
