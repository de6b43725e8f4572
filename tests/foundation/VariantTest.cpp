/*
 * Tests td::Variant, a 16-byte value with an 8-byte payload, a one-byte type tag at offset 8 and a
 * 32-bit attribute id at offset 12; the layout is checked by copying raw bytes. It covers the tag
 * of each constructor, the set of valid tags, and the text and number visitors for every kind. It
 * also checks the sharing of td::String blocks, whose 4-byte header before the text holds the
 * length and a 4-bit count of extra sharers. Death tests confirm that a typed accessor used on the
 * wrong tag, or a visitor run on the empty or an unused tag, stops on an assertion.
 */
#include "foundation/Variant.h"
#include "foundation/VariantVisitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>

namespace
{

std::string text(const td::Variant& v)
{
    // Dispatches ToStringVisitor on the variant's own tag.
    return v.applyConstVisitor(td::ToStringVisitor(), v.getType()).c_str();
}

template <typename T>
T number(const td::Variant& v)
{
    // Dispatches ToNumberVisitor<T> on the variant's own tag; the tests use it with long long,
    // unsigned long long, int and double.
    return v.applyConstVisitor(td::ToNumberVisitor<T>(), v.getType());
}

// The header word of a string's block: length in bits 0-27, extra sharers in bits 28-31.
std::uint32_t header(const td::String& s)
{
    std::uint32_t h;
    // The header is the 4 bytes just before the first character.
    std::memcpy(&h, s.c_str() - 4, sizeof(h));
    return h;
}

unsigned sharers(const td::String& s)
{
    // The top 4 bits give from 0 to 15 extra sharers, and a String with no other holder reads 0.
    return header(s) >> 28;
}

unsigned char tagByte(const td::Variant& v)
{
    unsigned char bytes[sizeof(td::Variant)];
    std::memcpy(bytes, static_cast<const void*>(&v), sizeof(bytes));
    // Byte 8 is the tag, directly after the 8-byte payload.
    return bytes[8];
}

td::Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    td::Color c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

} // namespace

TEST(VariantTest, LayoutIsAnEightBytePayloadThenTheTag)
{
    // VariantBase is the payload alone; the tag and attribute id fill the second 8 bytes.
    static_assert(sizeof(td::VariantBase) == 8);
    static_assert(sizeof(td::Variant) == 16);
    static_assert(alignof(td::Variant) == 8);

    const td::String s("abc");
    struct Case
    {
        td::Variant v;
        unsigned tag;
    };
    // long long and int64_t share tag 7, unsigned long long and uint64_t share tag 8, and both a
    // String and a char pointer give tag 11. The two decimal families each span five tags by
    // number of places, 18 to 22 and 42 to 46.
    const std::vector<Case> cases = {
        {td::Variant(), 0},
        {td::Variant(true), 1},
        {td::Variant(std::uint8_t(1)), 2},
        {td::Variant(std::uint16_t(1)), 3},
        {td::Variant(std::int16_t(1)), 4},
        {td::Variant(1u), 5},
        {td::Variant(1), 6},
        {td::Variant(1ll), 7},
        {td::Variant(std::int64_t(1)), 7},
        {td::Variant(1ull), 8},
        {td::Variant(std::uint64_t(1)), 8},
        {td::Variant(1.0f), 9},
        {td::Variant(1.0), 10},
        {td::Variant(s), 11},
        {td::Variant("text"), 11},
        {td::Variant(td::Date(2000, 1, 1)), 15},
        {td::Variant(td::Time(1, 2, 3, 4)), 16},
        {td::Variant(td::DateTime()), 17},
        {td::Variant(td::Decimal<long long, 0>(1)), 18},
        {td::Variant(td::Decimal<long long, 4>(1)), 22},
        {td::Variant(td::ShortText("ab")), 27},
        {td::Variant(rgba(1, 2, 3, 4)), 34},
        {td::Variant(td::ColorID(2)), 35},
        {td::Variant(td::LinePattern(1)), 39},
        {td::Variant(td::DotPattern(1)), 40},
        {td::Variant(td::Anchor(1)), 41},
        {td::Variant(td::Decimal<int, 0>(1)), 42},
        {td::Variant(td::Decimal<int, 4>(1)), 46},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.v.getType(), c.tag);
        EXPECT_EQ(tagByte(c.v), c.tag);
        // A newly built variant has attribute id 0 whatever its tag.
        EXPECT_EQ(c.v.getAttribID(), 0u) << c.tag;
        // Among these, only the empty variant's tag 0 is invalid.
        EXPECT_EQ(td::isValidType(c.tag), c.tag != 0);
    }

    // A string8 payload is the string's block pointer itself.
    const td::Variant v(s);
    const char* block;
    std::memcpy(&block, static_cast<const void*>(&v), sizeof(block));
    // The payload points at the start of the block, and the text begins 4 bytes in, after the
    // header.
    EXPECT_EQ(block + 4, s.c_str());

    // A boolean is the byte 'Y' or 'N'.
    unsigned char first;
    // cases[1] holds Variant(true).
    std::memcpy(&first, static_cast<const void*>(&cases[1].v), 1);
    EXPECT_EQ(first, 'Y');
    const td::Variant no(false);
    std::memcpy(&first, static_cast<const void*>(&no), 1);
    EXPECT_EQ(first, 'N');
}

TEST(VariantTest, AttribIDSitsAfterTheTagAndTravelsWithEveryCopy)
{
    auto rawID = [](const td::Variant& v) {
        std::uint32_t id;
        // The id is the 32-bit word at byte offset 12, read straight from the object.
        std::memcpy(&id, reinterpret_cast<const unsigned char*>(&v) + 12, sizeof(id));
        return id;
    };
    td::Variant v(td::String("label"));
    EXPECT_EQ(rawID(v), 0u);
    // Setting the id leaves the tag and the string payload untouched.
    v.setAttribID(0x01020304u);
    EXPECT_EQ(v.getAttribID(), 0x01020304u);
    EXPECT_EQ(rawID(v), 0x01020304u);
    EXPECT_EQ(tagByte(v), td::string8);
    EXPECT_STREQ(v.strVal().c_str(), "label");

    const td::Variant copy(v);
    EXPECT_EQ(copy.getAttribID(), 0x01020304u);
    td::Variant source(v);
    // A move carries the id as well as a copy does.
    td::Variant moved(std::move(source));
    EXPECT_EQ(moved.getAttribID(), 0x01020304u);

    // Assignment carries the id with the value, over a string and over any other value.
    td::Variant overString(td::String("other"));
    overString.setAttribID(9);
    overString = v;
    EXPECT_EQ(overString.getAttribID(), 0x01020304u);
    td::Variant overReal(2.5);
    overReal = v;
    EXPECT_EQ(overReal.getAttribID(), 0x01020304u);
    td::Variant moveAssigned(1);
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.getAttribID(), 0x01020304u);
    EXPECT_STREQ(moveAssigned.strVal().c_str(), "label");
    // A newly built Variant(3) has id 0, so this assignment sets overReal's id back to 0.
    overReal = td::Variant(3);
    EXPECT_EQ(overReal.getAttribID(), 0u);

    // Changing the value in place keeps it; a sum carries the left operand's.
    v.takeFromString(td::String("new"));
    EXPECT_EQ(v.getAttribID(), 0x01020304u);
    td::Variant a(1);
    a.setAttribID(7);
    // The left operand's id survives whether the right side has the same tag, another integer tag
    // or a real; with a on the right, the sum's id is 0.
    EXPECT_EQ((a + td::Variant(2)).getAttribID(), 7u);
    EXPECT_EQ((a + td::Variant(short(2))).getAttribID(), 7u);
    EXPECT_EQ((a + td::Variant(2.5)).getAttribID(), 7u);
    EXPECT_EQ((td::Variant(2) + a).getAttribID(), 0u);
}

TEST(VariantTest, ValidTags)
{
    // The 30 valid tags are 1 to 11, 15 to 22, 27, 34 and 35, and 39 to 46; every other value from
    // 0 to 255 must be rejected.
    const std::vector<unsigned> valid = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 15, 16, 17, 18,
                                         19, 20, 21, 22, 27, 34, 35, 39, 40, 41, 42, 43, 44, 45, 46};
    for (unsigned tag = 0; tag < 256; ++tag)
    {
        const bool expected = std::find(valid.begin(), valid.end(), tag) != valid.end();
        EXPECT_EQ(td::isValidType(tag), expected) << tag;
    }
}

TEST(VariantTest, TextOfEveryKind)
{
    struct Case
    {
        td::Variant v;
        const char* out;
    };
    // Reals print in a %g-like form, so 1e20 is 1e+20. Decimals place the point by scale with a
    // leading zero, so Decimal<int, 2>(-7) is -0.07. Colours print as # followed by r, g, b and a
    // in two upper-case hex digits each, and ColorID 200 and Anchor 10 fall outside their named
    // values.
    const std::vector<Case> cases = {
        {td::Variant(true), "true"},
        {td::Variant(false), "false"},
        {td::Variant(std::uint8_t(255)), "255"},
        {td::Variant(std::uint16_t(65535)), "65535"},
        {td::Variant(std::int16_t(-32768)), "-32768"},
        {td::Variant(4294967295u), "4294967295"},
        {td::Variant(INT_MIN), "-2147483648"},
        {td::Variant(LLONG_MIN), "-9223372036854775808"},
        {td::Variant(ULLONG_MAX), "18446744073709551615"},
        {td::Variant(0.5f), "0.5"},
        {td::Variant(1e20), "1e+20"},
        {td::Variant(-0.001234), "-0.001234"},
        {td::Variant("hello"), "hello"},
        {td::Variant(""), ""},
        {td::Variant(td::Date(2024, 2, 29)), "2024-02-29"},
        {td::Variant(td::Time(7, 5, 9, 42)), "07:05:09.0042"},
        {td::Variant(td::DateTime(td::Date(999, 1, 2), td::Time(23, 59, 59, 9999))), "0999-01-02 23:59:59.9999"},
        {td::Variant(td::Decimal<long long, 0>(-12)), "-12"},
        {td::Variant(td::Decimal<long long, 3>(1234)), "1.234"},
        {td::Variant(td::Decimal<int, 2>(12345)), "123.45"},
        {td::Variant(td::Decimal<int, 2>(-7)), "-0.07"},
        {td::Variant(td::Decimal<int, 4>(5)), "0.0005"},
        {td::Variant(td::ShortText("abcdefg")), "abcdefg"},
        {td::Variant(td::ShortText("abcdefghij")), "abcdefg"}, // at most 7 bytes are kept
        {td::Variant(td::ShortText("")), ""},
        {td::Variant(rgba(0x12, 0xAB, 0x00, 0xFF)), "#12AB00FF"},
        {td::Variant(rgba(0, 0, 0, 0)), "#00000000"},
        {td::Variant(td::ColorID(2)), "darkRed"},
        {td::Variant(td::ColorID(183)), "transparent"},
        {td::Variant(td::ColorID(200)), "nAColor"},
        {td::Variant(td::LinePattern(4)), "dashDotDot"},
        {td::Variant(td::DotPattern(2)), "x"},
        {td::Variant(td::DotPattern(8)), "filledSqaure"},
        {td::Variant(td::Anchor(6)), "topLeft"},
        {td::Variant(td::Anchor(10)), "NA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.v), c.out) << "tag " << int(c.v.getType());
}

TEST(VariantTest, BooleanIsTrueOnlyForCapitalY)
{
    // Only the byte 'Y' means true; any other byte, here a lower-case y, reads as false in the
    // text, the accessor and the number alike.
    td::Variant v(false);
    const char lower = 'y';
    std::memcpy(static_cast<void*>(&v), &lower, 1); // as another library may have written it
    EXPECT_EQ(text(v), "false");
    EXPECT_FALSE(v.boolVal());
    EXPECT_EQ(number<long long>(v), 0);
}

TEST(VariantTest, RealTextUsesTheThreadsNumericLocale)
{
    // Reals are formatted with the thread's numeric locale and so get a comma, while decimals
    // always use a dot.
    const locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (de == static_cast<locale_t>(0))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    const locale_t previous = uselocale(de);
    const std::string real = text(td::Variant(2.5));
    const std::string dec = text(td::Variant(td::Decimal<long long, 1>(25)));
    // The thread's previous locale is restored before any check runs.
    uselocale(previous);
    freelocale(de);
    EXPECT_EQ(real, "2,5");
    EXPECT_EQ(dec, "2.5");
}

TEST(VariantTest, NumberOfEveryKind)
{
    td::DateTime dt(td::Date(2024, 2, 29), td::Time(7, 5, 9, 42));
    const td::Color c = rgba(0x12, 0xAB, 0x00, 0xFF);
    std::uint32_t colorWord;
    // The colour's number is its 4 bytes read in memory order as one 32-bit word.
    std::memcpy(&colorWord, &c, 4);

    // Each case gives the expected result of both the signed and the unsigned visitor, so sign
    // extension and saturation show in both forms.
    struct Case
    {
        td::Variant v;
        long long s;          // ToNumberVisitor<long long>
        unsigned long long u; // ToNumberVisitor<unsigned long long>
    };
    // int2 -5 sign-extends, so its unsigned form is ULLONG_MAX - 4. Reals truncate toward zero and
    // saturate, NaN gives 0, and 1e19 fits only the unsigned range. Strings give a leading integer
    // held to the int range, and "- 5" gives 0 because of the space. Time(7,5,9,42) is
    // ((7*60+5)*60+9)*10000+42 = 255090042. Decimals truncate after scaling, so Decimal<int,
    // 4>(-99999) is -9.9999 and gives -9. A ShortText gives 0 even when it holds digits.
    const std::vector<Case> cases = {
        {td::Variant(true), 1, 1},
        {td::Variant(false), 0, 0},
        {td::Variant(std::uint8_t(200)), 200, 200},
        {td::Variant(std::uint16_t(65535)), 65535, 65535},
        {td::Variant(std::int16_t(-5)), -5, ULLONG_MAX - 4}, // sign-extended
        {td::Variant(4294967295u), 4294967295ll, 4294967295ull},
        {td::Variant(-7), -7, ULLONG_MAX - 6},
        {td::Variant(LLONG_MIN), LLONG_MIN, 1ull << 63},
        {td::Variant(ULLONG_MAX), -1, ULLONG_MAX},
        {td::Variant(2.7f), 2, 2},
        {td::Variant(-2.7), -2, ULLONG_MAX - 1}, // truncated toward zero
        {td::Variant(1e300), LLONG_MAX, ULLONG_MAX},
        {td::Variant(-1e300), LLONG_MIN, 1ull << 63},
        {td::Variant(1e19), LLONG_MAX, 10000000000000000000ull},
        {td::Variant(std::numeric_limits<double>::quiet_NaN()), 0, 0},
        {td::Variant(std::numeric_limits<double>::infinity()), LLONG_MAX, ULLONG_MAX},
        {td::Variant("  -12abc"), -12, ULLONG_MAX - 11},
        {td::Variant("2.5"), 2, 2},
        {td::Variant("+17"), 17, 17},
        {td::Variant("abc"), 0, 0},
        {td::Variant(""), 0, 0},
        {td::Variant("- 5"), 0, 0},
        {td::Variant("2147483647"), INT_MAX, INT_MAX},
        {td::Variant("99999999999999999999999"), INT_MAX, INT_MAX}, // held to the int range
        {td::Variant("-2147483648"), INT_MIN, static_cast<unsigned long long>(static_cast<long long>(INT_MIN))},
        {td::Variant("-99999999999"), INT_MIN, static_cast<unsigned long long>(static_cast<long long>(INT_MIN))},
        {td::Variant(td::Date(2024, 2, 29)), td::Date(2024, 2, 29).getValue(), td::Date(2024, 2, 29).getValue()},
        {td::Variant(td::Time(7, 5, 9, 42)), 255090042, 255090042},
        {td::Variant(dt), static_cast<long long>(dt.getValue()), dt.getValue()},
        {td::Variant(td::Decimal<long long, 1>(-19)), -1, ULLONG_MAX},
        {td::Variant(td::Decimal<long long, 2>(12345)), 123, 123},
        {td::Variant(td::Decimal<long long, 0>(LLONG_MIN)), LLONG_MIN, 1ull << 63},
        {td::Variant(td::Decimal<long long, 0>(LLONG_MAX)), LLONG_MAX, static_cast<unsigned long long>(LLONG_MAX)},
        {td::Variant(td::Decimal<int, 4>(-99999)), -9, ULLONG_MAX - 8},
        {td::Variant(td::ShortText("42")), 0, 0},
        {td::Variant(c), colorWord, colorWord},
        {td::Variant(td::ColorID(167)), 167, 167},
        {td::Variant(td::LinePattern(5)), 5, 5},
        {td::Variant(td::DotPattern(9)), 9, 9},
        {td::Variant(td::Anchor(9)), 9, 9},
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(number<long long>(k.v), k.s) << "tag " << int(k.v.getType()) << " " << text(k.v);
        EXPECT_EQ(number<unsigned long long>(k.v), k.u) << "tag " << int(k.v.getType()) << " " << text(k.v);
    }
    // A DateTime's number puts the date word in the high 32 bits and the time word in the low 32.
    EXPECT_EQ(dt.getValue(), (static_cast<unsigned long long>(dt.getDate().getValue()) << 32) | dt.getTime().getValue());
}

TEST(VariantTest, NumberAsIntAndDouble)
{
    // number<int> keeps the low 32 bits of a lint8 but saturates a real, and a DateTime gives its
    // time word, the low half.
    EXPECT_EQ(number<int>(td::Variant(0x100000005ll)), 5);         // the low 32 bits
    EXPECT_EQ(number<int>(td::Variant(1e12)), INT_MAX);            // held to the int range
    EXPECT_EQ(number<int>(td::Variant(td::Decimal<int, 2>(-125))), -1);
    td::DateTime dt(td::Date(2024, 1, 1), td::Time(1, 0, 0, 0));
    EXPECT_EQ(number<int>(td::Variant(dt)), static_cast<int>(dt.getTime().getValue())); // the time word
    // As double, a decimal is divided by 10 to the power of its scale, so -125 at scale 2 is
    // -1.25.
    EXPECT_DOUBLE_EQ(number<double>(td::Variant(td::Decimal<int, 2>(-125))), -1.25);
    EXPECT_DOUBLE_EQ(number<double>(td::Variant(td::Decimal<long long, 4>(12345))), 1.2345);
    EXPECT_DOUBLE_EQ(number<double>(td::Variant("2.5")), 2.0); // the leading integer, as atoi
    EXPECT_DOUBLE_EQ(number<double>(td::Variant(-2.5)), -2.5);
}

TEST(VariantTest, StringSharesTheBlockAndReleasesIt)
{
    const td::String s("shared text");
    // A String with no other holder has 0 extra sharers.
    ASSERT_EQ(sharers(s), 0u);
    {
        td::Variant a(s);
        EXPECT_EQ(a.strVal().c_str(), s.c_str());
        EXPECT_EQ(sharers(s), 1u);
        td::Variant b(a);
        EXPECT_EQ(sharers(s), 2u);
        td::Variant c;
        c = b;
        EXPECT_EQ(sharers(s), 3u);
        c = 5; // a string payload given up by assignment is released
        EXPECT_EQ(sharers(s), 2u);
        td::Variant d(std::move(b)); // a move transfers the share
        EXPECT_EQ(sharers(s), 2u);
        // The moved-from variant stays a string8 but holds an empty string and no longer counts as
        // a sharer.
        EXPECT_EQ(b.getType(), td::string8);
        EXPECT_EQ(b.strVal().length(), 0u);
        EXPECT_STREQ(d.strVal().c_str(), "shared text");
        a = d; // the same block: nothing changes
        EXPECT_EQ(sharers(s), 2u);
        // Self-assignment neither drops nor adds a share.
        a = a;
        EXPECT_EQ(sharers(s), 2u);
        const td::String t = a.applyConstVisitor(td::ToStringVisitor(), a.getType());
        EXPECT_EQ(t.c_str(), s.c_str()); // the text is the string itself, shared
        EXPECT_EQ(sharers(s), 3u);
        // The low 28 bits still hold the length, 11 for "shared text".
        EXPECT_EQ(header(s) & 0x0FFFFFFFu, 11u);
    }
    // Leaving the scope gives back every share, so the count is back to 0.
    EXPECT_EQ(sharers(s), 0u);
}

TEST(VariantTest, SixteenthHolderGetsAPrivateBlock)
{
    const td::String s("x");
    std::vector<td::Variant> holders;
    holders.reserve(20);
    // Fifteen holders fill the 4-bit sharer count.
    for (int i = 0; i < 15; ++i)
        holders.emplace_back(s);
    EXPECT_EQ(sharers(s), 15u);
    // The sixteenth holder cannot be counted, so it gets a private copy of the text with a count
    // of 0, and s stays at 15.
    holders.emplace_back(s);
    const td::String& priv = holders.back().strVal();
    EXPECT_NE(priv.c_str(), s.c_str());
    EXPECT_STREQ(priv.c_str(), "x");
    EXPECT_EQ(sharers(priv), 0u);
    EXPECT_EQ(sharers(s), 15u);
    // holders[3] shares s, whose count is full, so the copy gets a private block too.
    holders.emplace_back(holders[3]); // copying a variant follows the same rule
    EXPECT_NE(holders.back().strVal().c_str(), s.c_str());
    // Clearing gives back the 15 shares, and the private copies are separate blocks.
    holders.clear();
    EXPECT_EQ(sharers(s), 0u);
}

TEST(VariantTest, TakeFromString)
{
    const td::String a("first");
    const td::String b("second");
    td::Variant v(3.5);
    // takeFromString turns a variant of any tag into a string8 that shares the given String.
    v.takeFromString(a);
    EXPECT_EQ(v.getType(), td::string8);
    EXPECT_EQ(sharers(a), 1u);
    v.takeFromString(b); // the previous string is released
    EXPECT_EQ(sharers(a), 0u);
    EXPECT_EQ(sharers(b), 1u);
    // Taking its own string leaves the count at 1, with no share dropped or added.
    v.takeFromString(v.strVal()); // its own string: nothing changes
    EXPECT_EQ(sharers(b), 1u);
    EXPECT_STREQ(v.strVal().c_str(), "second");
    // An empty String gives b's share back and leaves an empty string8 that prints as nothing.
    v.takeFromString(td::String());
    EXPECT_EQ(sharers(b), 0u);
    EXPECT_EQ(v.strVal().length(), 0u);
    EXPECT_EQ(text(v), "");
}

TEST(VariantTest, TypedAccessors)
{
    EXPECT_TRUE(td::Variant(true).boolVal());
    EXPECT_EQ(td::Variant(std::uint8_t(7)).byteVal(), 7);
    EXPECT_EQ(td::Variant(std::uint16_t(7)).wordVal(), 7);
    // wordVal and u2Val both read the tag-3 payload.
    EXPECT_EQ(td::Variant(std::uint16_t(7)).u2Val(), 7);
    EXPECT_EQ(td::Variant(std::int16_t(-7)).i2Val(), -7);
    EXPECT_EQ(td::Variant(7u).u4Val(), 7u);
    EXPECT_EQ(td::Variant(-7).i4Val(), -7);
    EXPECT_EQ(td::Variant(-7ll).li8Val(), -7);
    EXPECT_EQ(td::Variant(7ull).lu8Val(), 7u);
    EXPECT_EQ(td::Variant(0.25f).r4Val(), 0.25f);
    EXPECT_EQ(td::Variant(0.25).r8Val(), 0.25);
    EXPECT_EQ(td::Variant(td::Decimal<long long, 2>(-5)).dec2Val().getValue(), -5);
    EXPECT_EQ(td::Variant(td::Decimal<int, 3>(9)).sdec3Val().getValue(), 9);
    EXPECT_EQ(td::Variant(td::Date(2020, 5, 6)).dateVal(), td::Date(2020, 5, 6));
    EXPECT_EQ(td::Variant(td::Time(1, 2, 3, 4)).timeVal(), td::Time(1, 2, 3, 4));
    EXPECT_EQ(td::Variant(rgba(1, 2, 3, 4)).colorVal(), rgba(1, 2, 3, 4));
    EXPECT_EQ(td::Variant(td::Anchor(3)).anchorVal(), td::Anchor(3));
}

using VariantDeathTest = ::testing::Test;

TEST_F(VariantDeathTest, WrongAccessorAndInvalidTagStop)
{
    // Each death check runs in a re-executed copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const td::Variant i(5);
    // Each typed accessor asserts its own tag, and the message names the tag it expected.
    EXPECT_DEATH((void)i.r8Val(), "getType\\(\\) == td::real8");
    EXPECT_DEATH((void)i.strVal(), "getType\\(\\) == td::string8");
    EXPECT_DEATH((void)td::Variant(1.0).dec2Val(), "getType\\(\\) == td::decimal2");
    const td::Variant none;
    // The empty tag 0 stops both visitors on an assertion of false.
    EXPECT_DEATH(text(none), "assertion failed: false");
    EXPECT_DEATH(number<long long>(none), "assertion failed: false");
    // The tag argument overrides the variant's own tag, so 12, which isValidType rejects, can be
    // passed directly.
    EXPECT_DEATH((void)i.applyConstVisitor(td::ToStringVisitor(), static_cast<td::_tDataType>(12)),
                 "assertion failed: false");
}
