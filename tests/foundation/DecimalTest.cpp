/*
 * Tests td::Decimal<T, N>::toString, which prints a raw integer as a number with N fraction
 * digits: 12345 with N = 2 prints as "123.45". The cases cover leading zeros, signs and the
 * extreme values of int and long long. The output must use a point under a decimal-comma thread
 * locale and leave the global locale unchanged. DecimalCommaLocale sets and restores the thread
 * locale around a test.
 */
#include "foundation/Decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace
{

template <typename T, int N>
std::string text(T raw)
{
    // The raw value is the integer scaled by 10^N, not the number itself.
    return td::Decimal<T, N>(raw).toString().c_str();
}

// Makes the calling thread use a decimal-comma locale for the lifetime of the object.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
        : _locale(newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0)))
    {
        // If newlocale fails, nothing is switched, and ok() lets the test skip.
        if (_locale != static_cast<locale_t>(0))
            _previous = uselocale(_locale);
    }
    ~DecimalCommaLocale()
    {
        // The previous thread locale is restored before freeing, so the thread never points at a
        // freed locale.
        if (_locale != static_cast<locale_t>(0))
        {
            uselocale(_previous);
            freelocale(_locale);
        }
    }
    bool ok() const { return _locale != static_cast<locale_t>(0); }
    locale_t handle() const { return _locale; }

private:
    locale_t _locale;
    locale_t _previous = static_cast<locale_t>(0);
};

} // namespace

TEST(DecimalTest, Text)
{
    EXPECT_EQ((text<int, 2>(12345)), "123.45");
    // A value below one unit gets zeros up to N digits: -7 with N = 2 gives "-0.07".
    EXPECT_EQ((text<int, 2>(-7)), "-0.07");
    EXPECT_EQ((text<long long, 2>(-5)), "-0.05");
    EXPECT_EQ((text<long long, 2>(5)), "0.05");
    EXPECT_EQ((text<long long, 0>(-42)), "-42");
    // With N = 0 no point is printed; with N = 1 zero still shows one fraction digit ("0.0").
    EXPECT_EQ((text<int, 0>(0)), "0");
    EXPECT_EQ((text<long long, 1>(0)), "0.0");
    EXPECT_EQ((text<long long, 1>(-19)), "-1.9");
    EXPECT_EQ((text<long long, 3>(1000)), "1.000");
    EXPECT_EQ((text<long long, 4>(1)), "0.0001");
    EXPECT_EQ((text<long long, 4>(-123456789)), "-12345.6789");
    // The most negative values have no positive counterpart in their own type.
    EXPECT_EQ((text<long long, 0>(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ((text<long long, 4>(LLONG_MIN)), "-922337203685477.5808");
    EXPECT_EQ((text<int, 3>(INT_MIN)), "-2147483.648");
    EXPECT_EQ((text<long long, 2>(LLONG_MAX)), "92233720368547758.07");
}

TEST(DecimalTest, TextUsesAPointUnderADecimalCommaLocale)
{
    DecimalCommaLocale de;
    if (!de.ok())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";

    // The locale really is in effect for this thread.
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%g", 2.5);
    // This check proves the comma locale really is in effect, so the points below do mean
    // something.
    ASSERT_STREQ(probe, "2,5");

    EXPECT_EQ((text<int, 2>(12345)), "123.45");
    EXPECT_EQ((text<long long, 1>(-25)), "-2.5");
    // The thread's own locale is back afterwards.
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), de.handle());
    std::snprintf(probe, sizeof(probe), "%g", 2.5);
    EXPECT_STREQ(probe, "2,5");
}

TEST(DecimalTest, TextLeavesTheGlobalLocaleAlone)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_EQ((text<long long, 2>(314)), "3.14");
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
    // LC_GLOBAL_LOCALE means the thread has no locale of its own, so toString left none set
    // behind.
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);
}
