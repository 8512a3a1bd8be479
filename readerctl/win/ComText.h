// Texts at the COM boundary: BSTR (UTF-16) to and from the method layer's
// UTF-8, and text reference parameters that are written back only when the
// member changed them. Numbers by reference: readerctl/NumberRef.h.
#pragma once

// windows.h comes first: the OLE headers rely on its types.
#include <windows.h>

#include <oleauto.h>
#include <string>

namespace gb::rovex {

// A [in] BSTR* argument; a null pointer or a null BSTR is the empty text.
std::string TextArg(const BSTR *text);

// A [in, out] BSTR*: read on construction, replaced by a newly allocated
// text on destruction when the member changed it.
class TextRef
{
public:
    explicit TextRef(BSTR *target)
        : target_(target)
        , value(TextArg(target))
        , original_(value)
    { }
    ~TextRef();
    TextRef(const TextRef &) = delete;
    TextRef &operator=(const TextRef &) = delete;

private:
    BSTR *target_;

public:
    std::string value;

private:
    std::string original_;
};

} // namespace gb::rovex
