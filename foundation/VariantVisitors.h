#pragma once
// Visitors over a variant's payload, applied with VariantBase::applyConstVisitor(visitor, tag):
//   ToStringVisitor      the value as text (shared block for a string8);
//   ToNumberVisitor<T>   the value as a number of type T (long long, unsigned long long, int or
//                        double).

#include "foundation/LeadingInt.h"
#include "foundation/Variant.h"

#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

namespace td
{

// Numbers are printed into a 32-byte buffer (a longer text keeps its first 31 characters) in the
// calling thread's current numeric locale; decimals always use a point (Decimal::toString).
struct ToStringVisitor
{
    td::String operator()(bool v) const;             // "true" / "false"
    td::String operator()(unsigned char v) const;    // "%u"
    td::String operator()(unsigned short v) const;   // "%u"
    td::String operator()(short v) const;            // "%d"
    td::String operator()(unsigned int v) const;     // "%u"
    td::String operator()(int v) const;              // "%d"
    td::String operator()(long long v) const;        // "%lld"
    td::String operator()(unsigned long long v) const; // "%llu"
    td::String operator()(float v) const;            // "%g"
    td::String operator()(double v) const;           // "%g"
    td::String operator()(const td::String& v) const; // the string itself, shared
    td::String operator()(const Date& v) const;      // "%04d-%02d-%02d"
    td::String operator()(const Time& v) const;      // "%02d:%02d:%02d.%04d"
    td::String operator()(const DateTime& v) const;  // "%04d-%02d-%02d %02d:%02d:%02d.%04d"
    template <typename T, int N>
    td::String operator()(const Decimal<T, N>& v) const
    {
        return v.toString();
    }
    td::String operator()(const ShortText& v) const; // the text
    td::String operator()(const Color& v) const;     // "#RRGGBBAA": bytes 0..3, upper-case hex
    td::String operator()(ColorID v) const;          // the colour's name
    td::String operator()(LinePattern v) const;      // the pattern's name
    td::String operator()(DotPattern v) const;       // the pattern's name
    td::String operator()(Anchor v) const;           // the anchor's name
};

namespace detail
{

// A real number as T: for an integer T truncated toward zero and held to T's range (NaN gives
// 0), where a plain conversion would be undefined; a negative value for an unsigned T is the
// signed 64-bit result converted, as for every other negative kind.
template <typename T>
T realToNumber(double v)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        return static_cast<T>(v);
    }
    else
    {
        if (std::isnan(v))
            return 0;
        v = std::trunc(v);
        if constexpr (std::is_unsigned_v<T>)
        {
            if (v < 0)
                return static_cast<T>(realToNumber<long long>(v));
        }
        // 2^digits is exact as a double; everything from it up is out of range.
        constexpr double upper = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
        if (v >= upper)
            return std::numeric_limits<T>::max();
        if (v < static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(v);
    }
}

} // namespace detail

// The value of a variant as a number:
//   boolean 1 for 'Y', else 0; integers, colour (its 4 bytes as one word), the enumerations,
//   date and time their value (signed kinds sign-extended); date-time (date word << 32) | time
//   word; real4 and real8 truncated toward zero for an integer T (held to T's range); string8 the
//   leading integer as atoi reads it (held to the int range; also for a floating T); decimals
//   their integer part with the value's sign (for a floating T the integer part plus the
//   fraction); the short text 0.
template <typename T>
struct ToNumberVisitor
{
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a number type");

    T operator()(bool v) const { return v ? T(1) : T(0); }
    T operator()(unsigned char v) const { return static_cast<T>(v); }
    T operator()(unsigned short v) const { return static_cast<T>(v); }
    T operator()(short v) const { return static_cast<T>(v); }
    T operator()(unsigned int v) const { return static_cast<T>(v); }
    T operator()(int v) const { return static_cast<T>(v); }
    T operator()(long long v) const { return static_cast<T>(v); }
    T operator()(unsigned long long v) const { return static_cast<T>(v); }
    T operator()(float v) const { return detail::realToNumber<T>(v); }
    T operator()(double v) const { return detail::realToNumber<T>(v); }
    T operator()(const td::String& v) const { return static_cast<T>(detail::leadingInt(v.c_str())); }
    T operator()(const Date& v) const { return static_cast<T>(v.getValue()); }
    T operator()(const Time& v) const { return static_cast<T>(v.getValue()); }
    T operator()(const DateTime& v) const { return static_cast<T>(v.getValue()); }
    template <typename I, int N>
    T operator()(const Decimal<I, N>& v) const
    {
        // Exact integer arithmetic on the magnitude: a detour through double would lose the
        // low digits above 2^53 and overflow at the top of the range.
        const unsigned long long whole = static_cast<unsigned long long>(v.integerMagnitude());
        if constexpr (std::is_floating_point_v<T>)
        {
            const T magnitude =
                static_cast<T>(whole) + static_cast<T>(v.fractionDigits()) / static_cast<T>(Decimal<I, N>::scale);
            return v.isNegative() ? -magnitude : magnitude;
        }
        else
        {
            // Two's complement wrap-around is defined for these conversions (C++20).
            const unsigned long long bits = v.isNegative() ? 0ull - whole : whole;
            return static_cast<T>(static_cast<long long>(bits));
        }
    }
    T operator()(const ShortText&) const { return T(0); }
    T operator()(const Color& v) const { return static_cast<T>(v.getValue()); }
    T operator()(ColorID v) const { return static_cast<T>(static_cast<unsigned char>(v)); }
    T operator()(LinePattern v) const { return static_cast<T>(static_cast<unsigned char>(v)); }
    T operator()(DotPattern v) const { return static_cast<T>(static_cast<unsigned char>(v)); }
    T operator()(Anchor v) const { return static_cast<T>(static_cast<unsigned char>(v)); }
};

} // namespace td
