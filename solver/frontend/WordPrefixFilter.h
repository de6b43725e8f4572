#pragma once
// The first two characters of every word of some dictionaries, kept as bits.
//
// The lexer looks a short name up in several vocabulary dictionaries before it takes it for a
// label; most names of a large model are labels. A name whose first two characters start no
// word of any dictionary is in none of them, which one bit test says. Characters count by
// their low seven bits (as the long form of a key keeps them), and every key counts under both
// of its readings, so the test may pass names that are not words but never fails a word. A
// one-character word counts with a second character 0.

#include "foundation/containers/StrKey.h"

#include <array>
#include <cstdint>

namespace sc
{
class WordPrefixFilter
{
public:
    void clear() noexcept { _bits.fill(0); }

    // Adds every key of a dictionary of td::StrKey keys (nothing for a null pointer).
    template <typename Dict>
    void add(const Dict* dict) noexcept
    {
        if (!dict)
            return;
        for (const auto& entry : *dict)
        {
            // Both readings of the key: the bytes of a short key, the first two characters of
            // a long one (which of them a key is cannot always be told from its bits alone).
            const std::uint64_t key = entry.key.value();
            if (key == 0)
                continue;
            set(bitOf(static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8)));
            set(bitOf(static_cast<unsigned char>((key >> 57) & 0x7Fu), static_cast<unsigned char>((key >> 50) & 0x7Fu)));
        }
    }

    // False when no word of the added dictionaries begins as the name does; len > 0.
    bool mayContain(const char* name, std::uint32_t len) const noexcept
    {
        const auto c0 = static_cast<unsigned char>(name[0]);
        const auto c1 = len > 1 ? static_cast<unsigned char>(name[1]) : static_cast<unsigned char>(0);
        const std::uint32_t bit = bitOf(c0, c1);
        return (_bits[bit >> 6] >> (bit & 63)) & 1u;
    }

private:
    static std::uint32_t bitOf(unsigned char c0, unsigned char c1) noexcept
    {
        return std::uint32_t(c0 & 0x7Fu) | (std::uint32_t(c1 & 0x7Fu) << 7);
    }
    void set(std::uint32_t bit) noexcept { _bits[bit >> 6] |= std::uint64_t(1) << (bit & 63); }

    std::array<std::uint64_t, (1u << 14) / 64> _bits{};
};
} // namespace sc
