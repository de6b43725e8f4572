#pragma once
// Where a plot or layout element is anchored to its container.

#include "foundation/NameTable.h"
#include "foundation/String.h"

namespace td
{
enum class Anchor : unsigned char
{
    fixed = 0,
    center = 1,
    left = 2,
    right = 3,
    top = 4,
    bottom = 5,
    topLeft = 6,
    topRight = 7,
    bottomLeft = 8,
    bottomRight = 9,
};

// The anchor's name; a value beyond bottomRight gives "NA".
const char* toString(Anchor anchor) noexcept;

// Exact, case-sensitive match of a name; anything else (a null text included) gives fixed.
Anchor toAnchor(const char* text) noexcept;

// The same for a string of either flavour. A text with a NUL inside matches no name.
template <bool POOLED>
inline Anchor toAnchor(const StringBase<char, EncodingUTF8, 4, POOLED>& text) noexcept
{
    return detail::isWholeCText(text) ? toAnchor(text.c_str()) : Anchor::fixed;
}

} // namespace td
