// Statement groups, limit groups and the Repeat group's answer, on hand-built evaluators.
#include "solver/solvers/Solver.h"

#include "sc/ISignal.h"
#include "solver/program/Token.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{
template <typename T>
class StatementGroupsTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using AT = typename Ev::AssignmentType;
    using Group = typename sl::SolutionLimits<T>::Group;

    StatementGroupsTest()
    {
        solver.allocInitialValues(2, 1);
        solver.linkSolverData(data);
    }

    Ev* fresh(unsigned n = 1) { return data.pMemMgrEvaluators->getEntries(int(n)); }

    // A constant evaluator.
    Ev* constant(Ev* e, double value)
    {
        e->alocateSpace(&data, 1, 1, 0, 0);
        sl::Token<T> t;
        t.type = sl::Token<T>::RealConst;
        t.value = T(value);
        e->addToken(&t, solver.getNumberVariables());
        return e;
    }
    // "symbol = value": a variable (index below 2) or the parameter (index 2).
    Ev* assign(Ev* e, double value, int symbol)
    {
        constant(e, value);
        if (symbol < 2)
            e->setAssignment(symbol, AT::Variable, '=');
        else
            e->setAssignment(symbol - 2, AT::Parameter, '=');
        return e;
    }
    // "if cond: symbol = value [signal]": the branch raises the signal when it is taken.
    Ev* ifAssign(Ev* e, bool cond, double value, int symbol, std::uint8_t signal)
    {
        Ev* parts = fresh(2);
        constant(&parts[0], cond ? 1.0 : 0.0);
        assign(&parts[1], value, symbol);
        parts[1].setSignal(signal);
        e->setType(Ev::Type::IfThenElse);
        e->setIfThenElseEvaluators(&parts[0], &parts[1], 1, nullptr, 0);
        return e;
    }
    // A limit group of the given statements, one contiguous run.
    Group& addLimitGroup(Group& g, Ev* run, unsigned n, bool enabled, const char* name)
    {
        g.evaluators = run;
        g.count = n;
        g.enabled = enabled ? 1 : 0;
        g.name = td::String(name);
        return g;
    }

    T x(int i) const { return solver.getSymbolValuesPtr()[i]; }

    sl::Solver<T> solver{nullptr};
    sl::SolverData<T> data;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(StatementGroupsTest, Scalars);

TYPED_TEST(StatementGroupsTest, LimitWalkStopsAfterTheFirstGroupThatSignalled)
{
    using T = TypeParam;
    sl::SolutionLimits<T>& limits = this->solver.getSolutionLimits();
    limits.reserve(5);
    // A: runs, no signal. B: disabled. C: empty. D: signals. E: would signal too.
    auto* a = this->fresh(2);
    this->assign(&a[0], 5.0, 0);
    this->ifAssign(&a[1], true, 6.0, 2, sc::ISignal::None);
    this->addLimitGroup(limits[0], a, 2, true, "A");
    this->addLimitGroup(limits[1], this->ifAssign(this->fresh(), true, 1.0, 1, sc::ISignal::TooLow), 1, false, "B");
    this->addLimitGroup(limits[2], nullptr, 0, true, "C");
    auto* d = this->fresh(2);
    this->ifAssign(&d[0], false, 8.0, 1, sc::ISignal::MedLow); // branch not taken: no signal
    this->ifAssign(&d[1], true, 7.0, 1, sc::ISignal::TooHigh);
    this->addLimitGroup(limits[3], d, 2, true, "D");
    this->addLimitGroup(limits[4], this->ifAssign(this->fresh(), true, 99.0, 0, sc::ISignal::Rounding), 1, true, "E");

    const typename TestFixture::Group* signalled = nullptr;
    EXPECT_EQ(this->solver.evalLimits(&signalled), 0);
    ASSERT_NE(signalled, nullptr);
    EXPECT_STREQ(signalled->name.c_str(), "D");
    EXPECT_EQ(this->x(0), T(5.0));
    EXPECT_EQ(this->x(1), T(7.0));
    EXPECT_EQ(this->x(2), T(6.0));
    EXPECT_EQ(this->solver.getSignalCount(sc::ISignal::TooHigh), 1u);
    EXPECT_EQ(this->solver.getSignalCount(sc::ISignal::TooLow), 0u);
    EXPECT_EQ(this->solver.getSignalCount(sc::ISignal::MedLow), 0u);
    EXPECT_EQ(this->solver.getSignalCount(sc::ISignal::Rounding), 0u);

    // The counters are not cleared by the walk: the next walk stops after the first group that
    // runs.
    this->solver.getSymbolValuesPtr()[0] = T(0.0);
    EXPECT_EQ(this->solver.evalLimits(&signalled), 0);
    EXPECT_STREQ(signalled->name.c_str(), "A");
    EXPECT_EQ(this->x(0), T(5.0));

    // Without any signal the walk runs every enabled group and answers -1.
    this->solver.clearSignalCounters();
    limits[3].enabled = 0;
    limits[4].enabled = 0;
    EXPECT_EQ(this->solver.evalLimits(&signalled), -1);
    EXPECT_EQ(signalled, nullptr);
    EXPECT_FALSE(this->solver.hasSignals());
}

TYPED_TEST(StatementGroupsTest, LimitWalkWithoutGroups)
{
    EXPECT_EQ(this->solver.evalLimits(), -1);
    // A solver without any symbol has nothing to walk either.
    sl::Solver<TypeParam> empty(nullptr);
    EXPECT_EQ(empty.evalLimits(), -1);
}

TYPED_TEST(StatementGroupsTest, SignalsOfTheWalkReachTheHandler)
{
    struct Handler : sc::ISignal
    {
        std::vector<int> seen;
        void handle(Type type) override { seen.push_back(type); }
    } handler;
    sl::SolutionLimits<TypeParam>& limits = this->solver.getSolutionLimits();
    limits.reserve(1);
    this->addLimitGroup(limits[0], this->ifAssign(this->fresh(), true, 1.0, 0, sc::ISignal::Default), 1, true, "");
    this->solver.setSignalHandler(&handler);
    const typename TestFixture::Group* signalled = nullptr;
    EXPECT_EQ(this->solver.evalLimits(&signalled), 0);
    ASSERT_EQ(handler.seen.size(), 1u);
    EXPECT_EQ(handler.seen[0], sc::ISignal::Default);
    // An unnamed group has the empty name.
    EXPECT_TRUE(signalled->name.isEmpty());
}

TYPED_TEST(StatementGroupsTest, RepeatGroupAnswer)
{
    using T = TypeParam;
    sl::EvaluatorVect<T>& repeat = this->solver.getGroup(sl::SupplementaryGroup::Repeat);
    // Empty: no repetition.
    EXPECT_FALSE(this->solver.evalueateRepeats());

    // Only assignments: they run, and no repetition follows.
    repeat.addEvaluator(this->assign(this->fresh(), 3.0, 0));
    EXPECT_FALSE(this->solver.evalueateRepeats());
    EXPECT_EQ(this->x(0), T(3.0));

    // A repeat line (a null entry) always repeats; what follows it does not run.
    repeat.addEvaluator(nullptr);
    repeat.addEvaluator(this->assign(this->fresh(), 4.0, 1));
    EXPECT_TRUE(this->solver.evalueateRepeats());
    EXPECT_EQ(this->x(1), T(0.0));

    // A repeat marker inside a condition repeats only when its branch is taken.
    for (bool taken : {false, true})
    {
        repeat.reserve(1);
        auto* parts = this->fresh(3);
        this->constant(&parts[0], taken ? 1.0 : 0.0);
        this->constant(&parts[1], 0.0);
        parts[1].setAssignment(-1, TestFixture::AT::Repeat, '=');
        parts[2].setType(TestFixture::Ev::Type::IfThenElse);
        parts[2].setIfThenElseEvaluators(&parts[0], &parts[1], 1, nullptr, 0);
        repeat.addEvaluator(&parts[2]);
        EXPECT_EQ(this->solver.evalueateRepeats(), taken);
    }
}

TYPED_TEST(StatementGroupsTest, GroupsRunTheirStatements)
{
    using T = TypeParam;
    using G = sl::SupplementaryGroup;
    // Empty groups do nothing; an empty ReInit group does not report a failure.
    EXPECT_FALSE(this->solver.evaluateReInitAssignments());
    this->solver.evaluatePreProcEquations();

    const struct
    {
        G group;
        int symbol;
        double value;
    } cases[] = {{G::PreProc, 0, 1.0}, {G::IterPostP, 1, 2.0}, {G::BasePostP, 2, 3.0}, {G::PostProc, 0, 4.0},
                 {G::ReInit, 1, 5.0}};
    for (const auto& c : cases)
        this->solver.getGroup(c.group).addEvaluator(this->assign(this->fresh(), c.value, c.symbol));
    this->solver.evaluatePreProcEquations();
    EXPECT_EQ(this->x(0), T(1.0));
    this->solver.evalIterationProcGroup();
    EXPECT_EQ(this->x(1), T(2.0));
    this->solver.evalBaseCaseProcGroup();
    EXPECT_EQ(this->x(2), T(3.0));
    this->solver.evaluatePostProcEquations();
    EXPECT_EQ(this->x(0), T(4.0));
    EXPECT_FALSE(this->solver.evaluateReInitAssignments());
    EXPECT_EQ(this->x(1), T(5.0));
    // A failing ReInit statement is reported.
    this->solver.getGroup(G::ReInit).addEvaluator(nullptr);
    EXPECT_TRUE(this->solver.evaluateReInitAssignments());
}

TYPED_TEST(StatementGroupsTest, RepetitionStartsFromTheSavedValues)
{
    using T = TypeParam;
    T* x = this->solver.getSymbolValuesPtr();
    x[0] = T(1.5);
    x[1] = T(2.5);
    this->solver.backupInitialValues();
    // The ReInit group of a later repetition runs on the values copied back.
    this->solver.getGroup(sl::SupplementaryGroup::ReInit).addEvaluator(this->assign(this->fresh(), 9.0, 1));
    x[0] = T(100.0);
    x[1] = T(200.0);
    this->solver.copyInitialBackupedValues();
    EXPECT_FALSE(this->solver.evaluateReInitAssignments());
    EXPECT_EQ(this->x(0), T(1.5));
    EXPECT_EQ(this->x(1), T(9.0));
}
}  // namespace
