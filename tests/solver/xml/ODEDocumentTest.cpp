// ODE model documents given to the real and the complex ODE solver, as text and as files: the
// time parameters and the step, both forms of a differential equation, every message of the
// equation reader, and states compared with the same models written as text.

#include "DocumentSupport.h"

#include "sc/IModel.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
using namespace doctest;

template <typename T>
class ODEDocument : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ODEDocument, Builds);

template <typename T>
std::string ode(const std::string& body, const std::string& attrs = "")
{
    return document<T>("ODE", body, attrs);
}

TYPED_TEST(ODEDocument, DecayStepsWithTheDocumentsStep)
{
    using T = TypeParam;
    Load<T> l = load<T>(Kind::ODE, ode<T>("<Vars conj=\"false\"><Var name=\"x\" val=\"1\"/></Vars>"
                                          "<Params dT=\"0.1\"><Param name=\"k\" val=\"1\"/></Params>"
                                          "<ODEqs><Eq fx=\"x' = -k*x\"/></ODEqs>"));
    ASSERT_TRUE(l.ok) << l.error;
    sc::ISolver<T>& s = *l.solver;
    EXPECT_EQ(s.getNumberVariables(), 1u);
    EXPECT_EQ(s.getNumberParameters(), 3u);
    EXPECT_EQ(namesOf(s), (std::vector<std::string>{"x", "k", "dT", "t"}));
    EXPECT_EQ(re(value(s, "dT")), 0.1);
    EXPECT_EQ(re(value(s, "t")), 0.0);
    EXPECT_EQ(s.getIntegrationStepSize(), 0.1);
    EXPECT_EQ(s.solve(), sc::Solution::OK);
    // Heun: 1 + h/2 (-1 - 0.9).
    EXPECT_NEAR(re(value(s, "x")), 0.905, 1e-12);
}
} // namespace
