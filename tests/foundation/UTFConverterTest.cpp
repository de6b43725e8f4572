/*
 * Exercises the UTF-8, UTF-16 and UTF-32 converters through paired measure and convert calls. Each
 * toUTF8, toUTF16 and toUTF32 helper first measures the output in target bytes, sizes a vector to
 * exactly that, then converts into it, so every conversion also checks that the measure matches
 * what is written. On success a measure returns a byte count. On failure it returns -1 for input
 * that ends partway through a sequence and -3 for illegal input, matching sourceExhausted and
 * sourceIllegal from the convert functions. Lenient mode passes unpaired UTF-16 surrogates through
 * and replaces unrepresentable UTF-32 values with U+FFFD, while malformed or truncated UTF-8 fails
 * in both modes.
 */
#include "foundation/UTFConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tq::UTF16;
using tq::UTF32;
using tq::UTF8;
using tq::UTFConverter;

namespace
{
constexpr auto kStrict = UTFConverter::strictConversion;
constexpr auto kLenient = UTFConverter::lenientConversion;

using Bytes = std::vector<UTF8>;
using U16 = std::vector<UTF16>;
using U32 = std::vector<UTF32>;

// Builds a UTF-8 byte vector from int literals, so byte values above 0x7F can be listed without a
// cast on each one.
Bytes bytes(std::initializer_list<int> v)
{
    Bytes out;
    for (int b : v)
        out.push_back(static_cast<UTF8>(b));
    return out;
}

// Measures, then converts into a target of exactly the measured size; the result code of the
// conversion must be OK whenever the measure succeeded.
Bytes toUTF8(const U16& in, UTFConverter::Flags f = kStrict)
{
    // The measure is in target bytes, which for UTF-8 equals the element count.
    const int n = UTFConverter::measureUTF16toUTF8(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    Bytes out(static_cast<std::size_t>(n));
    // The target end sits exactly at the measured size, so a measure that came out too small would
    // show up as targetExhausted instead of conversionOK.
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF16toUTF8(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

Bytes toUTF8(const U32& in, UTFConverter::Flags f = kStrict)
{
    const int n = UTFConverter::measureUTF32toUTF8(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    Bytes out(static_cast<std::size_t>(n));
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF32toUTF8(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

U16 toUTF16(const Bytes& in, UTFConverter::Flags f = kStrict)
{
    const int n = UTFConverter::measureUTF8toUTF16(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    // A UTF-16 measure is in bytes, so it must be even and is halved to give code units; for
    // example 'a' plus e acute measures 4 and gives two units.
    EXPECT_EQ(0, n % 2);
    U16 out(static_cast<std::size_t>(n) / 2);
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF8toUTF16(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

U16 toUTF16(const U32& in, UTFConverter::Flags f = kStrict)
{
    const int n = UTFConverter::measureUTF32toUTF16(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    // The byte count is halved to give UTF-16 code units.
    U16 out(static_cast<std::size_t>(n) / 2);
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF32toUTF16(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

U32 toUTF32(const Bytes& in, UTFConverter::Flags f = kStrict)
{
    const int n = UTFConverter::measureUTF8toUTF32(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    // A UTF-32 measure is in bytes and must be a multiple of 4; the seven characters of the
    // round-trip test measure 28.
    EXPECT_EQ(0, n % 4);
    U32 out(static_cast<std::size_t>(n) / 4);
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF8toUTF32(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

U32 toUTF32(const U16& in, UTFConverter::Flags f = kStrict)
{
    const int n = UTFConverter::measureUTF16toUTF32(in.data(), in.data() + in.size(), f);
    EXPECT_GE(n, 0);
    U32 out(static_cast<std::size_t>(n) / 4);
    EXPECT_EQ(UTFConverter::conversionOK,
              UTFConverter::convertUTF16toUTF32(in.data(), in.data() + in.size(), out.data(), out.data() + out.size(), f));
    return out;
}

// Returns the bare measure, including the negative failure codes, without converting anything.
int measure8to16(const Bytes& in, UTFConverter::Flags f)
{
    return UTFConverter::measureUTF8toUTF16(in.data(), in.data() + in.size(), f);
}
}  // namespace

// One character of each UTF-8 length: a, e acute, euro sign, G clef (U+1D11E), and the extremes
// U+10FFFF and U+FFFF, through every conversion and back.
TEST(UTFConverterTest, RoundTripsEveryLengthThroughAllSixConversions)
{
    // The closing NUL lies inside the range, so it is converted like any other character and adds
    // one zero unit to each form.
    const Bytes utf8 = bytes({0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9D, 0x84, 0x9E, 0xF4, 0x8F, 0xBF, 0xBF,
                              0xEF, 0xBF, 0xBF, 0x00});
    // U+1D11E and U+10FFFF each need a surrogate pair, so seven characters take nine UTF-16 units.
    const U16 utf16 = {0x61, 0xE9, 0x20AC, 0xD834, 0xDD1E, 0xDBFF, 0xDFFF, 0xFFFF, 0x00};
    const U32 utf32 = {0x61, 0xE9, 0x20AC, 0x1D11E, 0x10FFFF, 0xFFFF, 0x00};

    // The measures are in target bytes: 9 UTF-16 units times 2 is 18, 7 code points times 4 is 28,
    // and the UTF-8 form is 18 bytes long (1+2+3+4+4+3+1).
    EXPECT_EQ(static_cast<int>(utf16.size() * 2),
              UTFConverter::measureUTF8toUTF16(utf8.data(), utf8.data() + utf8.size(), kStrict));
    EXPECT_EQ(static_cast<int>(utf32.size() * 4),
              UTFConverter::measureUTF8toUTF32(utf8.data(), utf8.data() + utf8.size(), kStrict));
    EXPECT_EQ(static_cast<int>(utf8.size()),
              UTFConverter::measureUTF16toUTF8(utf16.data(), utf16.data() + utf16.size(), kStrict));

    // All six directions are covered, and each helper also checks that its own measure and
    // conversion agree.
    EXPECT_EQ(utf16, toUTF16(utf8));
    EXPECT_EQ(utf32, toUTF32(utf8));
    EXPECT_EQ(utf8, toUTF8(utf16));
    EXPECT_EQ(utf32, toUTF32(utf16));
    EXPECT_EQ(utf8, toUTF8(utf32));
    EXPECT_EQ(utf16, toUTF16(utf32));
}

TEST(UTFConverterTest, EmptyOrNullSourceMeasuresZeroAndConvertsOK)
{
    const UTF8 b = 0x41;
    // Equal begin and end pointers form an empty range even when they point at real data.
    EXPECT_EQ(0, UTFConverter::measureUTF8toUTF16(&b, &b, kStrict));
    // Null begin and end count as an empty range in both modes, not as an error.
    EXPECT_EQ(0, UTFConverter::measureUTF8toUTF32(nullptr, nullptr, kStrict));
    EXPECT_EQ(0, UTFConverter::measureUTF16toUTF8(nullptr, nullptr, kLenient));
    EXPECT_EQ(0, UTFConverter::measureUTF32toUTF16(nullptr, nullptr, kLenient));
    // With an empty source nothing is written, so even a null target gives conversionOK.
    EXPECT_EQ(UTFConverter::conversionOK, UTFConverter::convertUTF8toUTF16(nullptr, nullptr, nullptr, nullptr, kStrict));
    // A reversed range is empty, not a huge one.
    EXPECT_EQ(0, UTFConverter::measureUTF8toUTF32(&b + 1, &b, kStrict));
}

// Illegal UTF-8 stops the conversion with code 3 in either mode; the part before it is already
// in the target.
TEST(UTFConverterTest, IllegalUTF8IsRefusedInBothModes)
{
    // Each entry is malformed even though its full length is present in the input; input cut off
    // at the end is tested separately as source exhausted.
    const std::vector<Bytes> illegal = {
        bytes({0x80}),                    // continuation byte without lead
        bytes({0xC0, 0x80}),              // overlong NUL
        bytes({0xC1, 0xBF}),              // overlong
        bytes({0xE0, 0x80, 0x80}),        // overlong 3-byte
        bytes({0xED, 0xA0, 0x80}),        // encoded surrogate U+D800
        bytes({0xF0, 0x80, 0x80, 0x80}),  // overlong 4-byte
        bytes({0xF4, 0x90, 0x80, 0x80}),  // above U+10FFFF
        bytes({0xF5, 0x80, 0x80, 0x80}),  // lead byte above 0xF4
        bytes({0xC3, 0x41}),              // lead followed by ASCII
        bytes({0xE2, 0x82, 0xC3}),        // lead followed by another lead
        bytes({0xF8, 0x88, 0x80, 0x80, 0x80}),  // 5-byte form
    };
    for (const Bytes& in : illegal)
    {
        for (auto f : {kStrict, kLenient})
        {
            // -3 is the measure's code for illegal input, so a malformed sequence is caught before
            // any target is sized.
            EXPECT_EQ(-3, measure8to16(in, f)) << "first byte " << int(in[0]);
            EXPECT_EQ(-3, UTFConverter::measureUTF8toUTF32(in.data(), in.data() + in.size(), f));
        }
        // isLegalUTF8 is given the whole entry as the length of a single sequence.
        EXPECT_FALSE(UTFConverter::isLegalUTF8(in.data(), static_cast<int>(in.size())));
    }

    Bytes withPrefix = bytes({0x41, 0x42, 0xC0, 0x80, 0x43});
    UTF16 target[8] = {};
    // 'A' and 'B' are written before the overlong pair stops the conversion, and the slot after
    // them stays zero, so the converted prefix is still usable.
    EXPECT_EQ(UTFConverter::sourceIllegal,
              UTFConverter::convertUTF8toUTF16(withPrefix.data(), withPrefix.data() + withPrefix.size(), target,
                                               target + 8, kLenient));
    EXPECT_EQ(u'A', target[0]);
    EXPECT_EQ(u'B', target[1]);
    EXPECT_EQ(0, target[2]);
}

// A sequence cut off by the end of the input is "source exhausted", never a read past the end.
TEST(UTFConverterTest, TruncatedSequenceAtEndIsSourceExhausted)
{
    // Each input ends partway through a sequence whose lead byte is otherwise valid; the lone 0xF0
    // has no continuation at all.
    const std::vector<Bytes> truncated = {bytes({0x41, 0xC3}), bytes({0xE2, 0x82}), bytes({0xF0, 0x9D, 0x84}),
                                          bytes({0xF0})};
    for (const Bytes& in : truncated)
    {
        for (auto f : {kStrict, kLenient})
        {
            // -1 marks input that ends mid-sequence, which is distinct from -3 for a malformed
            // sequence, and the code is the same in both modes.
            EXPECT_EQ(-1, measure8to16(in, f));
            EXPECT_EQ(-1, UTFConverter::measureUTF8toUTF32(in.data(), in.data() + in.size(), f));
        }
        UTF32 target[4] = {};
        // The target has room for four units, so the failure comes from the source alone.
        EXPECT_EQ(UTFConverter::sourceExhausted,
                  UTFConverter::convertUTF8toUTF32(in.data(), in.data() + in.size(), target, target + 4, kStrict));
    }

    // A high surrogate as the last unit gives -1, the truncation code, in both modes, unlike a
    // high surrogate followed by a letter, which is -3 in strict mode.
    const U16 loneHighAtEnd = {0x41, 0xD834};
    for (auto f : {kStrict, kLenient})
    {
        EXPECT_EQ(-1, UTFConverter::measureUTF16toUTF8(loneHighAtEnd.data(), loneHighAtEnd.data() + 2, f));
        EXPECT_EQ(-1, UTFConverter::measureUTF16toUTF32(loneHighAtEnd.data(), loneHighAtEnd.data() + 2, f));
    }
}

TEST(UTFConverterTest, UnpairedUTF16SurrogatesAreIllegalStrictAndPassThroughLenient)
{
    // A low surrogate with no high surrogate before it, and a high surrogate followed by a letter,
    // are both unpaired.
    const U16 loneLow = {0x41, 0xDC00, 0x42};
    const U16 highThenLetter = {0xD800, 0x42};
    EXPECT_EQ(-3, UTFConverter::measureUTF16toUTF8(loneLow.data(), loneLow.data() + loneLow.size(), kStrict));
    EXPECT_EQ(-3, UTFConverter::measureUTF16toUTF32(highThenLetter.data(), highThenLetter.data() + 2, kStrict));

    // In lenient mode the unpaired 0xDC00 is encoded as if it were a code point, giving the three
    // bytes ED B0 80 between A and B.
    EXPECT_EQ(bytes({0x41, 0xED, 0xB0, 0x80, 0x42}), toUTF8(loneLow, kLenient));
    EXPECT_EQ((U32{0xD800, 0x42}), toUTF32(highThenLetter, kLenient));
}

// Values the target cannot hold: refused in strict mode, U+FFFD in lenient mode.
TEST(UTFConverterTest, UnrepresentableUTF32ValuesAreIllegalStrictAndReplacedLenient)
{
    // U+DFFF is a surrogate, 0x110000 is one past the Unicode range and 0xFFFFFFFF is far beyond
    // it, so none of them can be written as UTF-8 or UTF-16.
    const U32 surrogate = {0x41, 0xDFFF};
    const U32 tooLarge = {0x110000, 0x41};
    const U32 huge = {0xFFFFFFFF};
    for (const U32* in : {&surrogate, &tooLarge, &huge})
    {
        EXPECT_EQ(-3, UTFConverter::measureUTF32toUTF8(in->data(), in->data() + in->size(), kStrict));
        EXPECT_EQ(-3, UTFConverter::measureUTF32toUTF16(in->data(), in->data() + in->size(), kStrict));
        // Sixteen bytes is ample room, so the failure cannot be targetExhausted.
        UTF8 target[16];
        EXPECT_EQ(UTFConverter::sourceIllegal,
                  UTFConverter::convertUTF32toUTF8(in->data(), in->data() + in->size(), target, target + 16, kStrict));
    }
    // Lenient mode writes U+FFFD, the three bytes EF BF BD in UTF-8, in place of each
    // unrepresentable value and goes on with the rest.
    EXPECT_EQ(bytes({0x41, 0xEF, 0xBF, 0xBD}), toUTF8(surrogate, kLenient));
    EXPECT_EQ((U16{0xFFFD, 0x41}), toUTF16(tooLarge, kLenient));
    EXPECT_EQ((U16{0xFFFD}), toUTF16(huge, kLenient));
}

TEST(UTFConverterTest, TooSmallTargetIsTargetExhaustedWithoutOverrun)
{
    const Bytes clef = bytes({0x41, 0xF0, 0x9D, 0x84, 0x9E});
    // The 0x7777 sits one past the target end given to the converter, as a guard value that must
    // survive.
    UTF16 u16[3] = {0, 0, 0x7777};
    // Room for 'A' and only one unit of the surrogate pair: nothing of the pair is written.
    EXPECT_EQ(UTFConverter::targetExhausted,
              UTFConverter::convertUTF8toUTF16(clef.data(), clef.data() + clef.size(), u16, u16 + 2, kStrict));
    EXPECT_EQ(u'A', u16[0]);
    EXPECT_EQ(0, u16[1]);
    EXPECT_EQ(0x7777, u16[2]);

    // The euro sign needs three bytes and only two are offered, so not even its first byte is
    // written.
    const U32 euro = {0x20AC};
    UTF8 u8[3] = {0, 0, 0};
    EXPECT_EQ(UTFConverter::targetExhausted,
              UTFConverter::convertUTF32toUTF8(euro.data(), euro.data() + 1, u8, u8 + 2, kStrict));
    EXPECT_EQ(0, u8[0]);
    // A null target counts as an empty one, so any non-empty source exhausts it.
    EXPECT_EQ(UTFConverter::targetExhausted,
              UTFConverter::convertUTF32toUTF8(euro.data(), euro.data() + 1, nullptr, nullptr, kStrict));
}

TEST(UTFConverterTest, IsLegalUTF8ChecksOneSequenceOfTheGivenLength)
{
    const Bytes clef = bytes({0xF0, 0x9D, 0x84, 0x9E});
    EXPECT_TRUE(UTFConverter::isLegalUTF8(clef.data(), 4));
    EXPECT_FALSE(UTFConverter::isLegalUTF8(clef.data(), 3));  // the lead announces 4 bytes
    // A zero length, a length above four, and a null pointer are all refused outright.
    EXPECT_FALSE(UTFConverter::isLegalUTF8(clef.data(), 0));
    EXPECT_FALSE(UTFConverter::isLegalUTF8(clef.data(), 5));
    EXPECT_FALSE(UTFConverter::isLegalUTF8(nullptr, 1));
    const UTF8 ascii = 0x7F;
    EXPECT_TRUE(UTFConverter::isLegalUTF8(&ascii, 1));

    // The exported lookup tables are pinned to fixed entries, so a change to any of them fails
    // here.
    EXPECT_EQ(0, tq::__trailingBytesForUTF8[0xBF]);
    EXPECT_EQ(1, tq::__trailingBytesForUTF8[0xC0]);
    EXPECT_EQ(3, tq::__trailingBytesForUTF8[0xF7]);
    EXPECT_EQ(5, tq::__trailingBytesForUTF8[0xFF]);
    EXPECT_EQ(0xE0u, tq::__firstByteMark[3]);
    EXPECT_EQ(0x03C82080u, static_cast<unsigned>(tq::__offsetsFromUTF8[3]));
}
