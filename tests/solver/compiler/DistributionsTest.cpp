// Distribution and statistics declarations of model texts: generators whose draws stay in their
// windows, and the keys of declarations the compiler refuses.

#include "StatementRig.h"

#include <cmath>
#include <set>

namespace
{
using compiletest::StatementRig;
using compiletest::Entry;

template <typename T>
class Distributions : public ::testing::Test
{
};
// Each Distributions test runs for both builds in compiletest::Builds.
TYPED_TEST_SUITE(Distributions, compiletest::Builds);

TYPED_TEST(Distributions, DrawsStayInTheirWindows)
{
    StatementRig<TypeParam> r;
    // u is an integer uniform on [1.9, 5.7], so its draws may be 1 to 5; the Gauss draws are
    // expected within [4, 6]; and p=true makes the Bernoulli draw always 1.
    ASSERT_TRUE(r.load("Model:\nVars:\na\nb\nc\nd\nDistribs:\n"
                       "u [type=Uniform, integer=true, min=1.9, max=5.7]\n"
                       "w [type=Uniform, min=1.9, max=5.7]\n"
                       "g [type=Gauss, mean=5, dev=1, width=2]\n"
                       "k [type=Bernoulli, p=true]\n"
                       "PreProc:\na = rnd(u)\nb = rnd(w)\nc = rnd(g)\nd = rnd(k)\nend\n"));
    ASSERT_TRUE(r.compile()) << r.log.entries[0].text;
    // Four generators, kept in declaration order, so g sits at index 2.
    ASSERT_EQ(r.solver.getRndGenManager().size(), 4u);
    EXPECT_STREQ(r.solver.getRndGenManager()[2].name->c_str(), "g");
    std::set<double> integers;
    for (int i = 0; i < 400; ++i)
    {
        // Each run of the preprocessing equations calls rnd() again, so every pass checks a fresh
        // set of draws.
        r.solver.evaluatePreProcEquations();
        const double a = r.real("a"), b = r.real("b"), c = r.real("c");
        ASSERT_EQ(a, std::trunc(a));
        ASSERT_TRUE(a >= 1 && a <= 5) << a;
        integers.insert(a);
        // The continuous uniform is checked as half-open: 5.7 itself must not occur.
        ASSERT_TRUE(b >= 1.9 && b < 5.7) << b;
        ASSERT_TRUE(c >= 4 && c <= 6) << c;
        ASSERT_EQ(r.real("d"), 1.0);
    }
    // Across 400 draws, each of the five integers 1 to 5 must appear at least once.
    EXPECT_EQ(integers.size(), 5u);
}

// A missing or empty type gives DistNoType, a quoted lower-case name is unknown, and min > max or
// an out-of-range parameter gives WrongDistParam. A zero, false or negative dev gives
// 0DevInGaussDist, for LogGauss too.
TYPED_TEST(Distributions, RefusedDeclarations)
{
    // Line 5 of every text holds the declaration.
    const struct
    {
        const char* declaration;
        const char* key;
    } cases[] = {
        {"d [min=1]", "@CS.DistNoType"},
        {"d [type=\"gauss\", mean=1, dev=1]", "@CS.UnknowntDistribution"},
        {"d [type=\"\"]", "@CS.DistNoType"},
        {"d [type=Uniform, max=2]", "@CS.NoMinInUniformDist"},
        {"d [type=Uniform, min=2]", "@CS.NoMaxInUniformDist"},
        {"d [type=Uniform, min=3, max=2]", "@CS.WrongDistParam"},
        {"d [type=Bernoulli]", "@CS.NoPimBernoulliDist"},
        {"d [type=Poisson]", "@CS.NoLamdaInPoissonDist"},
        {"d [type=Poisson, lambda=-1]", "@CS.WrongDistParam"},
        {"d [type=Expo]", "@CS.NoLamdaInExponDist"},
        {"d [type=Gamma, beta=1]", "@CS.NoAlphaInGammaDist"},
        {"d [type=Gamma, alpha=1]", "@CS.NoBetaInGammaDist"},
        {"d [type=Gauss, dev=1]", "@CS.NoMeanInGaussDist"},
        {"d [type=Gauss, mean=1]", "@CS.NoDevInGaussDist"},
        {"d [type=Gauss, mean=1, dev=0]", "@CS.0DevInGaussDist"},
        {"d [type=Gauss, mean=1, dev=false]", "@CS.0DevInGaussDist"},
        {"d [type=LogGauss, dev=1]", "@CS.NoMeanInLogGaussDist"},
        {"d [type=LogGauss, mean=1]", "@CS.NoDevInLogGausDist"},
        {"d [type=LogGauss, mean=1, dev=-2]", "@CS.0DevInGaussDist"},
        {"d [type=ChiSqr]", "@CS.NoKInChiSquaredDist"},
        {"d [type=ChiSqr, k=0]", "@CS.WrongDistParam"},
        {"d [type=Student]", "@CS.NoNInStudentDist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.declaration);
        StatementRig<TypeParam> r;
        ASSERT_TRUE(r.load(std::string("Model:\nVars:\nx\nDistribs:\n") + c.declaration + "\nend\n"))
            << r.log.entries[0].text;
        EXPECT_FALSE(r.compile());
        EXPECT_EQ(r.log.entries, (std::vector<Entry>{{c.key, 7, 1, sc::ILog::Error}}));
    }
}

TYPED_TEST(Distributions, GaussWithDevTrueDrawsWithDeviationOne)
{
    StatementRig<TypeParam> r;
    ASSERT_TRUE(r.load("Model:\nVars:\nx\nDistribs:\ng [type=Gauss, mean=0, dev=true]\nStats:\ns1\ns2\nend\n"));
    ASSERT_TRUE(r.compile());
    // The cast throws std::bad_cast if the first generator is not a rnd::Gauss.
    const auto& gen = dynamic_cast<const rnd::Gauss&>(*r.solver.getRndGenManager()[0].gen);
    // dev=true is read as a deviation of 1.
    EXPECT_EQ(gen.dev(), 1.0);
    // The statistics take the declared names in order, each with an empty sample list.
    auto& stats = r.solver.getStatsManager();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[1].name, td::String("s2"));
    // Each declared statistic gets its own sample list, so two names give two lists.
    EXPECT_EQ(stats.getNoOfSampleLists(), 2u);
}
}  // namespace
