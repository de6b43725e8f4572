// The least-squares solver on small model texts: weights and their normalisation, the compile
// of measurements and constraints, the equation count rule, solves with and without
// constraints, the failures of the step, and a least-squares sub-model.

#include "solver/solvers/WLSSolver.h"

#include "sc/ISolutionBuffer.h"
#include "sc/ISolver.h"
#include "solver/program/CU.h"
#include "solver/frontend/LoadedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
using Entry = testsupport::RecordingLog::Entry;
using Pattern = std::vector<std::pair<int, int>>;

// Records the calls a solve makes.
struct Consumer final : sc::ISolutionBuffer
{
    std::vector<std::string> calls;
    void put() override { calls.push_back("put"); }
    void finish(int code) override { calls.push_back("finish" + std::to_string(code)); }
};

template <typename T>
Pattern patternOf(const sl::EvaluatorSparseMatrix<T>& jacobian)
{
    Pattern out;
    for (const auto& e : jacobian)
        out.emplace_back(e.row, e.col);
    return out;
}

template <typename T>
struct Rig : sc::test::LoadedText
{
    testsupport::RecordingLog& log = loadLog; // one log for the load and the solve
    sl::WLSSolver<T> solver{&log, 100, 1e-10};

    bool load(const std::string& body, bool derivTest = false)
    {
        if (!loadBody(body))
        {
            ADD_FAILURE() << "the text does not load: " << ::testing::PrintToString(log.entries);
            return false;
        }
        if (derivTest)
            solver.setDerivTestMode();
        return solver.init(&naming, &model, true);
    }
    std::vector<double> weights() const
    {
        const auto& w = solver.getWeights();
        return std::vector<double>(w.data(), w.data() + w.size());
    }
    T value(const char* name)
    {
        T v{};
        EXPECT_TRUE(solver.getVariableValue(name, v)) << name;
        return v;
    }
    T param(const char* name)
    {
        T v{};
        EXPECT_TRUE(solver.getParamValue(name, v)) << name;
        return v;
    }
    double result(unsigned k) const
    {
        return std::real(solver.getSymbolValuesPtr()[solver.getNumberVariables() + solver.getNumberParameters() + k]);
    }
    std::string logText() const { return ::testing::PrintToString(log.entries); }
};

template <typename T>
class WLSSolverTest : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(WLSSolverTest, Builds);

TYPED_TEST(WLSSolverTest, WeightsAreNormalisedByTheMeanOfTheExtremes)
{
    struct Case
    {
        const char* measurements;
        std::vector<double> weights;
    };
    // Named weights take the magnitude of the symbol's value at compile time.
    const Case cases[] = {
        {"x = 1 [w=1]\nx = 2 [w=3]\n", {0.5, 1.5}},
        {"x = 1 [w=0]\nx = 2 [w=0]\n", {0.0, 0.0}},
        {"x = 1\nx = 2 [w=true]\nx = 3 [w=false]\n", {2.0, 2.0, 0.0}},
        {"x = 1 [w=sd]\nx = 2 [w=6]\n", {0.5, 1.5}},
        {"x = 1 [w=\"x\"]\nx = 2 [w=1]\n", {1.5, 0.5}},
        {"x = 1 [w=0]\nx = 2 [w=4]\nx = 3 [w=zero]\n", {0.0, 2.0, 0.0}},
    };
    for (const Case& c : cases)
    {
        Rig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Model [type=WLS]:\nVars [conj=false]:\nx = -3\nParams:\nsd = -2\nzero = 0\n"
                                         "WLSEs:\n") +
                             c.measurements + "end\n"))
            << c.measurements << rig.logText();
        EXPECT_EQ(rig.weights(), c.weights) << c.measurements;
        EXPECT_EQ(rig.solver.getNumberOfMeasurements(), c.weights.size());
    }
}

TYPED_TEST(WLSSolverTest, WrongWeightsFailTheLoad)
{
    // A negative or infinite weight, or a name that is no symbol of the model.
    for (const char* weight : {"-2", "1e999", "nothing", "\"sd2\""})
    {
        Rig<TypeParam> rig;
        const std::string body = std::string("Model [type=WLS]:\nVars [conj=false]:\nx\nParams:\nsd = 1\n"
                                             "WLSEs:\nx = 1\nx = 2 [w=") +
                                 weight + "]\nend\n";
        EXPECT_FALSE(rig.load(body)) << weight;
        EXPECT_EQ(rig.log.entries, (std::vector<Entry>{{"@SC.WLSWrongWeight", 10, 1, sc::ILog::Error},
                                                       {"@CS.WLSEsError", 10, 1, sc::ILog::Error},
                                                       {"@SC.WLSReadFail", 0, 0, sc::ILog::Error}}))
            << weight;
    }
}

TYPED_TEST(WLSSolverTest, MeasurementsAndConstraintsCompileIntoTheirOwnRows)
{
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Model [type=WLS]:\nVars [conj=false]:\nx = 1\ny = 2\nz = 3\n"
                         "WLSEs:\nx*y = 2\nz = 3 [w=2]\nECs:\nz - y = 1\nend\n"))
        << rig.logText();
    EXPECT_TRUE(rig.log.entries.empty()) << rig.logText();
    EXPECT_EQ(rig.solver.getNumberOfMeasurements(), 2u);
    EXPECT_EQ(rig.solver.getNumberOfConstraints(), 1u);
    EXPECT_EQ(patternOf(rig.solver.getJacobian()), (Pattern{{0, 0}, {0, 1}, {1, 2}}));
    // Constraint rows count from 0, independent of the measurements.
    EXPECT_EQ(patternOf(rig.solver.getConstraintJacobian()), (Pattern{{0, 1}, {0, 2}}));
    sl::CU<TypeParam> cu(&rig.solver);
    EXPECT_EQ(rig.solver.getConstraints()[0]->evaluate(cu), TypeParam(0.0));
    EXPECT_EQ(rig.weights(), (std::vector<double>{2.0 / 3.0, 4.0 / 3.0}));
}

TYPED_TEST(WLSSolverTest, EquationCountRules)
{
    const char* tooFew = "Model [type=WLS]:\nVars [conj=false]:\nx\ny\nz\nWLSEs:\nx = 1\ny + z = 2\nend\n";
    Rig<TypeParam> rig;
    EXPECT_FALSE(rig.load(tooFew));
    EXPECT_EQ(rig.log.entries, (std::vector<Entry>{{"@SC.WLSNotEnoughEQs", 0, 0, sc::ILog::Error},
                                                   {"@SC.WLSReadFail", 0, 0, sc::ILog::Error}}));
    // A derivative test only compiles: the count is not checked.
    Rig<TypeParam> test;
    EXPECT_TRUE(test.load(tooFew, true)) << test.logText();
    EXPECT_EQ(test.solver.getNumberOfMeasurements(), 2u);
    // A constraint counts as an equation.
    Rig<TypeParam> constrained;
    EXPECT_TRUE(constrained.load("Model [type=WLS]:\nVars [conj=false]:\nx\ny\nz\n"
                                 "WLSEs:\nx = 1\ny + z = 2\nECs:\ny = z\nend\n"))
        << constrained.logText();
    // Without measurements the model is refused before anything else is read.
    Rig<TypeParam> none;
    EXPECT_FALSE(none.load("Model [type=WLS]:\nVars [conj=false]:\nx\nECs:\nx = 1\nend\n"));
    EXPECT_EQ(none.log.entries, (std::vector<Entry>{{"@SC.WLSNoWLSEs", 0, 0, sc::ILog::Error},
                                                    {"@SC.WLSReadFail", 0, 0, sc::ILog::Error}}));
}

TYPED_TEST(WLSSolverTest, SolvesPublishResultsAndCallTheConsumer)
{
    // (x - 1)^2 + (y - 2)^2 + (x + y - 4)^2 with x = y: 6x = 11.
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Model [type=WLS]:\nVars [conj=false]:\nx = 0\ny = 5\n"
                         "WLSEs:\nx = 1\ny = 2\nx + y = 4\nECs:\nx - y = 0\nend\n"))
        << rig.logText();
    Consumer consumer;
    typename sc::ISolver<TypeParam>::_ri record;
    rig.solver.setConsumer(&consumer);
    rig.solver.setResultsInfo(&record);
    rig.solver.setReportResultsPerNRIteration(sc::ReportRate::EveryIteration);
    ASSERT_EQ(rig.solver.solve(), sc::Solution::OK) << rig.logText();
    EXPECT_NEAR(std::real(rig.value("x")), 11.0 / 6.0, 1e-12);
    EXPECT_NEAR(std::real(rig.value("y")), 11.0 / 6.0, 1e-12);
    // A linear model: the first step lands on the solution, the second is zero.
    EXPECT_EQ(rig.solver.getIterationsNo(), 2u);
    EXPECT_EQ(consumer.calls, (std::vector<std::string>{"put", "put", "finish2", "finish2", "finish3"}));
    EXPECT_EQ(record.status, sc::Solution::OK);
    EXPECT_EQ(record.pass, 1u);
    EXPECT_EQ(record.iterations, 2u);
    EXPECT_EQ(record.requiredEps, 1e-10);
    using S = sl::Solver<TypeParam>;
    EXPECT_EQ(rig.result(S::BaseIter), 1.0); // written before the last iteration
    EXPECT_EQ(rig.result(S::SolState), 0.0);
    EXPECT_EQ(rig.result(S::ReqEps), 1e-10);
    EXPECT_LT(rig.result(S::ObtEps), 1e-10);
    EXPECT_EQ(rig.result(S::OutIter), 1.0);
}

TYPED_TEST(WLSSolverTest, LimitPassesRunTheBaseGroupAfterEachFirstPass)
{
    // Repetition 0 converges at x = 5, runs BasePostP, then the group caps c and pass 2 ends
    // at x = 1 without BasePostP; repetition 1 needs one pass and runs it again. (The
    // Newton-Raphson solver runs BasePostP after the last pass only, here once.)
    Rig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Model [type=WLS]:\nVars [conj=false]:\nx = 0\nParams:\nc = 5\nb = 0\nk = 0\n"
                         "WLSEs:\nx = c\nBasePostP:\nb += 1\nPostProc:\nk += 1\n"
                         "Repeats:\nif k < 2\nrepeat\nend\n"
                         "Limits:\ngroup [name=Cap]\nif x > 2 [signal=TooHigh]\nc = 1\nend\nend\nend\n"))
        << rig.logText();
    typename sc::ISolver<TypeParam>::_ri record;
    rig.solver.setResultsInfo(&record);
    Consumer consumer;
    rig.solver.setConsumer(&consumer);
    ASSERT_EQ(rig.solver.solve(), sc::Solution::OK) << rig.logText();
    EXPECT_NEAR(std::real(rig.value("x")), 1.0, 1e-12);
    EXPECT_EQ(std::real(rig.param("b")), 2.0);
    EXPECT_EQ(std::real(rig.param("k")), 2.0);
    EXPECT_EQ(consumer.calls,
              (std::vector<std::string>{"finish2", "put", "finish2", "finish2", "finish2", "finish2", "finish3"}));
    EXPECT_EQ(record.repetition, 1u);
    EXPECT_EQ(record.pass, 1u);
    ASSERT_NE(record.groupName, nullptr);
    EXPECT_EQ(std::string(record.groupName->c_str()), "Cap");
}

TYPED_TEST(WLSSolverTest, FailuresOfTheStep)
{
    struct Case
    {
        const char* body;
        sc::Solution status;
        const char* key;
        double x; // the variable after the failure
    };
    const Case cases[] = {
        // Zero weights leave nothing to minimise: the system is singular.
        {"Vars [conj=false]:\nx = 4\nWLSEs:\nx = 1 [w=0]\nx = 2 [w=0]\nend\n", sc::Solution::SolutionError,
         "@CE.WLSEErrorSolve", 4.0},
        // Two constraints on one variable: the constraint block is singular.
        {"Vars [conj=false]:\nx = 4\nWLSEs:\nx = 1\nECs:\nx = 1\n2*x = 3\nend\n", sc::Solution::SolutionError,
         "@CE.WLSEErrorSolve", 4.0},
        // A residual that is not a number, found before the first step; the message names its
        // line.
        {"Vars [conj=false]:\nx = 4\nParams:\np = 0\nWLSEs:\nx = 1\nx = log(p) + 0*x\nend\n",
         sc::Solution::SolutionError, "@SC.NonFiniteValue (line 10)", 4.0},
        // The same in a constraint, after the first step.
        {"Vars [conj=false]:\nx = 4\nParams:\np = 1\nWLSEs:\nx = -1\nECs:\nx = p\nIterPostP:\np = log(0)\nend\n",
         sc::Solution::SolutionError, "@SC.NonFiniteValue (line 11)", 1.0},
        // One Newton step per iteration toward the root of x^3 = 1000 from far away.
        {"Vars [conj=false]:\nx = 1e6\nWLSEs:\nx^3 = 1000\nend\n", sc::Solution::MaxIters, "@SC.MaxIterLimit", 0.0},
    };
    for (const Case& c : cases)
    {
        Rig<TypeParam> rig;
        rig.solver.setMaxIterations(3);
        ASSERT_TRUE(rig.load(std::string("Model [type=WLS]:\n") + c.body)) << c.body << rig.logText();
        EXPECT_EQ(rig.solver.solve(), c.status) << c.body;
        EXPECT_EQ(rig.solver.getSolutionStatus(), c.status) << c.body;
        EXPECT_EQ(rig.log.entries, (std::vector<Entry>{{c.key, 0, 0, sc::ILog::Error}})) << c.body;
        EXPECT_EQ(rig.result(sl::Solver<TypeParam>::SolState), double(unsigned(c.status))) << c.body;
        if (c.status != sc::Solution::MaxIters)
        {
            EXPECT_EQ(std::real(rig.value("x")), c.x) << c.body;
        }
    }
}

TYPED_TEST(WLSSolverTest, LeastSquaresSubModelOfANewtonRaphsonModel)
{
    // The sub-model fits v to three readings around the main model's p; the main model uses
    // the fit through the parameter the sub-model writes.
    sc::test::LoadedText text;
    sl::NRSolver<TypeParam> main{&text.loadLog};
    ASSERT_TRUE(text.loadBody("Model [type=NL]:\nVars [conj=false]:\nx = 0\nParams:\np = 3\nfit = 0\n"
                              "SubModel [type=WLS, eps=1e-10]:\nVars [conj=false]:\nv = 0\n"
                              "WLSEs:\nv = @main.p - 1\nv = @main.p [w=2]\nv = @main.p + 3\n"
                              "PostProc:\n@main.fit = v\nend\n"
                              "NLEs:\n2*x = fit\nend\n"))
        << ::testing::PrintToString(text.loadLog.entries);
    ASSERT_TRUE(main.init(&text.naming, &text.model, true)) << ::testing::PrintToString(text.loadLog.entries);
    ASSERT_EQ(main.getNumberOfChildren(), 1u);
    auto* child = dynamic_cast<sl::WLSSolver<TypeParam>*>(main.getChild(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getType(), sc::SolverType::WLS);
    ASSERT_EQ(main.solve(), sc::Solution::OK) << ::testing::PrintToString(text.loadLog.entries);
    // Weights 2/3, 4/3, 2/3: v = (2*2 + 4*3 + 2*6) / 8 = 3.5.
    TypeParam v{};
    ASSERT_TRUE(child->getVariableValue("v", v));
    EXPECT_NEAR(std::real(v), 3.5, 1e-9);
    TypeParam x{};
    ASSERT_TRUE(main.getVariableValue("x", x));
    EXPECT_NEAR(std::real(x), 1.75, 1e-9);

    // A failure in the sub-model carries the sub-model keys.
    ASSERT_TRUE(main.setParamValue("p", TypeParam(std::nan(""))));
    EXPECT_EQ(main.solve(), sc::Solution::SubmodelFailed);
    EXPECT_EQ(child->getSolutionStatus(), sc::Solution::SolutionError);
    const auto& entries = text.loadLog.entries;
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].text, "@SC.NonFiniteValueSubModel (line 13)");
    EXPECT_EQ(entries.back().text, "@SC.CannotSolveSubModel");
}
} // namespace
