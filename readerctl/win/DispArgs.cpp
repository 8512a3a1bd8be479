/*
 * Reads the arguments of one IDispatch call by parameter position. Position i maps to rgvarg entry
 * cArgs-1-i, because the array holds them last first. Values are coerced with VariantChangeType,
 * and only the first failure is kept in status_, with its rgvarg index stored in argErr. Reference
 * parameters are either pointers straight into the caller's storage or slots holding a coerced
 * copy. The destructor copies those slots back into VARIANT references or frees them, so it must
 * run after the member returns.
 */
#include "readerctl/win/DispArgs.h"

namespace gb::rovex {

DispArgs::~DispArgs()
{
    for (auto &slot : slots_) {
        // A text slot owns its BSTR. The BSTR either moves into the caller's VARIANT, after
        // VariantClear frees the old content, or is freed here, as for a plain value argument.
        if (slot.kind == Slot::Text) {
            // A member that fills a text frees the old one and allocates anew.
            if (slot.variant && slot.text != slot.originalText) {
                VariantClear(slot.variant);
                slot.variant->vt = VT_BSTR;
                slot.variant->bstrVal = slot.text;
            } else {
                SysFreeString(slot.text);
            }
        } else if (slot.kind == Slot::Long && slot.variant &&
                   (succeeded_ || slot.number != slot.originalNumber)) {
            VariantClear(slot.variant);
            slot.variant->vt = VT_I4;
            slot.variant->lVal = slot.number;
        }
    }
}

HRESULT DispArgs::Expect(UINT count) const
{
    if (params_->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    return params_->cArgs == count ? S_OK : DISP_E_BADPARAMCOUNT;
}

LONG DispArgs::Long(UINT i)
{
    return Value(i, VT_I4).lVal;
}

DOUBLE DispArgs::Double(UINT i)
{
    return Value(i, VT_R8).dblVal;
}

VARIANT DispArgs::Value(UINT i, VARTYPE type)
{
    VARIANT v;
    VariantInit(&v);
    if (!Coerce(i, &v, type))
        v = VARIANT{}; // a number of 0
    return v;
}

LONG *DispArgs::LongRef(UINT i)
{
    VARIANT *arg = At(i);
    if (arg->vt == (VT_BYREF | VT_I4))
        return arg->plVal;
    Slot &slot = NewSlot(Slot::Long);
    if (arg->vt == (VT_BYREF | VT_VARIANT))
        slot.variant = arg->pvarVal;
    VARIANT v;
    VariantInit(&v);
    // An empty script variable reads as 0 without coercion. Any other value that cannot become
    // VT_I4 leaves the slot at 0 with status_ set.
    if (slot.variant && (slot.variant->vt == VT_EMPTY))
        v.lVal = 0;
    else if (!Coerce(i, &v, VT_I4))
        return &slot.number;
    slot.number = slot.originalNumber = v.lVal;
    return &slot.number;
}

BSTR *DispArgs::TextRef(UINT i)
{
    VARIANT *arg = At(i);
    if (arg->vt == (VT_BYREF | VT_BSTR))
        return arg->pbstrVal;
    if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal->vt == VT_BSTR)
        return &arg->pvarVal->bstrVal;
    Slot &slot = NewSlot(Slot::Text);
    if (arg->vt == (VT_BYREF | VT_VARIANT))
        slot.variant = arg->pvarVal;
    VARIANT v;
    VariantInit(&v);
    if (slot.variant && slot.variant->vt == VT_EMPTY)
        v.bstrVal = nullptr;
    else if (!Coerce(i, &v, VT_BSTR))
        return &slot.text;
    slot.text = slot.originalText = v.bstrVal;
    return &slot.text;
}

bool DispArgs::Coerce(UINT i, VARIANT *out, VARTYPE type)
{
    HRESULT hr = VariantChangeType(out, At(i), 0, type);
    if (SUCCEEDED(hr))
        return true;
    if (SUCCEEDED(status_)) {
        status_ = DISP_E_TYPEMISMATCH;
        if (argErr_)
            *argErr_ = params_->cArgs - 1 - i;
    }
    return false;
}

DispArgs::Slot &DispArgs::NewSlot(Slot::Kind kind)
{
    // Each call takes the next of the eight slots, so one DispArgs can hand out at most eight
    // slot-backed references.
    Slot &slot = slots_[used_++];
    slot.kind = kind;
    return slot;
}

} // namespace gb::rovex
