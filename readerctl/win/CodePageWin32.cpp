// CodePage on Windows: the system conversion functions with code page 936
// (GBK), whatever the host's own code page is.
#include "CodePage.h"

#include <windows.h>

namespace gb::rovex {

namespace {

constexpr UINT kGbk = 936;

std::wstring ToWide(UINT codePage, std::string_view bytes)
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

std::string FromWide(UINT codePage, const std::wstring &wide)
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

} // namespace

std::string Utf8ToCodePage(std::string_view utf8)
{
    return FromWide(kGbk, ToWide(CP_UTF8, utf8));
}

std::string CodePageToUtf8(std::string_view bytes)
{
    return FromWide(CP_UTF8, ToWide(kGbk, bytes));
}

size_t CodePageCharLength(std::string_view bytes, size_t i)
{
    const auto b = static_cast<BYTE>(bytes[i]);
    return (IsDBCSLeadByteEx(kGbk, b) && i + 1 < bytes.size()) ? 2 : 1;
}

} // namespace gb::rovex
