#include "foundation/ColorScheme.h"

#include <cstring>

namespace td
{
const char* toString(ColorScheme scheme) noexcept
{
    switch (scheme)
    {
    case ColorScheme::light:
        return "light";
    case ColorScheme::dark:
        return "dark";
    default:
        return "auto";
    }
}

ColorScheme toColorScheme(const char* text, int length, ColorScheme defaultScheme) noexcept
{
    if (text == nullptr)
        return defaultScheme;
    if (length < 0)
    {
        // Only lengths 4 and 5 can match, so there is no need to measure a longer text.
        length = static_cast<int>(::strnlen(text, 6));
    }
    // strncmp stops at a NUL inside the given length, so a short text is never read past its end.
    if (length == 5 && std::strncmp(text, "light", 5) == 0)
        return ColorScheme::light;
    if (length == 4 && std::strncmp(text, "dark", 4) == 0)
        return ColorScheme::dark;
    return defaultScheme;
}

} // namespace td
