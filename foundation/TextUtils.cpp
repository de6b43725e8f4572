#include "foundation/TextUtils.h"

#include "foundation/String.h"

#include <cstring>

namespace td
{
std::pair<std::uint32_t, std::uint32_t> getLenUTF8(const char* text) noexcept
{
    if (!text)
        return {0, 0};
    // countGlyphs checks every continuation byte and stays within the measured length, so a
    // sequence cut short by the NUL counts its lead byte alone.
    const std::size_t bytes = std::strlen(text);
    return {static_cast<std::uint32_t>(bytes), countGlyphs(text, bytes)};
}

int toStrToken(const char* text) noexcept
{
    if (!text)
        return StrTokenEmpty;
    const char* s = text;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (!*s)
        return StrTokenEmpty;
    const bool negative = *s == '-';
    if (negative)
        ++s;
    if (*s < '0' || *s > '9')
        return StrTokenNotNumber;
    while (*s >= '0' && *s <= '9')
        ++s;
    if (!*s)
        return negative ? StrTokenNegInteger : StrTokenInteger;
    if (*s != '.')
        return StrTokenNotNumber;
    ++s;
    while (*s >= '0' && *s <= '9')
        ++s;
    if (*s)
        return StrTokenNotNumber;
    return negative ? StrTokenNegDecimal : StrTokenDecimal;
}
}
