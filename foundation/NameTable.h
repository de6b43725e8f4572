#pragma once
// The name tables of the small enumerations (anchors, line and dot patterns): an array of names
// indexed by value, read both ways by exact, case-sensitive match.

#include <cstddef>
#include <cstring>

namespace td::detail
{

// names[value], or `fallback` for a value past the table.
template <std::size_t N>
constexpr const char* nameAt(const char* const (&names)[N], unsigned value, const char* fallback) noexcept
{
    return value < N ? names[value] : fallback;
}

// The index of the name equal to text, or -1 (also for a null text).
template <std::size_t N>
int indexOfName(const char* const (&names)[N], const char* text) noexcept
{
    if (text == nullptr)
        return -1;
    for (std::size_t i = 0; i < N; ++i)
    {
        if (std::strcmp(text, names[i]) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Whether a string's C text is all of it: a text with a NUL inside must match no name, although
// its C text up to that NUL might.
template <class S>
bool isWholeCText(const S& text) noexcept
{
    return std::strlen(text.c_str()) == text.length();
}

} // namespace td::detail
