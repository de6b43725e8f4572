// The Newton-Raphson solver's interface around the iteration: construction, limits, the
// operations it does not support, descriptions, refused loads, and the solver kinds built on it.

#include "solver/solvers/NRSolver.h"
#include "solver/solvers/DAESolver.h"
#include "solver/solvers/WLSSolver.h"

#include "sc/ISolver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <limits>

#include <complex>
#include <cstring>
#include <string>

namespace
{
// Hands each log key back unchanged as the entry's text, so the recorded entries keep raw keys
// such as "@SC.NLReadFail" that the tests compare directly.
td::String keyAsText(const char* key)
{
    return td::String(key);
}

// Empty typed fixture: every test in this suite runs once for double and once for
// std::complex<double>.
template <typename T>
class NRSolverTest : public ::testing::Test
{
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(NRSolverTest, Scalars);

// Picks the complex or the double factory at compile time through sl::isComplex; the caller gets
// the solver back as sc::ISolver<T> and ends it with release().
template <typename T>
sc::ISolver<T>* makeNR(sc::ILog* log, int maxIter)
{
    if constexpr (sl::isComplex<T>)
        return sc::createCmplxNRSolver(log, maxIter);
    else
        return sc::createDblNRSolver(log, maxIter);
}

TYPED_TEST(NRSolverTest, FactoryAndSubModelsCreateTheSolver)
{
    using T = TypeParam;
    // 70000 is above the limit, so the stored count is clamped to 65535.
    sc::ISolver<T>* s = makeNR<T>(nullptr, 70000);
    ASSERT_NE(dynamic_cast<sl::NRSolver<T>*>(s), nullptr);
    EXPECT_EQ(s->getType(), sc::SolverType::NR);
    EXPECT_EQ(s->getMaxIterations(), 65535u);
    // Zero selects the default of 100 iterations, while a negative count such as -3 is raised to
    // 1.
    s->setMaxIterations(0);
    EXPECT_EQ(s->getMaxIterations(), 100u);
    s->setMaxIterations(-3);
    EXPECT_EQ(s->getMaxIterations(), 1u);
    s->release();

    // Both kind strings "NR" and "NL" must yield an NRSolver carrying the given iteration limit 7,
    // eps 1e-3, this parent and model number 2.
    sl::Solver<T> parent(nullptr);
    for (const char* kind : {"NR", "NL"})
    {
        const td::String type(kind);
        sl::Solver<T>* child = parent.createSolver(nullptr, &type, nullptr, 7, 1e-3, 2);
        auto* nr = dynamic_cast<sl::NRSolver<T>*>(child);
        ASSERT_NE(nr, nullptr) << kind;
        EXPECT_EQ(nr->getMaxIterations(), 7u);
        EXPECT_EQ(nr->getEps(), 1e-3);
        EXPECT_EQ(nr->getParentSolver(), &parent);
        EXPECT_EQ(nr->getModelNumber(), 2u);
        // The child is added to the parent rather than released by the test.
        parent.addChild(child);
    }
}

TYPED_TEST(NRSolverTest, PrecisionTimeOperationsAndDescriptions)
{
    using T = TypeParam;
    sl::NRSolver<T> s(nullptr, 10, 1e-8);
    EXPECT_EQ(s.getEps(), 1e-8);
    // Zero, negative, infinite and NaN precisions are each ignored, so eps stays at 1e-8 until the
    // valid 1e-4.
    s.setPrecision(0.0);
    s.setPrecision(-1.0);
    s.setPrecision(std::numeric_limits<double>::infinity());
    s.setPrecision(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.getEps(), 1e-8);
    s.setPrecision(1e-4);
    EXPECT_EQ(s.getEps(), 1e-4);
    // A zero or negative eps at construction keeps the default.
    EXPECT_EQ(sl::NRSolver<T>(nullptr, 10, 0.0).getEps(), 1e-6);

    // Time-domain operations are not supported and touch nothing.
    EXPECT_FALSE(s.solve(0.0, 0.1, 1.0, nullptr, 1));
    EXPECT_EQ(s.step(5), sc::Solution::SolutionError);
    EXPECT_TRUE(s.reset(0.0));
    EXPECT_EQ(s.getIterationsNo(), 0u);
    s.stop();

    // Two variables are sized here and named through the string pool by index: 0 is "alpha" and 1
    // is "b".
    s.allocInitialValues(2, 0);
    s.getStringPool().addString("alpha", 0);
    s.getStringPool().addString("b", 1);
    s.getVariablesPtr()[0] = T(3.0);
    // reset with a time value leaves the variable values as they were set.
    EXPECT_TRUE(s.reset(1.0));
    EXPECT_EQ(s.getVariablesPtr()[0], T(3.0));

    char buffer[64];
    // The description has the form "d(Eq<equation>)/d(<variable name>)=".
    s.getDerDescription(buffer, sizeof(buffer), 3, 0);
    EXPECT_STREQ(buffer, "d(Eq3)/d(alpha)=");
    // Cut to the buffer, always terminated.
    s.getDerDescription(buffer, 8, 12, 1);
    // A buffer of 8 holds 7 characters plus the terminator: "d(Eq12)" is exactly 7, so the
    // variable part is cut off.
    EXPECT_STREQ(buffer, "d(Eq12)");
    // A variable index out of range names nothing.
    s.getDerDescription(buffer, sizeof(buffer), 0, 9);
    EXPECT_STREQ(buffer, "d(Eq0)/d()=");
    // Called with a null buffer; the test only requires the call to return.
    s.getDerDescription(nullptr, 10, 0, 0);
}

TYPED_TEST(NRSolverTest, RefusedLoads)
{
    using T = TypeParam;
    testsupport::RecordingLog log{&keyAsText};
    sl::NRSolver<T> s(&log);
    // A document that cannot be read: the reader's entry, then the solver's.
    EXPECT_FALSE(s.init(td::String("<Model/>"), sc::SourceType::Text));
    EXPECT_STREQ(s.getLastErrorStr().c_str(),
                 "(0,Other):Cannot parse xml input data\n(0,ReadModel):Cannot read the data..");
    EXPECT_EQ(s.getSourceKind(), sc::SourceType::Text);
    // No model at all: the compile step fails.
    EXPECT_FALSE(s.init(nullptr, nullptr, true));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "@SC.NLReadFail");
    EXPECT_EQ(log.entries[0].type, sc::ILog::Error);
    EXPECT_FALSE(s.holdsModel());

    // A solver that holds counts (a load that got that far) refuses another load and stays
    // unable to solve: it has no working arrays.
    s.allocInitialValues(1, 0);
    // Once counts are allocated, both load forms are refused. Each refusal appends "Solver already
    // holds a model" to the earlier entries instead of replacing them.
    EXPECT_FALSE(s.init(nullptr, nullptr, true));
    EXPECT_FALSE(s.init(td::String("m.xml"), sc::SourceType::File));
    EXPECT_STREQ(s.getLastErrorStr().c_str(), "(0,Other):Cannot parse xml input data\n"
                                              "(0,ReadModel):Cannot read the data..\n"
                                              "(0,ReadModel):Solver already holds a model\n"
                                              "(0,ReadModel):Solver already holds a model");
    EXPECT_EQ(s.solve(), sc::Solution::SolutionError);
}

TYPED_TEST(NRSolverTest, LeastSquaresAndDAESolversAreBuiltOnIt)
{
    using T = TypeParam;
    // The WLS and DAE factories must return NRSolver-derived objects with the given 30 iterations.
    // With no model, their init and solve fail and the status reads SolutionError.
    sc::ISolver<T>* kinds[2];
    if constexpr (sl::isComplex<T>)
    {
        kinds[0] = sc::createCmplxWLSSolver(nullptr, 30);
        kinds[1] = sc::createCmplxDAESolver(nullptr, 30);
    }
    else
    {
        kinds[0] = sc::createDblWLSSolver(nullptr, 30);
        kinds[1] = sc::createDblDAESolver(nullptr, 30);
    }
    EXPECT_NE(dynamic_cast<sl::WLSSolver<T>*>(kinds[0]), nullptr);
    EXPECT_NE(dynamic_cast<sl::DAESolver<T>*>(kinds[1]), nullptr);
    const sc::SolverType types[] = {sc::SolverType::WLS, sc::SolverType::DAE};
    for (int k = 0; k < 2; ++k)
    {
        sc::ISolver<T>* s = kinds[k];
        EXPECT_NE(dynamic_cast<sl::NRSolver<T>*>(s), nullptr);
        EXPECT_EQ(s->getType(), types[k]);
        EXPECT_EQ(s->getMaxIterations(), 30u);
        EXPECT_FALSE(s->init(nullptr, nullptr, true));
        EXPECT_EQ(s->solve(), sc::Solution::SolutionError);
        EXPECT_EQ(s->getSolutionStatus(), sc::Solution::SolutionError);
        s->release();
    }
    // The ODE solver is not built on it.
    sc::ISolver<T>* ode;
    // The ODE factory's solver must not cast to NRSolver but still reports the ODE type.
    if constexpr (sl::isComplex<T>)
        ode = sc::createCmplxODESolver(nullptr);
    else
        ode = sc::createDblODESolver(nullptr);
    EXPECT_EQ(dynamic_cast<sl::NRSolver<T>*>(ode), nullptr);
    EXPECT_EQ(ode->getType(), sc::SolverType::ODE);
    ode->release();
}
}  // namespace
