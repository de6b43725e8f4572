/*
 * Tests the distribution generators built by each kind's `create`. Over 50000 draws per kind, the
 * sample mean and variance must match the known values and every draw must lie in the kind's
 * support. Two generators with equal parameters must not draw the same sequence. `create` must
 * return null for invalid parameters. Further cases pin down how the uniform kinds treat their
 * bounds, how Bernoulli compares its draw with p, the windows of Gauss and LogGauss with the
 * clamped failure they return, and the getters that return the stored parameters.
 */
#include "solver/program/RndGen.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using GenPtr = std::unique_ptr<rnd::Gen>;

bool isInteger(double v)
{
    // The finiteness check comes first because truncating an infinity gives the same infinity,
    // which would otherwise pass as an integer.
    return std::isfinite(v) && v == std::trunc(v);
}

// One distribution under test: a factory, its exact mean and variance, and a predicate every draw
// must satisfy.
struct Kind
{
    const char* name;
    std::function<GenPtr()> make;
    double mean;
    double variance;
    std::function<bool(double)> inSupport;
};

// Every kind with parameters whose moments are known. Draws are seeded from the system's
// random device, so the bounds are wide: the mean within 6 standard errors, the variance
// within 10 % (at least 5 standard errors of the sample variance for each of these).
std::vector<Kind> kinds()
{
    const double lgMean = std::exp(0.125);  // LogGauss(0, 0.5): e^(mu + s^2/2)
    // Lognormal variance is (e^(s^2) - 1) e^(2 mu + s^2); with mu 0 and s 0.5 both factors use
    // e^0.25.
    const double lgVar = (std::exp(0.25) - 1) * std::exp(0.25);
    // Gauss and Student have unbounded support, so only finiteness is required of their draws.
    auto any = [](double v) { return std::isfinite(v); };
    // The expected moments follow the usual formulas. For exponential rate 2 the mean is 1/2 and
    // the variance 1/4. For gamma shape 2 and scale 3 the mean is 6 and the variance 2·9 = 18. For
    // chi-squared k the mean is k and the variance 2k. For Student 10 the variance is 10/8 = 1.25.
    return {
        {"Uniform", [] { return GenPtr(rnd::Uniform::create(2, 5)); }, 3.5, 0.75,
         [](double v) { return v >= 2 && v < 5; }},
        {"UniformInt", [] { return GenPtr(rnd::UniformInt::create(1, 3)); }, 2, 2.0 / 3,
         [](double v) { return isInteger(v) && v >= 1 && v <= 3; }},
        {"Bernoulli", [] { return GenPtr(rnd::Bernoulli::create(0.3)); }, 0.3, 0.21,
         [](double v) { return v == 0.0 || v == 1.0; }},
        {"Poisson small", [] { return GenPtr(rnd::Poisson::create(4)); }, 4, 4,
         [](double v) { return isInteger(v) && v >= 0; }},
        {"Poisson large", [] { return GenPtr(rnd::Poisson::create(50)); }, 50, 50,
         [](double v) { return isInteger(v) && v >= 0; }},
        {"Exponential", [] { return GenPtr(rnd::PoissonExponential::create(2)); }, 0.5, 0.25,
         [](double v) { return v >= 0; }},
        {"Gamma", [] { return GenPtr(rnd::PoissonGamma::create(2, 3)); }, 6, 18, [](double v) { return v >= 0; }},
        {"Gauss", [] { return GenPtr(rnd::Gauss::create(5, 2)); }, 5, 4, any},
        {"LogGauss", [] { return GenPtr(rnd::LogGauss::create(0, 0.5)); }, lgMean, lgVar,
         [](double v) { return v > 0; }},
        {"ChiSquared", [] { return GenPtr(rnd::ChiSquared::create(3)); }, 3, 6, [](double v) { return v >= 0; }},
        {"Student", [] { return GenPtr(rnd::Student::create(10)); }, 0, 1.25, any},
    };
}

TEST(RndGenTest, SampleMomentsMatchTheDistribution)
{
    constexpr int n = 50000;
    for (const Kind& k : kinds())
    {
        SCOPED_TRACE(k.name);
        GenPtr g = k.make();
        ASSERT_NE(g, nullptr);
        double sum = 0;
        double sum2 = 0;
        int outside = 0;
        for (int i = 0; i < n; ++i)
        {
            // Starting from NaN means a generator that never writes `v` fails every support
            // predicate.
            double v = std::nan("");
            EXPECT_TRUE(g->next(v));
            if (!k.inSupport(v))
                ++outside;
            sum += v;
            sum2 += v * v;
        }
        EXPECT_EQ(outside, 0);
        const double mean = sum / n;
        // This is the population variance, E[v^2] minus the squared mean.
        const double variance = sum2 / n - mean * mean;
        // The mean tolerance is 6 standard errors; for "Poisson large" that is 6·sqrt(50/50000),
        // about 0.19.
        EXPECT_NEAR(mean, k.mean, 6 * std::sqrt(k.variance / n));
        EXPECT_NEAR(variance, k.variance, 0.1 * k.variance);
    }
}

TEST(RndGenTest, TwoGeneratorsWithTheSameParametersDrawDifferentSequences)
{
    for (const Kind& k : kinds())
    {
        SCOPED_TRACE(k.name);
        GenPtr a = k.make();
        GenPtr b = k.make();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        int differ = 0;
        for (int i = 0; i < 64; ++i)
        {
            double va = 0;
            double vb = 0;
            a->next(va);
            b->next(vb);
            // Only one differing draw out of 64 is needed, so the test catches two generators that
            // share a seed without depending on how the draws are distributed.
            differ += va != vb;
        }
        EXPECT_GT(differ, 0);
    }
}

TEST(RndGenTest, BadParametersMakeNoGenerator)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Some cases are accepted that might look invalid. `UniformInt(2.9, 2.1)` is accepted because
    // both truncate to 2 before they are ordered. `Uniform(-DBL_MAX, DBL_MAX)` is rejected because
    // its span overflows to infinity. `Bernoulli` accepts any p. `2147483647.9` is accepted
    // because it truncates to the int32 maximum.
    const struct
    {
        const char* what;
        std::function<GenPtr()> make;
        // Whether `create` is expected to return a generator rather than null.
        bool made;
    } cases[] = {
        {"Uniform min > max", [] { return GenPtr(rnd::Uniform::create(2, 1)); }, false},
        {"Uniform NaN min", [=] { return GenPtr(rnd::Uniform::create(nan, 1)); }, false},
        {"Uniform infinite max", [=] { return GenPtr(rnd::Uniform::create(0, inf)); }, false},
        {"Uniform span overflows", [] { return GenPtr(rnd::Uniform::create(-DBL_MAX, DBL_MAX)); }, false},
        {"Uniform min == max", [] { return GenPtr(rnd::Uniform::create(1, 1)); }, true},
        {"UniformInt min > max", [] { return GenPtr(rnd::UniformInt::create(3, 2)); }, false},
        {"UniformInt equal after truncation", [] { return GenPtr(rnd::UniformInt::create(2.9, 2.1)); }, true},
        {"UniformInt below 32 bits", [] { return GenPtr(rnd::UniformInt::create(-2147483649.0, 0)); }, false},
        {"UniformInt above 32 bits", [] { return GenPtr(rnd::UniformInt::create(0, 2147483648.0)); }, false},
        {"UniformInt full 32 bits", [] { return GenPtr(rnd::UniformInt::create(-2147483648.0, 2147483647.9)); }, true},
        {"UniformInt NaN", [=] { return GenPtr(rnd::UniformInt::create(nan, 1)); }, false},
        {"UniformInt infinite", [=] { return GenPtr(rnd::UniformInt::create(-inf, 1)); }, false},
        {"Bernoulli any p", [] { return GenPtr(rnd::Bernoulli::create(-3)); }, true},
        {"Poisson 0", [] { return GenPtr(rnd::Poisson::create(0)); }, false},
        {"Poisson negative", [] { return GenPtr(rnd::Poisson::create(-1)); }, false},
        {"Poisson NaN", [=] { return GenPtr(rnd::Poisson::create(nan)); }, false},
        {"Poisson infinite", [=] { return GenPtr(rnd::Poisson::create(inf)); }, false},
        {"Poisson largest", [] { return GenPtr(rnd::Poisson::create(rnd::Poisson::maxLambda)); }, true},
        {"Poisson too large", [] { return GenPtr(rnd::Poisson::create(2 * rnd::Poisson::maxLambda)); }, false},
        {"Exponential 0", [] { return GenPtr(rnd::PoissonExponential::create(0)); }, false},
        {"Exponential infinite", [=] { return GenPtr(rnd::PoissonExponential::create(inf)); }, false},
        {"Exponential NaN", [=] { return GenPtr(rnd::PoissonExponential::create(nan)); }, false},
        {"Gamma alpha 0", [] { return GenPtr(rnd::PoissonGamma::create(0, 1)); }, false},
        {"Gamma beta negative", [] { return GenPtr(rnd::PoissonGamma::create(1, -1)); }, false},
        {"Gamma beta infinite", [=] { return GenPtr(rnd::PoissonGamma::create(1, inf)); }, false},
        {"Gamma alpha NaN", [=] { return GenPtr(rnd::PoissonGamma::create(nan, 1)); }, false},
        {"Gauss dev 0", [] { return GenPtr(rnd::Gauss::create(0, 0)); }, false},
        {"Gauss dev negative", [] { return GenPtr(rnd::Gauss::create(0, -1)); }, false},
        {"Gauss dev infinite", [=] { return GenPtr(rnd::Gauss::create(0, inf)); }, false},
        {"Gauss dev NaN", [=] { return GenPtr(rnd::Gauss::create(0, nan)); }, false},
        {"Gauss mean NaN", [=] { return GenPtr(rnd::Gauss::create(nan, 1)); }, false},
        {"Gauss mean infinite", [=] { return GenPtr(rnd::Gauss::create(inf, 1)); }, false},
        {"LogGauss dev 0", [] { return GenPtr(rnd::LogGauss::create(0, 0)); }, false},
        {"LogGauss mean infinite", [=] { return GenPtr(rnd::LogGauss::create(-inf, 1)); }, false},
        {"LogGauss negative mean", [] { return GenPtr(rnd::LogGauss::create(-3, 1)); }, true},
        {"ChiSquared 0", [] { return GenPtr(rnd::ChiSquared::create(0)); }, false},
        {"ChiSquared NaN", [=] { return GenPtr(rnd::ChiSquared::create(nan)); }, false},
        {"ChiSquared infinite", [=] { return GenPtr(rnd::ChiSquared::create(inf)); }, false},
        {"Student 0", [] { return GenPtr(rnd::Student::create(0)); }, false},
        {"Student negative", [] { return GenPtr(rnd::Student::create(-2)); }, false},
        {"Student infinite", [=] { return GenPtr(rnd::Student::create(inf)); }, false},
        {"Student fractional", [] { return GenPtr(rnd::Student::create(0.5)); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.make() != nullptr, c.made);
    }
}

// Draws n values and returns the distinct ones.
std::set<double> distinctDraws(rnd::Gen& g, int n)
{
    std::set<double> seen;
    for (int i = 0; i < n; ++i)
    {
        double v = 0;
        EXPECT_TRUE(g.next(v));
        // The set keeps one copy of each value, so the test compares exactly which outcomes
        // occurred.
        seen.insert(v);
    }
    return seen;
}

TEST(RndGenTest, UniformBoundsAreTruncatedIncludedOrHalfOpen)
{
    const struct
    {
        double min, max;
        std::set<double> values;
    } ints[] = {
        {4, 4, {4}},
        {1, 3, {1, 2, 3}},
        {1.9, 5.7, {1, 2, 3, 4, 5}},
        // Toward zero, not down: -2.7 is -2.
        {-2.7, -0.2, {-2, -1, 0}},
    };
    for (const auto& c : ints)
    {
        auto g = rnd::UniformInt::create(c.min, c.max);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(distinctDraws(*g, 2000), c.values) << c.min << " .. " << c.max;
    }
    // The full int32 range is accepted, and its bounds are stored as the int32 extremes.
    auto g = rnd::UniformInt::create(-2147483648.0, 2147483647.0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->min(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(g->max(), std::numeric_limits<std::int32_t>::max());

    // min == max gives min; a span of one ulp would round half of the draws up to max, which
    // the half-open range excludes.
    auto same = rnd::Uniform::create(1.5, 1.5);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(distinctDraws(*same, 100), std::set<double>{1.5});
    auto ulp = rnd::Uniform::create(1, std::nextafter(1.0, 2.0));
    ASSERT_NE(ulp, nullptr);
    // Every draw stays at 1.0, so the upper bound is never reached even when it is only one ulp
    // away.
    EXPECT_EQ(distinctDraws(*ulp, 200), std::set<double>{1.0});
}

TEST(RndGenTest, BernoulliComparesUWithP)
{
    const struct
    {
        double p;
        std::set<double> values;
    } cases[] = {
        {0, {0.0}}, {-1, {0.0}}, {std::nan(""), {0.0}}, {1, {1.0}}, {1.5, {1.0}}, {0.5, {0.0, 1.0}},
    };
    for (const auto& c : cases)
    {
        auto g = rnd::Bernoulli::create(c.p);
        ASSERT_NE(g, nullptr);
        // p() is only compared when p is not NaN, since NaN never compares equal to itself.
        if (!std::isnan(c.p))
        {
            EXPECT_EQ(g->p(), c.p);
        }
        // p at or below 0, and NaN, only ever give 0; p at or above 1 only ever gives 1; 0.5 gives
        // both.
        EXPECT_EQ(distinctDraws(*g, 500), c.values) << c.p;
    }
}

TEST(RndGenTest, GaussKindsDrawInsideTheirWindow)
{
    auto g = rnd::Gauss::create(5, 1, 2);
    ASSERT_NE(g, nullptr);
    // A width of 2 centred on the mean 5 gives the window [4, 6].
    EXPECT_EQ(g->low(), 4.0);
    EXPECT_EQ(g->high(), 6.0);
    for (int i = 0; i < 20000; ++i)
    {
        double v = 0;
        ASSERT_TRUE(g->next(v));
        // Both window ends are inclusive.
        ASSERT_TRUE(v >= 4 && v <= 6) << v;
    }
    // No width, a zero, negative or NaN width: the whole double range.
    for (double width : {0.0, -1.0, std::nan("")})
    {
        auto open = rnd::Gauss::create(5, 1, width);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->low(), -DBL_MAX);
        EXPECT_EQ(open->high(), DBL_MAX);
    }

    // LogGauss compares the exponentiated value: window [-1, 1] around mean 0 gives (0, 1].
    auto lg = rnd::LogGauss::create(0, 1, 2);
    ASSERT_NE(lg, nullptr);
    for (int i = 0; i < 5000; ++i)
    {
        double v = 0;
        ASSERT_TRUE(lg->next(v));
        ASSERT_TRUE(v > 0 && v <= 1) << v;
    }
}

TEST(RndGenTest, AnUnreachableWindowEndsWithTheClampedLastDraw)
{
    // e^x is never inside [-11, -9]: every draw is above, so the clamped value is -9.
    auto lg = rnd::LogGauss::create(-10, 1, 2);
    ASSERT_NE(lg, nullptr);
    double v = 0;
    // The window is missed, so `next` returns false and leaves the clamped value in `v`.
    EXPECT_FALSE(lg->next(v));
    EXPECT_EQ(v, -9.0);

    // A window narrower than any draw can hit in practice.
    auto g = rnd::Gauss::create(0, 1, 1e-300);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->next(v));
    EXPECT_TRUE(v == g->low() || v == g->high()) << v;
    // The window is centred on mean 0, so its upper end is half the width, 5e-301.
    EXPECT_EQ(g->high(), 5e-301);
}

TEST(RndGenTest, ParametersAreKept)
{
    auto u = rnd::Uniform::create(-1, 2);
    EXPECT_EQ(u->min(), -1.0);
    EXPECT_EQ(u->max(), 2.0);
    EXPECT_EQ(rnd::Poisson::create(3.5)->lambda(), 3.5);
    EXPECT_EQ(rnd::PoissonExponential::create(0.25)->lambda(), 0.25);
    auto gm = rnd::PoissonGamma::create(2, 7);
    EXPECT_EQ(gm->alpha(), 2.0);
    EXPECT_EQ(gm->beta(), 7.0);
    auto lg = rnd::LogGauss::create(1, 0.5, 4);
    EXPECT_EQ(lg->mean(), 1.0);
    EXPECT_EQ(lg->dev(), 0.5);
    // The LogGauss window is taken around the mean before exponentiation: 1 plus or minus half of
    // 4 gives -1 and 3.
    EXPECT_EQ(lg->low(), -1.0);
    EXPECT_EQ(lg->high(), 3.0);
    EXPECT_EQ(rnd::ChiSquared::create(4)->k(), 4.0);
    EXPECT_EQ(rnd::Student::create(6)->n(), 6.0);
}
}  // namespace
