#pragma once
// A constant's bits as a hash key: two constants are one key only when every bit is equal, so
// 0 and -0, and NaNs of different payloads, stay apart.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sl
{
template <typename T>
struct ConstantBits
{
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0, "a constant is whole words");
    std::uint64_t bits[sizeof(T) / sizeof(std::uint64_t)];

    explicit ConstantBits(const T& value) noexcept { std::memcpy(bits, static_cast<const void*>(&value), sizeof(T)); }
    bool operator==(const ConstantBits& other) const noexcept { return std::memcmp(bits, other.bits, sizeof bits) == 0; }

    struct Hash
    {
        std::size_t operator()(const ConstantBits& k) const noexcept
        {
            std::uint64_t h = 0;
            for (std::uint64_t b : k.bits)
                h = (h ^ b) * 0x9E3779B97F4A7C15ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
};
}  // namespace sl
