#pragma once
// Names of application colours, both ways: a value-to-name map (a colour's name) and a
// name-to-value map (the colour of a name). A colour without a name is written as "#" and its 8
// lower-case hexadecimal digits.

#include "foundation/String.h"

#include <cstdint>
#include <map>
#include <string>

namespace tq
{
class ColorNames
{
public:
    // What a name without a colour gives.
    static constexpr std::uint32_t unknownColor = 0xFF000000u;

    // Gives value the name text; a null text gives it the empty name.
    void setName(std::uint32_t value, const char* name);

    // The name of value, "" when its entry has no name. A value without an entry is written as
    // "#" and 8 lower-case hexadecimal digits (most significant first) into this object's own
    // buffer, which is returned; that text stays valid until the next such call on this object.
    const char* getName(std::uint32_t value) noexcept;

    // Gives the name (a null text: the empty name) the colour value.
    void setValue(const char* name, std::uint32_t value);

    // The colour of the name, unknownColor when the name has none.
    std::uint32_t getValue(const td::String& name) const;

    // The colour that a name stands for: unknownColor for the empty name; for "#" and
    // hexadecimal digits (either case) their value, read up to the first other character, with
    // no alpha added; any other name's value in `names` (unknownColor without names).
    static std::uint32_t getKnownColor(const ColorNames* names, const td::String& name);

    // The name of a colour in `names`; without names, or for a colour without an entry, "#"
    // and its 8 lower-case hexadecimal digits.
    static td::String getKnownColorName(ColorNames* names, std::uint32_t color);

private:
    std::map<std::uint32_t, std::string> _valueToName;
    std::map<std::string, std::uint32_t, std::less<>> _nameToValue;
    char _hexText[10] = {}; // "#", 8 hexadecimal digits, NUL
};

} // namespace tq
