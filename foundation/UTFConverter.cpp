/*
 * Converts text between UTF-8, UTF-16 and UTF-32 by pairing a decoder for the source form with an
 * encoder for the target form inside one loop, run. Each decoder turns the units at the current
 * index into one code point. A shared check then refuses or replaces values the target cannot
 * hold, and the encoder writes that point's units. The same loop fills the caller's buffer through
 * Writer for the conversions, and only counts units through Counter for the measures. The first
 * result other than conversionOK stops the loop and is returned unchanged.
 */
#include "foundation/UTFConverter.h"

#include <climits>
#include <cstdint>

namespace tq
{
const char __trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

const UTF32 __offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                    0x03C82080UL, 0xFA082080UL, 0x82082080UL};

const UTF8 __firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

namespace
{
using Result = UTFConverter::Result;
using Flags = UTFConverter::Flags;

constexpr std::uint32_t kSurHighStart = 0xD800;
constexpr std::uint32_t kSurHighEnd = 0xDBFF;
constexpr std::uint32_t kSurLowStart = 0xDC00;
constexpr std::uint32_t kSurLowEnd = 0xDFFF;
constexpr std::uint32_t kReplacementChar = 0xFFFD;
constexpr std::uint32_t kMaxBMP = 0xFFFF;
constexpr std::uint32_t kMaxLegalUTF32 = 0x10FFFF;
constexpr int kHalfShift = 10;
constexpr std::uint32_t kHalfBase = 0x10000;
constexpr std::uint32_t kHalfMask = 0x3FF;

inline bool isStrict(Flags flags) { return flags == UTFConverter::strictConversion; }

inline bool isSurrogate(std::uint32_t ch) { return ch >= kSurHighStart && ch <= kSurLowEnd; }

// Number of elements in [begin, end); a null pointer or a reversed range is empty.
template <class T>
std::size_t span(const T* begin, const T* end)
{
    return (begin != nullptr && end != nullptr && end > begin) ? static_cast<std::size_t>(end - begin) : 0;
}

bool legalSequence(const UTF8* source, unsigned length)
{
    // Checked from the last byte back; the second byte carries the extra limits of the lead
    // bytes whose shortest forms, surrogates or range end fall inside the continuation range.
    UTF8 a = 0;
    // p starts one past the last byte, so each case pre-decrements onto its own byte: case 4 reads
    // source[3], case 3 reads source[2] and case 2 reads source[1].
    const UTF8* p = source + length;
    switch (length)
    {
    default:
        return false;
    case 4:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        // Only the upper bound is tested here because the lower bound depends on the lead byte; ED
        // A0 80 fails since it would decode to the surrogate U+D800, and E0 9F BF fails as an
        // overlong form.
        if ((a = *--p) > 0xBF)
            return false;
        switch (*source)
        {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        // Every length reaches this test: a lead byte from 0x80 to 0xC1 is either a lone
        // continuation byte or the start of an overlong two-byte form.
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}

// ---- Targets: a writer into the caller's buffer, or a counter for the measures.

template <class T>
class Writer
{
public:
    // A null or reversed target range gives no room, so any character ends in targetExhausted,
    // while an empty source still returns conversionOK.
    Writer(T* begin, T* end) : _p(begin), _left(span(begin, end)) {}
    // Each encoder asks for the whole encoding of a character before its first put, so a character
    // is never written in part.
    bool room(std::size_t n) const { return _left >= n; }
    void put(std::uint32_t v)
    {
        *_p++ = static_cast<T>(v);
        --_left;
    }

private:
    T* _p;
    std::size_t _left;
};

class Counter
{
public:
    // This never refuses, so run over a Counter cannot return targetExhausted; the count is of
    // target units, not bytes.
    bool room(std::size_t) const { return true; }
    void put(std::uint32_t) { ++_count; }
    std::uint64_t count() const { return _count; }

private:
    // It is 64-bit so the count stays exact beyond int range until measure compares the byte size
    // with INT_MAX.
    std::uint64_t _count = 0;
};

// ---- Sources. Each decoder reads one character at i and advances i past it; on failure i is
// left at the start of the offending sequence.

struct UTF8Source
{
    static constexpr bool passesSurrogates = false;
    static Result decode(const UTF8* s, std::size_t n, std::size_t& i, std::uint32_t& ch, Flags)
    {
        // The lookup comes before any length check; a lead byte from F8 to FF is refused by
        // legalSequence, unless the source ends first and sourceExhausted is returned instead.
        const unsigned extra = static_cast<unsigned>(__trailingBytesForUTF8[s[i]]);
        // The lead byte plus its continuations must fit: with two units left and a three-byte
        // lead, 2 >= 2 stops with sourceExhausted and leaves i on the lead.
        if (extra >= n - i)
            return UTFConverter::sourceExhausted;
        if (!legalSequence(s + i, extra + 1))
            return UTFConverter::sourceIllegal;
        ch = 0;
        // Each byte is added with its marker bits and shifted by 6, and the last byte is added
        // unshifted; the offset for this length then removes all markers at once.
        for (unsigned k = 0; k < extra; ++k)
        {
            ch += s[i++];
            ch <<= 6;
        }
        ch += s[i++];
        ch -= __offsetsFromUTF8[extra];
        return UTFConverter::conversionOK;
    }
};

struct UTF16Source
{
    // A lenient conversion keeps an unpaired surrogate as the value it is.
    static constexpr bool passesSurrogates = true;
    static Result decode(const UTF16* s, std::size_t n, std::size_t& i, std::uint32_t& ch, Flags flags)
    {
        ch = s[i];
        if (ch >= kSurHighStart && ch <= kSurHighEnd)
        {
            // A high surrogate as the last unit gives sourceExhausted in both modes, before the
            // strict check is made.
            if (i + 1 >= n)
                return UTFConverter::sourceExhausted;
            const std::uint32_t ch2 = s[i + 1];
            if (ch2 >= kSurLowStart && ch2 <= kSurLowEnd)
            {
                // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
                ch = ((ch - kSurHighStart) << kHalfShift) + (ch2 - kSurLowStart) + kHalfBase;
                i += 2;
                return UTFConverter::conversionOK;
            }
            // Lenient mode falls through to ++i, keeping the high surrogate alone; the next unit
            // is then read as its own character.
            if (isStrict(flags))
                return UTFConverter::sourceIllegal;
        }
        else if (isStrict(flags) && ch >= kSurLowStart && ch <= kSurLowEnd)
            return UTFConverter::sourceIllegal;
        ++i;
        return UTFConverter::conversionOK;
    }
};

struct UTF32Source
{
    static constexpr bool passesSurrogates = false;
    static Result decode(const UTF32* s, std::size_t, std::size_t& i, std::uint32_t& ch, Flags)
    {
        // There is no check here; run passes every value through replaceUnrepresentable.
        ch = s[i++];
        return UTFConverter::conversionOK;
    }
};

// A value the target cannot represent: strict mode refuses it, lenient mode replaces it.
inline bool replaceUnrepresentable(std::uint32_t& ch, Flags flags)
{
    // legalSequence has already refused these values for UTF-8 sources, so only UTF-32 values can
    // be replaced or refused here.
    if (isSurrogate(ch) || ch > kMaxLegalUTF32)
    {
        if (isStrict(flags))
            return false;
        ch = kReplacementChar;
    }
    return true;
}

// ---- Encoders.

struct UTF8Target
{
    using Unit = UTF8;
    template <class Out>
    static Result encode(std::uint32_t ch, Out& out)
    {
        // Nothing above U+10FFFF reaches this point: UTF-8 and UTF-32 values pass
        // replaceUnrepresentable, and UTF-16 pairs reach at most U+10FFFF.
        unsigned bytes = 4;
        if (ch < 0x80)
            bytes = 1;
        else if (ch < 0x800)
            bytes = 2;
        else if (ch < 0x10000)
            bytes = 3;
        if (!out.room(bytes))
            return UTFConverter::targetExhausted;
        // The lead byte holds the bits above 6 per continuation byte; U+00E9 takes 2 bytes and
        // gives 0xC3 0xA9.
        out.put((ch >> (6 * (bytes - 1))) | __firstByteMark[bytes]);
        // k counts down from bytes-2 to 0, so the continuation bytes come out most significant
        // first.
        for (unsigned k = bytes - 1; k-- > 0;)
            out.put(((ch >> (6 * k)) & 0x3F) | 0x80);
        return UTFConverter::conversionOK;
    }
};

struct UTF16Target
{
    using Unit = UTF16;
    template <class Out>
    static Result encode(std::uint32_t ch, Out& out)
    {
        if (ch <= kMaxBMP)
        {
            if (!out.room(1))
                return UTFConverter::targetExhausted;
            out.put(ch);
            return UTFConverter::conversionOK;
        }
        if (!out.room(2))
            return UTFConverter::targetExhausted;
        // U+1F600 becomes 0xF600, giving 0xF600 >> 10 = 0x3D, so D83D, and 0xF600 & 0x3FF = 0x200,
        // so DE00.
        ch -= kHalfBase;
        out.put((ch >> kHalfShift) + kSurHighStart);
        out.put((ch & kHalfMask) + kSurLowStart);
        return UTFConverter::conversionOK;
    }
};

struct UTF32Target
{
    using Unit = UTF32;
    template <class Out>
    static Result encode(std::uint32_t ch, Out& out)
    {
        if (!out.room(1))
            return UTFConverter::targetExhausted;
        out.put(ch);
        return UTFConverter::conversionOK;
    }
};

template <class Source, class Target, class In, class Out>
Result run(const In* begin, const In* end, Out& out, Flags flags)
{
    // An invalid source range gives n = 0 and an immediate conversionOK.
    const std::size_t n = span(begin, end);
    std::size_t i = 0;
    while (i < n)
    {
        std::uint32_t ch = 0;
        Result r = Source::decode(begin, n, i, ch, flags);
        if (r != UTFConverter::conversionOK)
            return r;
        // The UTF-16 decoder has already applied the strict rules, and lenient mode must let its
        // unpaired surrogates through unchanged.
        if (!Source::passesSurrogates && !replaceUnrepresentable(ch, flags))
            return UTFConverter::sourceIllegal;
        // On targetExhausted the whole character is dropped, and the characters before it stay
        // written.
        r = Target::encode(ch, out);
        if (r != UTFConverter::conversionOK)
            return r;
    }
    return UTFConverter::conversionOK;
}

template <class Source, class Target, class In>
int measure(const In* begin, const In* end, Flags flags)
{
    Counter counter;
    // Counter never reports targetExhausted, so only the two source errors map to negative values.
    switch (run<Source, Target>(begin, end, counter, flags))
    {
    case UTFConverter::sourceExhausted:
        return -1;
    case UTFConverter::sourceIllegal:
        return -3;
    default:
        break;
    }
    // 600000000 UTF-32 units make 2400000000 bytes, which is above INT_MAX and so gives -2.
    const std::uint64_t bytes = counter.count() * sizeof(typename Target::Unit);
    return bytes > static_cast<std::uint64_t>(INT_MAX) ? -2 : static_cast<int>(bytes);
}

template <class Source, class Target, class In>
Result convert(const In* begin, const In* end, typename Target::Unit* targetStart,
               typename Target::Unit* targetEnd, Flags flags)
{
    Writer<typename Target::Unit> out(targetStart, targetEnd);
    return run<Source, Target>(begin, end, out, flags);
}
}  // namespace

// Each public function only picks a decoder and encoder pair; all conversion rules live in run.
int UTFConverter::measureUTF8toUTF16(const UTF8* s, const UTF8* e, Flags f) { return measure<UTF8Source, UTF16Target>(s, e, f); }
int UTFConverter::measureUTF8toUTF32(const UTF8* s, const UTF8* e, Flags f) { return measure<UTF8Source, UTF32Target>(s, e, f); }
int UTFConverter::measureUTF16toUTF8(const UTF16* s, const UTF16* e, Flags f) { return measure<UTF16Source, UTF8Target>(s, e, f); }
int UTFConverter::measureUTF16toUTF32(const UTF16* s, const UTF16* e, Flags f) { return measure<UTF16Source, UTF32Target>(s, e, f); }
int UTFConverter::measureUTF32toUTF8(const UTF32* s, const UTF32* e, Flags f) { return measure<UTF32Source, UTF8Target>(s, e, f); }
int UTFConverter::measureUTF32toUTF16(const UTF32* s, const UTF32* e, Flags f) { return measure<UTF32Source, UTF16Target>(s, e, f); }

UTFConverter::Result UTFConverter::convertUTF8toUTF16(const UTF8* s, const UTF8* e, UTF16* ts, UTF16* te, Flags f)
{
    return convert<UTF8Source, UTF16Target>(s, e, ts, te, f);
}

UTFConverter::Result UTFConverter::convertUTF8toUTF32(const UTF8* s, const UTF8* e, UTF32* ts, UTF32* te, Flags f)
{
    return convert<UTF8Source, UTF32Target>(s, e, ts, te, f);
}

UTFConverter::Result UTFConverter::convertUTF16toUTF8(const UTF16* s, const UTF16* e, UTF8* ts, UTF8* te, Flags f)
{
    return convert<UTF16Source, UTF8Target>(s, e, ts, te, f);
}

UTFConverter::Result UTFConverter::convertUTF16toUTF32(const UTF16* s, const UTF16* e, UTF32* ts, UTF32* te, Flags f)
{
    return convert<UTF16Source, UTF32Target>(s, e, ts, te, f);
}

UTFConverter::Result UTFConverter::convertUTF32toUTF8(const UTF32* s, const UTF32* e, UTF8* ts, UTF8* te, Flags f)
{
    return convert<UTF32Source, UTF8Target>(s, e, ts, te, f);
}

UTFConverter::Result UTFConverter::convertUTF32toUTF16(const UTF32* s, const UTF32* e, UTF16* ts, UTF16* te, Flags f)
{
    return convert<UTF32Source, UTF16Target>(s, e, ts, te, f);
}

bool UTFConverter::isLegalUTF8(const UTF8* source, int length)
{
    // This test comes before the table lookup, so a null pointer is never dereferenced.
    if (source == nullptr || length < 1 || length > 4)
        return false;
    // The lead byte must announce exactly this length: F0 9D 84 is the start of a sequence,
    // not a sequence.
    if (__trailingBytesForUTF8[*source] + 1 != length)
        return false;
    // With the length matching the lead byte, the byte-range rules decide the rest.
    return legalSequence(source, static_cast<unsigned>(length));
}
}  // namespace tq
