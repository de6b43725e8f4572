#pragma once
// Arithmetic on variants: the visitor behind td::operator+ (declared with td::Variant).

#include "foundation/Variant.h"

#include <type_traits>

namespace td
{
// Adds a value into `var`, applied as var2.applyConstVisitor(PlusEqualVisitor{var}, tag): the
// value's tag must be var's tag (a broken invariant otherwise).
//   boolean        'Y' when either is true, else var keeps its byte;
//   integers       addition in the type's own width with wrap-around;
//   real4, real8   floating addition;
//   string8        concatenation; a block var shares is first replaced by a private copy;
//   decimals       the raw values are added (64 or 32 bits, wrapping around);
//   date, time, date-time, short text, colour and the enumerations: var keeps its value.
struct PlusEqualVisitor
{
    Variant& var;

    void operator()(bool val) const;
    void operator()(unsigned char val) const;
    void operator()(unsigned short val) const;
    void operator()(short val) const;
    void operator()(unsigned int val) const;
    void operator()(int val) const;
    void operator()(long long val) const;
    void operator()(unsigned long long val) const;
    void operator()(float val) const;
    void operator()(double val) const;
    void operator()(const td::String& val) const;
    template <typename T, int N>
    void operator()(const Decimal<T, N>& val) const
    {
        TQ_ASSERT(var.getType() == td::getType(val));
        Decimal<T, N>& sum = member<T, N>();
        using U = std::make_unsigned_t<T>;
        sum.setValue(static_cast<T>(static_cast<U>(sum.getValue()) + static_cast<U>(val.getValue())));
    }
    void operator()(const Date& val) const;
    void operator()(const Time& val) const;
    void operator()(const DateTime& val) const;
    void operator()(const ShortText& val) const;
    void operator()(const Color& val) const;
    void operator()(ColorID val) const;
    void operator()(LinePattern val) const;
    void operator()(DotPattern val) const;
    void operator()(Anchor val) const;

private:
    template <typename T, int N>
    Decimal<T, N>& member() const
    {
        if constexpr (std::is_same_v<T, long long>)
            return var.decMember<N>();
        else
            return var.sdecMember<N>();
    }
};
}
