#include "foundation/NumberParser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Case
{
    const char* text;
    double value;
};

void expectCases()
{
    const Case cases[] = {
        {"2.5", 2.5},        {"1.5", 1.5},          {"  \t-0.25e2xyz", -25.0}, {"+7", 7.0},
        {"1e-3", 0.001},     {"3.", 3.0},           {".5", 0.5},               {"12,75", 12.0},
        {"abc", 0.0},        {"", 0.0},             {"-", 0.0},                {"+-1", 0.0},
        {"0x10", 16.0},      {"1e400", HUGE_VAL},   {"-1e400", -HUGE_VAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, tq::toDouble(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(0.0, tq::toDouble(nullptr));
    EXPECT_TRUE(std::isnan(tq::toDouble("nan")));
}

// Switches the process's and this thread's numeric locale to a decimal-comma one for the test's
// lifetime.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        _loc = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (_loc == nullptr)
            return;
        _oldThread = uselocale(_loc);
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        _oldGlobal = old ? old : "C";
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~DecimalCommaLocale()
    {
        if (_loc == nullptr)
            return;
        std::setlocale(LC_NUMERIC, _oldGlobal.c_str());
        uselocale(_oldThread);
        freelocale(_loc);
    }
    bool ok() const { return _loc != nullptr; }

private:
    locale_t _loc = nullptr;
    locale_t _oldThread = nullptr;
    std::string _oldGlobal;
};
}  // namespace

TEST(NumberParserTest, ReadsTheLongestNumberPrefixInTheCLocale) { expectCases(); }

TEST(NumberParserTest, DecimalPointIsKeptUnderADecimalCommaLocale)
{
    DecimalCommaLocale de;
    if (!de.ok())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed, no decimal-comma locale to test under";
    // The user's locale really is a decimal-comma one: its own strtod reads "2,5".
    ASSERT_EQ(2.5, std::strtod("2,5", nullptr));
    EXPECT_EQ(2.5, tq::toDouble("2.5"));
    expectCases();
}

TEST(NumberParserTest, LocaleIsMadeOnceAndCanBeFreedAndRemade)
{
    tq::initCLocale();
    const locale_t first = tq::__c_locale;
    ASSERT_NE(nullptr, first);
    tq::initCLocale();
    EXPECT_EQ(first, tq::__c_locale);

    tq::freeCLocale();
    EXPECT_EQ(nullptr, tq::__c_locale);
    tq::freeCLocale();  // freeing twice is harmless
    EXPECT_EQ(1.25, tq::toDouble("1.25"));
    EXPECT_NE(nullptr, tq::__c_locale);
}

TEST(NumberParserTest, ConcurrentFirstUseIsSafe)
{
    tq::freeCLocale();
    std::vector<std::thread> threads;
    std::vector<double> results(8, 0.0);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            double sum = 0;
            for (int k = 0; k < 1000; ++k)
                sum += tq::toDouble("0.5");
            results[i] = sum;
        });
    for (std::thread& t : threads)
        t.join();
    for (double r : results)
        EXPECT_EQ(500.0, r);
}

// A number token converts to the very bits the whole-text reading gives, on the direct path
// (plain decimals, rounding ties, subnormals, the largest finite value) and on the texts left to
// it (out of range, special values, a sign or blank it reads differently, trailing text).
TEST(NumberParserTest, TokenReadingGivesTheBitsOfTheTextReading)
{
    const char* const texts[] = {
        "0",
        "0.5",
        "-0.0",
        "3.",
        ".5",
        "-.25e-2",
        "1e-3",
        "0.1",
        "123456789012345678901234567890",
        "9007199254740993",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "1e-400",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e400",
        "-1e400",
        "0x1p3",
        "inf",
        "-nan",
        "+7",
        " 7",
        "2i",
        "1e",
        "1e+",
        "-",
        ".",
    };
    for (const char* text : texts)
    {
        const double whole = tq::toDouble(text);
        const double token = tq::toDouble(text, std::strlen(text));
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, &whole, sizeof a);
        std::memcpy(&b, &token, sizeof b);
        EXPECT_EQ(a, b) << '"' << text << '"';
    }
    // Only the first bytes are the token: what follows them does not count.
    EXPECT_EQ(2.5, tq::toDouble("2.5e1", 3));
    EXPECT_EQ(2.0, tq::toDouble("2.5", 1));
    EXPECT_EQ(0.0, tq::toDouble(nullptr, 0));
    EXPECT_EQ(0.0, tq::toDouble("", 0));
}
