// The evaluation machine in both scalar builds: hand-built post-fix programs against <cmath> and
// <complex>, the operand order of the two-operand instructions, the logic of 1/0 with NaN
// true, the IEEE divisions, rounding and snapping, the symbol pushes and their cursors, the
// stack limit, the solver-backed instructions and the assignment store.

#include "solver/program/CU.h"

#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/StatementTokens.h"
#include "solver/expr/TreeTestSupport.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/RPNParser.h"
#include "solver/program/ProcessAssignment.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"
#include "solver/program/StatsManager.h"
#include "solver/solvers/Solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using C = std::complex<double>;
// Expected values in the tables below use these; sameReal counts any NaN as matching any NaN, so a
// case only needs to agree that the result is not a number.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A post-fix program in the machine's four arrays, built push by push.
template <typename T>
struct Program
{
    using Machine = sl::CU<T>;
    using Tok = sl::Token<T>;
    // Each push appends one instruction and one entry in the array of its kind, so the i-th PushF
    // reads constants[i] and the i-th variable push reads vars[i]; evaluate walks all four arrays
    // from their start on every run.
    std::vector<typename Machine::Instruction> instructions;
    std::vector<T> constants;
    std::vector<std::uint32_t> vars;
    // Parameter pushes and parent-value pushes both append here; the machine reads this one array
    // with one cursor in program order, so a program mixing the two kinds must list their indices
    // in the order of the pushes.
    std::vector<std::uint32_t> params;

    // A constant push: the value goes to the constant pool and PushF takes it from there when the
    // program runs.
    Program& c(T v)
    {
        constants.push_back(v);
        instructions.push_back(&Machine::PushF);
        return *this;
    }
    Program& var(std::uint32_t i)
    {
        vars.push_back(i);
        instructions.push_back(&Machine::PushVar);
        return *this;
    }
    Program& par(std::uint32_t i)
    {
        params.push_back(i);
        instructions.push_back(&Machine::PushParam);
        return *this;
    }
    // A parent push takes its index from the parameter array and reads the parent solver's value
    // array at that index.
    Program& parent(std::uint32_t i)
    {
        params.push_back(i);
        instructions.push_back(&Machine::PushParentValue);
        return *this;
    }
    // An operator or function by its token type, through the instruction table.
    Program& op(unsigned type)
    {
        // instructionOf maps a token type to the machine's member instruction; the check reports a
        // type that has none in the table.
        const auto instr = Machine::instructionOf(type);
        EXPECT_NE(instr, nullptr) << "type " << type;
        instructions.push_back(instr);
        return *this;
    }
    // The machine gets bare pointers and the instruction count only; the value arrays come from
    // the machine's solver, or none for a machine built with nulls.
    T run(Machine& cu) const
    {
        return cu.evaluate(instructions.data(), static_cast<std::uint32_t>(instructions.size()), constants.data(),
                           vars.data(), params.data());
    }
};

// A solver of the skeleton with its value array.
template <typename T>
struct TestSolver : sl::Solver<T>
{
    // A solver with no log whose value array holds the variables first and the parameters after
    // them, which is the layout the machine's cursors assume.
    TestSolver(unsigned nVars, unsigned nParams)
        : sl::Solver<T>(nullptr)
    {
        this->allocInitialValues(nVars, nParams);
    }
    // Sets the protected parent link, from which the machine takes its parent value array.
    void setParent(sl::Solver<T>* p) { this->_parentSolver = p; }
};

// Tolerance: NaN wants NaN, an infinity wants the same infinity, a zero wants an absolute error up
// to 1e-15, and anything else a relative error up to 1e-14; for want 1200 that allows 1.2e-11.
bool sameReal(double got, double want)
{
    if (std::isnan(want))
        return std::isnan(got);
    if (std::isinf(want))
        return got == want;
    if (want == 0)
        return std::fabs(got) <= 1e-15;
    return std::fabs(got - want) <= 1e-14 * std::fabs(want);
}

::testing::AssertionResult same(double got, double want)
{
    if (sameReal(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

::testing::AssertionResult same(const C& got, const C& want)
{
    // A complex result matches only if each part matches on its own, so a NaN in one part needs a
    // NaN in the same part.
    if (sameReal(got.real(), want.real()) && sameReal(got.imag(), want.imag()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// A machine with no solver, running two instructions: push x, then the function or operator.
template <typename T>
T unary(unsigned type, T x)
{
    sl::CU<T> cu(nullptr, nullptr, nullptr);
    return Program<T>().c(x).op(type).run(cu);
}

// a is pushed first and ends up below the top; b is the top, which decides the operand order of
// the two-operand instructions.
template <typename T>
T binary(unsigned type, T a, T b)
{
    sl::CU<T> cu(nullptr, nullptr, nullptr);
    return Program<T>().c(a).c(b).op(type).run(cu);
}

// An empty fixture; each typed test body runs once for double and once for std::complex<double>.
template <typename T>
class CUTyped : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, C>;
TYPED_TEST_SUITE(CUTyped, Scalars);
} // namespace

// ---- instruction table ---------------------------------------------------------------------

TYPED_TEST(CUTyped, TableHoldsEveryOperatorAndFunctionButTheFourWithoutInstruction)
{
    using T = TypeParam;
    using M = sl::CU<T>;
    using Tok = sl::Token<T>;
    // The complex build's table holds six entries more than the real one.
    EXPECT_EQ(M::PInstructions.size(), sl::isComplex<T> ? 68u : 62u);
    // Every type from Add up to PushF has an instruction except the four named below, which have
    // no evaluation in the machine.
    for (unsigned type = Tok::Add; type <= Tok::PushF; ++type)
    {
        const bool none = type == Tok::Mod || type == Tok::Backslash || type == Tok::PowAssign || type == Tok::FnDiff;
        EXPECT_EQ(M::instructionOf(type) == nullptr, none) << "type " << type;
    }
    // The reversed instructions take the top as the left operand, so a compiler can emit them
    // instead of swapping the two operands.
    EXPECT_EQ(M::instructionOf(Tok::Sub), &M::Minus);
    EXPECT_EQ(M::instructionOf(Tok::RevSub), &M::MinusRev);
    EXPECT_EQ(M::instructionOf(Tok::RevDiv), &M::KrozRev);
    EXPECT_EQ(M::instructionOf(Tok::RevPow), &M::StepenRev);
    EXPECT_EQ(M::instructionOf(Tok::LIMIT), &M::Limit);
    EXPECT_EQ(M::instructionOf(Tok::FnRound), &M::Round);
    EXPECT_EQ(M::instructionOf(Tok::PushI), &M::PushI);
    EXPECT_EQ(M::instructionOf(Tok::PushF), &M::PushF);
    EXPECT_EQ(M::instructionOf(Tok::None), nullptr);
    EXPECT_EQ(M::instructionOf(30), nullptr);
    // Only the complex build is checked for these two entries.
    if constexpr (sl::isComplex<T>)
    {
        EXPECT_EQ(M::instructionOf(91), &M::Conj);
        EXPECT_EQ(M::instructionOf(96), &M::Imag);
    }
}

// ---- running programs ----------------------------------------------------------------------

TYPED_TEST(CUTyped, OperandOrderOfTheTwoOperandInstructions)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    // Pushing 2 then 3: a = 2 (below the top), b = 3 (the top).
    struct Case
    {
        // The token type, and the result for 2 pushed below 3.
        unsigned type;
        double want;
    } cases[] = {
        {Tok::Sub, -1},       {Tok::RevSub, 1},        {Tok::Div, 2.0 / 3},   {Tok::RevDiv, 1.5},
        {Tok::Pow, 8},        {Tok::RevPow, 9},        {Tok::Assign, 3},      {Tok::AddAssign, 5},
        {Tok::SubAssign, 1},  {Tok::MultAssign, 6},    {Tok::DivAssign, 1.5}, {Tok::FnMin, 2},
        {Tok::FnMax, 3},      {Tok::Greater, 0},       {Tok::Less, 1},        {Tok::FnAtg2, std::atan2(2.0, 3.0)},
    };
    // With 2 below 3: Sub gives 2 - 3 = -1 and RevSub 3 - 2 = 1; Pow 2^3 = 8 and RevPow 3^2 = 9;
    // Assign leaves 3, and the compound assignments put the top on the left, so SubAssign is 3 - 2
    // and DivAssign 3 / 2.
    for (const Case& c : cases)
        EXPECT_TRUE(same(binary<T>(c.type, T(2.0), T(3.0)), T(c.want))) << "type " << c.type;
}

TYPED_TEST(CUTyped, EmptyProgramIsZeroAndAMachineRunsProgramsInARow)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    sl::CU<T> cu(nullptr, nullptr, nullptr);
    // An empty program with null arrays yields 0 and touches none of them.
    EXPECT_EQ(cu.evaluate(nullptr, 0, nullptr, nullptr, nullptr), T(0.0));
    Program<T> p;
    // (4 * 5) + 1 = 21: the product is computed before the last constant is pushed.
    p.c(T(4.0)).c(T(5.0)).op(Tok::Mult).c(T(1.0)).op(Tok::Add);
    // Each run starts from an empty stack and the first constant.
    EXPECT_EQ(p.run(cu), T(21.0));
    // The same result from a second run shows that the stack and all cursors start over on each
    // evaluate.
    EXPECT_EQ(p.run(cu), T(21.0));
    // After a finished run the machine reports a depth of 1.
    EXPECT_EQ(cu.getStackDepth(), 1);
}

TYPED_TEST(CUTyped, SixtyFourValuesOnTheStackRunToTheEnd)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    Program<T> p;
    // Exactly CU_STACK_SIZE constants fill the stack to its limit, then one Add fewer than the
    // pushes folds them to one value: 1 + 2 + ... + 64 = 2080.
    for (int i = 1; i <= sl::CU_STACK_SIZE; ++i)
        p.c(T(double(i)));
    for (int i = 1; i < sl::CU_STACK_SIZE; ++i)
        p.op(Tok::Add);
    sl::CU<T> cu(nullptr, nullptr, nullptr);
    EXPECT_EQ(p.run(cu), T(64.0 * 65 / 2));
}

TYPED_TEST(CUTyped, BrokenProgramsStopWithTheCondition)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // One push past the stack size trips the depth check on the push.
    Program<T> tooDeep;
    for (int i = 0; i <= sl::CU_STACK_SIZE; ++i)
        tooDeep.c(T(1.0));
    // Add with only one value on the stack trips the two-operand check.
    Program<T> missingOperand;
    missingOperand.c(T(1.0)).op(Tok::Add);
    // A program that leaves two values on the stack trips the end check, which requires exactly
    // one result.
    Program<T> twoLeft;
    twoLeft.c(T(1.0)).c(T(2.0));
    EXPECT_DEATH(
        {
            sl::CU<T> cu(nullptr, nullptr, nullptr);
            tooDeep.run(cu);
        },
        "_stackPos\\+1 < CU_STACK_SIZE");
    EXPECT_DEATH(
        {
            sl::CU<T> cu(nullptr, nullptr, nullptr);
            missingOperand.run(cu);
        },
        "_stackPos >= 1");
    EXPECT_DEATH(
        {
            sl::CU<T> cu(nullptr, nullptr, nullptr);
            twoLeft.run(cu);
        },
        "_stackPos == 0");
}

// ---- symbols -------------------------------------------------------------------------------

TYPED_TEST(CUTyped, PushesReadTheirArraysThroughTheirCursors)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    // Two variables and two parameters make four parent values, so the parent index 3 below reads
    // the parent's parameter 1.
    TestSolver<T> parent(2, 2);
    T* pv = parent.getSymbolValuesPtr();
    pv[0] = T(100.0);
    pv[3] = T(400.0);
    TestSolver<T> solver(3, 2);
    solver.setParent(&parent);
    T* v = solver.getSymbolValuesPtr();
    for (int i = 0; i < 5; ++i)
        v[i] = T(double(i + 1)); // x0..x2 = 1, 2, 3; p0, p1 = 4, 5
    sl::CU<T> cu(&solver);
    // Variables start the solver's array and parameters follow the three variables; the parent
    // array is the parent's whole value array, variables and parameters alike.
    EXPECT_EQ(cu.getVariableValues(), v);
    EXPECT_EQ(cu.getParamValues(), v + 3);
    EXPECT_EQ(cu.getParentValues(), pv);

    // x2 - p1 * parent[3] + (x0 - p0) / parent[0]: parameter and parent pushes share one
    // index array and one cursor, in program order.
    Program<T> p;
    // The shared index array ends as 1, 3, 0, 0. Trace: x2 = 3, p1 * parent[3] = 5 * 400 = 2000, 3
    // - 2000 = -1997; (x0 - p0) / parent[0] = (1 - 4) / 100 = -0.03; sum -1997.03.
    p.var(2).par(1).parent(3).op(Tok::Mult).op(Tok::Sub).var(0).par(0).op(Tok::Sub).parent(0).op(Tok::Div).op(Tok::Add);
    EXPECT_TRUE(same(p.run(cu), T(3.0 - 5.0 * 400.0 + (1.0 - 4.0) / 100.0)));
}

TYPED_TEST(CUTyped, MachineOverASolverWithoutVariables)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    // With no variables the parameters start at the very front of the value array, and a solver
    // with no parent gives a null parent array.
    TestSolver<T> solver(0, 2);
    T* v = solver.getSymbolValuesPtr();
    v[0] = T(7.0);
    v[1] = T(8.0);
    sl::CU<T> cu(&solver);
    EXPECT_EQ(cu.getParamValues(), v);
    EXPECT_EQ(cu.getParentValues(), nullptr);
    // p1 - p0 = 8 - 7 = 1, the first push being the left operand.
    EXPECT_EQ(Program<T>().par(1).par(0).op(Tok::Sub).run(cu), T(1.0));

    // No symbols at all: the machine still runs constant programs.
    TestSolver<T> empty(0, 0);
    // A solver with no values at all still serves programs that only push constants.
    sl::CU<T> cu2(&empty);
    EXPECT_EQ(Program<T>().c(T(2.0)).c(T(3.0)).op(Tok::Mult).run(cu2), T(6.0));
}

TYPED_TEST(CUTyped, ParentSolverAndSignalHandlerAreKept)
{
    using T = TypeParam;
    TestSolver<T> parent(1, 0);
    TestSolver<T> solver(1, 0);
    sl::CU<T> cu(&solver);
    EXPECT_EQ(cu.getSolver(), &solver);
    EXPECT_EQ(cu.getParentSolver(), nullptr);
    EXPECT_EQ(cu.getSignalHandler(), nullptr);
    cu.setParentSolver(&parent);
    EXPECT_EQ(cu.getParentSolver(), &parent);
    // The cast pointer only stands as an identity for the getter to return; nothing in this test
    // calls through it.
    auto* handler = reinterpret_cast<sc::ISignal*>(&parent);
    cu.setSignalHandler(handler);
    EXPECT_EQ(cu.getSignalHandler(), handler);
}

// ---- real build: values against <cmath> ------------------------------------------------------

TEST(CUReal, FunctionsOfOneValueAgainstCmath)
{
    using Tok = slDbl::Token;
    // Each token type paired with its reference in <cmath>; sign gives 0 for either zero and for
    // NaN, since NaN is neither below nor above 0.
    const std::pair<unsigned, std::function<double(double)>> functions[] = {
        {Tok::FnAbs, [](double x) { return std::fabs(x); }},
        {Tok::FnAcos, [](double x) { return std::acos(x); }},
        {Tok::FnAsin, [](double x) { return std::asin(x); }},
        {Tok::FnAtg, [](double x) { return std::atan(x); }},
        {Tok::FnCos, [](double x) { return std::cos(x); }},
        {Tok::FnExp, [](double x) { return std::exp(x); }},
        {Tok::FnSqrt, [](double x) { return std::sqrt(x); }},
        {Tok::FnLn, [](double x) { return std::log(x); }},
        {Tok::FnLog, [](double x) { return std::log10(x); }},
        {Tok::FnSin, [](double x) { return std::sin(x); }},
        {Tok::FnTg, [](double x) { return std::tan(x); }},
        {Tok::FnSqr, [](double x) { return x * x; }},
        {Tok::FnSign, [](double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }},
        {Tok::FnSinh, [](double x) { return std::sinh(x); }},
        {Tok::FnCosh, [](double x) { return std::cosh(x); }},
        {Tok::FnTgh, [](double x) { return std::tanh(x); }},
        {Tok::FnAsnh, [](double x) { return std::asinh(x); }},
        {Tok::FnAcsh, [](double x) { return std::acosh(x); }},
        {Tok::FnAtgh, [](double x) { return std::atanh(x); }},
        {Tok::Not, [](double x) { return x == 0 ? 1.0 : 0.0; }},
    };
    // The inputs cover signed zeros, the infinities, NaN and values outside a function's domain,
    // where both sides should give NaN.
    const double inputs[] = {-2.5, -1, -0.5, -0.0, 0, 0.3, 0.5, 1, 2, 10, 700, Inf, -Inf, NaN};
    for (const auto& [type, f] : functions)
        for (double x : inputs)
            EXPECT_TRUE(same(unary(type, x), f(x))) << slDbl::g_cFuncNames[type >= 57 ? type - 57 : 0] << "(" << x << ")";
}

TEST(CUReal, OperatorsAndFunctionsOfTwoValuesAgainstCmath)
{
    using Tok = slDbl::Token;
    // Maps a truth value to 1 or 0. In the Or, And and Xor references a NaN counts as true,
    // because NaN != 0 holds.
    auto b = [](bool v) { return v ? 1.0 : 0.0; };
    const std::pair<unsigned, std::function<double(double, double)>> functions[] = {
        {Tok::Add, [](double a, double c) { return a + c; }},
        {Tok::Sub, [](double a, double c) { return a - c; }},
        {Tok::Mult, [](double a, double c) { return a * c; }},
        {Tok::Div, [](double a, double c) { return a / c; }},
        {Tok::Pow, [](double a, double c) { return std::pow(a, c); }},
        {Tok::RevSub, [](double a, double c) { return c - a; }},
        {Tok::RevDiv, [](double a, double c) { return c / a; }},
        {Tok::RevPow, [](double a, double c) { return std::pow(c, a); }},
        {Tok::Or, [&](double a, double c) { return b(a != 0 || c != 0); }},
        {Tok::And, [&](double a, double c) { return b(a != 0 && c != 0); }},
        {Tok::Xor, [&](double a, double c) { return b((a != 0) != (c != 0)); }},
        {Tok::Greater, [&](double a, double c) { return b(a > c); }},
        {Tok::GreaterEq, [&](double a, double c) { return b(a >= c); }},
        {Tok::Less, [&](double a, double c) { return b(a < c); }},
        {Tok::LessEq, [&](double a, double c) { return b(a <= c); }},
        {Tok::Equal, [&](double a, double c) { return b(a == c); }},
        {Tok::NotEqual, [&](double a, double c) { return b(a != c); }},
        {Tok::FnAtg2, [](double a, double c) { return std::atan2(a, c); }},
        {Tok::FnMin, [](double a, double c) { return a > c ? c : a; }},
        {Tok::FnMax, [](double a, double c) { return c > a ? c : a; }},
    };
    // The pairs include zero divisors of both signs, a negative base with a fractional exponent
    // (NaN from pow), NaN on either side and opposite infinities.
    const std::pair<double, double> inputs[] = {{2, 3},     {3, 2},   {-1.5, 4}, {0, 0},     {1, 0},   {-1, 0},
                                                {0, -0.0},  {2, 0.5}, {-8, 1.0 / 3}, {NaN, 1}, {1, NaN}, {NaN, NaN},
                                                {Inf, 1},   {-Inf, Inf}, {0, NaN}};
    for (const auto& [type, f] : functions)
        for (const auto& [a, c] : inputs)
            EXPECT_TRUE(same(binary(type, a, c), f(a, c))) << "type " << type << " (" << a << ", " << c << ")";
}

TEST(CUPower, WholeExponentsAreMultiplications)
{
    using Tok = slDbl::Token;
    // Whole exponents up to 64 in size, either sign, against the library's power (which is
    // correctly rounded or close to it); a fraction or a larger exponent goes to the library.
    const std::pair<double, double> cases[] = {{1.7, 2},  {1.7, 3},   {-1.3, 3},  {0.9, -2},   {2, 10},
                                               {1.01, 64}, {1.01, -64}, {1.01, 65}, {2, 0.5},    {0, -1},
                                               {-0.0, -1}, {0, 0},      {NaN, 0},   {Inf, 2},    {-Inf, 3}};
    // A finite non-zero result may differ from pow by a relative 1e-14, since whole exponents are
    // computed by multiplication; zeros, infinities and NaN must match exactly.
    for (const auto& [a, e] : cases)
    {
        const double want = std::pow(a, e);
        const double got = binary(Tok::Pow, a, e);
        if (std::isfinite(want) && want != 0)
            EXPECT_NEAR(got / want, 1.0, 1e-14) << a << "^" << e;
        else
            EXPECT_TRUE(same(got, want)) << a << "^" << e << " gave " << got;
    }
    // RevPow with 3 below 2 raises the top to the lower value: 2^3 = 8.
    EXPECT_EQ(binary(Tok::RevPow, 3.0, 2.0), 8.0);
    // Complex values: exact for whole exponents; a zero base keeps the library's answer.
    EXPECT_EQ(binary(Tok::Pow, C(1, 2), C(2, 0)), C(-3, 4));
    // (1 + i)^-2 = 1 / (2i) = -0.5i, again exact.
    EXPECT_EQ(binary(Tok::Pow, C(1, 1), C(-2, 0)), C(0, -0.5));
    EXPECT_TRUE(same(binary(Tok::Pow, C(0, 0), C(2, 0)), std::pow(C(0, 0), C(2, 0))));
    const C general = binary(Tok::Pow, C(1, 2), C(0.5, 1));
    // A fractional complex exponent goes to the library and must agree with std::pow within 1e-15
    // in modulus.
    EXPECT_NEAR(std::abs(general - std::pow(C(1, 2), C(0.5, 1))), 0.0, 1e-15);
}

TEST(CUReal, LogicWithNaNAndSignedZeros)
{
    using Tok = slDbl::Token;
    // Ordered comparisons with NaN are false, and NotEqual of NaN with NaN is true, as in IEEE
    // arithmetic.
    EXPECT_EQ(binary(Tok::Less, 1.0, NaN), 0.0);
    EXPECT_EQ(binary(Tok::Equal, NaN, NaN), 0.0);
    EXPECT_EQ(binary(Tok::GreaterEq, NaN, 0.0), 0.0);
    EXPECT_EQ(binary(Tok::NotEqual, NaN, NaN), 1.0);
    // Not of NaN is 0 and NaN counts as true in Or, And and Xor, since each test is against 0 and
    // NaN differs from 0.
    EXPECT_EQ(unary(Tok::Not, NaN), 0.0);
    EXPECT_EQ(binary(Tok::Or, NaN, 0.0), 1.0);
    EXPECT_EQ(binary(Tok::And, NaN, 1.0), 1.0);
    EXPECT_EQ(binary(Tok::Xor, NaN, 0.0), 1.0);
    // Both zeros are false, whatever their sign.
    EXPECT_EQ(binary(Tok::Or, 0.0, -0.0), 0.0);
    const double s = unary(Tok::FnSign, -0.0);
    // Compared with ==, so either signed zero passes here.
    EXPECT_EQ(s, 0.0);
    // abs of -0 must clear the sign bit, which == alone cannot check.
    const double a = unary(Tok::FnAbs, -0.0);
    EXPECT_FALSE(std::signbit(a));
    EXPECT_EQ(unary(Tok::FnSign, NaN), 0.0);
    EXPECT_EQ(unary(Tok::FnAcos, 1.0), 0.0);
    EXPECT_EQ(unary(Tok::FnAsin, 1.0), std::asin(1.0));
    EXPECT_DOUBLE_EQ(unary(Tok::FnAsin, 1.0), M_PI / 2);
    // min and max keep the left value unless the right one is strictly better.
    EXPECT_TRUE(std::isnan(binary(Tok::FnMin, NaN, 1.0)));
    EXPECT_EQ(binary(Tok::FnMin, 1.0, NaN), 1.0);
    EXPECT_TRUE(std::isnan(binary(Tok::FnMax, NaN, 1.0)));
}

TEST(CUReal, DivisionsGiveTheIEEEResult)
{
    using Tok = slDbl::Token;
    EXPECT_EQ(binary(Tok::Div, 1.0, 0.0), Inf);
    EXPECT_EQ(binary(Tok::Div, -1.0, 0.0), -Inf);
    EXPECT_EQ(binary(Tok::Div, 1.0, -0.0), -Inf);
    EXPECT_TRUE(std::isnan(binary(Tok::Div, 0.0, 0.0)));
    // RevDiv divides the top by the lower value, 2 / 0 = Inf, and DivAssign does the same, as in
    // the operand-order test.
    EXPECT_EQ(binary(Tok::RevDiv, 0.0, 2.0), Inf);
    EXPECT_EQ(binary(Tok::DivAssign, 0.0, 2.0), Inf);
}

TEST(CUReal, RoundHalvesAwayFromZeroAtTheGivenDigits)
{
    using Tok = slDbl::Token;
    const struct
    {
        // The value, the digits (second operand) and the expected result.
        double value, digits, want;
    } cases[] = {
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {0.49999999999999994, 0, 0},
        {1.2345, 2, 1.23},
        {1234, -2, 1200},
        {1250, -2, 1300},
        {-1250, -2, -1300},
        {1.26, 1.9, 1.3},   // digits truncated toward zero: 1
        {1.26, -0.9, 1},    // ... and -0.9 is 0
        {7, 1e300, 7},      // scale not finite: unchanged
        {1e300, 100, 1e300},// scaled value not finite: unchanged
        {Inf, 0, Inf},
        {-Inf, 2, -Inf},
        {3.7, NaN, 3.7},
        {123.0, -400, 0},   // a grid coarser than any double
        {-123.0, -400, -0.0},
        {0.0, 3, 0},
    };
    for (const auto& c : cases)
    {
        // The sign bit is also compared, so round(-123, -400) must give -0.0 and not +0.0.
        const double got = binary(Tok::FnRound, c.value, c.digits);
        EXPECT_TRUE(same(got, c.want)) << "round(" << c.value << ", " << c.digits << ")";
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << "round(" << c.value << ", " << c.digits << ")";
    }
    // A NaN value stays NaN whatever the digits.
    EXPECT_TRUE(std::isnan(binary(Tok::FnRound, NaN, 2.0)));
}

TEST(CUReal, DiscretizeSnapsToTheGrid)
{
    using Tok = slDbl::Token;
    const struct
    {
        // Point, grid origin, grid step and the expected grid point. Halves go up on the grid's
        // offset: 2.0 on the grid 1, 3, 5 lies midway and becomes 3, while -0.2 lies 1.2 below the
        // origin, 0.6 steps, and becomes -1. A zero, infinite or NaN step gives NaN.
        double x, x0, step, want;
    } cases[] = {
        {0.74, 0, 0.5, 0.5}, {0.75, 0, 0.5, 1.0}, {-0.75, 0, 0.5, -1.0}, {3, 1, 2, 3},   {1.9, 1, 2, 1},
        {2.0, 1, 2, 3},      {-0.2, 1, 2, -1},     {5e12, 0, 1, 5e12},    {-5e12, 0, 1, -5e12}, {Inf, 0, 1, Inf},
        {1, 0, 0, NaN},      {1, 0, Inf, NaN},    {1, 0, NaN, NaN},      {NaN, 0, 1, NaN},
    };
    for (const auto& c : cases)
    {
        sl::CU<double> cu(nullptr, nullptr, nullptr);
        // The three operands are pushed in the order point, origin, step, as the model-text calls
        // write them.
        const double got = Program<double>().c(c.x).c(c.x0).c(c.step).op(Tok::FnDisc).run(cu);
        EXPECT_TRUE(same(got, c.want)) << "disc(" << c.x << ", " << c.x0 << ", " << c.step << ")";
    }
}

// ---- complex build: values against <complex> --------------------------------------------------

TEST(CUComplex, FunctionsOfOneValueAgainstComplex)
{
    using Tok = slCmplx::Token;
    // sign, and ordering in general, look only at the real part; conj leaves a value with zero
    // imaginary part unchanged so its zero keeps its sign; cabs takes each part's absolute value;
    // rtop gives modulus and angle; ptor gives 0 unless the modulus, the real part, is positive.
    const std::pair<unsigned, std::function<C(C)>> functions[] = {
        {Tok::FnAbs, [](C x) { return C(std::abs(x)); }},
        {Tok::FnAcos, [](C x) { return std::acos(x); }},
        {Tok::FnAsin, [](C x) { return std::asin(x); }},
        {Tok::FnAtg, [](C x) { return std::atan(x); }},
        {Tok::FnCos, [](C x) { return std::cos(x); }},
        {Tok::FnExp, [](C x) { return std::exp(x); }},
        {Tok::FnSqrt, [](C x) { return std::sqrt(x); }},
        {Tok::FnLn, [](C x) { return std::log(x); }},
        {Tok::FnLog, [](C x) { return std::log10(x); }},
        {Tok::FnSin, [](C x) { return std::sin(x); }},
        {Tok::FnTg, [](C x) { return std::tan(x); }},
        {Tok::FnSqr, [](C x) { return x * x; }},
        {Tok::FnSign, [](C x) { return C(x.real() < 0 ? -1.0 : (x.real() > 0 ? 1.0 : 0.0)); }},
        {Tok::FnSinh, [](C x) { return std::sinh(x); }},
        {Tok::FnCosh, [](C x) { return std::cosh(x); }},
        {Tok::FnTgh, [](C x) { return std::tanh(x); }},
        {Tok::FnAsnh, [](C x) { return std::asinh(x); }},
        {Tok::FnAcsh, [](C x) { return std::acosh(x); }},
        {Tok::FnAtgh, [](C x) { return std::atanh(x); }},
        {Tok::Not, [](C x) { return C(x == C(0.0) ? 1.0 : 0.0); }},
        {Tok::FnConj, [](C x) { return x.imag() == 0 ? x : std::conj(x); }},
        {Tok::FnCabs, [](C x) { return C(std::fabs(x.real()), std::fabs(x.imag())); }},
        {Tok::FnRtop, [](C x) { return C(std::abs(x), std::arg(x)); }},
        {Tok::FnPtor, [](C x) { return x.real() > 0 ? std::polar(x.real(), x.imag()) : C(0.0); }},
        {Tok::FnReal, [](C x) { return C(x.real()); }},
        {Tok::FnImag, [](C x) { return C(x.imag()); }},
    };
    // The inputs include a pure imaginary unit, zero, a negative real and a negative-zero
    // imaginary part.
    const C inputs[] = {C(0.3, 0.4), C(-1.5, 2), C(2, -0.5), C(0, 0), C(-1, 0), C(1e-3, -7), C(0, 1), C(0, -0.0)};
    for (const auto& [type, f] : functions)
        for (const C& x : inputs)
            EXPECT_TRUE(same(unary(type, x), f(x))) << slCmplx::g_cFuncNames[type >= 57 ? type - 57 : 0] << x;
}

TEST(CUComplex, OperatorsAndFunctionsOfTwoValuesAgainstComplex)
{
    using Tok = slCmplx::Token;
    auto b = [](bool v) { return C(v ? 1.0 : 0.0); };
    // Or and And look at real parts only, while Xor treats a value as true when either part is
    // non-zero.
    auto nz = [](C v) { return v.real() != 0 || v.imag() != 0; };
    const std::pair<unsigned, std::function<C(C, C)>> functions[] = {
        {Tok::Add, [](C a, C c) { return a + c; }},
        {Tok::Sub, [](C a, C c) { return a - c; }},
        {Tok::Mult, [](C a, C c) { return a * c; }},
        {Tok::Div, [](C a, C c) { return a / c; }},
        {Tok::Pow, [](C a, C c) { return std::pow(a, c); }},
        {Tok::RevSub, [](C a, C c) { return c - a; }},
        {Tok::RevDiv, [](C a, C c) { return c / a; }},
        {Tok::RevPow, [](C a, C c) { return std::pow(c, a); }},
        {Tok::Or, [&](C a, C c) { return b(a.real() != 0 || c.real() != 0); }},
        {Tok::And, [&](C a, C c) { return b(a.real() != 0 && c.real() != 0); }},
        {Tok::Xor, [&](C a, C c) { return b(nz(a) != nz(c)); }},
        {Tok::Greater, [&](C a, C c) { return b(a.real() > c.real()); }},
        {Tok::GreaterEq, [&](C a, C c) { return b(a.real() >= c.real()); }},
        {Tok::Less, [&](C a, C c) { return b(a.real() < c.real()); }},
        {Tok::LessEq, [&](C a, C c) { return b(a.real() <= c.real()); }},
        {Tok::Equal, [&](C a, C c) { return b(a == c); }},
        {Tok::NotEqual, [&](C a, C c) { return b(a != c); }},
        {Tok::FnAtg2, [](C a, C c) { return C(std::atan2(a.real(), c.real())); }},
        {Tok::FnMin, [](C a, C c) { return a.real() > c.real() ? c : a; }},
        {Tok::FnMax, [](C a, C c) { return c.real() > a.real() ? c : a; }},
    };
    const std::pair<C, C> inputs[] = {{C(1, 2), C(0, 9)},   {C(2, -1), C(2, 1)}, {C(0, 1), C(0, 0)},
                                      {C(-1.5, 0.5), C(3, -2)}, {C(0, 0), C(0, 0)}, {C(4, 0), C(0.5, 0)},
                                      {C(NaN, 0), C(1, 0)}};
    for (const auto& [type, f] : functions)
        for (const auto& [a, c] : inputs)
            EXPECT_TRUE(same(binary(type, a, c), f(a, c))) << "type " << type << " " << a << ", " << c;
}

TEST(CUComplex, EdgeCasesOfTheComplexBuild)
{
    using Tok = slCmplx::Token;
    // Greater compares real parts only: 1 > 0, whatever the imaginary parts.
    EXPECT_EQ(binary(Tok::Greater, C(1, 2), C(0, 9)), C(1.0));
    // max picks the operand with the larger real part and returns it whole, here 2 + 0i.
    EXPECT_EQ(binary(Tok::FnMax, C(1, 5), C(2, 0)), C(2.0));
    EXPECT_EQ(unary(Tok::FnImag, C(3, 4)), C(4.0));
    EXPECT_TRUE(same(unary(Tok::FnRtop, C(3, 4)), C(5, std::atan2(4.0, 3.0))));
    EXPECT_EQ(unary(Tok::FnPtor, C(-1, 0)), C(0.0));
    const C conj0 = unary(Tok::FnConj, C(2, 0));
    // conj of a real value leaves +0 in the imaginary part, where std::conj would give -0.
    EXPECT_FALSE(std::signbit(conj0.imag()));
    EXPECT_EQ(unary(Tok::FnConj, C(2, 3)), C(2, -3));
    // "or"/"and" look at real parts, "not"/"xor" at both.
    EXPECT_EQ(binary(Tok::Or, C(0, 1), C(0, 0)), C(0.0));
    EXPECT_EQ(binary(Tok::Xor, C(0, 1), C(0, 0)), C(1.0));
    EXPECT_EQ(unary(Tok::Not, C(0, 1)), C(0.0));
    EXPECT_EQ(binary(Tok::Equal, C(1, 1), C(1, 2)), C(0.0));
    // Round: both parts to the real part of the digits.
    EXPECT_TRUE(same(binary(Tok::FnRound, C(1.2345, -2.5), C(2, 7)), C(1.23, -2.5)));
    // With 0 digits, -2.5 rounds half away from zero to -3.
    EXPECT_TRUE(same(binary(Tok::FnRound, C(1.2345, -2.5), C(0, 7)), C(1, -3)));
    // Division by zero: the IEEE result of complex division, no stop.
    const C q = binary(Tok::Div, C(1, 1), C(0, 0));
    // Only non-finiteness is required, since the parts of a complex quotient by zero depend on the
    // library's division.
    EXPECT_FALSE(std::isfinite(q.real()) && std::isfinite(q.imag()));
}

// ---- solver-backed instructions ----------------------------------------------------------------

namespace
{
// A generator with a known sequence: 0.5, 1.5, 2.5, ...
struct CountingGen : rnd::Gen
{
    // Each draw returns the current value and then adds 1, so the sequence is known in advance.
    double next_ = 0.5;
    bool next(double& value) override
    {
        value = next_;
        next_ += 1.0;
        return true;
    }
};

// A running update of mean and M2 (the sum of squared deviations); for 1, 2, 3 the mean ends at 2
// and M2 at 2.
void addSample(math::Stats<double>& s, double v)
{
    if (v < s.min)
        s.min = v;
    if (v > s.max)
        s.max = v;
    ++s.count;
    const double mean = s.mean + (v - s.mean) / double(s.count);
    s.M2 += (v - mean) * (v - s.mean);
    s.mean = mean;
}
} // namespace

TYPED_TEST(CUTyped, StatisticsInstructionsReadTheRecordByIndex)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    TestSolver<T> solver(1, 0);
    auto& stats = solver.getStatsManager();
    // Three records: record 0 stays empty, record 1 gets 1, 2, 3 and record 2 gets only 5.
    stats.reserve(3);
    for (double v : {1.0, 2.0, 3.0})
        addSample(stats[1], v);
    addSample(stats[2], 5.0);
    sl::CU<T> cu(&solver);
    auto read = [&](unsigned fn, double index) { return Program<T>().c(T(index)).op(fn).run(cu); };
    // The index is truncated toward zero.
    EXPECT_EQ(read(Tok::FnSmin, 1.9), T(1.0));
    EXPECT_EQ(read(Tok::FnSmax, 1), T(3.0));
    EXPECT_EQ(read(Tok::FnAvg, 1), T(2.0));
    // var gives M2 / count = 2 / 3, while dev gives 1, which matches sqrt(M2 / (count - 1)) =
    // sqrt(2 / 2).
    EXPECT_TRUE(same(read(Tok::FnVar, 1), T(2.0 / 3)));
    EXPECT_TRUE(same(read(Tok::FnDev, 1), T(1.0)));
    // One sample, none.
    EXPECT_EQ(read(Tok::FnDev, 2), T(0.0));
    EXPECT_EQ(read(Tok::FnVar, 2), T(0.0));
    EXPECT_EQ(read(Tok::FnVar, 0), T(0.0));
    EXPECT_EQ(read(Tok::FnDev, 0), T(0.0));
    EXPECT_EQ(read(Tok::FnAvg, 0), T(0.0));
    // An empty record keeps min at the largest double and max at its negation.
    EXPECT_EQ(read(Tok::FnSmin, 0), T(std::numeric_limits<double>::max()));
    EXPECT_EQ(read(Tok::FnSmax, 0), T(-std::numeric_limits<double>::max()));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A negative index or one past the reserved count stops on the bounds check, and a machine
    // without a solver stops before reading any record.
    EXPECT_DEATH(read(Tok::FnAvg, -1), "iStat >= 0");
    EXPECT_DEATH(read(Tok::FnAvg, 3), "size\\(\\)");
    EXPECT_DEATH(
        {
            sl::CU<T> noSolver(nullptr, nullptr, nullptr);
            Program<T>().c(T(0.0)).op(Tok::FnAvg).run(noSolver);
        },
        "_pSolver");
}

TYPED_TEST(CUTyped, RndDrawsFromTheGeneratorByIndex)
{
    using T = TypeParam;
    using Tok = sl::Token<T>;
    TestSolver<T> solver(1, 0);
    auto* first = new CountingGen;
    auto* second = new CountingGen;
    // The second generator starts at 10, so draws from the two can be told apart.
    second->next_ = 10;
    solver.getRndGenManager().addGen(nullptr, first);
    solver.getRndGenManager().addGen(nullptr, second);
    sl::CU<T> cu(&solver);
    Program<T> p;
    // rnd(1) draws from the second generator and rnd(0) from the first, and the two draws are
    // added.
    p.c(T(1.0)).op(Tok::FnRnd).c(T(0.0)).op(Tok::FnRnd).op(Tok::Add);
    if constexpr (sl::isComplex<T>)
    {
        // Two draws per value: real part, then imaginary part.
        EXPECT_EQ(p.run(cu), C(10 + 0.5, 11 + 1.5));
        EXPECT_EQ(p.run(cu), C(12 + 2.5, 13 + 3.5));
    }
    else
    {
        // Real build: 10 + 0.5 on the first run, then 11 + 1.5, since each generator advances by
        // one draw per run.
        EXPECT_EQ(p.run(cu), 10 + 0.5);
        EXPECT_EQ(p.run(cu), 11 + 1.5);
    }
}

// ---- assignment store ------------------------------------------------------------------------

TEST(ProcessAssignment, OperatorsOfBothBuilds)
{
    // The destination, the value and the result of applying the operator with the destination on
    // the left, so '^' gives 3^2 = 9.
    const struct
    {
        char op;
        double dst, val, want;
    } cases[] = {
        {'=', 2, 3, 3}, {'+', 2, 3, 5}, {'-', 2, 3, -1}, {'*', 2, 3, 6},
        {'/', 3, 2, 1.5}, {'^', 3, 2, 9}, {'/', 1, 0, Inf}, {'/', 0, 0, NaN},
    };
    for (const auto& c : cases)
    {
        double d = c.dst;
        slDbl::processAssingment(d, c.val, c.op);
        EXPECT_TRUE(same(d, c.want)) << c.op;
        C z(c.dst, 0);
        slCmplx::processAssingment(z, C(c.val, 0), c.op);
        // For a complex zero divisor only non-finiteness is checked, since the exact parts depend
        // on the library's division.
        if (!std::isnan(c.want) && !std::isinf(c.want))
            EXPECT_TRUE(same(z, C(c.want, 0))) << c.op;
        else
            EXPECT_FALSE(std::isfinite(z.real()) && std::isfinite(z.imag())) << c.op;
    }
    // i squared through the '^' assignment is -1 + 0i.
    C z(0, 1);
    slCmplx::processAssingment(z, C(2, 0), '^');
    EXPECT_TRUE(same(z, C(-1, 0)));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    double d = 1;
    // An operator outside the known set stops on an assertion.
    EXPECT_DEATH(slDbl::processAssingment(d, 1.0, '%'), "op == '='");
}

TEST(ProcessAssignment, ComplexPartsTakeTheValuesRealPart)
{
    using AT = slCmplx::Evaluator::AssignmentType;
    const struct
    {
        AT type;
        char op;
        C want;
    } cases[] = {
        {AT::VariableReal, '=', C(5, 2)},  {AT::ParameterReal, '+', C(6, 2)}, {AT::ParentReal, '*', C(5, 2)},
        {AT::VariableImag, '=', C(1, 5)},  {AT::ParameterImag, '-', C(1, -3)}, {AT::ParentImag, '^', C(1, 32)},
        {AT::VariableReal, '/', C(0.2, 2)},
    };
    for (const auto& c : cases)
    {
        C dst(1, 2);
        slCmplx::processAssingmentCmplxPart(dst, C(5, 9), c.type, c.op);
        EXPECT_TRUE(same(dst, c.want)) << int(c.type) << c.op;
    }
    C dst(1, 2);
    // The value's real part is 0, so the imaginary part becomes 2 / 0 = Inf and the real part
    // keeps 1.
    slCmplx::processAssingmentCmplxPart(dst, C(0, 9), AT::VariableImag, '/');
    EXPECT_EQ(dst.real(), 1);
    EXPECT_EQ(dst.imag(), Inf);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A plain variable assignment names neither part and stops on the part check.
    EXPECT_DEATH(slCmplx::processAssingmentCmplxPart(dst, C(1, 0), AT::Variable, '='), "realPart \\|\\| imagPart");
}

// ---- evaluators on the machine -------------------------------------------------------------

TYPED_TEST(CUTyped, EvaluatorsOfEveryKindGiveTheirValue)
{
    using T = TypeParam;
    using E = sl::Evaluator<T>;
    TestSolver<T> solver(1, 1);
    sl::SolverData<T> data;
    // Links the solver to the data before any evaluator takes space from it.
    solver.linkSolverData(data);
    T* v = solver.getSymbolValuesPtr();
    v[0] = T(3.0); // x0
    v[1] = T(7.0); // p0
    sl::CU<T> cu(&solver);

    // Three value sources: variable 0, parameter 0 and the empty program (0).
    E x, p, zero;
    sl::Token<T> tx, tp;
    // Symbol tokens index the one value array, so index 1 is parameter 0 after the single
    // variable.
    tx.type = tp.type = sl::Token<T>::Symbol;
    tx.index = 0;
    tp.index = 1;
    x.alocateSpace(&data, 1, 0, 1, 0);
    x.addToken(&tx, 1);
    p.alocateSpace(&data, 1, 0, 0, 1);
    p.addToken(&tp, 1);
    EXPECT_EQ(x.evaluate(cu), T(3.0));
    EXPECT_EQ(p.evaluate(cu), T(7.0));
    // A default-built evaluator has an empty program and gives 0.
    EXPECT_EQ(zero.evaluate(cu), T(0.0));

    // if (x) then {p} else {0}, with x = 3, 0 and NaN.
    E ite;
    ite.setType(E::Type::IfThenElse);
    ite.setIfThenElseEvaluators(&x, &p, 1, &zero, 1);
    EXPECT_EQ(ite.evaluate(cu), T(7.0));
    v[0] = T(0.0);
    EXPECT_EQ(ite.evaluate(cu), T(0.0));
    v[0] = T(std::numeric_limits<double>::quiet_NaN());
    // A NaN condition takes the then branch, since NaN differs from 0.
    EXPECT_EQ(ite.evaluate(cu), T(7.0));
    // Without an else part a false condition gives 0.
    v[0] = T(0.0);
    E noElse;
    noElse.setType(E::Type::IfThenElse);
    noElse.setIfThenElseEvaluators(&x, &p, 1, nullptr, 0);
    // A false condition without an else part gives 0.
    EXPECT_EQ(noElse.evaluate(cu), T(0.0));
    // else if: if (x) x else if (p) p else 0, with x = 0: the nested statement's then.
    E inner;
    inner.setType(E::Type::IfThenElse);
    inner.setIfThenElseEvaluators(&p, &p, 1, &zero, 1);
    E outer;
    outer.setType(E::Type::IfThenElse);
    outer.setIfThenElseEvaluators(&x, &x, 1, &inner, 1);
    // x = 0 sends control to the nested statement, whose condition p = 7 is non-zero, so its then
    // part gives 7.
    EXPECT_EQ(outer.evaluate(cu), T(7.0));
    if constexpr (sl::isComplex<T>)
    {
        // A complex condition holds when either part is not 0.
        v[0] = T(0.0, 1.0);
        // The condition 0 + 1i has a zero real part but still counts as true.
        EXPECT_EQ(ite.evaluate(cu), T(7.0));
    }

    // switch: case x: p; case zero: x; default: zero.
    v[0] = T(2.0);
    E c1, c2, c3;
    for (E* c : {&c1, &c2, &c3})
        c->setType(E::Type::Switch);
    // Each case is taken when its condition is non-zero; a case with a null condition is the
    // default.
    c1.setSwitchCaseEvaluators(&x, &p, 1);
    c2.setSwitchCaseEvaluators(&zero, &x, 1);
    c3.setSwitchCaseEvaluators(nullptr, &zero, 1);
    c1.setNextCaseEvaluator(&c2);
    c2.setNextCaseEvaluator(&c3);
    EXPECT_EQ(c1.evaluate(cu), T(7.0));
    v[0] = T(0.0);
    // x = 0 makes the first two conditions false, so the default's value 0 is returned.
    EXPECT_EQ(c1.evaluate(cu), T(0.0)); // default taken
    // No case taken and no default: 0.
    c2.setNextCaseEvaluator(nullptr);
    // Changing p to 5 makes a wrongly taken first case show up as 5 instead of 0.
    v[1] = T(5.0);
    EXPECT_EQ(c1.evaluate(cu), T(0.0));
}

// ---- model text through the parser, the tree builder and the post-fix compiler ---------------

namespace
{
template <typename T>
class CUParsed : public ::testing::Test
{
protected:
    using Tree = sl::ExpressionTree<T>;

    CUParsed()
    {
        // Variables x, y, z and parameters a, b, k take indices in this order; "gen" names
        // generator 0 and "st0" and "st" name statistics records 0 and 1.
        symbols.vars = {{"x", 0}, {"y", 1}, {"z", 2}};
        symbols.params = {{"a", 0}, {"b", 1}, {"k", 2}};
        symbols.distribs = {{"gen", 0}};
        symbols.stats = {{"st0", 0}, {"st", 1}};
        solver.linkSolverData(data);
        parser.setSolverData(&data);
        parser.initSolverData(&data);
        data.pMemMgrETN = &nodes;
        data.pMemMgrFnStack = &bracketEntries;
        data.lineNo = 1;
        exprtest::declareSymbols(parser, {"x", "y", "z"}, {"a", "b", "k"}, false);
        solver.allocInitialValues(3, 3);
        if constexpr (sl::isComplex<T>)
            solver.getInitialValues() = {T(0.5, 0.3), T(-1.5, 0.2), T(2, -1), T(3, 0), T(0.25, 0.5), T(-4, 1)};
        else
            solver.getInitialValues() = {T(0.5), T(-1.5), T(2.0), T(3.0), T(0.25), T(-4.0)};
        // Room for the solver's result parameters after the six symbol values, before binding the
        // array as the symbol values.
        solver.getInitialValues().resize(6 + sl::Solver<T>::nResultParams);
        solver.bindInitialValues();
    }

    // An expression compiled as the condition of an "if" statement (whose tree is the
    // expression itself); null when the statement is refused.
    sl::Evaluator<T>* compile(const std::string& expr)
    {
        // The expression becomes the condition of a one-line "if" statement so the normal
        // statement path parses it.
        const auto line = stmts.add("if " + expr + " :", 1);
        parser.clearTokenList();
        sc::ExpressionType type = sc::ExpressionType::NA;
        if (!parser.createTokenList(stmts.tokens(), stmts.at(line), 0, type, 1000))
            return nullptr;
        // A deque keeps references to its earlier trees valid as later compiles add more.
        Tree& tree = trees.emplace_back(&data, &solver.getFnLimits(), parser.getNumberOfVariables(), false);
        if (!tree.makeExpressionTree(&parser.getTokenList(), type))
            return nullptr;
        // One evaluator from the data's pool receives the post-fix program.
        sl::Evaluator<T>* e = data.pMemMgrEvaluators->getEntries(1);
        return tree.createPostFix(e) ? e : nullptr;
    }

    T run(const sl::Evaluator<T>* e)
    {
        // A fresh machine for each run; it reads the solver's current values.
        sl::CU<T> cu(&solver);
        return e->evaluate(cu);
    }

    T value(const std::string& expr, bool& ok)
    {
        const sl::Evaluator<T>* e = compile(expr);
        ok = e != nullptr;
        return ok ? run(e) : T(0.0);
    }

    exprtest::Symbols symbols;
    exprtest::Statements stmts {symbols, sl::isComplex<T>};
    testsupport::RecordingLog log {&treetest::translateKey};
    sl::Solver<T> solver {&log};
    sl::SolverData<T> data;
    sl::RPNParser<T> parser {&solver.getStringPool(), &solver.getInitialValues()};
    typename Tree::NodePool nodes;
    typename Tree::FnStackPool bracketEntries;
    std::deque<Tree> trees;
};
TYPED_TEST_SUITE(CUParsed, Scalars);

using treetest::re;
} // namespace

TYPED_TEST(CUParsed, EveryOperatorAndFunctionAgainstTheStandardLibrary)
{
    using T = TypeParam;
    // The bound array holds the six initial values in symbol order, so the references use the same
    // values the compiled code reads.
    const T* s = this->solver.getSymbolValuesPtr();
    const T x = s[0], y = s[1], z = s[2], a = s[3], b = s[4], k = s[5];
    auto tv = [](bool v) { return T(v ? 1.0 : 0.0); };
    auto nz = [](const T& v) { return re(v) != 0 || std::imag(v) != 0; };
    // Sign of the real part, as the machine computes it in both builds.
    auto sgn = [](const T& v) { return T(re(v) < 0 ? -1.0 : (re(v) > 0 ? 1.0 : 0.0)); };
    const std::vector<std::pair<const char*, T>> cases = {
        {"x + y * z - a / b", x + y * z - a / b},
        {"(x - y) / (z + k)", (x - y) / (z + k)},
        {"x ^ b", std::pow(x, b)},
        {"2 ^ (x + 1)", std::pow(T(2.0), x + T(1.0))},
        {"a - b - k * x ^ 2", a - b - k * std::pow(x, T(2.0))},
        {"-x + 1", -x + T(1.0)},
        {"abs(k)", T(std::abs(k))},
        {"acos(b)", std::acos(b)},
        {"asin(b)", std::asin(b)},
        {"atg(y)", std::atan(y)},
        {"cos(y)", std::cos(y)},
        {"exp(y)", std::exp(y)},
        {"sqrt(z)", std::sqrt(z)},
        {"ln(z)", std::log(z)},
        {"log(z)", std::log10(z)},
        {"sin(y)", std::sin(y)},
        {"tg(x)", std::tan(x)},
        {"sqr(k)", k * k},
        {"sign(y) + sign(x)", sgn(y) + sgn(x)},
        {"sinh(y)", std::sinh(y)},
        {"cosh(y)", std::cosh(y)},
        {"tgh(y)", std::tanh(y)},
        {"asnh(y)", std::asinh(y)},
        {"acsh(z)", std::acosh(z)},
        {"atgh(b)", std::atanh(b)},
        {"atg2(y, z + 1)", T(std::atan2(re(y), re(z + T(1.0))))},
        {"min(x, y * 2) + max(z, k - 1)", (re(x) > re(y * T(2.0)) ? y * T(2.0) : x) + (re(k - T(1.0)) > re(z) ? k - T(1.0) : z)},
        {"x > y", tv(re(x) > re(y))},
        {"x >= z", tv(re(x) >= re(z))},
        {"x < y", tv(re(x) < re(y))},
        {"x <= x", tv(true)},
        {"x == x", tv(true)},
        {"x != y", tv(true)},
        {"x == y", tv(false)},
        {"x > 0 and y > 0", tv(false)},
        {"x > 0 or y > 0", tv(true)},
        {"x > 0 xor y < 0", tv(false)},
        {"not x", tv(!nz(x))},
        {"not (x - x)", tv(true)},
    };
    for (const auto& [text, want] : cases)
    {
        bool ok = false;
        const T got = this->value(text, ok);
        ASSERT_TRUE(ok) << text;
        EXPECT_TRUE(same(got, want)) << text;
    }

    bool ok = false;
    if constexpr (sl::isComplex<T>)
    {
        // Both parts rounded to the real part of the digits.
        EXPECT_TRUE(same(this->value("round(y * 100 / 7, 2)", ok), T(-21.43, 2.86)));
        EXPECT_TRUE(same(this->value("conj(y)", ok), std::conj(y)));
        // k = -4 + 1i, so cabs gives 4 + 1i.
        EXPECT_TRUE(same(this->value("cabs(k)", ok), T(4, 1)));
        EXPECT_TRUE(same(this->value("rtop(z)", ok), T(std::abs(z), std::arg(z))));
        EXPECT_TRUE(same(this->value("ptor(b)", ok), std::polar(0.25, 0.5)));
        // z = 2 - 1i: the real part plus the imaginary part is 2 + (-1) = 1.
        EXPECT_TRUE(same(this->value("real(z) + imag(z)", ok), T(1.0)));
        // "disc" has no complex evaluation: the statement is refused, nothing stops.
        this->value("disc(y, 0, 0.5)", ok);
        EXPECT_FALSE(ok);
    }
    else
    {
        EXPECT_TRUE(same(this->value("round(y * 100 / 7, 2)", ok), -21.43));
        EXPECT_TRUE(same(this->value("round(-2.5, 0) + round(1234, -2)", ok), -3 + 1200.0));
        // y = -1.5 is on the half-step grid; 0.74 is 2.96 steps of b = 0.25, which snaps to 3
        // steps, 0.75.
        EXPECT_TRUE(same(this->value("disc(y, 0, 0.5) + disc(0.74, 0, b)", ok), -1.5 + 0.75));
        EXPECT_TRUE(same(this->value("x / 0", ok), Inf));
        // 0 / 0 is NaN, so the comparison is 0 and "or" counts NaN as true.
        EXPECT_TRUE(same(this->value("1 < 0 / 0", ok), 0.0));
        EXPECT_TRUE(same(this->value("(0 / 0) or 0", ok), 1.0));
    }
}

TYPED_TEST(CUParsed, StatisticsGeneratorsAndLimitsFromModelText)
{
    using T = TypeParam;
    auto& stats = this->solver.getStatsManager();
    stats.reserve(2);
    for (double v : {1.0, 2.0, 3.0})
        addSample(stats[1], v);
    auto* gen = new CountingGen;
    this->solver.getRndGenManager().addGen(nullptr, gen);

    bool ok = false;
    // Record "st" holds 1, 2, 3: smin + smax * 10 = 1 + 30 = 31.
    EXPECT_TRUE(same(this->value("smin(st) + smax(st) * 10", ok), T(31.0)));
    EXPECT_TRUE(same(this->value("avg(st) + var(st)", ok), T(2.0 + 2.0 / 3)));
    // dev of three samples is 1 and of the empty record 0, so the difference is 1.
    EXPECT_TRUE(same(this->value("dev(st) - dev(st0)", ok), T(1.0)));
    // Each compile builds a new machine, yet draws continue the same generator, so the second call
    // gets the next values: 1.5 in the real build, and 2.5 + 3.5i in the complex one, which takes
    // two draws per value.
    const T first = this->value("rnd(gen)", ok);
    const T second = this->value("rnd(gen)", ok);
    if constexpr (sl::isComplex<T>)
    {
        EXPECT_EQ(first, T(0.5, 1.5));
        EXPECT_EQ(second, T(2.5, 3.5));
    }
    else
    {
        EXPECT_EQ(first, 0.5);
        EXPECT_EQ(second, 1.5);
    }

    // lim(x * 4, b, 1) + 1: x * 4 is 2 (real part), clamped to the upper bound 1; with x at
    // 0.1 it is 0.4, between the parameter b (0.25) and 1.
    const sl::Evaluator<T>* e = this->compile("lim(x * 4, b, 1) + 1");
    ASSERT_TRUE(e);
    auto& limits = this->solver.getFnLimits();
    // Compiling the lim call registers exactly one limit with the solver.
    ASSERT_EQ(limits.size(), 1u);
    // Until the limit is evaluated its stored value is 0, so the expression gives 0 + 1.
    EXPECT_TRUE(same(this->run(e), T(1.0))); // not evaluated yet: the stored 0
    sl::CU<T> cu(&this->solver);
    // x * 4 = 2 lies above the upper bound 1, and the limit reports this state; the expression
    // then gives 1 + 1.
    EXPECT_EQ(limits.getFnLimit(1).evaluate(cu), sl::FnLimit<T>::MinToMax);
    EXPECT_TRUE(same(this->run(e), T(2.0)));
    this->solver.getSymbolValuesPtr()[0] = T(0.1);
    // With x = 0.1 the value 0.4 lies between b = 0.25 and 1, so the limit reports a move back
    // inside and the expression gives 0.4 + 1 = 1.4.
    EXPECT_EQ(limits.getFnLimit(1).evaluate(cu), sl::FnLimit<T>::MaxToInside);
    EXPECT_TRUE(same(this->run(e), T(1.4)));
    // None of these compiles or runs may leave a message in the log.
    EXPECT_TRUE(this->log.entries.empty());
}
