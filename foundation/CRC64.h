#pragma once
// A bit-wise CRC of configurable polynomial and width, fed most significant bit first, with
// no reflection and no final XOR; and the 64-bit text checksum built on it.

#include <cstdint>

namespace tq
{
class CRC64
{
public:
    // `width` is the register width in bits (1 to 64).
    CRC64(std::uint64_t polynomial, std::uint8_t width, std::uint64_t value = 0) noexcept;

    // Feeds one byte, most significant bit first.
    void updateForward(std::uint8_t byte) noexcept;

    std::uint64_t getValue() const noexcept { return _value; }
    std::uint64_t getPolynomial() const noexcept { return _polynomial; }
    std::uint8_t getWidth() const noexcept { return _width; }

private:
    std::uint64_t mask() const noexcept { return _width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << _width) - 1; }

    std::uint64_t _polynomial;
    std::uint8_t _width;
    std::uint64_t _value;
};

// CRC of a text with the polynomial 0x19032B1F7011A0C4, width 64, start value 0. A negative
// length means the text is NUL-terminated; an empty text (or a null one) gives 0.
std::uint64_t calcHash(const char* text, int length) noexcept;
}
