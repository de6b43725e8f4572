// The DAE solver on model texts: the methods' steps and orders, time runs with a recording
// consumer, reset and step, limit groups, reuse of a constant Jacobian's factorisation and the
// failures of a step. Both builds run every test (the complex build with "conj=false").

#include "solver/solvers/DAESolver.h"

#include "sc/ISolutionBuffer.h"
#include "solver/frontend/LoadedText.h"
#include "support/RecordingLog.h"
#include "support/TimeRunRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
using RecordingLog = testsupport::RecordingLog;

using testsupport::re;
template <typename T>
using Recorder = testsupport::TimeRunRecorder<T, sl::DAESolver>;

template <typename T>
struct Rig : sc::test::LoadedText
{
    RecordingLog log;
    sl::DAESolver<T> solver {&log, 50, 1e-10};

    // Loads the model lines after "Model [type=DAE, method=<method>]:" and takes the step.
    bool load(const std::string& method, const std::string& body, double h = 0.1)
    {
        const std::string line = method.empty() ? "Model [type=DAE]:\n"
                                                : "Model [type=DAE, method=" + method + "]:\n";
        if (!loadBody(line + body))
        {
            for (const auto& e : loadLog.entries)
                ADD_FAILURE() << "load: " << e;
            return false;
        }
        if (!solver.init(&naming, &model, true))
            return false;
        solver.setIntegrationStepSize(h);
        return true;
    }
    double x(int i = 0) const { return re(solver.getVariablesPtr()[i]); }
    std::vector<std::string> keys() const { return log.texts(); }
};

const char* const decay = "Vars [conj=false]:\nx = 1\nODEs:\nx' = -x\nend\n";

template <typename T>
class DAESolverTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(DAESolverTest, Scalars);

TYPED_TEST(DAESolverTest, OneStepOfEveryMethod)
{
    const struct
    {
        const char* method;
        double x1;
    } cases[] = {
        {"", 0.9047619047619048},       {"Trapez", 0.9047619047619048}, {"RK2", 0.9047619047619048},
        {"Euler", 0.9090909090909091}, {"RK4", 0.9048374306106265},    {"RK6", 0.9048374180350615},
    };
    for (const auto& c : cases)
    {
        Rig<TypeParam> rig;
        ASSERT_TRUE(rig.load(c.method, decay)) << c.method;
        EXPECT_EQ(rig.solver.getNumberOfStateSpaceVariables(), 1u);
        ASSERT_TRUE(rig.solver.reset(0.0));
        ASSERT_EQ(rig.solver.step(1), sc::Solution::OK) << c.method << ::testing::PrintToString(rig.keys());
        EXPECT_NEAR(rig.x(), c.x1, 1e-9) << c.method;
        // Ten steps in all: the one-step factor to the tenth power.
        ASSERT_EQ(rig.solver.step(9), sc::Solution::OK);
        EXPECT_NEAR(rig.x(), std::pow(c.x1, 10), 1e-9) << c.method;
        TypeParam t {};
        rig.solver.getParamValue("t", t);
        EXPECT_NEAR(re(t), 1.0, 1e-12);
        EXPECT_EQ(rig.solver.step(0), sc::Solution::OK);
        EXPECT_NEAR(rig.x(), std::pow(c.x1, 10), 1e-9);
    }
}

TYPED_TEST(DAESolverTest, OrderOfEveryMethod)
{
    // Halving the step divides the error at t = 1 by 2^order.
    const struct
    {
        const char* method;
        double ratio;
    } methods[] = {{"Euler", 2}, {"Trapez", 4}, {"RK4", 16}, {"RK6", 64}};
    const struct
    {
        const char* body;
        double exact;
    } models[] = {
        {"Vars [conj=false]:\nx = 0\nODEs:\nx' = cos(t)\nend\n", std::sin(1.0)},
        {decay, std::exp(-1.0)},
    };
    for (const auto& m : models)
        for (const auto& method : methods)
        {
            double error[2] = {};
            for (int k = 0; k < 2; ++k)
            {
                const double h = k == 0 ? 0.1 : 0.05;
                Rig<TypeParam> rig;
                ASSERT_TRUE(rig.load(method.method, m.body, h));
                ASSERT_TRUE(rig.solver.reset(0.0));
                ASSERT_EQ(rig.solver.step(unsigned(std::lround(1.0 / h))), sc::Solution::OK);
                error[k] = std::fabs(rig.x() - m.exact);
            }
            EXPECT_NEAR(error[0] / error[1], method.ratio, 0.12 * method.ratio) << method.method << " " << m.body;
        }
}

TYPED_TEST(DAESolverTest, TimeRunsReportToTheConsumer)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Euler", decay));
    Recorder<TypeParam> rec;
    rec.solver = &rig.solver;

    // Every step after the start: t = 0, 0.1, ..., 1.0.
    ASSERT_TRUE(rig.solver.solve(0.0, 0.1, 1.0, &rec, 1));
    ASSERT_EQ(rec.times.size(), 11u);
    EXPECT_NEAR(rec.times.front(), 0.0, 1e-12);
    EXPECT_NEAR(rec.times.back(), 1.0, 1e-9);
    EXPECT_NEAR(rec.xs.back(), std::pow(1 / 1.1, 10), 1e-9);
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::RunEnded}));

    // Every third step: the start, then steps 3, 6, 9; a second run starts again from t0 with
    // the current values.
    rec = Recorder<TypeParam> {};
    rec.solver = &rig.solver;
    rig.solver.setVariableValue(0, TypeParam(1.0));
    ASSERT_TRUE(rig.solver.solve(0.0, 0.1, 1.0, &rec, 3));
    ASSERT_EQ(rec.times.size(), 4u);
    EXPECT_NEAR(rec.times[3], 0.9, 1e-9);
    EXPECT_NEAR(rig.x(), std::pow(1 / 1.1, 10), 1e-9);

    // t0 >= t1 runs until the consumer stops it.
    rec = Recorder<TypeParam> {};
    rec.solver = &rig.solver;
    rec.stopAfter = 5;
    ASSERT_TRUE(rig.solver.solve(1.0, 0.1, 1.0, &rec, 0));
    EXPECT_EQ(rec.times.size(), 5u);
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::RunEnded}));

    // Without a consumer the run reports nothing and still integrates.
    rig.solver.setVariableValue(0, TypeParam(1.0));
    ASSERT_TRUE(rig.solver.solve(0.0, 0.1, 0.5, nullptr, 1));
    EXPECT_NEAR(rig.x(), std::pow(1 / 1.1, 5), 1e-9);

    // A step that is not positive is refused before anything is reported.
    for (double dT : {0.0, -0.1, std::nan("")})
    {
        rec = Recorder<TypeParam> {};
        rec.solver = &rig.solver;
        rig.log.entries.clear();
        EXPECT_FALSE(rig.solver.solve(0.0, dT, 1.0, &rec, 1));
        EXPECT_TRUE(rec.times.empty());
        EXPECT_TRUE(rec.finishes.empty());
        EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.WrongDTForDAE"}));
    }
    // A step that does not move the time ends the run instead of repeating it.
    rig.log.entries.clear();
    EXPECT_FALSE(rig.solver.solve(1e20, 1.0, 2e20, &rec, 1));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.WrongDTForDAE"}));
}

TYPED_TEST(DAESolverTest, ResetAndStepFailures)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("", decay, 0.0));
    EXPECT_FALSE(rig.solver.reset(0.0));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.ZeroOrNegDeltaT"}));

    // A residual that is not finite is a failure, never a converged step; the message names the
    // differential equation's line.
    Rig<TypeParam> nan;
    ASSERT_TRUE(nan.load("Euler", "Vars [conj=false]:\nx = 1\nODEs:\nx' = sqrt(x - 2)\nend\n"));
    if constexpr (!sl::isComplex<TypeParam>)
    {
        ASSERT_TRUE(nan.solver.reset(0.0));
        EXPECT_EQ(nan.solver.step(3), sc::Solution::SolutionError);
        EXPECT_EQ(nan.solver.getSolutionStatus(), sc::Solution::SolutionError);
        EXPECT_EQ(nan.keys(), (std::vector<std::string> {"@SC.NonFiniteValue (line 7)"}));
    }
    Rig<TypeParam> inf;
    ASSERT_TRUE(inf.load("Euler", "Vars [conj=false]:\nx = 1\nODEs:\nx' = 1/(x - 1)\nend\n"));
    ASSERT_TRUE(inf.solver.reset(0.0));
    EXPECT_EQ(inf.solver.step(1), sc::Solution::SolutionError);
    EXPECT_EQ(inf.keys(), (std::vector<std::string> {"@SC.NonFiniteValue (line 7)"}));
    // In a time run the failed step ends the run: finish 0 and false.
    Recorder<TypeParam> rec;
    rec.solver = &inf.solver;
    inf.solver.setVariableValue(0, TypeParam(1.0));
    EXPECT_FALSE(inf.solver.solve(0.0, 0.1, 1.0, &rec, 1));
    EXPECT_EQ(rec.times.size(), 1u);
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::Failure}));

    // The iteration limit: x' = -x^9 from a start far from the step's solution.
    Rig<TypeParam> slow;
    ASSERT_TRUE(slow.load("Euler", "Vars [conj=false]:\nx = 100\nODEs:\nx' = -x^9\nend\n", 1.0));
    slow.solver.setMaxIterations(3);
    ASSERT_TRUE(slow.solver.reset(0.0));
    const sc::Solution status = slow.solver.step(1);
    EXPECT_EQ(status, sc::Solution::SolutionError);
    EXPECT_TRUE(slow.solver.getSolutionStatus() == sc::Solution::MaxIters ||
                slow.solver.getSolutionStatus() == sc::Solution::Oscillation);

    // A method of another stage layout is refused; one of the same layout is taken.
    Rig<TypeParam> m;
    ASSERT_TRUE(m.load("Trapez", decay));
    m.solver.getITime()->setTimeMethod(math::IntMethod::RK2);
    EXPECT_EQ(m.keys(), (std::vector<std::string> {"@SC.WrongTimeMethod"}));
    m.solver.getITime()->setTimeMethod(static_cast<math::IntMethod>(9));
    EXPECT_EQ(m.solver.getTimeMethod(), math::IntMethod::Trapezoidal);
    m.solver.getITime()->setTimeMethod(math::IntMethod::Euler);
    EXPECT_EQ(m.solver.getTimeMethod(), math::IntMethod::Euler);
    m.solver.getITime()->setTimes(2.0, 0.5);
    TypeParam t {}, dT {};
    m.solver.getParamValue("t", t);
    m.solver.getParamValue("dT", dT);
    EXPECT_EQ(re(t), 2.0);
    EXPECT_EQ(re(dT), 0.5);
}

// A reset that failed, or a step size that is not positive, makes no step: time never runs
// backwards or stands still under an OK. Steps wait for a reset that succeeds.
TYPED_TEST(DAESolverTest, NoStepAfterAFailedResetOrWithoutAPositiveStepSize)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Euler", decay));
    ASSERT_TRUE(rig.solver.reset(0.0));
    ASSERT_EQ(rig.solver.step(2), sc::Solution::OK);
    const double x2 = rig.x();
    auto t = [&] {
        TypeParam v {};
        rig.solver.getParamValue("t", v);
        return re(v);
    };
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(rig.x(), x2) << what;
        EXPECT_NEAR(t(), 0.2, 1e-15) << what;
        EXPECT_EQ(rig.solver.getSolutionStatus(), sc::Solution::SolutionError) << what;
    };

    rig.solver.setIntegrationStepSize(-0.05);
    EXPECT_FALSE(rig.solver.reset(1.0));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.ZeroOrNegDeltaT"}));
    rig.log.entries.clear();
    EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
    EXPECT_EQ(rig.solver.step(0), sc::Solution::SolutionError);
    EXPECT_EQ(rig.solver.solve(), sc::Solution::SolutionError);
    unchanged("after the failed reset");
    EXPECT_TRUE(rig.keys().empty());
    // A usable step size alone does not undo the failed reset.
    rig.solver.setIntegrationStepSize(0.1);
    EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
    EXPECT_EQ(rig.solver.solve(), sc::Solution::SolutionError);
    unchanged("before a new reset");

    // A step size made unusable after a good reset: refused with its reason, n = 0 asks nothing.
    ASSERT_TRUE(rig.solver.reset(0.2));
    for (const double h : {0.0, -0.05, std::numeric_limits<double>::quiet_NaN()})
    {
        rig.log.entries.clear();
        rig.solver.setIntegrationStepSize(h);
        EXPECT_EQ(rig.solver.step(3), sc::Solution::SolutionError) << h;
        EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.ZeroOrNegDeltaT"})) << h;
        unchanged("unusable step size");
        EXPECT_EQ(rig.solver.step(0), sc::Solution::OK) << h;
    }
    rig.solver.setIntegrationStepSize(0.1);
    ASSERT_EQ(rig.solver.step(1), sc::Solution::OK);
    EXPECT_NEAR(rig.x(), x2 / 1.1, 1e-12);
    EXPECT_NEAR(t(), 0.3, 1e-15);
}

TYPED_TEST(DAESolverTest, ConstantJacobianFactorisesOnceUntilAValueChanges)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Euler", "Vars [conj=false]:\nx = 1; y = 0\nParams:\nk = 2\nODEs:\nx' = -k*x + y\n"
                                  "NLEs:\ny = 0.5*x\nend\n"));
    ASSERT_TRUE(rig.solver.reset(0.0));
    ASSERT_EQ(rig.solver.step(20), sc::Solution::OK);
    EXPECT_EQ(rig.solver.getNumberOfFactorisations(), 1u);
    EXPECT_NEAR(rig.x(), std::pow(1 / (1 + 0.1 * 1.5), 20), 1e-9);

    // A new step size changes the Jacobian: one new factorisation, then reuse again.
    rig.solver.setIntegrationStepSize(0.05);
    ASSERT_EQ(rig.solver.step(10), sc::Solution::OK);
    EXPECT_EQ(rig.solver.getNumberOfFactorisations(), 2u);
    // So does a parameter written between steps.
    const int k = rig.solver.getParamIndex("k");
    ASSERT_TRUE(rig.solver.setParamValue(k, TypeParam(3.0)));
    const double before = rig.x();
    ASSERT_EQ(rig.solver.step(10), sc::Solution::OK);
    EXPECT_EQ(rig.solver.getNumberOfFactorisations(), 3u);
    EXPECT_NEAR(rig.x(), before * std::pow(1 / (1 + 0.05 * 2.5), 10), 1e-9);

    // A model that is not linear refactorises in every iteration but the first of a step.
    Rig<TypeParam> nl;
    ASSERT_TRUE(nl.load("Euler", "Vars [conj=false]:\nx = 1\nODEs:\nx' = -x*x\nend\n"));
    ASSERT_TRUE(nl.solver.reset(0.0));
    ASSERT_EQ(nl.solver.step(5), sc::Solution::OK);
    EXPECT_GT(nl.solver.getNumberOfFactorisations(), 5u);
    EXPECT_NEAR(nl.x(), 1 / (1 + 0.5), 2e-2);
}

TYPED_TEST(DAESolverTest, LimitGroupsStartNewPassesWithinAStep)
{
    // x grows until the group stops it: in the third step x passes 0.25, the group sets the rate
    // to 0 and the step's second pass solves it again from x = 0.2.
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Euler", "Vars [conj=false]:\nx = 0\nParams:\nr = 1\nn = 0\nODEs:\nx' = r\n"
                                  "Limits:\ngroup [name=Cap]\nif x > 0.25 and r > 0 [signal=TooHigh]\nr = 0\n"
                                  "n += 1\nend\nend\nend\n"));
    ASSERT_TRUE(rig.solver.reset(0.0));
    ASSERT_EQ(rig.solver.step(5), sc::Solution::OK) << ::testing::PrintToString(rig.keys());
    TypeParam n {};
    rig.solver.getParamValue("n", n);
    EXPECT_EQ(re(n), 1.0);
    EXPECT_NEAR(rig.x(), 0.2, 1e-9);

    // lim() in an algebraic equation: its Jacobian entry follows the limit, so the Jacobian is
    // not taken as constant.
    Rig<TypeParam> lim;
    ASSERT_TRUE(lim.load("Euler", "Vars [conj=false]:\nx = 0; y = 0\nODEs:\nx' = 1 - x + y\n"
                                  "NLEs:\ny = lim(x, 0, 0.2)\nend\n"));
    ASSERT_TRUE(lim.solver.reset(0.0));
    ASSERT_EQ(lim.solver.step(30), sc::Solution::OK) << ::testing::PrintToString(lim.keys());
    EXPECT_NEAR(lim.x(1), 0.2, 1e-12);
    // Past the limit x' = 1.2 - x: the Euler steps approach 1.2.
    EXPECT_NEAR(lim.x(), 1.2 - 1.2 * std::pow(1 / 1.1, 30), 5e-2);
    EXPECT_GT(lim.solver.getNumberOfFactorisations(), 1u);

    // A group that signals after every pass ends the step at the pass bound.
    Rig<TypeParam> loop;
    ASSERT_TRUE(loop.load("Euler", "Vars [conj=false]:\nx = 0\nParams:\nn = 0\nODEs:\nx' = 1\n"
                                   "Limits:\ngroup\nif x > -1 [signal=TooHigh]\nn += 1\nend\nend\nend\n"));
    loop.solver.setMaxIterations(7);
    ASSERT_TRUE(loop.solver.reset(0.0));
    EXPECT_EQ(loop.solver.step(1), sc::Solution::SolutionError);
    EXPECT_EQ(loop.solver.getSolutionStatus(), sc::Solution::MaxIters);
    EXPECT_EQ(loop.keys(), (std::vector<std::string> {"@SC.MaxIterLimit"}));
    loop.solver.getParamValue("n", n);
    EXPECT_EQ(re(n), 7.0);
}

TYPED_TEST(DAESolverTest, SubModelsAreTheInitialProblem)
{
    // v^2 = -1 has no real solution: reset fails and leaves the reason in the error text.
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Euler", "Vars [conj=false]:\nx = 1\nParams:\nc = -1\n"
                                  "SubModel [type=NL]:\nVars [conj=false]:\nv = 1\nNLEs:\nv^2 = @main.c\nend\n"
                                  "ODEs:\nx' = -x\nend\n"))
        << ::testing::PrintToString(rig.keys());
    ASSERT_EQ(rig.solver.getNumberOfChildren(), 1u);
    rig.solver.setMaxIterations(10);
    rig.solver.getChild(0)->setMaxIterations(10);
    EXPECT_FALSE(rig.solver.reset(0.0));
    EXPECT_NE(std::string(rig.solver.getLastErrorStr().c_str()).find("Cannot solve initial problem!"), std::string::npos);
    // With a solvable sub-model reset solves it once; the steps do not solve it again.
    ASSERT_TRUE(rig.solver.setParamValue(rig.solver.getParamIndex("c"), TypeParam(4.0)));
    rig.solver.getChild(0)->getVariablesPtr()[0] = TypeParam(1.0);
    ASSERT_TRUE(rig.solver.reset(0.0)) << rig.solver.getLastErrorStr().c_str();
    EXPECT_NEAR(re(rig.solver.getChild(0)->getVariablesPtr()[0]), 2.0, 1e-6);
    rig.solver.getChild(0)->getVariablesPtr()[0] = TypeParam(7.0);
    ASSERT_EQ(rig.solver.step(2), sc::Solution::OK);
    EXPECT_EQ(re(rig.solver.getChild(0)->getVariablesPtr()[0]), 7.0);
}

TYPED_TEST(DAESolverTest, LoadFailuresAndFactory)
{
    Rig<TypeParam> rig;
    EXPECT_FALSE(rig.load("", "Vars [conj=false]:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.NoDAEorTFEqs", "@SC.ErrorDAEInit"}));
    rig.log.entries.clear();
    EXPECT_FALSE(rig.solver.reset(0.0));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.NoDeltaTSpecified"}));
    EXPECT_EQ(rig.solver.step(2), sc::Solution::SolutionError);
    EXPECT_EQ(rig.solver.solve(), sc::Solution::SolutionError);

    sc::ISolver<TypeParam>* made = nullptr;
    if constexpr (sl::isComplex<TypeParam>)
        made = sc::createCmplxDAESolver(nullptr, 30);
    else
        made = sc::createDblDAESolver(nullptr, 30);
    ASSERT_NE(dynamic_cast<sl::DAESolver<TypeParam>*>(made), nullptr);
    EXPECT_EQ(made->getType(), sc::SolverType::DAE);
    EXPECT_NE(made->getITime(), nullptr);
    EXPECT_FALSE(made->init(td::String("<Model/>"), sc::SourceType::Text));
    made->release();
}
} // namespace
