/*
 * Converts COM BSTR arguments to UTF-8 and writes changed text reference values back as newly
 * allocated BSTRs.
 */
#include "readerctl/win/ComText.h"

#include "readerctl/win/WideText.h"

namespace gb::rovex {

std::string TextArg(const BSTR *text)
{
    if (!text || !*text)
        return {};
    return BytesFromWide(CP_UTF8, std::wstring_view(*text, SysStringLen(*text)));
}

TextRef::~TextRef()
{
    // Unchanged text leaves the caller's BSTR untouched, and if allocation fails the old one is
    // kept.
    if (!target_ || value == original_)
        return;
    const std::wstring wide = WideFromBytes(CP_UTF8, value);
    BSTR fresh = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!fresh)
        return;
    SysFreeString(*target_);
    *target_ = fresh;
}

} // namespace gb::rovex
