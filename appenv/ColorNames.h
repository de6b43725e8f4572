#pragma once
// Names of application colours, keyed by the colour's 32-bit value. A colour without a name is
// written as "#" and its 8 lower-case hexadecimal digits.

#include <cstdint>
#include <map>
#include <string>

namespace tq
{
class ColorNames
{
public:
    // Gives value the name text; a null text gives it the empty name.
    void setName(std::uint32_t value, const char* name);

    // The name of value, "" when its entry has no name. A value without an entry is written as
    // "#" and 8 lower-case hexadecimal digits (most significant first) into this object's own
    // buffer, which is returned; that text stays valid until the next such call on this object.
    const char* getName(std::uint32_t value) noexcept;

private:
    std::map<std::uint32_t, std::string> _valueToName;
    char _hexText[10] = {}; // "#", 8 hexadecimal digits, NUL
};

} // namespace tq
