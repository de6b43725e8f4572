// The ODE solver on model texts: Heun steps through reset and step, time runs with a recording
// consumer, the sub-model as the initial problem, slopes that are not finite, load failures and
// the factory. Both builds run every test (the complex build with "conj=false").

#include "solver/solvers/ODESolver.h"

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
using Recorder = testsupport::TimeRunRecorder<T, sl::ODESolver>;

template <typename T>
struct Rig : sc::test::LoadedText
{
    RecordingLog log;
    sl::ODESolver<T> solver {&log};

    // Loads the model lines after the model line and takes the step.
    bool load(const std::string& body, double h = 0.1, const char* modelLine = "Model [type=ODE]:\n")
    {
        if (!loadBody(modelLine + body))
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
    double param(const char* name) const
    {
        T v {};
        solver.getParamValue(name, v);
        return re(v);
    }
    std::vector<std::string> keys() const { return log.texts(); }
};

const char* const decay = "Vars [conj=false]:\nx = 1\nODEs:\nx' = -x\nend\n";

template <typename T>
class ODESolverTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ODESolverTest, Scalars);

TYPED_TEST(ODESolverTest, HeunStepsThroughResetAndStep)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load(decay));
    ASSERT_TRUE(rig.solver.reset(0.0));
    EXPECT_EQ(rig.param("dT"), 0.1);
    ASSERT_EQ(rig.solver.step(1), sc::Solution::OK);
    EXPECT_NEAR(rig.x(), 0.905, 1e-15);
    EXPECT_NEAR(rig.param("t"), 0.1, 1e-15);
    // The second step starts from the corrected values, not from the predictor.
    ASSERT_EQ(rig.solver.step(9), sc::Solution::OK);
    EXPECT_NEAR(rig.x(), std::pow(0.905, 10), 1e-12);
    EXPECT_NEAR(rig.param("t"), 1.0, 1e-12);
    EXPECT_EQ(rig.solver.getIterationsNo(), 10u);
    EXPECT_EQ(rig.solver.step(0), sc::Solution::OK);
    EXPECT_NEAR(rig.x(), std::pow(0.905, 10), 1e-12);

    // The slopes see the step's start and end times: x' = t gives h^2/2 from t = 0, and
    // h (t0 + h/2) from t0.
    for (const double t0 : {0.0, 2.0})
    {
        Rig<TypeParam> t;
        ASSERT_TRUE(t.load("Vars [conj=false]:\nx = 0\nODEs:\nx' = t\nend\n"));
        ASSERT_TRUE(t.solver.reset(t0));
        ASSERT_EQ(t.solver.step(1), sc::Solution::OK);
        EXPECT_NEAR(t.x(), 0.1 * (t0 + 0.05), 1e-15) << t0;
        EXPECT_NEAR(t.param("t"), t0 + 0.1, 1e-15);
    }

    // The integral form (x = 2·∫-k·x: x' = -2·k·x), two states with a parameter, and the order
    // of the statements: each equation writes its own state.
    Rig<TypeParam> two;
    ASSERT_TRUE(two.load("Vars [conj=false]:\ny = 0\nx = 1\nParams:\nk = 1\nODEs:\nx = 2*int(-k*x)\n"
                         "y' = x\nend\n"))
        << ::testing::PrintToString(two.keys());
    EXPECT_EQ(two.solver.getODEVarIndices()[0], 1u);
    EXPECT_EQ(two.solver.getODEVarIndices()[1], 0u);
    ASSERT_TRUE(two.solver.reset(0.0));
    ASSERT_EQ(two.solver.step(1), sc::Solution::OK);
    // x: k1 = -2, predictor 0.8, k2 = -1.6; y: k1 = 1, k2 = 0.8.
    EXPECT_NEAR(two.x(1), 1 + 0.05 * (-2 - 1.6), 1e-15);
    EXPECT_NEAR(two.x(0), 0.05 * (1 + 0.8), 1e-15);

    // reset needs dT and a positive step.
    Rig<TypeParam> zero;
    ASSERT_TRUE(zero.load(decay, 0.0));
    EXPECT_FALSE(zero.solver.reset(0.0));
    EXPECT_EQ(zero.keys(), (std::vector<std::string> {"@SC.ZeroOrNegDeltaT"}));
    // The method is fixed; setTimes writes t and dT.
    zero.log.entries.clear();
    zero.solver.getITime()->setTimeMethod(math::IntMethod::Euler);
    EXPECT_EQ(zero.keys(), (std::vector<std::string> {"@SC.WrongTimeMethod"}));
    zero.solver.getITime()->setTimes(3.0, 0.5);
    EXPECT_EQ(zero.param("t"), 3.0);
    EXPECT_EQ(zero.param("dT"), 0.5);
    EXPECT_EQ(zero.solver.getIntegrationStepSize(), 0.0);
}

// A reset that failed, or a step size that is not positive, makes no step: time never runs
// backwards or stands still under an OK. Steps wait for a reset that succeeds; a time run takes
// its own step and start.
TYPED_TEST(ODESolverTest, NoStepAfterAFailedResetOrWithoutAPositiveStepSize)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load(decay));
    ASSERT_TRUE(rig.solver.reset(0.0));
    ASSERT_EQ(rig.solver.step(2), sc::Solution::OK);
    const double x2 = rig.x();
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(rig.x(), x2) << what;
        EXPECT_NEAR(rig.param("t"), 0.2, 1e-15) << what;
        EXPECT_EQ(rig.param("dT"), 0.1) << what;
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
    // The reset said why; the refused steps add nothing.
    EXPECT_TRUE(rig.keys().empty());
    // A usable step size alone does not undo the failed reset.
    rig.solver.setIntegrationStepSize(0.1);
    EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
    unchanged("before a new reset");

    // A step size made unusable after a good reset: refused with its reason, n = 0 asks nothing.
    ASSERT_TRUE(rig.solver.reset(0.2));
    for (const double h : {0.0, -0.05, std::numeric_limits<double>::quiet_NaN()})
    {
        rig.log.entries.clear();
        rig.solver.setIntegrationStepSize(h);
        EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError) << h;
        EXPECT_EQ(rig.solver.solve(), sc::Solution::SolutionError) << h;
        EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.ZeroOrNegDeltaT", "@SC.ZeroOrNegDeltaT"})) << h;
        unchanged("unusable step size");
        EXPECT_EQ(rig.solver.step(0), sc::Solution::OK) << h;
    }
    rig.solver.setIntegrationStepSize(0.1);
    ASSERT_EQ(rig.solver.step(1), sc::Solution::OK);
    EXPECT_NEAR(rig.x(), x2 * 0.905, 1e-15);
    EXPECT_NEAR(rig.param("t"), 0.3, 1e-15);

    // After a failed reset a time run still runs with its own step.
    rig.solver.setIntegrationStepSize(0.0);
    EXPECT_FALSE(rig.solver.reset(0.0));
    Recorder<TypeParam> rec;
    rec.solver = &rig.solver;
    EXPECT_TRUE(rig.solver.solve(0.0, 0.1, 0.2, &rec, 1));
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::RunEnded}));
    EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
}

TYPED_TEST(ODESolverTest, TimeRunsReportToTheConsumer)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load(decay));
    Recorder<TypeParam> rec;
    rec.solver = &rig.solver;

    // Four steps end at t1: the start state, then every step.
    ASSERT_TRUE(rig.solver.solve(0.0, 0.25, 1.0, &rec, 1));
    EXPECT_EQ(rec.times, (std::vector<double> {0.0, 0.25, 0.5, 0.75, 1.0}));
    const double g = 1 - 0.25 + 0.25 * 0.25 / 2;
    EXPECT_NEAR(rec.xs.back(), std::pow(g, 4), 1e-12);
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::RunEnded}));
    EXPECT_EQ(rig.solver.getIterationsNo(), 4u);
    EXPECT_EQ(rig.param("dT"), 0.25);

    // Ten steps of 0.1 to 1, reported every third step; the run starts from the current values.
    rec = Recorder<TypeParam> {};
    rec.solver = &rig.solver;
    rig.solver.setVariableValue(0, TypeParam(1.0));
    ASSERT_TRUE(rig.solver.solve(0.0, 0.1, 1.0, &rec, 3));
    ASSERT_EQ(rec.times.size(), 4u);
    EXPECT_NEAR(rec.times[3], 0.9, 1e-12);
    EXPECT_EQ(rig.solver.getIterationsNo(), 10u);
    EXPECT_NEAR(rig.x(), std::pow(0.905, 10), 1e-12);

    // t0 >= t1 runs until the consumer stops it.
    rec = Recorder<TypeParam> {};
    rec.solver = &rig.solver;
    rec.stopAfter = 5;
    ASSERT_TRUE(rig.solver.solve(1.0, 0.1, 1.0, &rec, 0));
    EXPECT_EQ(rec.times.size(), 5u);
    EXPECT_EQ(rig.solver.getIterationsNo(), 4u);
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::RunEnded}));

    // Without a consumer the run integrates without reports; one without end makes no step.
    rig.solver.setVariableValue(0, TypeParam(1.0));
    ASSERT_TRUE(rig.solver.solve(0.0, 0.1, 0.5, nullptr, 1));
    EXPECT_NEAR(rig.x(), std::pow(0.905, 5), 1e-12);
    ASSERT_TRUE(rig.solver.solve(2.0, 0.1, 1.0, nullptr, 1));
    EXPECT_NEAR(rig.x(), std::pow(0.905, 5), 1e-12);

    // A step that is not positive is refused before anything is reported; one too small to
    // move the time ends the run.
    for (const double dT : {0.0, -0.1, std::nan("")})
    {
        rec = Recorder<TypeParam> {};
        rec.solver = &rig.solver;
        rig.log.entries.clear();
        EXPECT_FALSE(rig.solver.solve(0.0, dT, 1.0, &rec, 1));
        EXPECT_TRUE(rec.times.empty());
        EXPECT_TRUE(rec.finishes.empty());
        EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.WrongDTForODE"}));
    }
    rec = Recorder<TypeParam> {};
    rec.solver = &rig.solver;
    rig.log.entries.clear();
    EXPECT_FALSE(rig.solver.solve(1e20, 1.0, 2e20, &rec, 1));
    EXPECT_EQ(rig.keys(), (std::vector<std::string> {"@SC.WrongDTForODE"}));
    EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::Failure}));
}

TYPED_TEST(ODESolverTest, NonFiniteSlopesFailTheStep)
{
    // k1 infinite at x = 1; k2 infinite at the predictor x = 1 + 0.1·(-10) = 0.
    const struct
    {
        const char* rhs;
        const char* key;
    } cases[] = {
        {"x' = 1/(x - 1)", "@SC.NonFiniteValue (line 7)"},
        {"x' = -11 + 1/x", "@SC.NonFiniteValue (line 7)"},
    };
    for (const auto& c : cases)
    {
        Rig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Vars [conj=false]:\nx = 1\nODEs:\n") + c.rhs + "\nend\n"));
        ASSERT_TRUE(rig.solver.reset(0.0));
        EXPECT_EQ(rig.solver.step(2), sc::Solution::SolutionError) << c.rhs;
        EXPECT_EQ(rig.solver.getSolutionStatus(), sc::Solution::SolutionError);
        EXPECT_EQ(rig.keys(), (std::vector<std::string> {c.key}));
        EXPECT_EQ(rig.x(), 1.0) << c.rhs;
        EXPECT_EQ(rig.param("t"), 0.0) << c.rhs;
        // In a time run the failed step ends the run: finish 0 and false.
        Recorder<TypeParam> rec;
        rec.solver = &rig.solver;
        EXPECT_FALSE(rig.solver.solve(0.0, 0.1, 1.0, &rec, 1));
        EXPECT_EQ(rec.times.size(), 1u);
        EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::Failure}));
    }
}

TYPED_TEST(ODESolverTest, SubModelIsTheInitialProblem)
{
    // v^2 = c has no real solution for c = -1.
    const char* const text = "Vars [conj=false]:\nx = 1\nParams:\nc = -1\n"
                             "SubModel [type=NL]:\nVars [conj=false]:\nv = 1\nNLEs:\nv^2 = @main.c\nend\n"
                             "ODEs:\nx' = -x\nend\n";
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load(text)) << ::testing::PrintToString(rig.keys());
    ASSERT_EQ(rig.solver.getNumberOfChildren(), 1u);
    rig.solver.getChild(0)->setMaxIterations(10);
    if constexpr (!sl::isComplex<TypeParam>)
    {
        EXPECT_FALSE(rig.solver.reset(0.0));
        EXPECT_EQ(rig.solver.getSolutionStatus(), sc::Solution::SubmodelFailed);
        EXPECT_NE(std::string(rig.solver.getLastErrorStr().c_str()).find("Cannot solve initial problem!"),
                  std::string::npos);
        EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
        EXPECT_EQ(rig.x(), 1.0);
        Recorder<TypeParam> rec;
        rec.solver = &rig.solver;
        EXPECT_FALSE(rig.solver.solve(0.0, 0.1, 1.0, &rec, 1));
        EXPECT_TRUE(rec.times.empty());
        EXPECT_EQ(rec.finishes, (std::vector<int> {sc::ISolutionBuffer::Failure}));
    }
    // Solvable: reset solves it once; the steps do not solve it again.
    ASSERT_TRUE(rig.solver.setParamValue(rig.solver.getParamIndex("c"), TypeParam(4.0)));
    rig.solver.getChild(0)->getVariablesPtr()[0] = TypeParam(1.0);
    ASSERT_TRUE(rig.solver.reset(0.0)) << rig.solver.getLastErrorStr().c_str();
    EXPECT_NEAR(re(rig.solver.getChild(0)->getVariablesPtr()[0]), 2.0, 1e-6);
    rig.solver.getChild(0)->getVariablesPtr()[0] = TypeParam(7.0);
    ASSERT_EQ(rig.solver.step(2), sc::Solution::OK);
    EXPECT_EQ(re(rig.solver.getChild(0)->getVariablesPtr()[0]), 7.0);

    // Without reset the first step after the load solves it.
    Rig<TypeParam> first;
    ASSERT_TRUE(first.load(text));
    ASSERT_TRUE(first.solver.setParamValue(first.solver.getParamIndex("c"), TypeParam(9.0)));
    ASSERT_EQ(first.solver.step(1), sc::Solution::OK);
    EXPECT_NEAR(re(first.solver.getChild(0)->getVariablesPtr()[0]), 3.0, 1e-6);
}

TYPED_TEST(ODESolverTest, LoadFailuresAndFactory)
{
    const struct
    {
        const char* body;
        std::vector<std::string> keys;
    } cases[] = {
        {"Vars [conj=false]:\nx = 1\ny = 0\nODEs:\nx' = -x\nx' = 1\nend\n",
         {"@SC.ODEDuplicateState", "@SC.DAEEqError", "@SC.ODEReadModelError"}},
        {"Vars [conj=false]:\nx = 1\ny = 0\nODEs:\nx' = -x\nend\n", {"@SC.#Vars!=#ODEs", "@SC.ODEReadModelError"}},
        {"Vars [conj=false]:\nx = 1\nODEs:\nx' = lim(-x, 0, 1)\nend\n",
         {"@SC.ODEWithLim", "@SC.DAEEqError", "@SC.ODEReadModelError"}},
    };
    for (const auto& c : cases)
    {
        Rig<TypeParam> rig;
        EXPECT_FALSE(rig.load(c.body)) << c.body;
        EXPECT_EQ(rig.keys(), c.keys) << c.body;
        // An unloaded solver makes no step.
        EXPECT_EQ(rig.solver.solve(), sc::Solution::SolutionError);
        EXPECT_EQ(rig.solver.step(1), sc::Solution::SolutionError);
    }

    sc::ISolver<TypeParam>* made = nullptr;
    if constexpr (sl::isComplex<TypeParam>)
        made = sc::createCmplxODESolver(nullptr);
    else
        made = sc::createDblODESolver(nullptr);
    ASSERT_NE(dynamic_cast<sl::ODESolver<TypeParam>*>(made), nullptr);
    EXPECT_EQ(made->getType(), sc::SolverType::ODE);
    EXPECT_NE(made->getITime(), nullptr);
    EXPECT_EQ(made->getMaxIterations(), 0u);
    EXPECT_EQ(made->getIntegrationStepSize(), 0.0001);
    EXPECT_FALSE(made->init(td::String("<Model/>"), sc::SourceType::Text));
    EXPECT_STREQ(made->getLastErrorStr().c_str(),
                 "(0,Other):Cannot parse xml input data\n(0,ReadModel):ODESolver cannot read the data..");
    made->release();
}

TEST(ODESolverComplex, ComplexSlopesIntegrate)
{
    // x' = i·x from 1: one Heun step of h gives 1 + ih - h^2/2.
    Rig<std::complex<double>> rig;
    ASSERT_TRUE(rig.load("Vars [conj=false]:\nx = 1\nODEs:\nx' = 1i*x\nend\n", 0.1,
                         "Model [type=ODE, domain=cmplx]:\n"));
    ASSERT_TRUE(rig.solver.reset(0.0));
    ASSERT_EQ(rig.solver.step(1), sc::Solution::OK);
    const std::complex<double> x = rig.solver.getVariablesPtr()[0];
    EXPECT_NEAR(x.real(), 1 - 0.005, 1e-15);
    EXPECT_NEAR(x.imag(), 0.1, 1e-15);
}
} // namespace
