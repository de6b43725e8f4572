#pragma once
// Where a plot or layout element is anchored to its container.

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

} // namespace td
