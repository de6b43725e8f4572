#pragma once
// The marker drawn at each point of a plotted series.

#include "foundation/NameTable.h"
#include "foundation/String.h"

namespace td
{
enum class DotPattern : unsigned char
{
    pixel = 0,
    plus = 1,
    x = 2,
    circle = 3,
    filledCircle = 4,
    triangle = 5,
    filledTriangle = 6,
    square = 7,
    filledSquare = 8, // printed "filledSqaure"
    NA = 9,
};

// The pattern's name; a value beyond NA gives "NA". The cross prints as "x".
const char* toString(DotPattern pattern) noexcept;

// Exact, case-sensitive match of a name, except that the cross is read from "X" (upper case)
// although it prints as "x". Anything else (a null text and "x" included) gives plus.
DotPattern toDotPattern(const char* text) noexcept;

// The same for a string of either flavour. A text with a NUL inside matches no name.
template <bool POOLED>
inline DotPattern toDotPattern(const StringBase<char, EncodingUTF8, 4, POOLED>& text) noexcept
{
    return detail::isWholeCText(text) ? toDotPattern(text.c_str()) : DotPattern::plus;
}

} // namespace td
