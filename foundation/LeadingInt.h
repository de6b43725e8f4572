#pragma once
// The leading decimal integer of a text, read as scanf's "%d" and atoi read it (white space, an
// optional sign, digits), but held to the int range instead of overflowing: such texts come from
// files and variants, and an overlong number must not be undefined behaviour.

#include <climits>

namespace td::detail
{

// Reads the integer at p. True with the value in out and p moved past the last digit; false,
// with p and out unchanged, when no digit follows the white space and the sign.
inline bool readLeadingInt(const char*& p, int& out) noexcept
{
    const char* s = p;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
    {
        negative = (*s == '-');
        ++s;
    }
    if (*s < '0' || *s > '9')
        return false;
    // The magnitude stops growing once it is out of range: further digits cannot bring it back.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : static_cast<long long>(INT_MAX);
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
    {
        if (value < limit)
            value = value * 10 + (*s - '0');
    }
    if (value > limit)
        value = limit;
    out = static_cast<int>(negative ? -value : value);
    p = s;
    return true;
}

// The leading integer as atoi gives it ("2.5" gives 2; a null text or one without leading digits
// gives 0), held to the int range.
inline int leadingInt(const char* text) noexcept
{
    int value = 0;
    if (text != nullptr && readLeadingInt(text, value))
        return value;
    return 0;
}

} // namespace td::detail
