#pragma once
// A short name packed into one unsigned 64-bit integer, so that a name table can be a sorted
// array of integers searched by halving.
//
// Binary contract (the keys are compared and stored as plain integers in every library):
//   - 0 is the empty key (default construction).
//   - Short form, names of 1 to 8 bytes: byte i of the name sits in bits 8*i .. 8*i+7, the bytes
//     after the name are 0. All eight bytes are kept exactly.
//   - Long form, names of 9 bytes or more: only the first nine characters count, each as its low
//     seven bits, at the shifts 57, 50, 43, 36, 29, 22, 15, 8 and 0. The eighth character sits
//     one step of 8 (not 7) above the ninth, so bit 7 of the key is always 0. Names that agree
//     in their first nine characters share their key.
//   - Order is the unsigned order of the integers, not the alphabetical one: between short
//     names the last byte positions weigh most ("b" < "ab", "ba" < "ab"), and a long name that
//     begins with a letter or '_' has bit 63 set and sorts after every seven-bit short name.

#include "foundation/Assert.h"
#include "foundation/String.h"

#include <compare>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace td
{
template <typename TINT, std::size_t LEN>
class StrKeyBase
{
    static_assert(std::is_same_v<TINT, unsigned long long> && LEN == 9,
                  "only the 64-bit key of nine significant characters is defined");

public:
    // Number of significant characters of a name.
    static constexpr std::size_t Length = LEN;
    // Longest name kept byte for byte.
    static constexpr std::size_t ShortLength = sizeof(TINT);

    constexpr StrKeyBase() noexcept = default;

    // Key of the first `len` bytes of pStr; a negative len takes the NUL-terminated length.
    // pStr must not be null and the name must not be empty: every caller looks up names it
    // has read or owns, so both are programming errors.
    explicit StrKeyBase(const char* pStr, int len = -1) noexcept
    {
        TQ_ASSERT(pStr);
        const std::size_t strLen = (len < 0) ? std::strlen(pStr) : static_cast<std::size_t>(len);
        TQ_ASSERT(strLen > 0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(pStr);
        if (strLen < Length)
        {
            for (std::size_t i = 0; i < strLen; ++i)
                _key |= static_cast<TINT>(bytes[i]) << (8 * i);
        }
        else
        {
            static constexpr unsigned shifts[Length] = {57, 50, 43, 36, 29, 22, 15, 8, 0};
            for (std::size_t i = 0; i < Length; ++i)
                _key |= static_cast<TINT>(bytes[i] & 0x7Fu) << shifts[i];
        }
    }

    constexpr TINT value() const noexcept { return _key; }
    constexpr bool isEmpty() const noexcept { return _key == 0; }

    friend constexpr bool operator==(const StrKeyBase&, const StrKeyBase&) noexcept = default;
    friend constexpr auto operator<=>(const StrKeyBase&, const StrKeyBase&) noexcept = default;

    // Writes the name of the key followed by a NUL into out and returns its length (at most
    // nine characters for a long key, eight for a short one, 0 for the empty key).
    //
    // A key counts as long when its top byte is non-zero and one of its eight bytes has bit 7
    // set. That holds for the long key of every name that begins with a letter or '_' and
    // fails for every short key of seven-bit characters; for other names either form may be
    // chosen (names of the vocabulary always begin with a letter).
    std::size_t toChars(char (&out)[LEN + 1]) const noexcept
    {
        constexpr TINT topBits = 0x8080808080808080ull;
        if ((_key >> 56) != 0 && (_key & topBits) != 0)
        {
            static constexpr unsigned shifts[Length] = {57, 50, 43, 36, 29, 22, 15, 8, 0};
            for (std::size_t i = 0; i < Length; ++i)
                out[i] = static_cast<char>((_key >> shifts[i]) & 0x7Fu);
            out[Length] = '\0';
        }
        else
        {
            for (std::size_t i = 0; i < ShortLength; ++i)
                out[i] = static_cast<char>((_key >> (8 * i)) & 0xFFu);
            out[ShortLength] = '\0';
        }
        return std::strlen(out);
    }

    // Replaces out by the name of the key (see toChars); the empty key gives the null string.
    void toString(String& out) const
    {
        char buf[LEN + 1];
        toChars(buf);
        out = static_cast<const char*>(buf);
    }

private:
    TINT _key = 0;
};

using StrKey = StrKeyBase<unsigned long long, 9>;

static_assert(sizeof(StrKey) == 8, "a key is stored as a bare 64-bit integer");
static_assert(std::is_trivially_copyable_v<StrKey>);
} // namespace td
