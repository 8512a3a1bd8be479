// CodePage on Windows: the system conversion functions with code page 936
// (GBK), whatever the host's own code page is.
#include "readerctl/CodePage.h"
#include "readerctl/win/WideText.h"

#include <windows.h>

namespace gb::rovex {

namespace {

constexpr UINT kGbk = 936;

} // namespace

// Uses two passes: the first call measures the UTF-16 length and the second converts. A failed or
// zero measure gives an empty string rather than an error.
std::wstring WideFromBytes(unsigned codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), n);
    return wide;
}

std::string BytesFromWide(unsigned codePage, std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// Goes through UTF-16, since the system functions convert only between a code page and wide text.
std::string Utf8ToCodePage(std::string_view utf8)
{
    return BytesFromWide(kGbk, WideFromBytes(CP_UTF8, utf8));
}

std::string CodePageToUtf8(std::string_view bytes)
{
    return BytesFromWide(CP_UTF8, WideFromBytes(kGbk, bytes));
}

// i must be below bytes.size(). A lead byte in the last position counts as 1, so a cut-off pair
// never reads past the end; for three bytes with a lead byte at i = 2 the result is 1.
size_t CodePageCharLength(std::string_view bytes, size_t i)
{
    const auto b = static_cast<BYTE>(bytes[i]);
    return (IsDBCSLeadByteEx(kGbk, b) && i + 1 < bytes.size()) ? 2 : 1;
}

} // namespace gb::rovex
