// Equations whose Jacobian entries share factors solve exactly as when every entry carries its
// own copies: the same status, iterations and values to the bit, with the Newton solver, the
// least-squares solver (measurements and constraints) and the DAE solver (step rows of every
// method), in both builds.

#include "solver/solvers/DAESolver.h"
#include "solver/solvers/NRSolver.h"
#include "solver/solvers/WLSSolver.h"

#include "solver/frontend/LoadedText.h"
#include "support/NumberedName.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using testsupport::RecordingLog;

template <typename S>
struct Rig : sc::test::LoadedText
{
    RecordingLog log;
    S solver;

    Rig() : solver(&log, 100, 1e-10) {}

    bool load(const std::string& text, bool share)
    {
        if (!loadText(text))
            return false;
        solver.setFactorSharing(share);
        return solver.init(&naming, &model, true);
    }
};

template <typename T>
std::vector<std::uint64_t> bitsOf(const T* values, std::size_t n)
{
    std::vector<std::uint64_t> out(n * sizeof(T) / 8);
    std::memcpy(out.data(), static_cast<const void*>(values), n * sizeof(T));
    return out;
}

// Both compiles of the text, solved (DAE: five steps) and compared; the status of the solve.
template <typename S, typename T>
sc::Solution compareSolves(const std::string& text)
{
    Rig<S> shared;
    Rig<S> copied;
    EXPECT_TRUE(shared.load(text, true)) << ::testing::PrintToString(shared.log.texts());
    EXPECT_TRUE(copied.load(text, false)) << ::testing::PrintToString(copied.log.texts());
    EXPECT_GT(shared.solver.getJacobian().getNoOfFactorSlots(), 0u);
    EXPECT_EQ(copied.solver.getJacobian().getNoOfFactorSlots(), 0u);
    sc::Solution status;
    if constexpr (std::is_same_v<S, sl::DAESolver<T>>)
    {
        shared.solver.setIntegrationStepSize(0.05);
        copied.solver.setIntegrationStepSize(0.05);
        EXPECT_TRUE(shared.solver.reset(0.0));
        EXPECT_TRUE(copied.solver.reset(0.0));
        status = copied.solver.step(5);
        EXPECT_EQ(shared.solver.step(5), status);
    }
    else
    {
        status = copied.solver.solve();
        EXPECT_EQ(shared.solver.solve(), status);
    }
    EXPECT_EQ(shared.solver.getIterationsNo(), copied.solver.getIterationsNo());
    const std::size_t n = copied.solver.getNumberVariables() + copied.solver.getNumberParameters();
    EXPECT_EQ(bitsOf(shared.solver.getSymbolValuesPtr(), n), bitsOf(copied.solver.getSymbolValuesPtr(), n));
    EXPECT_EQ(shared.log.texts(), copied.log.texts());
    // The Jacobian where the solve ended.
    std::vector<T> a(shared.solver.getJacobian().size());
    std::vector<T> b(copied.solver.getJacobian().size());
    shared.solver.getJacobian().evaluate(a.data());
    copied.solver.getJacobian().evaluate(b.data());
    EXPECT_EQ(bitsOf(a.data(), a.size()), bitsOf(b.data(), b.size()));
    return status;
}

// v_first + ... + v_(last-1) in brackets, with a prefix for the names.
std::string sumOf(const char* prefix, int first, int last, const char* op = " + ")
{
    std::string s = "(";
    for (int i = first; i < last; ++i)
        s += (i > first ? op : "") + testsupport::numbered(prefix, i);
    return s + ")";
}

std::string declared(const char* prefix, int n, const char* value)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += testsupport::numbered(prefix, i) + " = " + value + "\n";
    return s;
}

template <typename T>
class SharedFactorsSolveTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(SharedFactorsSolveTest, Scalars);

TYPED_TEST(SharedFactorsSolveTest, NewtonSolve)
{
    // A dense equation, one that reads its sum twice, and a chain that ties the variables
    // together.
    constexpr int n = 140;
    std::string eqs = sumOf("v", 0, n) + "^2 + v1 = 800\n" + "exp(" + sumOf("v", 0, n) + "/60) + sqrt(" +
                      sumOf("v", 0, n) + ") - v1 = 5\n";
    for (int i = 2; i < n; ++i)
        eqs += testsupport::numbered("v", i) + " - v" + std::to_string(i - 1) + "*0.999 = 0.001\n";
    const std::string text = "Header:\nend\nModel [type=NL, eps=1e-10]:\nVars [conj=false]:\n" +
                             declared("v", n, "0.2") + "NLEs:\n" + eqs + "end\n";
    EXPECT_EQ((compareSolves<sl::NRSolver<TypeParam>, TypeParam>(text)), sc::Solution::OK);
}

TYPED_TEST(SharedFactorsSolveTest, LeastSquaresMeasurementsAndConstraints)
{
    constexpr int n = 140;
    std::string eqs;
    for (int i = 0; i < n; ++i)
        eqs += testsupport::numbered("v", i) + " = " + std::to_string(1.0 + 0.01 * i) + "\n";
    eqs += sumOf("v", 0, n) + "^2 = 5000 [w=0.5]\nexp(" + sumOf("v", 0, n) + "/100) = 2.1\n";
    const std::string text = "Header:\nend\nModel [type=WLS, eps=1e-12]:\nVars [conj=false]:\n" +
                             declared("v", n, "1") + "WLSEs:\n" + eqs + "ECs:\n" + sumOf("v", 0, n, "*") +
                             " - v0*v1*2 = 0\nend\n";
    EXPECT_EQ((compareSolves<sl::WLSSolver<TypeParam>, TypeParam>(text)), sc::Solution::OK);
}

TYPED_TEST(SharedFactorsSolveTest, DAEStepRows)
{
    // Two step rows of one shape whose expansion by the stages of a method outgrows a plain tree
    // (a shape the memo must not repeat with the first row's factors), and an algebraic equation
    // over every state.
    constexpr int n = 140;
    std::string odes = "x0' = -x0 + 0.0001*" + sumOf("x", 0, 70) + "^2\n";
    for (int i = 1; i < n; ++i)
    {
        if (i == 70)
            odes += "x70' = -x70 + 0.0001*" + sumOf("x", 70, n) + "^2\n";
        else
            odes += testsupport::numbered("x", i) + "' = -x" + std::to_string(i) + " + 0.5*x" + std::to_string(i - 1) +
                    "\n";
    }
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        SCOPED_TRACE(method);
        const std::string text = std::string("Header:\nend\nModel [type=DAE, method=") + method +
                                 "]:\nVars [conj=false]:\n" + declared("x", n, "1") + "y = 1\nODEs:\n" + odes +
                                 "NLEs:\ny = exp(" + sumOf("x", 0, n) + "/100)\nend\n";
        EXPECT_EQ((compareSolves<sl::DAESolver<TypeParam>, TypeParam>(text)), sc::Solution::OK);
    }
}
} // namespace
