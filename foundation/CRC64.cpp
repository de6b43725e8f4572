/*
 * Implements the shift-register CRC: the constructor clamps the width to 1–64 and masks the start
 * value to it, updateForward shifts each byte in most significant bit first, and calcHash runs the
 * fixed 64-bit polynomial over a text's bytes.
 */
#include "foundation/CRC64.h"

#include <cstring>

namespace tq
{
CRC64::CRC64(std::uint64_t polynomial, std::uint8_t width, std::uint64_t value) noexcept
    : _polynomial(polynomial), _width(width < 1 ? 1 : (width > 64 ? 64 : width)), _value(value)
{
    _value &= mask();
}

void CRC64::updateForward(std::uint8_t byte) noexcept
{
    const std::uint64_t top = std::uint64_t(1) << (_width - 1);
    for (int i = 7; i >= 0; --i)
    {
        const bool dataBit = (byte >> i) & 1;
        const bool topBit = (_value & top) != 0;
        _value <<= 1;
        // XORing the polynomial when the incoming data bit differs from the bit shifted out of the
        // top equals feeding the data bit into the register before the division step.
        if (dataBit != topBit)
            _value ^= _polynomial;
    }
    _value &= mask();
}

std::uint64_t calcHash(const char* text, int length) noexcept
{
    if (!text)
        return 0;
    std::size_t n = length < 0 ? std::strlen(text) : std::size_t(length);
    CRC64 crc(0x19032B1F7011A0C4ull, 64, 0);
    for (std::size_t i = 0; i < n; ++i)
        crc.updateForward(static_cast<std::uint8_t>(text[i]));
    return crc.getValue();
}
}
