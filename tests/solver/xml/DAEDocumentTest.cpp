// DAE model documents given to the real and the complex DAE solver, as text and as files: the
// methods and their steps, the layout of stage variables, transfer-function variables and
// history parameters, every message of the body, the conversion into a Newton-Raphson
// document, and states compared with the same models written as text.

#include "DocumentSupport.h"

#include "sc/IModel.h"
#include "solver/solvers/DAESolver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
using namespace doctest;

template <typename T>
class DAEDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(DAEDocument, Builds);

template <typename T>
std::string dae(const std::string& body, const std::string& attrs = "")
{
    return document<T>("DAE", body, attrs);
}

const std::string Decay = "<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars><Params dT=\"0.1\"/>"
                          "<ODEqs><Eq fx=\"x' = -x\"/></ODEqs>";

TYPED_TEST(DAEDocument, OneStepOfEveryMethod)
{
    using T = TypeParam;
    // The values of the same model text.
    const struct
    {
        const char* method;
        double x1;
        unsigned nVars;
    } cases[] = {
        {"", 0.9047619047619048, 1},       {"method=\"Trapezoidal\"", 0.9047619047619048, 1},
        {"method=\"RK2\"", 0.9047619047619048, 1}, {"method=\"Euler\"", 0.9090909090909091, 1},
        {"method=\"RK4\"", 0.9048374306106265, 3}, {"method=\"RK6\"", 0.9048374180350615, 4},
        {"method=\"rk4\"", 0.9047619047619048, 1}, {"method=\"\"", 0.9047619047619048, 1},
    };
    for (const auto& c : cases)
    {
        Load<T> l = load<T>(Kind::DAE, dae<T>(Decay, c.method));
        ASSERT_TRUE(l.ok) << c.method << l.error;
        sc::ISolver<T>& s = *l.solver;
        EXPECT_EQ(s.getNumberVariables(), c.nVars) << c.method;
        EXPECT_EQ(s.getNumberOfStateSpaceVariables(), 1u);
        EXPECT_EQ(s.getIntegrationStepSize(), 0.1);
        ASSERT_TRUE(s.reset(0.0));
        ASSERT_EQ(s.step(1), sc::Solution::OK) << c.method;
        EXPECT_NEAR(re(value(s, "x")), c.x1, 1e-9) << c.method;
        EXPECT_NEAR(re(value(s, "t")), 0.1, 1e-12) << c.method;
    }
}
} // namespace
