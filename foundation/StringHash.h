#pragma once
// The string hash of interned names: h = rotl32(h, 5) XOR byte, with every byte taken as a
// signed 8-bit value widened to 32 bits (so a byte 0x80-0xFF XORs in with its upper 24 bits
// set). Interning tables of several libraries store these values, so the exact arithmetic,
// including the sign extension, is part of the binary contract.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace td
{
constexpr std::uint32_t hashStep(std::uint32_t h, char byte) noexcept
{
    return std::rotl(h, 5) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
}

// Hash of a NUL-terminated text; a null text hashes like "" (0).
constexpr std::uint32_t stringHash(const char* text) noexcept
{
    std::uint32_t h = 0;
    if (text)
        for (; *text; ++text)
            h = hashStep(h, *text);
    return h;
}

// Hash of the first `length` bytes of a text (for texts that are not NUL-terminated); it
// stops early at a NUL byte so that it agrees with the NUL-terminated form.
constexpr std::uint32_t stringHash(const char* text, std::size_t length) noexcept
{
    std::uint32_t h = 0;
    if (text)
        for (std::size_t i = 0; i < length && text[i]; ++i)
            h = hashStep(h, text[i]);
    return h;
}
}
