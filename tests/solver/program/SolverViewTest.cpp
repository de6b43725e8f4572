#include "solver/program/SolverView.h"

#include "sc/ISolver.h"
#include "solver/program/SolverBuilder.h"
#include "solver/solvers/DAESolver.h"
#include "solver/solvers/Solver.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
template <typename T>
class SolverViewTest : public ::testing::Test
{
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(SolverViewTest, Scalars);

// The view is the solver's own state, not a copy: it follows the value array, the variable count
// and the parent link as they change, and it links the solver's parts and interface.
TYPED_TEST(SolverViewTest, FollowsTheSolver)
{
    using T = TypeParam;
    sl::Solver<T> parent(nullptr);
    sl::Solver<T> solver(nullptr);
    sl::SolverView<T>& view = solver;
    EXPECT_EQ(view.values(), nullptr);
    EXPECT_EQ(view.variableCount(), 0u);
    EXPECT_EQ(view.parent(), nullptr);

    solver.allocInitialValues(2, 3);
    EXPECT_EQ(view.values(), solver.getSymbolValuesPtr());
    EXPECT_NE(view.values(), nullptr);
    EXPECT_EQ(view.variableCount(), 2u);
    solver.setParentSolver(&parent);
    EXPECT_EQ(view.parent(), static_cast<sl::SolverView<T>*>(&parent));
    EXPECT_EQ(solver.getParentSolver(), &parent);

    EXPECT_EQ(&view.statistics(), &solver.getStatsManager());
    EXPECT_EQ(&view.generators(), &solver.getRndGenManager());
    EXPECT_EQ(&view.limitFunctions(), &solver.getFnLimits());
    EXPECT_EQ(&view.solverInterface(), static_cast<sc::ISolver<T>*>(&solver));
    EXPECT_EQ(sl::Solver<T>::of(&view), &solver);
    EXPECT_EQ(sl::Solver<T>::of(nullptr), nullptr);
}

// The variable map is the solver kind's: none for the base, the DAE solver's own for it.
TYPED_TEST(SolverViewTest, VariableMapIsTheSolverKinds)
{
    using T = TypeParam;
    sl::Solver<T> plain(nullptr);
    EXPECT_EQ(static_cast<sl::SolverView<T>&>(plain).daeVarMap(), nullptr);
    sl::DAESolver<T> dae(nullptr);
    sl::SolverView<T>& view = dae;
    EXPECT_NE(view.daeVarMap(), nullptr);
    EXPECT_EQ(view.daeVarMap(), dae.getDAEVarMap());
}

// The builder acts on its solver: counts, flags and the sub-model solver it makes and adopts.
TYPED_TEST(SolverViewTest, BuilderActsOnTheSolver)
{
    using T = TypeParam;
    sl::Solver<T> solver(nullptr);
    sl::SolverBuilder<T>& builder = static_cast<sl::SolverView<T>&>(solver).builder();
    EXPECT_FALSE(builder.holdsModel());
    builder.allocInitialValues(1, 2);
    EXPECT_TRUE(builder.holdsModel());
    EXPECT_EQ(solver.getNumberVariables(), 1u);
    EXPECT_EQ(solver.getNumberParameters(), 2u);
    EXPECT_FALSE(builder.isDerivTestMode());
    solver.setDerivTestMode();
    EXPECT_TRUE(builder.isDerivTestMode());

    const td::String nr("NR");
    sl::SolverView<T>* child = builder.createSolver(nullptr, &nr, nullptr, 100, 1e-6, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent(), static_cast<sl::SolverView<T>*>(&solver));
    EXPECT_EQ(builder.getNumberOfChildren(), 0u);
    builder.addChild(child);
    EXPECT_EQ(builder.getNumberOfChildren(), 1u);
    EXPECT_EQ(solver.getChild(0), sl::Solver<T>::of(child));

    const td::String unknown("XYZ");
    EXPECT_EQ(builder.createSolver(nullptr, &unknown, nullptr, 100, 1e-6, 2), nullptr);
}
} // namespace
