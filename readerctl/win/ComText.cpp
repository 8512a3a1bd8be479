#include "ComText.h"

namespace gb::rovex {

std::string Utf8FromWide(const wchar_t *text, size_t length)
{
    if (!text || length == 0)
        return {};
    const int size = static_cast<int>(length);
    int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring WideFromUtf8(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string TextArg(const BSTR *text)
{
    if (!text || !*text)
        return {};
    return Utf8FromWide(*text, SysStringLen(*text));
}

TextRef::~TextRef()
{
    if (!target_ || value == original_)
        return;
    const std::wstring wide = WideFromUtf8(value);
    BSTR fresh = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!fresh)
        return;
    SysFreeString(*target_);
    *target_ = fresh;
}

} // namespace gb::rovex
