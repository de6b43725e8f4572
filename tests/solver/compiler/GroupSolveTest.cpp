// Model texts with statement groups, conditional equations, limit groups, statistics and a
// sub-model, loaded and solved by the Newton-Raphson solver.

#include "solver/solvers/NRSolver.h"

#include "solver/frontend/LoadedText.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
template <typename T>
struct Solve : sc::test::LoadedText
{
    testsupport::RecordingLog& log = loadLog; // one log for the load and the solve
    sl::NRSolver<T> solver{&log};

    bool load(const std::string& body)
    {
        if (!loadBody(body))
            return false;
        return solver.init(&naming, &model, true);
    }
    double value(const char* name)
    {
        T v{};
        EXPECT_TRUE(solver.getVariableValue(name, v)) << name;
        return std::real(v);
    }
    double param(const char* name)
    {
        T v{};
        EXPECT_TRUE(solver.getParamValue(name, v)) << name;
        return std::real(v);
    }
    std::string firstLog() const { return log.entries.empty() ? "" : log.entries[0].text; }
};

template <typename T>
class GroupSolve : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(GroupSolve, Builds);

TYPED_TEST(GroupSolve, PreAndPostProcessingAroundTheSolve)
{
    Solve<TypeParam> s;
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 1\ny\nParams:\np = 2\nq = 3\n"
                       "NLEs:\nx^2 = p\ny = x + q\n"
                       "PreProc:\np = 2\np += 2\np *= 4\np -= 7\np /= 3\np ^= 2\n"
                       "PostProc:\nq = x * y\nq += 1\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    // p = (((2 + 2) * 4 - 7) / 3)^2 = 9 before the solve.
    EXPECT_DOUBLE_EQ(s.param("p"), 9.0);
    EXPECT_NEAR(s.value("x"), 3.0, 1e-6);
    EXPECT_NEAR(s.value("y"), 6.0, 1e-6);
    EXPECT_NEAR(s.param("q"), 3.0 * 6.0 + 1.0, 1e-6);
}

TYPED_TEST(GroupSolve, ConditionalEquationsWhoseBranchChanges)
{
    // Started at x = 5, the iterations cross from the then branch into the else branch.
    Solve<TypeParam> s;
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 5\ny = 0\n"
                       "NLEs:\nif x > 2\nx = 2 - 0.5*(x - 2)\nelse\nx^2 = 2\nend\n"
                       "switch\ncase x > 1.5\ny = 10\ndefault\ny = x\nend\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    EXPECT_NEAR(s.value("x"), std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(s.value("y"), std::sqrt(2.0), 1e-6);
}

TYPED_TEST(GroupSolve, StatisticsOverRepeatedSolves)
{
    Solve<TypeParam> s;
    // Repetition k solves x^2 = k^2 and samples x: 1, 2, 3, 4.
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 1\nParams:\np = 1\nk = 1\n"
                       "a\nv\nd\nlo\nhi\nStats:\nst\n"
                       "NLEs:\nx^2 = p\n"
                       "PostProc:\nst << x\na = avg(st)\nv = var(st)\nd = dev(st)\nlo = smin(st)\nhi = smax(st)\n"
                       "k += 1\np = k^2\n"
                       "Repeats:\nif k < 5\nrepeat\nend\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    EXPECT_DOUBLE_EQ(s.param("k"), 5.0);
    EXPECT_NEAR(s.param("a"), 2.5, 1e-6);
    EXPECT_NEAR(s.param("v"), 1.25, 1e-6);
    EXPECT_NEAR(s.param("d"), 1.2909944487358056, 1e-6);
    EXPECT_NEAR(s.param("lo"), 1.0, 1e-6);
    EXPECT_NEAR(s.param("hi"), 4.0, 1e-6);
}

TYPED_TEST(GroupSolve, ReInitRunsBeforeEveryRepetition)
{
    Solve<TypeParam> s;
    // ReInit runs from the second repetition on, after the variables got their start values
    // back.
    ASSERT_TRUE(s.load("Model [type=NL, reInit=true]:\nVars [conj=false]:\nx = 1\nParams:\np = 1\nn = 0\nsum = 0\n"
                       "NLEs:\nx = 2*p\n"
                       "ReInit:\nn += 1\np = n\n"
                       "PostProc:\nsum += x\n"
                       "Repeats:\nif n < 3\nrepeat\nend\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    EXPECT_DOUBLE_EQ(s.param("n"), 3.0);
    EXPECT_NEAR(s.param("sum"), 2.0 + 2.0 + 4.0 + 6.0, 1e-6);
}

TYPED_TEST(GroupSolve, IterationAndBaseCasePostProcessing)
{
    // IterPostP runs after every iteration of the first pass, BasePostP once after a base case
    // that needed one pass; both see the values of the moment.
    Solve<TypeParam> s;
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 3\nParams:\nn = 0\nlast = 0\nbase = 0\n"
                       "NLEs:\nx^2 = 2\n"
                       "IterPostP:\nn += 1\nlast = x\n"
                       "BasePostP:\nbase = x * 10\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    const unsigned iterations = s.solver.getIterationsNo();
    EXPECT_GE(iterations, 3u);
    EXPECT_DOUBLE_EQ(s.param("n"), double(iterations));
    EXPECT_NEAR(s.param("last"), std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(s.param("base"), 10.0 * std::sqrt(2.0), 1e-5);
}

TYPED_TEST(GroupSolve, SubModelReadsAndWritesTheMainModel)
{
    Solve<TypeParam> s;
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 1\nParams:\np = 3\nr = 0\n"
                       "SubModel [type=NL, eps=1e-10]:\nVars [conj=false]:\nv = 1\nParams:\nk = 2\n"
                       "NLEs:\nv = k * @main.p\nPostProc:\n@main.r = v + 1\nend\n"
                       "NLEs:\nx = p\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.getNumberOfChildren(), 1u);
    EXPECT_EQ(s.solver.getChild(0)->getEps(), 1e-10);
    EXPECT_EQ(s.solver.getChild(0)->getMaxIterations(), 100u);
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    EXPECT_NEAR(s.value("x"), 3.0, 1e-6);
    EXPECT_NEAR(s.param("r"), 7.0, 1e-6);
}

TYPED_TEST(GroupSolve, LimitGroupsWithSignals)
{
    // The limit group caps x at 1 and signals; the solve then takes another pass with x
    // fixed by the parameter it set.
    Solve<TypeParam> s;
    ASSERT_TRUE(s.load("Model [type=NL]:\nVars [conj=false]:\nx = 0\nParams:\nc = 5\nn = 0\n"
                       "NLEs:\nx = c\n"
                       "Limits:\ngroup [name=Cap]\nif x > 1 [signal=TooHigh]\nc = 1\nn += 1\nend\nend\n"
                       "group [name=Once]\nif x > 0.5 and n < 100 [signal=TooLow]\nn += 100\nend\nend\nend\n"))
        << s.firstLog();
    ASSERT_EQ(s.solver.solve(), sc::Solution::OK) << s.firstLog();
    EXPECT_NEAR(s.value("x"), 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.param("c"), 1.0);
    // The second group runs only in a pass where the first one stayed quiet.
    EXPECT_DOUBLE_EQ(s.param("n"), 101.0);
}
}  // namespace
