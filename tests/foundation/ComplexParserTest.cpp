/*
 * Tests td::_extract, which parses a text into a std::complex<double> and returns whether it
 * succeeded. Each accepted form must give the same value in both its strict and non-strict modes.
 * A rejected text must return false and leave the output as it was. Non-strict mode may stop
 * before trailing text, but only after a literal with two numbers. The parse must use a decimal
 * point whatever the thread's numeric locale is.
 */
#include "foundation/ComplexParser.h"

#include <gtest/gtest.h>

#include <complex>
#include <locale.h>

using C = std::complex<double>;

// A literal is a real number, an imaginary number ending in 'i', or one of each in either order,
// with whitespace around and between them. For example, "7e-1i 3" gives imaginary 0.7 and real 3.
TEST(ComplexParser, AcceptedForms)
{
    struct Case
    {
        const char* text;
        C value;
    };
    const Case cases[] = {
        {"3", {3, 0}},
        {"2i", {0, 2}},
        {"1+2i", {1, 2}},
        {"1-2e1i", {1, -20}},
        {"2i+1", {1, 2}},
        {"-2i-1", {-1, -2}},
        {" \t\r\n-1.5E+2 ", {-150, 0}},
        {"-.5i", {0, -0.5}},
        {"+.25", {0.25, 0}},
        {"1.", {1, 0}},
        {"1 +2i", {1, 2}},
        {"1\t-2i\n", {1, -2}},
        {"1 2i", {1, 2}},  // a second number without sign is positive
        {"7e-1i 3", {3, 0.7}},
    };
    for (const Case& c : cases)
    {
        // None of these texts has anything after its literal, so both modes must give the same
        // result.
        for (const bool strict : {false, true})
        {
            // Starting from (99, 99) shows that both parts are written, zero parts included.
            C out(99, 99);
            EXPECT_TRUE(td::_extract(out, c.text, strict)) << c.text;
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST(ComplexParser, RejectedTextsLeaveTheResultUnchanged)
{
    // These include a sign split from its number ("1+ 2i"), a doubled 'i', two numbers of the same
    // kind ("1+2", "2i+3i"), an 'i' without digits, and hex, comma and named forms.
    const char* const rejected[] = {
        "",       "   ",    "1+2",     "2i+3i",  "i",      "+i",     ".5",      "-.",     "1e",
        "1e+",    "abc",    "1 x",     "2i x",   "1+ 2i",  "1++2i",  "1+i",     "(1,2)",  "inf",
        "nan",    "0x10",   "1,5",     "2ii",    "1+2ii",  "1+2i x",
    };
    for (const char* text : rejected)
    {
        C out(99, 99);
        // Strict mode is used, so trailing text such as in "1+2i x" fails as well.
        EXPECT_FALSE(td::_extract(out, text, true)) << '"' << text << '"';
        EXPECT_EQ(out, C(99, 99)) << text;
    }
    C out(99, 99);
    // A null text fails even in non-strict mode.
    EXPECT_FALSE(td::_extract(out, nullptr, false));
    EXPECT_EQ(out, C(99, 99));
}

TEST(ComplexParser, TextAfterTheLiteral)
{
    C out;
    EXPECT_FALSE(td::_extract(out, "1+2i x", true));
    ASSERT_TRUE(td::_extract(out, "1+2i x", false));
    EXPECT_EQ(out, C(1, 2));
    // "2i" is read, then "+0" as the real part, and reading stops at the 'x', giving (0, 2).
    ASSERT_TRUE(td::_extract(out, "2i+0x10", false)); // the second number ends at the 'x'
    EXPECT_EQ(out, C(0, 2));
    EXPECT_FALSE(td::_extract(out, "2i+0x10", true));
    // The imaginary number ends at its 'i', so "e3" is trailing text and not an exponent.
    ASSERT_TRUE(td::_extract(out, "1-2ie3", false));
    EXPECT_EQ(out, C(1, -2));
    // A single number must still end the text: what follows it is no second number.
    EXPECT_FALSE(td::_extract(out, "3 x", false));
}

TEST(ComplexParser, NumbersReadWithADecimalPointInEveryLocale)
{
    // This locale writes numbers with a comma, so reading "1.5" correctly shows that _extract
    // ignores the thread's numeric locale.
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (!comma)
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    const locale_t previous = uselocale(comma);
    C out;
    const bool ok = td::_extract(out, "1.5-0.25i", true);
    // The locale is restored before the ASSERT, because a failing ASSERT returns from the test and
    // would leave the thread in the comma locale.
    uselocale(previous);
    freelocale(comma);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, C(1.5, -0.25));
}
