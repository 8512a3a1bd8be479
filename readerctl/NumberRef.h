// A number that a caller of the control passes by reference (the C API's
// int32_t*, the COM control's [in, out] long*): the member works on `value`,
// which starts as the caller's number (0 without a reference), and the
// value is written back when the member returns. A null reference is allowed.
#pragma once

#include <cstdint>

namespace gb::rovex {

template<class Slot>
class NumberRef
{
public:
    explicit NumberRef(Slot *target)
        : value(target ? static_cast<int32_t>(*target) : 0)
        , target_(target)
    { }
    ~NumberRef()
    {
        if (target_)
            *target_ = static_cast<Slot>(value);
    }
    NumberRef(const NumberRef &) = delete;
    NumberRef &operator=(const NumberRef &) = delete;

    int32_t value;

private:
    Slot *target_;
};

} // namespace gb::rovex
