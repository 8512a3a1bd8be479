// Host values at the COM boundary: texts (BSTR, UTF-16) to and from the
// method layer's UTF-8, and reference parameters that are written back only
// when the member changed them.
#pragma once

#include <cstdint>
#include <string>

// windows.h first: oleauto.h builds on its types.
#include <windows.h>

#include <oleauto.h>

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

// A [in, out] long*: read on construction, written back on destruction.
class LongRef
{
public:
    explicit LongRef(LONG *target)
        : target_(target)
        , value(target ? *target : 0)
    { }
    ~LongRef()
    {
        if (target_)
            *target_ = value;
    }
    LongRef(const LongRef &) = delete;
    LongRef &operator=(const LongRef &) = delete;

private:
    LONG *target_;

public:
    int32_t value;
};

} // namespace gb::rovex
