#pragma once
// The colour scheme a plot is drawn for. Any value other than light and dark means "follow the
// system" and prints as "auto".

namespace td
{
enum class ColorScheme : unsigned char
{
    automatic = 0,
    light = 1,
    dark = 2,
};

// "light", "dark", or "auto" for every other value.
const char* toString(ColorScheme scheme) noexcept;

// Reads "light" or "dark" from exactly length characters (a negative length means up to the
// NUL). A null text, any other text and "auto" itself give defaultScheme.
ColorScheme toColorScheme(const char* text, int length, ColorScheme defaultScheme) noexcept;

} // namespace td
