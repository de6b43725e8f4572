// Limit functions in both scalar builds: registration with constant and parameter bounds, the
// clamp and the nine transition codes, derivative lists and when they are refreshed, what the
// machine reads through getValue, NaN values, and a new load restarting the IDs.

#include "solver/program/FnLimits.h"

#include "solver/program/CU.h"
#include "solver/program/Evaluator.h"
#include "solver/solvers/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using C = std::complex<double>;
const double NaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
T real(double v)
{
    return T(v);
}

// The minimal tree node shape that registration reads: the bound's token and the next bound.
template <typename T>
struct Node
{
    sl::Token<T>* pToken = nullptr;
    Node* pRightNode = nullptr;
};

template <typename T>
sl::Token<T> constantToken(double v)
{
    sl::Token<T> t;
    t.type = sl::Token<T>::RealConst;
    t.value = T(v);
    return t;
}

template <typename T>
sl::Token<T> symbolToken(unsigned index)
{
    sl::Token<T> t;
    t.type = sl::Token<T>::Symbol;
    t.index = index;
    return t;
}

// Evaluators over the test's variable array: a direct evaluator of variable 0 (the limited
// expression x, and a derivative that follows x), and an empty program (a derivative that is
// always 0).
template <typename T>
struct Evaluators
{
    sl::Evaluator<T> x;
    sl::Evaluator<T> zero;
    Evaluators()
    {
        x.alocateSpace(nullptr, 1, 0, 1, 0);
        const sl::Token<T> t = symbolToken<T>(0);
        x.addToken(&t, 1);
    }
};

// Machine over plain arrays: one variable x, two parameters.
template <typename T>
struct Fixture
{
    std::vector<T> vars{T(0.0)};
    std::vector<T> params{T(0.0), T(0.0)};
    sl::CU<T> cu{vars.data(), params.data(), nullptr};
    Evaluators<T> ev;
    sl::FnLimits<T> limits;

    // Registers lim(x, lo, hi) with constant bounds and returns its ID.
    unsigned add(double lo, double hi)
    {
        auto tLo = constantToken<T>(lo);
        auto tHi = constantToken<T>(hi);
        return static_cast<unsigned>(limits.appendFnLimit(&tLo, &tHi, &ev.x, 1));
    }
    int at(unsigned id, double x)
    {
        vars[0] = T(x);
        return limits.getFnLimit(id).evaluate(cu);
    }
    T read(unsigned id, unsigned deriv) const
    {
        T v;
        limits.getValue(v, id, deriv);
        return v;
    }
};

template <typename T>
class FnLimitsTyped : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, C>;
TYPED_TEST_SUITE(FnLimitsTyped, Scalars);
} // namespace

TYPED_TEST(FnLimitsTyped, RegistrationNumbersFromOneAndReadsTheBounds)
{
    using T = TypeParam;
    Fixture<T> f;
    EXPECT_EQ(f.limits.size(), 0u);
    EXPECT_EQ(f.add(0, 1), 1u);

    // Through the tree node: lower bound a parameter (symbol 4 with 3 variables is parameter 1),
    // upper bound a constant.
    auto lo = symbolToken<T>(4);
    auto hi = constantToken<T>(7.5);
    Node<T> nHi{&hi, nullptr};
    Node<T> nLo{&lo, &nHi};
    EXPECT_EQ(f.limits.appendFnLimitNodeAndEvaluator(&nLo, &f.ev.x, 3), 2);
    const auto& second = f.limits.getFnLimit(2);
    EXPECT_EQ(second.getMinParam(), 1);
    EXPECT_EQ(second.getMaxParam(), -1);
    EXPECT_EQ(second.getMax(), 7.5);
    EXPECT_EQ(second.getMin(), 0);
    EXPECT_EQ(second.getValue(), 0);
    EXPECT_EQ(second.getFnEvaluator(), &f.ev.x);
    EXPECT_EQ(f.limits.size(), 2u);

    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A variable as a bound never reaches registration; if it did, it is a broken invariant.
    auto var = symbolToken<T>(2);
    EXPECT_DEATH(f.limits.appendFnLimit(&var, &hi, &f.ev.x, 3), "index\\) >= nVars");
    Node<T> lone{&hi, nullptr};
    EXPECT_DEATH(f.limits.appendFnLimitNodeAndEvaluator(&lone, &f.ev.x, 3), "pMax");
    EXPECT_DEATH(f.read(0, 0), "fnLimitID > 0");
    EXPECT_DEATH(f.read(3, 0), "fnLimitID <= _fnLimits.size\\(\\)");
    EXPECT_DEATH(f.limits.reserveDerivs(0, 1), "iLimit > 0");
}

TYPED_TEST(FnLimitsTyped, ClampAndTheNineTransitionCodes)
{
    using T = TypeParam;
    using L = sl::FnLimit<T>;
    Fixture<T> f;
    const unsigned id = f.add(0, 1);
    const struct
    {
        double x;
        int code;
        double value;
    } steps[] = {
        {2, L::MinToMax, 1},       // the first evaluation starts from 0, which is at min
        {0.5, L::MaxToInside, 0.5},
        {0.5, L::StayedInside, 0.5},
        {-1, L::InsideToMin, 0},
        {-2, L::StayedAtMin, 0},
        {0.3, L::MinToInside, 0.3},
        {1, L::InsideToMax, 1},    // a value on a bound counts as at that bound
        {5, L::StayedAtMax, 1},
        {-5, L::MaxToMin, 0},
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(f.at(id, s.x), s.code) << "x = " << s.x;
        EXPECT_EQ(f.limits.getFnLimit(id).getValue(), s.value) << "x = " << s.x;
        EXPECT_EQ(f.read(id, 0), T(s.value));
    }

    // From the stored 0 with bounds 1 and 2: 0 is at the lower bound.
    const unsigned id2 = f.add(1, 2);
    EXPECT_EQ(f.at(id2, 1.5), L::MinToInside);
}

TYPED_TEST(FnLimitsTyped, CrossedBoundsTestTheLowerBoundFirst)
{
    using T = TypeParam;
    Fixture<T> f;
    const unsigned id = f.add(2, 1);
    f.at(id, 1.5);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 2);
    f.at(id, 3);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 1);
    f.at(id, -3);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 2);
}

TYPED_TEST(FnLimitsTyped, ParameterBoundsFollowTheParameters)
{
    using T = TypeParam;
    Fixture<T> f;
    auto lo = symbolToken<T>(1); // parameter 0
    auto hi = symbolToken<T>(2); // parameter 1
    const unsigned id = static_cast<unsigned>(f.limits.appendFnLimit(&lo, &hi, &f.ev.x, 1));
    f.params = {T(0.0), T(10.0)};
    f.at(id, 5);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 5);
    // Both the old and the new value are placed against the refreshed bounds: 5 is now at the
    // upper bound 4, and 3 inside.
    f.params[1] = T(4.0);
    EXPECT_EQ(f.at(id, 3), sl::FnLimit<T>::MaxToInside);
    EXPECT_EQ(f.limits.getFnLimit(id).getMax(), 4);
    f.params[1] = T(2.0);
    EXPECT_EQ(f.at(id, 3), sl::FnLimit<T>::StayedAtMax);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 2);
    f.params[0] = T(6.0);
    f.params[1] = T(8.0);
    EXPECT_EQ(f.at(id, 5), sl::FnLimit<T>::StayedAtMin);
    EXPECT_EQ(f.limits.getFnLimit(id).getValue(), 6);
}

TYPED_TEST(FnLimitsTyped, DerivativesAreRefreshedAndReadOnlyInside)
{
    using T = TypeParam;
    Fixture<T> f;
    const unsigned id = f.add(0, 10);
    f.limits.reserveDerivs(id, 2);
    f.limits.addDerivative(id, &f.ev.x, 0);    // follows x
    f.limits.addDerivative(id, &f.ev.zero, 3); // always 0
    EXPECT_EQ(f.limits.getDerivativePosition(id, 0), 1u);
    EXPECT_EQ(f.limits.getDerivativePosition(id, 3), 2u);
    EXPECT_EQ(f.limits.getDerivativePosition(id, 1), 0u);

    f.at(id, 4);
    EXPECT_EQ(f.read(id, 1), T(4.0));
    EXPECT_EQ(f.read(id, 2), T(0.0));
    // On a bound: the stored values stay, getValue answers 0.
    f.at(id, 12);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().begin()[0].value, T(4.0));
    EXPECT_EQ(f.read(id, 1), T(0.0));
    f.at(id, 0);
    EXPECT_EQ(f.read(id, 1), T(0.0));
    f.at(id, 6);
    EXPECT_EQ(f.read(id, 1), T(6.0));
    if constexpr (sl::isComplex<T>)
    {
        // The value and bounds are real; the derivative values keep both parts.
        f.vars[0] = C(5, 3);
        f.limits.getFnLimit(id).evaluate(f.cu);
        EXPECT_EQ(f.read(id, 0), C(5, 0));
        EXPECT_EQ(f.read(id, 1), C(5, 3));
    }
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(f.read(id, 3), "derivEvaluator < _derivEvaluators.size\\(\\)");
}

TYPED_TEST(FnLimitsTyped, NaNIsStoredWithoutCrossingOrRefreshing)
{
    using T = TypeParam;
    using L = sl::FnLimit<T>;
    Fixture<T> f;
    const unsigned id = f.add(0, 10);
    f.limits.addDerivative(id, &f.ev.x, 0);
    EXPECT_EQ(f.at(id, 4), L::MinToInside);
    EXPECT_EQ(f.at(id, NaN), L::StayedInside);
    EXPECT_TRUE(std::isnan(f.limits.getFnLimit(id).getValue()));
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().begin()[0].value, T(4.0));
    // From NaN (neither bound) to a bound or inside.
    EXPECT_EQ(f.at(id, 20), L::InsideToMax);
    EXPECT_EQ(f.at(id, NaN), L::StayedAtMax);
    EXPECT_EQ(f.at(id, -1), L::InsideToMin);
    EXPECT_EQ(f.at(id, NaN), L::StayedAtMin);
    EXPECT_EQ(f.at(id, 2), L::StayedInside);
    EXPECT_EQ(f.read(id, 1), T(2.0));
}

TYPED_TEST(FnLimitsTyped, DerivativeListsAndReloading)
{
    using T = TypeParam;
    Fixture<T> f;
    const unsigned id = f.add(0, 1);
    // Appending grows the list by doubling from 1.
    for (int v = 0; v < 5; ++v)
        f.limits.addDerivative(id, &f.ev.x, v);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().size(), 5u);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().capacity(), 8u);
    // The same capacity keeps the array and empties the list; another one replaces it.
    const auto* array = f.limits.getFnLimit(id).getDerivatives().begin();
    f.limits.reserveDerivs(id, 8);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().size(), 0u);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().begin(), array);
    f.limits.reserveDerivs(id, 3);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().capacity(), 3u);
    f.limits.reserveDerivs(id, 0);
    EXPECT_EQ(f.limits.getFnLimit(id).getDerivatives().capacity(), 0u);
    f.limits.addDerivative(id, &f.ev.x, 0);

    // Registration beyond the reserved count still works (the list grows).
    f.limits.reserve(1);
    EXPECT_EQ(f.limits.size(), 0u);
    EXPECT_EQ(f.add(0, 1), 1u);
    EXPECT_EQ(f.add(0, 2), 2u);
    EXPECT_EQ(f.add(0, 3), 3u);
    // A new load of the same count restarts the IDs with fresh records.
    f.limits.reserve(3);
    EXPECT_EQ(f.add(5, 6), 1u);
    EXPECT_EQ(f.limits.getFnLimit(1).getDerivatives().size(), 0u);
    EXPECT_EQ(f.limits.getFnLimit(1).getMin(), 5);
}

TEST(FnLimitsReference, LimitIdLowAndDerivativeIndexHigh)
{
    const double ref = slDbl::FnLimits::makeReference(7, 3);
    std::uint64_t bits;
    std::memcpy(&bits, &ref, sizeof bits);
    EXPECT_EQ(bits, (std::uint64_t(3) << 32) | 7u);
    std::uint32_t id = 0, deriv = 0;
    slCmplx::FnLimits::splitReference(slCmplx::FnLimits::makeReference(0xFFFFFFFFu, 123456), id, deriv);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(deriv, 123456u);
}

TYPED_TEST(FnLimitsTyped, LimitInstructionReadsTheSolversLimits)
{
    using T = TypeParam;
    struct TestSolver : sl::Solver<T>
    {
        TestSolver()
            : sl::Solver<T>(nullptr)
        {
            this->allocInitialValues(1, 0);
        }
    } solver;
    Evaluators<T> ev;
    auto& limits = solver.getFnLimits();
    auto lo = constantToken<T>(0);
    auto hi = constantToken<T>(10);
    const unsigned id = static_cast<unsigned>(limits.appendFnLimit(&lo, &hi, &ev.x, 1));
    limits.addDerivative(id, &ev.x, 0);
    sl::CU<T> cu(&solver);
    solver.getSymbolValuesPtr()[0] = T(3.0);
    limits.getFnLimit(id).evaluate(cu);

    using M = sl::CU<T>;
    auto run = [&](unsigned deriv) {
        const T constants[] = {sl::FnLimits<T>::makeReference(id, deriv), T(2.0)};
        const typename M::Instruction program[] = {&M::PushF, &M::Limit, &M::PushF, &M::Puta};
        return cu.evaluate(program, 4, constants, nullptr, nullptr);
    };
    EXPECT_EQ(run(0), T(6.0));
    EXPECT_EQ(run(1), T(6.0));
    solver.getSymbolValuesPtr()[0] = T(-3.0);
    limits.getFnLimit(id).evaluate(cu);
    EXPECT_EQ(run(0), T(0.0));
    EXPECT_EQ(run(1), T(0.0));
}
