#include "appenv/ColorNames.h"

namespace tq
{
void ColorNames::setName(std::uint32_t value, const char* name)
{
    _valueToName[value] = (name != nullptr) ? name : "";
}

const char* ColorNames::getName(std::uint32_t value) noexcept
{
    const auto it = _valueToName.find(value);
    if (it != _valueToName.end())
        return it->second.c_str();

    static constexpr char digits[] = "0123456789abcdef";
    _hexText[0] = '#';
    for (int i = 0; i < 8; ++i)
        _hexText[1 + i] = digits[(value >> (28 - 4 * i)) & 0xFu];
    _hexText[9] = '\0';
    return _hexText;
}

} // namespace tq
