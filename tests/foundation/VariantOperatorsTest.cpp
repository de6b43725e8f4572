/*
 * Tests operator+ on td::Variant. With equal tags the sum stays in that type: integers wrap as
 * two's complement, bool acts as logical OR, decimals add their raw scaled values, and dates,
 * colours, colour ids and short texts keep the left operand. With mixed tags the tested integer
 * and zero-place decimal pairs give int4, and anything involving a real, a string, a bool or a
 * fractional decimal gives real8. String concatenation is checked against the sharer counts of
 * td::String blocks, and death tests pin the assertion texts for wrong-type access, mismatched
 * visitors and adding two empty variants.
 */
#include "foundation/VariantOperators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Both take the raw scaled integer, so dec2(150) stands for 1.50, and sdec builds an int-based
// decimal with no places.
td::Variant dec2(long long raw) { return td::Variant(td::Decimal<long long, 2>(raw)); }
td::Variant sdec(int raw) { return td::Variant(td::Decimal<int, 0>(raw)); }

td::Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    td::Color c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

// The payload's 8 bytes, for comparing results of any tag.
std::uint64_t raw(const td::Variant& v)
{
    std::uint64_t bits;
    std::memcpy(&bits, static_cast<const void*>(&v), sizeof bits);
    return bits;
}
}

TEST(VariantOperators, AdditionOfEqualTags)
{
    struct Case
    {
        const char* what;
        td::Variant a, b, sum;
    };
    // The dates are packed with the day in the low 5 bits, the month from bit 5 and the year from
    // bit 9, so d1 is 2020-03-05.
    const td::Date d1(5u | 3u << 5 | 2020u << 9), d2(1u | 1u << 5 | 1999u << 9);
    // Wrapping follows the operand width: byte 250 + 10 is 260 mod 256 = 4, and the int-based
    // decimal INT_MAX + 2 wraps to INT_MIN + 1.
    const std::vector<Case> cases = {
        {"bool N+Y", false, true, true},
        {"bool Y+N", true, false, true},
        {"bool N+N", false, false, false},
        {"byte wraps", static_cast<unsigned char>(250), static_cast<unsigned char>(10), static_cast<unsigned char>(4)},
        {"word wraps", static_cast<unsigned short>(65535), static_cast<unsigned short>(2), static_cast<unsigned short>(1)},
        {"int2 wraps", static_cast<short>(32767), static_cast<short>(1), static_cast<short>(-32768)},
        {"uint4 wraps", 4294967295u, 3u, 2u},
        {"int4", 3, 4, 7},
        {"int4 wraps", INT_MAX, 1, INT_MIN},
        {"lint8 wraps", LLONG_MAX, 1LL, LLONG_MIN},
        {"luint8 wraps", ULLONG_MAX, 2ULL, 1ULL},
        {"real4", 1.5f, 2.25f, 3.75f},
        {"real8", 0.5, -2.0, -1.5},
        {"decimal2 adds raw", dec2(150), dec2(-25), dec2(125)},
        {"decimal2 wraps", dec2(LLONG_MAX), dec2(1), dec2(LLONG_MIN)},
        {"smallDecimal0 wraps", sdec(INT_MAX), sdec(2), sdec(INT_MIN + 1)},
        {"small decimal3", td::Variant(td::Decimal<int, 3>(7)), td::Variant(td::Decimal<int, 3>(-9)),
         td::Variant(td::Decimal<int, 3>(-2))},
        {"date keeps a", d1, d2, d1},
        {"colour keeps a", rgba(1, 2, 3, 4), rgba(9, 9, 9, 9), rgba(1, 2, 3, 4)},
        {"colour id keeps a", td::ColorID(3), td::ColorID(5), td::ColorID(3)},
        {"short text keeps a", td::ShortText("abc"), td::ShortText("xyz"), td::ShortText("abc")},
    };
    for (const Case& c : cases)
    {
        // For equal tags the sum keeps that tag, and the raw compare means float and decimal
        // results must be exact.
        const td::Variant sum = c.a + c.b;
        EXPECT_EQ(sum.getType(), c.sum.getType()) << c.what;
        EXPECT_EQ(raw(sum), raw(c.sum)) << c.what;
    }
}

TEST(VariantOperators, AdditionOfDifferentTags)
{
    struct Case
    {
        const char* what;
        td::Variant a, b;
        td::_tDataType type;
        double value;
    };
    // A string is read as its leading integer and held to the int range, so "2.5" + 1.0 is 3, "
    // -7x" + 1.0 is -6 and "99999999999" becomes INT_MAX. Decimal<long long, 1>(15) is 1.5, giving
    // 2.5, and the lint8 0x100000005 gives only its low 32 bits, 5, so the sum is 6.
    const std::vector<Case> cases = {
        {"int4 + byte", 3, static_cast<unsigned char>(4), td::int4, 7},
        {"int4 + real8", 3, 0.5, td::real8, 3.5},
        {"string + real8", "2.5", 1.0, td::real8, 3},
        {"real8 + string", 1.0, " -7x", td::real8, -6},
        {"string + int4 is real", "12", 1, td::real8, 13},
        {"string out of int range", "99999999999", 0.0, td::real8, INT_MAX},
        {"decimal0 + int4", td::Variant(td::Decimal<long long, 0>(5)), 3, td::int4, 8},
        {"smallDecimal0 + word", sdec(-5), static_cast<unsigned short>(9), td::int4, 4},
        {"decimal1 is not integral", td::Variant(td::Decimal<long long, 1>(15)), 1, td::real8, 2.5},
        {"lint8 low 32 bits", 0x100000005LL, static_cast<short>(1), td::int4, 6},
        {"int4 sum wraps", INT_MAX, static_cast<unsigned char>(1), td::int4, INT_MIN},
        {"bool + int4", true, 2, td::real8, 3},
        {"real4 + real8", 0.25f, 0.5, td::real8, 0.75},
        {"uint4 + real8", 4294967295u, 1.0, td::real8, 4294967296.0},
    };
    for (const Case& c : cases)
    {
        const td::Variant sum = c.a + c.b;
        ASSERT_EQ(sum.getType(), c.type) << c.what;
        // int4 results are compared as integers so that the wrap to INT_MIN is checked exactly;
        // all other results are compared as doubles.
        if (c.type == td::int4)
            EXPECT_EQ(sum.i4Val(), static_cast<int>(c.value)) << c.what;
        else
            EXPECT_EQ(sum.r8Val(), c.value) << c.what;
    }
}

TEST(VariantOperators, StringConcatenationLeavesSharedBlocksAlone)
{
    const td::String ab("ab");
    const td::Variant a(ab);
    // The variant a is the one extra sharer of ab's block.
    EXPECT_EQ(ab.sharerCount(), 1u);
    const td::Variant sum = a + td::Variant("cd");
    EXPECT_STREQ(sum.strVal().c_str(), "abcd");
    EXPECT_STREQ(a.strVal().c_str(), "ab");
    // The sum was built in a new block, and a still points at ab's original one.
    EXPECT_EQ(a.strVal().getBlock(), ab.getBlock());
    EXPECT_EQ(ab.sharerCount(), 1u); // the sum's temporary share was given back
    // A count of 0 means the sum's block has no other holder.
    EXPECT_EQ(sum.strVal().sharerCount(), 0u);

    // A variant added to itself reads the block it is about to leave.
    EXPECT_STREQ((a + a).strVal().c_str(), "abab");

    // Empty strings on either side.
    EXPECT_STREQ((td::Variant("") + a).strVal().c_str(), "ab");
    // A null char pointer makes an empty string, so the sum is just a copy of "ab".
    EXPECT_STREQ((a + td::Variant(static_cast<const char*>(nullptr))).strVal().c_str(), "ab");
    // Two empty strings give an empty result with no block at all.
    EXPECT_EQ((td::Variant("") + td::Variant("")).strVal().getBlock(), nullptr);

    // A block with 15 extra sharers: the copy is private from the start.
    std::vector<td::String> holders(14, ab);
    // Fourteen copies plus the variant a give 15 extra sharers, the most the count holds, and
    // concatenating leaves the count at 15.
    EXPECT_EQ(ab.sharerCount(), 15u);
    EXPECT_STREQ((a + td::Variant("!")).strVal().c_str(), "ab!");
    EXPECT_EQ(ab.sharerCount(), 15u);
    EXPECT_STREQ(ab.c_str(), "ab");
}

TEST(VariantOperators, GetValueSharesTheString)
{
    const td::Variant v("text");
    td::String out("old");
    // out drops "old" and shares v's block, which leaves it with exactly one extra sharer.
    v.getValue(out);
    EXPECT_EQ(out.getBlock(), v.strVal().getBlock());
    EXPECT_EQ(out.sharerCount(), 1u);
    // Repeating the call with the same block neither adds nor drops a share.
    v.getValue(out); // the same block: nothing changes
    EXPECT_EQ(out.sharerCount(), 1u);
    const td::Variant empty(static_cast<const char*>(nullptr));
    // An empty variant leaves out with no block and gives back out's share of v's block, so that
    // block returns to 0 extra sharers.
    empty.getValue(out);
    EXPECT_EQ(out.getBlock(), nullptr);
    EXPECT_EQ(v.strVal().sharerCount(), 0u);
}

using VariantOperatorsDeathTest = ::testing::Test;

TEST_F(VariantOperatorsDeathTest, BrokenInvariantsStop)
{
    // The threadsafe style re-executes the test binary for each death check, so the dying child
    // starts from a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    td::String out;
    // Each expected message is the text of the failed assertion, matched as a regular expression,
    // which is why the parentheses are escaped.
    EXPECT_DEATH(td::Variant(5).getValue(out), "getType\\(\\) == td::string8");
    td::Variant i(5);
    EXPECT_DEATH(td::Variant(1.0).applyConstVisitor(td::PlusEqualVisitor{i}, td::real8),
                 "var.getType\\(\\) == td::getType\\(val\\)");
    // Two empty variants have no type to add in, so the sum reaches an assertion of false.
    EXPECT_DEATH(td::Variant() + td::Variant(), "assertion failed: false");
}
