// Residual vectors and statement groups: evaluator lists compiled from expression texts over the
// variables x, y, z, w and the parameters p, q, r of a small model.

#include "solver/program/EvaluatorVect.h"

#include "solver/expr/TreeTestSupport.h"
#include "solver/program/StatsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
template <typename T>
class EvaluatorVectTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;

    EvaluatorVectTest()
    {
        env.setSampleValues();
    }

    T* x() { return env.solver.getVariablesPtr(); }

    Ev* expr(const std::string& text) { return env.compile(text); }
    Ev* stmt(int target, char op, const std::string& text) { return env.compileStatement(target, op, text); }

    // x*y - p, w - z*z, 3 (a constant), q (a parameter), y (a variable)
    void fillResiduals(sl::EvaluatorVect<T>& v)
    {
        for (const char* text : {"x*y - p", "w - z*z", "3", "q", "y"})
            v.addEvaluator(expr(text));
        v.setSolver(&env.solver);
    }

    treetest::TreeEnv<T> env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(EvaluatorVectTest, Scalars);

TYPED_TEST(EvaluatorVectTest, ResidualsWithFactorAndScale)
{
    using T = TypeParam;
    sl::EvaluatorVect<T> v;
    this->fillResiduals(v);
    T out[5];
    v.evaluate(out, T(1.0));
    const T expected[] = {T(5.5), T(-18), T(3), T(4), T(3)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    double scale = -1;
    v.evaluateScale(out, T(-1.0), scale);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], -expected[i]) << i;
    EXPECT_EQ(scale, 18.0);

    // Alternative variable values replace the solver's; the parameters stay the solver's.
    T alt[4] = {T(1), T(1), T(1), T(1)};
    v.setVariableValues(alt);
    v.evaluate(out, T(2.0));
    EXPECT_EQ(out[0], T(1));
    EXPECT_EQ(out[1], T(0));
    EXPECT_EQ(out[3], T(8));
    EXPECT_EQ(out[4], T(2));
    v.setVariableValues(nullptr);

    // The callback form reports each index after its value is written.
    std::vector<int> done;
    std::function<void(int)> record = [&](int i) {
        done.push_back(i);
        EXPECT_EQ(out[i], expected[i]);
    };
    v.evaluate(out, record);
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));

    // An empty vector writes nothing and has scale 0.
    sl::EvaluatorVect<T> empty;
    scale = 5;
    empty.evaluateScale(out, T(-1.0), scale);
    EXPECT_EQ(scale, 0.0);
}

TYPED_TEST(EvaluatorVectTest, ScaleOfSpecialValues)
{
    using T = TypeParam;
    sl::EvaluatorVect<T> v;
    v.addEvaluator(this->expr("x - 1"));
    v.addEvaluator(this->expr("p * y"));
    v.setSolver(&this->env.solver);
    T out[2];
    double scale = 0;
    if constexpr (sl::isComplex<T>)
    {
        // The larger of the absolute real and imaginary parts, not the modulus.
        this->x()[0] = T(4, -6);
        v.evaluateScale(out, T(1.0), scale);
        EXPECT_EQ(scale, 6.0);
    }
    // A NaN residual is not hidden by a larger finite one: the scale is NaN and no precision
    // test passes.
    this->x()[0] = T(std::numeric_limits<double>::quiet_NaN());
    v.evaluateScale(out, T(1.0), scale);
    EXPECT_TRUE(std::isnan(scale));
}

TYPED_TEST(EvaluatorVectTest, StatementGroupsRunInOrder)
{
    using T = TypeParam;
    sl::EvaluatorVect<T> group;
    // y = x + 1; z = y * 2 (sees the new y); w -= z
    group.addEvaluator(this->stmt(1, '=', "x + 1"));
    group.addEvaluator(this->stmt(2, '=', "y * 2"));
    group.addEvaluator(this->stmt(3, '-', "z"));
    EXPECT_TRUE(group.evaluateAssignments(&this->env.solver));
    EXPECT_EQ(group.getSolver(), &this->env.solver);
    EXPECT_EQ(this->x()[1], T(3));
    EXPECT_EQ(this->x()[2], T(6));
    EXPECT_EQ(this->x()[3], T(1));

    // A null entry (a repeat line at group level) or a failing statement ends the run with
    // false; the statements after it do not run.
    sl::EvaluatorVect<T> repeat;
    repeat.addEvaluator(this->stmt(0, '=', "10"));
    repeat.addEvaluator(nullptr);
    repeat.addEvaluator(this->stmt(0, '=', "20"));
    EXPECT_FALSE(repeat.evaluateAssignments(&this->env.solver));
    EXPECT_EQ(this->x()[0], T(10));

    sl::EvaluatorVect<T> marker;
    auto* m = this->stmt(0, '=', "30");
    m->setAssignment(0, sl::Evaluator<T>::AssignmentType::Repeat, '=');
    marker.addEvaluator(m);
    marker.addEvaluator(this->stmt(0, '=', "40"));
    EXPECT_FALSE(marker.evaluateAssignments(&this->env.solver));
    EXPECT_EQ(this->x()[0], T(10));

    // An empty group succeeds and binds; a group is never run on another solver.
    sl::EvaluatorVect<T> empty;
    EXPECT_TRUE(empty.evaluateAssignments(&this->env.solver));
    EXPECT_EQ(empty.getSolver(), &this->env.solver);
    sl::Solver<T> other(nullptr);
    EXPECT_DEATH(group.evaluateAssignments(&other), "_pSolver == pSolver");
}

TYPED_TEST(EvaluatorVectTest, SamplesFeedAStatistic)
{
    using T = TypeParam;
    sl::EvaluatorVect<T> samples;
    for (const char* text : {"x - 1", "x", "y", "x * 2"})
        samples.addEvaluator(this->expr(text));
    math::Stats<double> st;
    sl::CU<T> cu(&this->env.solver);
    samples.evaluateAndInsertToStats(cu, st);
    // 1, 2, 3, 4
    EXPECT_EQ(st.count, 4u);
    EXPECT_EQ(st.min, 1.0);
    EXPECT_EQ(st.max, 4.0);
    EXPECT_DOUBLE_EQ(st.mean, 2.5);
    EXPECT_DOUBLE_EQ(st.M2, 5.0);
    EXPECT_DOUBLE_EQ(st.M2 / double(st.count), 1.25);
    EXPECT_DOUBLE_EQ(std::sqrt(st.M2 / double(st.count - 1)), 1.2909944487358056);

    // The complex build adds the real part.
    if constexpr (sl::isComplex<T>)
    {
        math::Stats<double> c;
        sl::EvaluatorVect<T> one;
        this->x()[0] = T(7, 3);
        one.addEvaluator(this->expr("x"));
        one.evaluateAndInsertToStats(cu, c);
        EXPECT_EQ(c.mean, 7.0);
        EXPECT_EQ(c.min, 7.0);
        EXPECT_EQ(c.M2, 0.0);
    }
}
}  // namespace
