#pragma once
// Fixed-point decimals: the number times 10^N held in an integer (long long for the decimal
// kinds of a variant, int for the small decimal kinds), with N = 0..4 decimals. The object is
// exactly that integer: it travels in a variant's payload and in regional formatting.

#include "foundation/NumericLocale.h"
#include "foundation/String.h"

#include <cstdio>
#include <type_traits>

namespace td
{

template <typename T, int N>
class Decimal
{
    static_assert(std::is_same_v<T, long long> || std::is_same_v<T, int>,
                  "a decimal is held in a long long or an int");
    static_assert(N >= 0 && N <= 4, "a decimal has 0 to 4 decimals");

public:
    using value_type = T;
    using unsigned_type = std::make_unsigned_t<T>;
    static constexpr int decimals = N;
    static constexpr T scale = (N == 0) ? 1 : (N == 1) ? 10 : (N == 2) ? 100 : (N == 3) ? 1000 : 10000;

    constexpr Decimal() = default;
    // raw is the number times 10^N: Decimal<int, 2>(12345) is 123.45.
    constexpr explicit Decimal(T raw)
        : _value(raw)
    {
    }

    constexpr T getValue() const { return _value; }
    constexpr void setValue(T raw) { _value = raw; }

    constexpr bool isNegative() const { return _value < 0; }
    // |value| in the unsigned type: exact also for the most negative value.
    constexpr unsigned_type magnitude() const
    {
        return _value < 0 ? static_cast<unsigned_type>(unsigned_type(0) - static_cast<unsigned_type>(_value))
                          : static_cast<unsigned_type>(_value);
    }
    // |value| / 10^N and |value| mod 10^N.
    constexpr unsigned_type integerMagnitude() const { return magnitude() / static_cast<unsigned_type>(scale); }
    constexpr unsigned_type fractionDigits() const { return magnitude() % static_cast<unsigned_type>(scale); }

    // The decimal text: an optional "-", the integer part, and for N > 0 a point and exactly N
    // fraction digits ("-0.05" for -5 with 2 decimals). The point is always '.', whatever the
    // user's locale: the number is formatted in the "C" conventions for the call.
    td::String toString() const
    {
        tq::CNumericLocaleScope cLocale;
        char buf[32];
        const char* sign = _value < 0 ? "-" : "";
        const auto whole = static_cast<unsigned long long>(integerMagnitude());
        if constexpr (N == 0)
        {
            std::snprintf(buf, sizeof(buf), "%s%llu", sign, whole);
        }
        else
        {
            const auto frac = static_cast<unsigned long long>(fractionDigits());
            std::snprintf(buf, sizeof(buf), "%s%llu.%0*llu", sign, whole, N, frac);
        }
        return td::String(buf);
    }

    constexpr bool operator==(const Decimal&) const = default;

private:
    T _value = 0;
};

static_assert(sizeof(Decimal<long long, 2>) == 8 && sizeof(Decimal<int, 2>) == 4);

} // namespace td
