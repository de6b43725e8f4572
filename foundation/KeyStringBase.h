#pragma once
// A short name packed into two 64-bit words, so that a table of names can be searched by
// comparing integers. Each word holds up to 9 characters as 7-bit codes; the key therefore
// tells apart names by their first 18 characters only.
//
// Word layout (the binary contract of the colour dictionary): character 1 in bits 57-63,
// character 2 in bits 50-56, ... character 8 in bits 8-14, character 9 in bits 1-7; bit 0 is
// always 0. Keys are ordered by the first word, then the second, each read as a signed 64-bit
// integer, so a name whose first character has bit 6 set sorts before one that has not.

namespace td
{
struct GUID;

template <typename TStorage>
class KeyStringBase;

// The 16-byte key (the width of a GUID): word 1 holds characters 1-9, word 2 characters 10-18.
template <>
class KeyStringBase<GUID>
{
public:
    static constexpr int charsPerWord = 9;

    constexpr KeyStringBase() noexcept = default;

    constexpr KeyStringBase(unsigned long long word1, unsigned long long word2) noexcept
        : _word1(word1)
        , _word2(word2)
    {
    }

    // Key of a name: at most length characters when length is positive, else up to the NUL.
    // The second word is built only for a name longer than 9 characters.
    constexpr KeyStringBase(const char* name, int length, bool lowerCase) noexcept
    {
        buildKey(name, _word1, lowerCase, length);
        const unsigned long long nameLen = textLength(name, length);
        if (nameLen > static_cast<unsigned long long>(charsPerWord))
            buildKey(name + charsPerWord, _word2, lowerCase,
                     static_cast<int>(nameLen - charsPerWord));
    }

    // Packs up to 9 characters of text into word (see the layout above). A null or empty text
    // leaves the word 0. Packing stops at the NUL, or after maxLength characters when maxLength
    // is positive. Lowering maps only A-Z, so a key does not depend on the process locale.
    static constexpr void buildKey(const char* text, unsigned long long& word, bool lowerCase,
                                   int maxLength) noexcept
    {
        word = 0;
        if (text == nullptr)
            return;
        int limit = charsPerWord;
        if (maxLength > 0 && maxLength < limit)
            limit = maxLength;
        int shift = 57;
        for (int i = 0; i < limit && text[i] != '\0'; ++i, shift -= 7)
        {
            unsigned char ch = static_cast<unsigned char>(text[i]);
            if (lowerCase && ch >= 'A' && ch <= 'Z')
                ch = static_cast<unsigned char>(ch - 'A' + 'a');
            word |= static_cast<unsigned long long>(ch & 0x7Fu) << shift;
        }
    }

    constexpr unsigned long long word1() const noexcept { return _word1; }
    constexpr unsigned long long word2() const noexcept { return _word2; }

    friend constexpr bool operator==(const KeyStringBase& a, const KeyStringBase& b) noexcept
    {
        return a._word1 == b._word1 && a._word2 == b._word2;
    }

    friend constexpr bool operator<(const KeyStringBase& a, const KeyStringBase& b) noexcept
    {
        const long long a1 = static_cast<long long>(a._word1);
        const long long b1 = static_cast<long long>(b._word1);
        if (a1 != b1)
            return a1 < b1;
        return static_cast<long long>(a._word2) < static_cast<long long>(b._word2);
    }

    friend constexpr bool operator>(const KeyStringBase& a, const KeyStringBase& b) noexcept
    {
        return b < a;
    }

private:
    // Characters before the NUL, at most length of them when length is positive; counting stops
    // at 18, the most characters a key holds.
    static constexpr unsigned long long textLength(const char* text, int length) noexcept
    {
        if (text == nullptr)
            return 0;
        unsigned long long limit = 2 * charsPerWord;
        if (length > 0 && static_cast<unsigned long long>(length) < limit)
            limit = static_cast<unsigned long long>(length);
        unsigned long long n = 0;
        while (n < limit && text[n] != '\0')
            ++n;
        return n;
    }

    unsigned long long _word1 = 0;
    unsigned long long _word2 = 0;
};

static_assert(sizeof(KeyStringBase<GUID>) == 16);

} // namespace td
