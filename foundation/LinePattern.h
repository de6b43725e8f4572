#pragma once
// The stroke of a plotted line.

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

} // namespace td
