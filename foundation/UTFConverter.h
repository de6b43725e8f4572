#pragma once
// Conversion between UTF-8, UTF-16 and UTF-32 (host byte order), with a measuring pass for each
// conversion so that a caller can allocate the exact target first.
//
// Contract of every function:
// - Sources are half-open ranges [sourceStart, sourceEnd). A null pointer or an end that does not
//   lie after the start is an empty source.
// - A UTF-8 sequence must pass isLegalUTF8 (shortest form, no surrogates, nothing above
//   U+10FFFF); an illegal sequence stops the conversion in either mode.
// - Strict mode (flags 0) stops at any value that cannot be represented in the target: an
//   unpaired UTF-16 surrogate, a surrogate value or a value above U+10FFFF in UTF-32.
// - Lenient mode (any other flags value): unpaired surrogates from a UTF-16 source pass through
//   unchanged; surrogate values and values above U+10FFFF from UTF-8 or UTF-32 become U+FFFD.
// - A source that ends inside a sequence (a UTF-8 lead byte without all its continuation bytes,
//   a UTF-16 high surrogate as the last unit) stops the conversion with sourceExhausted.
// - The measure of a conversion succeeds exactly when the conversion into a target of the
//   measured size does.

#include <cstddef>

namespace tq
{
using UTF8 = unsigned char;
using UTF16 = char16_t;
using UTF32 = char32_t;

// Continuation bytes announced by each UTF-8 lead byte (0xF8 to 0xFF announce 4 and 5: never
// legal, kept so that such a lead byte is measured like the other lengths).
extern const char __trailingBytesForUTF8[256];
// Subtracted from the sum of a sequence's bytes (shifted by 6 per byte) to remove the marker bits,
// indexed by the number of continuation bytes.
extern const UTF32 __offsetsFromUTF8[6];
// Marker bits of a UTF-8 lead byte, indexed by the number of bytes in the sequence.
extern const UTF8 __firstByteMark[7];

class UTFConverter
{
public:
    enum Flags : unsigned char
    {
        strictConversion = 0,
        lenientConversion = 1
    };

    enum Result : int
    {
        conversionOK = 0,
        sourceExhausted = 1,  // the source ends inside a sequence
        targetExhausted = 2,  // the target is too small
        sourceIllegal = 3     // an illegal sequence or (strict mode) an unrepresentable value
    };

    // Measures: the size of the converted text in bytes (2 per UTF-16 unit, 4 per UTF-32 unit,
    // 1 per UTF-8 byte); -1 when the source ends inside a sequence, -3 when the source is
    // illegal, -2 when the size does not fit into an int.
    static int measureUTF8toUTF16(const UTF8* sourceStart, const UTF8* sourceEnd, Flags flags);
    static int measureUTF8toUTF32(const UTF8* sourceStart, const UTF8* sourceEnd, Flags flags);
    static int measureUTF16toUTF8(const UTF16* sourceStart, const UTF16* sourceEnd, Flags flags);
    static int measureUTF16toUTF32(const UTF16* sourceStart, const UTF16* sourceEnd, Flags flags);
    static int measureUTF32toUTF8(const UTF32* sourceStart, const UTF32* sourceEnd, Flags flags);
    static int measureUTF32toUTF16(const UTF32* sourceStart, const UTF32* sourceEnd, Flags flags);

    // Conversions into [targetStart, targetEnd). What was converted before a failure stays in
    // the target.
    static Result convertUTF8toUTF16(const UTF8* sourceStart, const UTF8* sourceEnd,
                                     UTF16* targetStart, UTF16* targetEnd, Flags flags);
    static Result convertUTF8toUTF32(const UTF8* sourceStart, const UTF8* sourceEnd,
                                     UTF32* targetStart, UTF32* targetEnd, Flags flags);
    static Result convertUTF16toUTF8(const UTF16* sourceStart, const UTF16* sourceEnd,
                                     UTF8* targetStart, UTF8* targetEnd, Flags flags);
    static Result convertUTF16toUTF32(const UTF16* sourceStart, const UTF16* sourceEnd,
                                      UTF32* targetStart, UTF32* targetEnd, Flags flags);
    static Result convertUTF32toUTF8(const UTF32* sourceStart, const UTF32* sourceEnd,
                                     UTF8* targetStart, UTF8* targetEnd, Flags flags);
    static Result convertUTF32toUTF16(const UTF32* sourceStart, const UTF32* sourceEnd,
                                      UTF16* targetStart, UTF16* targetEnd, Flags flags);

    // True when the length bytes at source form one legal UTF-8 sequence of that length
    // (1 to 4; any other length, or a null pointer, is false).
    static bool isLegalUTF8(const UTF8* source, int length);
};
}  // namespace tq
