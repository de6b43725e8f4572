#pragma once
// The stroke of a plotted line.

#include "foundation/NameTable.h"
#include "foundation/String.h"

namespace td
{
enum class LinePattern : unsigned char
{
    solid = 0,
    dash = 1,
    dot = 2,
    dashDot = 3,
    dashDotDot = 4,
    NA = 5,
};

// The pattern's name; a value beyond NA gives "NA".
const char* toString(LinePattern pattern) noexcept;

// Exact, case-sensitive match of a name; anything else (a null text included) gives solid.
LinePattern toLinePattern(const char* text) noexcept;

// The same for a string of either flavour. A text with a NUL inside matches no name.
template <bool POOLED>
inline LinePattern toLinePattern(const StringBase<char, EncodingUTF8, 4, POOLED>& text) noexcept
{
    return detail::isWholeCText(text) ? toLinePattern(text.c_str()) : LinePattern::solid;
}

} // namespace td
