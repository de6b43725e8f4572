// The least-squares solver on small model texts: weights and their normalisation, the compile
// of measurements and constraints, the equation count rule, solves with and without
// constraints, the failures of the step, and a least-squares sub-model.

#include "solver/solvers/WLSSolver.h"

#include "sc/ISolver.h"
#include "solver/expr/CU.h"
#include "solver/frontend/LoadedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
using Entry = testsupport::RecordingLog::Entry;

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
} // namespace
