// The Newton-Raphson iteration on hand-compiled models: residuals and Jacobian entries are
// compiled from expression texts over the variables x, y, z, w and the parameters p, q, r, and
// put straight into the solver, so the loop (statuses, step rule, passes, repetitions, result
// parameters, consumer calls) is checked without the model compiler.

#include "solver/solvers/NRSolver.h"

#include "sc/ISolutionBuffer.h"
#include "solver/expr/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

namespace
{
td::String keyAsText(const char* key)
{
    return td::String(key);
}

using treetest::re;

// A solver with the symbols of the tree environment; the test adds equations and calls ready().
template <typename T>
struct HandNR : sl::NRSolver<T>
{
    using Ev = sl::Evaluator<T>;
    using Base = sl::NRSolver<T>;

    treetest::TreeEnv<T>& env;

    HandNR(treetest::TreeEnv<T>& e, sc::ILog* log, unsigned nVars = 4)
        : Base(log, 100, 1e-10)
        , env(e)
    {
        this->allocInitialValues(nVars, 3);
        static const char* names[] = {"x", "y", "z", "w", "p", "q", "r"};
        for (unsigned k = 0; k < nVars; ++k)
            this->getStringPool().addString(names[k], int(k));
        for (unsigned k = 0; k < 3; ++k)
            this->getStringPool().addString(names[4 + k], int(nVars + k));
    }

    // One residual with its Jacobian entries {column, derivative}.
    void equation(const std::string& f, std::initializer_list<std::pair<int, const char*>> derivs)
    {
        const int row = int(this->getFx().size());
        this->getFx().addEvaluator(env.compile(f));
        for (const auto& [col, d] : derivs)
            this->getJacobian().addEvaluator(row, col, env.compile(d));
    }

    // y = 1, z = 2, w = 3: linear rows that a single step solves.
    void linearRest()
    {
        equation("y - 1", {{1, "1"}});
        equation("z - 2", {{2, "1"}});
        equation("w - 3", {{3, "1"}});
    }

    void ready()
    {
        this->_nnz = this->getJacobian().getNNZ();
        ASSERT_TRUE(this->allocSpace());
    }

    // The residual f of x with its derivative dfdx, the linear rest, and ready.
    void build(const std::string& f, const char* dfdx)
    {
        equation(f, {{0, dfdx}});
        linearRest();
        ready();
    }

    // Four residuals without a Jacobian entry, and ready.
    void buildWithoutJacobian()
    {
        for (const char* f : {"x - 1", "y - 1", "z - 1", "w - 1"})
            equation(f, {});
        ready();
    }

    void set(std::initializer_list<double> values)
    {
        unsigned k = 0;
        for (double v : values)
            this->getSymbolValuesPtr()[k++] = T(v);
    }
    T value(unsigned k) const { return this->getSymbolValuesPtr()[k]; }
    // Result parameter k ("repeat#" 0 .. "obtEps#" 7).
    double result(unsigned k) const { return re(value(this->_nVars + this->_nParams + k)); }
};

// Records the calls a solve makes, with x at every put.
template <typename T>
struct Consumer final : sc::ISolutionBuffer
{
    explicit Consumer(const HandNR<T>& s)
        : solver(s)
    {
    }
    void put() override
    {
        calls.push_back("put");
        xs.push_back(re(solver.value(0)));
    }
    void finish(int code) override { calls.push_back("finish" + std::to_string(code)); }

    const HandNR<T>& solver;
    std::vector<std::string> calls;
    std::vector<double> xs;
};

template <typename T>
class NRSolverLoopTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using AT = typename Ev::AssignmentType;

    std::vector<std::string> errors() const { return log.texts(); }

    // Solve results into rec, consumer calls into consumer.
    void watch()
    {
        nr.setResultsInfo(&rec);
        nr.setConsumer(&consumer);
    }

    // One solution-limit group (named when name is given) whose statement is "if 1: p = value
    // [signal]".
    void limitGroup(double value, std::uint8_t signal, const char* name = nullptr)
    {
        auto& limits = nr.getSolutionLimits();
        limits.reserve(1);
        limits[0].evaluators = signallingAssignment(value, signal);
        limits[0].count = 1;
        limits[0].enabled = 1;
        if (name)
            limits[0].name = td::String(name);
    }

    // "if 1: p = value [signal]" in the environment's arena.
    Ev* signallingAssignment(double value, std::uint8_t signal)
    {
        Ev* parts = env.data.pMemMgrEvaluators->getEntries(2);
        Ev* e = env.data.pMemMgrEvaluators->getEntries(1);
        for (int k = 0; k < 2; ++k)
        {
            parts[k].alocateSpace(&env.data, 1, 1, 0, 0);
            sl::Token<T> t;
            t.type = sl::Token<T>::RealConst;
            t.value = T(k == 0 ? 1.0 : value);
            parts[k].addToken(&t, 4);
        }
        parts[1].setAssignment(0, AT::Parameter, '=');
        parts[1].setSignal(signal);
        e->setType(Ev::Type::IfThenElse);
        e->setIfThenElseEvaluators(&parts[0], &parts[1], 1, nullptr, 0);
        return e;
    }

    treetest::TreeEnv<T> env;
    testsupport::RecordingLog log{&keyAsText};
    HandNR<T> nr{env, &log};
    typename sc::ISolver<T>::_ri rec;
    Consumer<T> consumer{nr};
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(NRSolverLoopTest, Scalars);

TYPED_TEST(NRSolverLoopTest, ConvergesQuadraticallyAndPublishesResults)
{
    auto& s = this->nr;
    s.build("x*x - 4", "2*x");
    s.set({1, 0, 0, 0});
    this->watch();

    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_STREQ(s.getSolutionStatusStr(), "OK");
    EXPECT_NEAR(re(s.value(0)), 2.0, 1e-12);
    EXPECT_NEAR(re(s.value(3)), 3.0, 1e-12);
    // Newton from 1 on x^2 - 4: 2.5, 2.05, 2.0006, 2.0000001, 2 (below 1e-10).
    EXPECT_EQ(s.getIterationsNo(), 5u);
    EXPECT_EQ(s.result(4), 5.0);  // totIter#
    EXPECT_EQ(s.result(3), 5.0);  // baseIter#
    EXPECT_EQ(s.result(5), 0.0);  // solState#
    EXPECT_EQ(s.result(6), 1e-10);  // reqEps#
    EXPECT_LT(s.result(7), 1e-10);  // obtEps#
    EXPECT_EQ(s.result(0), 0.0);  // repeat#
    EXPECT_EQ(s.result(2), 1.0);  // outIter#: the pass
    EXPECT_EQ(this->rec.status, sc::Solution::OK);
    EXPECT_EQ(this->rec.iterations, 5u);
    EXPECT_EQ(this->rec.pass, 1u);
    EXPECT_EQ(this->rec.requiredEps, 1e-10);
    EXPECT_LT(this->rec.precision, 1e-10);
    // No report rate: convergence and the end of the repetition both say so, then the end of the
    // solve.
    EXPECT_EQ(this->consumer.calls, (std::vector<std::string>{"finish2", "finish2", "finish3"}));
    EXPECT_TRUE(this->log.entries.empty());

    // Solved already: no iteration, x unchanged.
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(s.getIterationsNo(), 0u);
    EXPECT_EQ(s.result(3), 0.0);
    EXPECT_NEAR(re(s.value(0)), 2.0, 1e-12);
}

TYPED_TEST(NRSolverLoopTest, ExactRootNeedsNoIteration)
{
    auto& s = this->nr;
    s.build("x*x - 4", "2*x");
    s.set({2, 1, 2, 3});
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(s.getIterationsNo(), 0u);
    EXPECT_EQ(s.result(4), 0.0);
    EXPECT_EQ(re(s.value(0)), 2.0);
}

TYPED_TEST(NRSolverLoopTest, StepHalvesFromTheThirdIterationWhenProgressIsSlow)
{
    auto& s = this->nr;
    // A triple root: each full step only takes x to 2x/3, a residual ratio of 3.375.
    s.build("x*x*x", "3*x*x");
    s.set({1, 1, 2, 3});
    s.setMaxIterations(5);
    s.setReportResultsPerNRIteration(sc::ReportRate::EveryIteration);
    s.setConsumer(&this->consumer);

    EXPECT_EQ(s.solve(), sc::Solution::MaxIters);
    // The first put is the start point, then one after every iteration but the last.
    ASSERT_EQ(this->consumer.xs.size(), 5u);
    const double full = 2.0 / 3.0, half = 5.0 / 6.0;
    const double want[] = {1.0, full, full * full, full * full * full, full * full * full * half};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(this->consumer.xs[k], want[k], 1e-12) << k;
    EXPECT_NEAR(re(s.value(0)), want[4] * half, 1e-12);
    EXPECT_EQ(this->consumer.calls.back(), "finish0");
    EXPECT_EQ(this->errors(), (std::vector<std::string>{"@SC.MaxIterLimit"}));
}

TYPED_TEST(NRSolverLoopTest, FailureStatusesAndKeys)
{
    using T = TypeParam;
    struct Case
    {
        const char* name;
        const char* f;
        const char* dfdx;
        double x0;
        int maxIter;
        sc::Solution status;
        const char* key;
        double iterations;
    };
    const Case cases[] = {
        // x*x - 1 has a zero derivative at 0: the first factorisation fails.
        {"singular start", "x*x - 1", "2*x", 0.0, 100, sc::Solution::FactorizationError, "@SC.ErrFactorize", 0},
        // x*x at its root 0: singular, but already solved.
        {"singular root", "x*x", "2*x", 0.0, 100, sc::Solution::OK, nullptr, 0},
        // A residual that is not finite before the first pass; a hand-built equation has no
        // model line, so its place in the group is named.
        {"infinite residual", "1/x - 1", "0 - 1/(x*x)", 0.0, 100, sc::Solution::SolutionError,
         "@SC.NonFiniteValue (equation 1)", 0},
        // From x = 1 the step lands exactly on 0, where 0/x is not a number.
        {"not a number after a step", "x + 0/x", "1", 1.0, 100, sc::Solution::SolutionError,
         "@SC.NonFiniteValue (equation 1)", 1},
        // One iteration allowed, more needed.
        {"iteration limit", "x*x - 4", "2*x", 1.0, 1, sc::Solution::MaxIters, "@SC.MaxIterLimit", 1},
        // The signed cube root: every step doubles |x| and flips its sign, so the residual rises
        // from 2e5 on.
        {"no improvement", "x*abs(x)^(-2/3)", "abs(x)^(-2/3)/3", 1e16, 100, sc::Solution::NoImprovement, nullptr, 3},
    };
    for (const Case& c : cases)
    {
        treetest::TreeEnv<T> env;
        testsupport::RecordingLog log{&keyAsText};
        HandNR<T> s(env, &log);
        s.build(c.f, c.dfdx);
        s.set({c.x0, 1, 2, 3});
        s.setMaxIterations(c.maxIter);
        EXPECT_EQ(s.solve(), c.status) << c.name;
        EXPECT_EQ(s.getSolutionStatus(), c.status) << c.name;
        EXPECT_EQ(s.result(5), double(static_cast<int>(c.status))) << c.name;
        EXPECT_EQ(s.result(4), c.iterations) << c.name;
        std::vector<std::string> want;
        if (c.key)
            want.push_back(c.key);
        EXPECT_EQ(log.texts(), want) << c.name;
        if (c.status == sc::Solution::OK)
        {
            EXPECT_EQ(re(s.value(0)), c.x0) << c.name;
        }
    }
}

TYPED_TEST(NRSolverLoopTest, RefactorisationFailureAfterAStep)
{
    auto& s = this->nr;
    // From 0 the step goes to 1, where the derivative 2x - 2 vanishes.
    s.build("x*x - 2*x + 2", "2*x - 2");
    // From 0: f = 2, f' = -2, step to 1 where f' = 0.
    s.set({0, 1, 2, 3});
    EXPECT_EQ(s.solve(), sc::Solution::FactorizationError);
    EXPECT_EQ(s.result(4), 1.0);
    EXPECT_EQ(this->errors(), (std::vector<std::string>{"@SC.FactorizationError"}));
    EXPECT_EQ(re(s.value(0)), 1.0);
}

TYPED_TEST(NRSolverLoopTest, EmptyJacobianAndSubModelKeys)
{
    using T = TypeParam;
    auto& s = this->nr;
    s.buildWithoutJacobian();
    EXPECT_EQ(s.solve(), sc::Solution::EmptyMatrix);
    EXPECT_EQ(this->errors(), (std::vector<std::string>{"@SC.EmptyJacobian"}));

    // The same as a sub-model: its key, and the parent fails with SubmodelFailed.
    treetest::TreeEnv<T> env;
    HandNR<T> parent(env, &this->log);
    parent.build("x - 1", "1");
    treetest::TreeEnv<T> childEnv;
    auto* child = new HandNR<T>(childEnv, &this->log);
    child->setParentSolver(&parent);
    child->buildWithoutJacobian();
    parent.addChild(child);
    typename sc::ISolver<T>::_ri rec;
    parent.setResultsInfo(&rec);
    this->log.entries.clear();
    EXPECT_EQ(parent.solve(), sc::Solution::SubmodelFailed);
    EXPECT_EQ(child->getSolutionStatus(), sc::Solution::EmptyMatrix);
    EXPECT_EQ(this->errors(), (std::vector<std::string>{"@SC.EmptyJacSubModel", "@SC.CannotSolveSubModel"}));
    EXPECT_EQ(rec.status, sc::Solution::SubmodelFailed);
    EXPECT_EQ(parent.result(5), 11.0);
}

TYPED_TEST(NRSolverLoopTest, LimitGroupThatAlwaysSignalsIsBoundedByTheIterationLimit)
{
    auto& s = this->nr;
    s.build("x - 1", "1");
    this->limitGroup(7.0, sc::ISignal::TooHigh, "G");
    s.setMaxIterations(4);
    this->watch();

    EXPECT_EQ(s.solve(), sc::Solution::MaxIters);
    EXPECT_EQ(this->rec.pass, 4u);
    ASSERT_NE(this->rec.groupName, nullptr);
    EXPECT_STREQ(this->rec.groupName->c_str(), "G");
    EXPECT_EQ(re(s.getParamsPtr()[0]), 7.0);
    // Pass 1 converges in one step; passes 2 to 4 start from 2 eps and converge in one more.
    EXPECT_EQ(s.result(4), 4.0);
    EXPECT_EQ(this->consumer.calls,
              (std::vector<std::string>{"finish2", "put", "finish2", "put", "finish2", "put", "finish2"}));
    EXPECT_EQ(this->errors(), (std::vector<std::string>{"@SC.MaxIterLimit"}));
}

TYPED_TEST(NRSolverLoopTest, LimitGroupWithoutSignalEndsThePass)
{
    auto& s = this->nr;
    s.build("x - 1", "1");
    this->limitGroup(5.0, sc::ISignal::None);
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(re(s.getParamsPtr()[0]), 5.0);
    EXPECT_EQ(s.result(4), 1.0);
    EXPECT_EQ(s.getSolutionStatus(), sc::Solution::OK);
}

TYPED_TEST(NRSolverLoopTest, RepetitionsFollowTheRepeatGroupAndTheLimit)
{
    auto& s = this->nr;
    s.build("x - 1", "1");
    // A repeat line: always asks for another repetition.
    s.getGroup(sl::SupplementaryGroup::Repeat).addEvaluator(nullptr);
    s.setMaxRepetitions(2);
    this->watch();
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(this->rec.repetition, 2u);
    EXPECT_EQ(s.result(0), 2.0);
    // The first repetition converges by an iteration (two calls), the others are solved at
    // their start.
    EXPECT_EQ(this->consumer.calls,
              (std::vector<std::string>{"finish2", "finish2", "finish2", "finish2", "finish3"}));
}

TYPED_TEST(NRSolverLoopTest, UnlimitedRepetitionsStopWithAWarning)
{
    using T = TypeParam;
    if constexpr (sl::isComplex<T>)
        GTEST_SKIP() << "a million repetitions take the same path in both builds";
    auto& s = this->nr;
    s.build("x - 1", "1");
    s.set({1, 1, 2, 3});  // solved: every repetition is cheap
    s.getGroup(sl::SupplementaryGroup::Repeat).addEvaluator(nullptr);
    s.setResultsInfo(&this->rec);
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(this->rec.repetition, sl::NRSolver<T>::unlimitedRepetitions - 1);
    ASSERT_EQ(this->log.entries.size(), 1u);
    EXPECT_EQ(this->log.entries[0].text, "@SC.MaxRepetitionsReached");
    EXPECT_EQ(this->log.entries[0].type, sc::ILog::Warning);
}

TYPED_TEST(NRSolverLoopTest, ComplexValuesAndParameters)
{
    using T = TypeParam;
    auto& s = this->nr;
    // x*x = p with p = 9 (complex build: p = -9 gives 3i from a start off the real axis).
    s.build("x*x - p", "2*x");
    if constexpr (sl::isComplex<T>)
    {
        s.set({1, 1, 2, 3});
        s.getSymbolValuesPtr()[0] = T(0.5, 1.0);
        s.getParamsPtr()[0] = T(-9.0);
        EXPECT_EQ(s.solve(), sc::Solution::OK);
        EXPECT_NEAR(s.value(0).real(), 0.0, 1e-10);
        EXPECT_NEAR(s.value(0).imag(), 3.0, 1e-10);
    }
    else
    {
        s.set({1, 1, 2, 3});
        s.getParamsPtr()[0] = 9.0;
        EXPECT_EQ(s.solve(), sc::Solution::OK);
        EXPECT_NEAR(s.value(0), 3.0, 1e-10);
    }
    // Values changed through the setters: the next solve starts from a fresh Jacobian.
    EXPECT_TRUE(s.setVariableValue(0, T(1.0)));
    EXPECT_TRUE(s.setParamValue(0, T(16.0)));
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_NEAR(re(s.value(0)), 4.0, 1e-10);
}

TYPED_TEST(NRSolverLoopTest, JacobianEntriesOfParametersFollowThemBetweenSolves)
{
    using T = TypeParam;
    auto& s = this->nr;
    // A linear row whose Jacobian entry is the parameter alone: one exact step when the entry
    // has the parameter's current value; a stale one diverges (p = 4 with the entry 1 steps
    // from 2 to -4).
    s.build("p*x - 2", "p");
    s.set({0, 0, 0, 0});
    s.getParamsPtr()[0] = T(1.0);
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_NEAR(re(s.value(0)), 2.0, 1e-12);
    EXPECT_EQ(s.getIterationsNo(), 1u);
    for (const double p : {4.0, 0.25, -8.0})
    {
        EXPECT_TRUE(s.setParamValue(0, T(p)));
        EXPECT_EQ(s.solve(), sc::Solution::OK) << p;
        EXPECT_NEAR(re(s.value(0)), 2.0 / p, 1e-12) << p;
        EXPECT_EQ(s.getIterationsNo(), 1u) << p;
    }
}

TYPED_TEST(NRSolverLoopTest, ConditionalJacobianRowThatChangesItsPatternWithinASolve)
{
    using T = TypeParam;
    using Ev = sl::Evaluator<T>;
    auto& s = this->nr;
    auto& env = this->env;
    // F0 = if x > 1 then 2*x + 0*y - 4 else x - 3, with the row {0 at y, 2 at x} or {1 at x}:
    // from x = 0 the else branch steps to 3, the then branch (one position more) to 2.
    auto conditional = [&](const char* thenText, Ev* pThen, unsigned nThen, const char* elseText, Ev* pElse,
                           unsigned nElse) {
        Ev* e = env.fresh();
        e->setType(Ev::Type::IfThenElse);
        if (thenText)
            pThen = env.compile(thenText);
        if (elseText)
            pElse = env.compile(elseText);
        e->setIfThenElseEvaluators(env.compile("x > 1"), pThen, nThen, pElse, nElse);
        return e;
    };
    Ev* thenRow = env.fresh(2);
    env.compile("0", thenRow)->setVarIndex(1);
    env.compile("2", thenRow + 1)->setVarIndex(0);
    Ev* elseRow = env.compile("1");
    elseRow->setVarIndex(0);
    s.getFx().addEvaluator(conditional("2*x + 0*y - 4", nullptr, 1, "x - 3", nullptr, 1));
    s.getJacobian().addIfThenEvaluator(0, conditional(nullptr, thenRow, 2, nullptr, elseRow, 1));
    s.linearRest();
    s.ready();
    s.set({0, 0, 0, 0});
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(re(s.value(0)), 2.0);
    EXPECT_EQ(s.getIterationsNo(), 2u);
    // Once more from the else side: the map of the first pattern is made again.
    EXPECT_TRUE(s.setVariableValue(0, T(0.5)));
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(re(s.value(0)), 2.0);
    EXPECT_EQ(s.getIterationsNo(), 2u);
}

TYPED_TEST(NRSolverLoopTest, NoVariablesReturnsAtOnce)
{
    using T = TypeParam;
    treetest::TreeEnv<T> env;
    HandNR<T> s(env, nullptr, 0);
    s.ready();
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    EXPECT_EQ(s.getSolutionStatus(), sc::Solution::IterBase);
    // A solver that never loaded has no variables either, but no model is no solution.
    sl::NRSolver<T> empty(nullptr);
    EXPECT_EQ(empty.solve(), sc::Solution::SolutionError);
    EXPECT_EQ(empty.getSolutionStatus(), sc::Solution::SolutionError);
}
}  // namespace
