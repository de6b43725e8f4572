/*
 * Checks that tq::Utils formats doubles and complex numbers in a %g-like form, writing the text
 * into the object itself. It also checks that the decimal point stays a dot under a comma locale,
 * whether that locale is set for the thread or for the process. Each locale test skips when
 * de_DE.UTF-8 is missing and confirms the comma locale is still in effect after formatting.
 */
#include "foundation/Utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

TEST(Utils, FormatsRealAndComplex)
{
    tq::Utils u;
    EXPECT_STREQ(u.c_str(), "");
    EXPECT_STREQ(u.c_str(0.1), "0.1");
    EXPECT_STREQ(u.c_str(1e300), "1e+300");
    EXPECT_STREQ(u.c_str(-2.0), "-2");
    EXPECT_STREQ(u.c_str(std::numeric_limits<double>::infinity()), "inf");
    const char* p = u.c_str(std::complex<double>(1, -2));
    EXPECT_STREQ(p, "(1,-2)");
    // c_str returns a pointer into the object, so each call overwrites the text of the previous
    // one.
    EXPECT_EQ(static_cast<const void*>(p), static_cast<const void*>(&u)); // the object is the buffer
    EXPECT_STREQ(u.c_str(std::complex<double>(-1.25e-7, 1e+300)), "(-1.25e-07,1e+300)");
}

TEST(Utils, DecimalPointUnderACommaThreadLocale)
{
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (!comma)
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    const locale_t previous = uselocale(comma);
    tq::Utils u;
    const std::string real = u.c_str(1.5);
    const std::string cmplx = u.c_str(std::complex<double>(0.5, -2.5));
    char after[16];
    std::snprintf(after, sizeof after, "%g", 1.5); // the thread's locale is back
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(real, "1.5");
    EXPECT_EQ(cmplx, "(0.5,-2.5)");
    EXPECT_STREQ(after, "1,5");
}

TEST(Utils, DecimalPointUnderACommaProcessLocale)
{
    // A copy is kept, because the pointer that setlocale returns can be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    tq::Utils u;
    const std::string real = u.c_str(0.1);
    // Read back to show that formatting left the process numeric locale as it was.
    const std::string numericAfter = std::setlocale(LC_NUMERIC, nullptr);
    char after[16];
    std::snprintf(after, sizeof after, "%g", 0.1);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(real, "0.1");
    EXPECT_EQ(numericAfter, "de_DE.UTF-8");
    EXPECT_STREQ(after, "0,1");
}
