// The arguments of one IDispatch call as the members of IRovexTag take them.
// Hosts pass reference parameters in several ways: a typed reference
// (VT_BYREF|VT_I4, VT_BYREF|VT_BSTR, as from C++ or a typed variable), a
// reference to a VARIANT (any script variable), or a plain value (a
// constant; nothing can be returned into it). Values written into a VARIANT
// reference replace its content only when the member changed them.
#pragma once

// windows.h comes first: the OLE headers rely on its types.
#include <windows.h>

#include <array>
#include <oleauto.h>

namespace gb::rovex {

class DispArgs
{
public:
    DispArgs(DISPPARAMS *params, UINT *argErr)
        : params_(params)
        , argErr_(argErr)
    { }
    ~DispArgs();
    DispArgs(const DispArgs &) = delete;
    DispArgs &operator=(const DispArgs &) = delete;

    // S_OK when the call passes `count` arguments by position.
    HRESULT Expect(UINT count) const;
    // The first failure met while reading the arguments (a type mismatch).
    HRESULT Status() const { return status_; }
    // After a successful member every number reference holds the reader's
    // value, also when it equals what the variable held (an empty one).
    void SetSucceeded(bool succeeded) { succeeded_ = succeeded; }

    // Argument `i`, counted from the first parameter of the member.
    LONG Long(UINT i);
    DOUBLE Double(UINT i);
    LONG *LongRef(UINT i);
    BSTR *TextRef(UINT i);

private:
    struct Slot
    {
        enum Kind { Unused, Long, Text } kind = Unused;
        VARIANT *variant = nullptr; // the script variable to fill, if any
        LONG number = 0, originalNumber = 0;
        BSTR text = nullptr, originalText = nullptr;
    };

    VARIANT *At(UINT i) { return &params_->rgvarg[params_->cArgs - 1 - i]; }
    // Argument `i` as a number of TYPE (0 when it is none).
    VARIANT Value(UINT i, VARTYPE type);
    bool Coerce(UINT i, VARIANT *out, VARTYPE type);
    Slot &NewSlot(Slot::Kind kind);

    DISPPARAMS *params_;
    UINT *argErr_;
    HRESULT status_ = S_OK;
    bool succeeded_ = false;
    std::array<Slot, 8> slots_{};
    size_t used_ = 0;
};

} // namespace gb::rovex
