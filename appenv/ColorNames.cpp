/*
 * Keeps two independent maps, value to name and name to value, so a pair set one way is not found
 * the other way; a missed lookup falls back to "#" plus eight hex digits or to unknownColor, and
 * the static helpers add hex parsing and work without any map.
 */
#include "appenv/ColorNames.h"

#include "foundation/HexDigit.h"

#include <string_view>

namespace tq
{
namespace
{
// "#" and the 8 lower-case hexadecimal digits of value, NUL-terminated, into text[10].
void writeHex(char* text, std::uint32_t value) noexcept
{
    static constexpr char digits[] = "0123456789abcdef";
    text[0] = '#';
    for (int i = 0; i < 8; ++i)
        text[1 + i] = digits[(value >> (28 - 4 * i)) & 0xFu];
    text[9] = '\0';
}
} // namespace

void ColorNames::setName(std::uint32_t value, const char* name) { _valueToName[value] = (name != nullptr) ? name : ""; }

const char* ColorNames::getName(std::uint32_t value) noexcept
{
    const auto it = _valueToName.find(value);
    if (it != _valueToName.end())
        return it->second.c_str();
    // The fallback text lives in _hexText, so each miss overwrites the text returned by the
    // previous one.
    writeHex(_hexText, value);
    return _hexText;
}

void ColorNames::setValue(const char* name, std::uint32_t value)
{
    _nameToValue[(name != nullptr) ? name : ""] = value;
}

std::uint32_t ColorNames::getValue(const td::String& name) const
{
    // The transparent comparator std::less<> lets a string_view search the map without building a
    // std::string.
    const auto it = _nameToValue.find(std::string_view(name.c_str(), name.length()));
    return it != _nameToValue.end() ? it->second : unknownColor;
}

std::uint32_t ColorNames::getKnownColor(const ColorNames* names, const td::String& name)
{
    if (name.isEmpty())
        return unknownColor;
    const char* text = name.c_str();
    if (text[0] == '#')
    {
        // Digits beyond the eighth shift the first ones out.
        std::uint32_t value = 0;
        for (std::uint32_t i = 1; i < name.length(); ++i)
        {
            const int digit = td::detail::hexDigit(text[i]);
            if (digit < 0)
                break;
            // Each digit shifts in four bits, so "#ff0000" gives 0x00FF0000 with alpha 0, and
            // "#12g4" stops at g, giving 0x12.
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return value;
    }
    return names != nullptr ? names->getValue(name) : unknownColor;
}

td::String ColorNames::getKnownColorName(ColorNames* names, std::uint32_t color)
{
    if (names != nullptr)
        return td::String(names->getName(color));
    char text[10];
    writeHex(text, color);
    return td::String(text);
}

} // namespace tq
