// Statements of the groups around the equations: assignments with every operator, if/else and
// switch blocks, repeat markers, statistics samples and limit groups with signals, compiled from
// model texts and run through the solver's group operations.

#include "StatementRig.h"

#include <cmath>

namespace
{
using compiletest::StatementRig;
using compiletest::Entry;
using sl::SupplementaryGroup;

// Each test gets a fresh StatementRig. A test compiles one model text and then drives the solver's
// group operations directly.
template <typename T>
class Statements : public ::testing::Test
{
protected:
    using Eval = sl::Evaluator<T>;
    using AT = typename Eval::AssignmentType;
    StatementRig<T> rig;

    void compile(const std::string& text)
    {
        // Prints the first logged message when loading or compiling fails, so the refusing key
        // shows in the failure output.
        ASSERT_TRUE(rig.load(text)) << (rig.log.entries.empty() ? "" : rig.log.entries[0].text);
        ASSERT_TRUE(rig.compile()) << (rig.log.entries.empty() ? "" : rig.log.entries[0].text);
        // A successful compile must also leave the log empty, so warnings count as failures here.
        EXPECT_TRUE(rig.log.entries.empty());
    }
    sl::EvaluatorVect<T>& group(SupplementaryGroup g) { return rig.solver.getGroup(g); }
};

TYPED_TEST_SUITE(Statements, compiletest::Builds);

TYPED_TEST(Statements, AssignmentsWithEveryOperator)
{
    using AT = typename TestFixture::AT;
    this->compile("Model:\nVars:\nx\ny\nParams:\np\nPreProc:\nx = 4\ny += 2*x\ny -= 1\ny *= 3\ny /= 2\np ^= 2\n"
                  "PostProc:\nx = -x\nend\n");
    auto& pre = this->group(SupplementaryGroup::PreProc);
    // Six PreProc statements give one evaluator each. PostProc goes to its own group.
    ASSERT_EQ(pre.size(), 6u);
    EXPECT_EQ(pre[1]->getVarIndex(), 1);
    EXPECT_EQ(pre[1]->getAssignmentType(), AT::Variable);
    EXPECT_EQ(pre[1]->getOpChar(), '+');
    // The parameter p has index 0 in the parameter array, apart from the variable indices.
    EXPECT_EQ(pre[5]->getVarIndex(), 0);
    EXPECT_EQ(pre[5]->getAssignmentType(), AT::Parameter);
    EXPECT_EQ(pre[5]->getOpChar(), '^');

    auto& r = this->rig;
    r.solver.getParamsPtr()[0] = TypeParam(3);
    r.solver.evaluatePreProcEquations();
    EXPECT_DOUBLE_EQ(r.real("x"), 4.0);
    // y starts from 0: 0 + 2*4 = 8, minus 1 gives 7, times 3 gives 21, divided by 2 gives 10.5.
    EXPECT_DOUBLE_EQ(r.real("y"), (8.0 - 1.0) * 3.0 / 2.0);
    // p is set to 3 before the run, and 3 ^ 2 = 9.
    EXPECT_DOUBLE_EQ(std::real(r.solver.getParamsPtr()[0]), 9.0);
    r.solver.evaluatePostProcEquations();
    EXPECT_DOUBLE_EQ(r.real("x"), -4.0);
    // Groups the model leaves out stay empty.
    EXPECT_TRUE(this->group(SupplementaryGroup::ReInit).isEmpty());
    EXPECT_TRUE(this->group(SupplementaryGroup::Repeat).isEmpty());
    EXPECT_TRUE(r.solver.getSolutionLimits().isEmpty());
}

TYPED_TEST(Statements, IfElseAndSwitchBlocks)
{
    using Eval = typename TestFixture::Eval;
    // The first if has one then-statement and two else-statements. The second if has no else. The
    // switch has three cases and a default.
    this->compile("Model:\nVars:\nx\ny\nz\nPostProc:\n"
                  "if x > 0\ny = 1\nelse\ny = 2\nz = 9\nend\n"
                  "if x > 5\ny = 10\nend\n"
                  "switch\ncase x < 0\nz = -1\ncase x < 1\nz = 0\ncase x < 2\nz = 1\ndefault\nz = 2\nend\nend\n");
    auto& post = this->group(SupplementaryGroup::PostProc);
    ASSERT_EQ(post.size(), 3u);
    EXPECT_EQ(post[0]->getType(), Eval::Type::IfThenElse);
    EXPECT_EQ(post[0]->getThenCount(), 1u);
    EXPECT_EQ(post[0]->getElseCount(), 2u);
    // An if without an else keeps a null else-list, not an empty one.
    EXPECT_EQ(post[1]->getElseEvaluators(), nullptr);
    EXPECT_EQ(post[1]->getElseCount(), 0u);
    unsigned nCases = 0;
    const Eval* last = nullptr;
    // The switch occupies one group slot, and its cases form a chain walked through getNextCase.
    for (const Eval* c = post[2]; c; c = c->getNextCase(), ++nCases)
    {
        EXPECT_EQ(c->getType(), Eval::Type::Switch);
        EXPECT_EQ(c->getCaseCount(), 1u);
        last = c;
    }
    EXPECT_EQ(nCases, 4u);
    ASSERT_TRUE(last);
    // The default case is the last link and has no condition.
    EXPECT_EQ(last->getCondition(), nullptr);

    const struct
    {
        double x, y, z;
    } cases[] = {{-1, 2, -1}, {0.5, 1, 0}, {1.5, 1, 1}, {7, 10, 2}};
    auto& r = this->rig;
    for (const auto& c : cases)
    {
        r.value("x") = TypeParam(c.x);
        r.value("y") = TypeParam(0);
        r.solver.evaluatePostProcEquations();
        EXPECT_EQ(r.real("y"), c.y) << c.x;
        EXPECT_EQ(r.real("z"), c.z) << c.x;
    }
}

TYPED_TEST(Statements, RepeatsWithConditionalRepeat)
{
    using AT = typename TestFixture::AT;
    // The group holds the increment and an if block whose then-part is a repeat marker.
    this->compile("Model:\nVars:\nx\nRepeats:\nx += 1\nif x < 3\nrepeat\nend\nend\n");
    auto& rep = this->group(SupplementaryGroup::Repeat);
    ASSERT_EQ(rep.size(), 2u);
    EXPECT_EQ(rep[1]->getThenEvaluators()[0].getAssignmentType(), AT::Repeat);
    auto& r = this->rig;
    EXPECT_TRUE(r.solver.evalueateRepeats());  // x = 1
    EXPECT_TRUE(r.solver.evalueateRepeats());  // x = 2
    // evalueateRepeats reports true while a repeat was hit. At x = 3 the condition fails and it
    // returns false.
    EXPECT_FALSE(r.solver.evalueateRepeats()); // x = 3
    EXPECT_DOUBLE_EQ(r.real("x"), 3.0);

    // A repeat line holds a null entry at its place.
    StatementRig<TypeParam> lone;
    ASSERT_TRUE(lone.load("Model:\nVars:\nx\nRepeats:\nx += 1\nrepeat\nx += 5\nend\n"));
    ASSERT_TRUE(lone.compile());
    auto& v = lone.solver.getGroup(SupplementaryGroup::Repeat);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NE(v[0], nullptr);
    // A repeat outside any block becomes a null slot in the group.
    EXPECT_EQ(v[1], nullptr);
    EXPECT_NE(v[2], nullptr);
    EXPECT_TRUE(lone.solver.evalueateRepeats());
    // x is 1 and not 6, so the run stops at the repeat and the x += 5 after it is skipped.
    EXPECT_DOUBLE_EQ(lone.real("x"), 1.0);
}

TYPED_TEST(Statements, StatisticsSamplesKeepTheirOwnExpressions)
{
    using Eval = typename TestFixture::Eval;
    // PreProc feeds st with x and feeds st2 twice per run. ReInit feeds st with its own 100*x.
    this->compile("Model:\nVars:\nx\na\nv\nd\nlo\nhi\nStats:\nst\nst2\n"
                  "ReInit:\nst << 100*x\n"
                  "PreProc:\nx += 1\nst << x\nst2 << x*10 << -x\n"
                  "PostProc:\na = avg(st)\nv = var(st)\nd = dev(st)\nlo = smin(st)\nhi = smax(st)\nend\n");
    auto& pre = this->group(SupplementaryGroup::PreProc);
    ASSERT_EQ(pre.size(), 3u);
    EXPECT_EQ(pre[2]->getType(), Eval::Type::StatsSample);
    // Here the index is that of st2 among the statistics, and the statement holds two sample
    // expressions.
    EXPECT_EQ(pre[2]->getVarIndex(), 1);
    EXPECT_EQ(pre[2]->getStatsSampleCount(), 2u);

    auto& r = this->rig;
    for (int i = 0; i < 4; ++i)
        r.solver.evaluatePreProcEquations();
    r.solver.evaluatePostProcEquations();
    // Four runs make x 1, 2, 3, 4, and their mean is 2.5.
    EXPECT_DOUBLE_EQ(r.real("a"), 2.5);
    // var gives the mean squared deviation over 4 samples: 30/4 - 2.5^2 = 1.25.
    EXPECT_DOUBLE_EQ(r.real("v"), 1.25);
    // dev gives sqrt(5/3), so it divides the squared deviations by 3, not 4.
    EXPECT_DOUBLE_EQ(r.real("d"), 1.2909944487358056);
    EXPECT_DOUBLE_EQ(r.real("lo"), 1.0);
    EXPECT_DOUBLE_EQ(r.real("hi"), 4.0);
    const auto& st2 = r.solver.getStatsManager()[1];
    // Each run adds 10*x and -x, so four runs give 8 samples, from -4 to 40.
    EXPECT_EQ(st2.count, 8u);
    EXPECT_DOUBLE_EQ(st2.min, -4.0);
    EXPECT_DOUBLE_EQ(st2.max, 40.0);

    // The ReInit statement feeds the same statistic with its own expression only.
    EXPECT_FALSE(r.solver.evaluateReInitAssignments());
    const auto& st = r.solver.getStatsManager()[0];
    EXPECT_EQ(st.count, 5u);
    EXPECT_DOUBLE_EQ(st.max, 400.0);
    EXPECT_EQ(st.name, td::String("st"));
}

TYPED_TEST(Statements, LimitGroupsWithSignals)
{
    this->compile("Model:\nVars:\nx\ny\nLimits:\n"
                  "group [name=Temp]\nif x > 1 [signal=TooHigh]\nx = 1\nelse\ny = y\nend\nend\n"
                  "group [enabled=0]\ny = 5\nend\n"
                  "group [name=\"Second\", enabled=true]\nswitch\ncase y > 1 [signal=MedHigh]\ny = 1\ndefault\ny = y\nend\n"
                  "end\nend\n");
    auto& r = this->rig;
    const auto& limits = r.solver.getSolutionLimits();
    // Each group line makes one entry. A group without a name gets an empty one, and enabled=0 is
    // kept as 0.
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_EQ(limits[0].name, td::String("Temp"));
    EXPECT_TRUE(limits[1].name.isEmpty());
    EXPECT_EQ(limits[2].name, td::String("Second"));
    EXPECT_EQ(limits[0].enabled, 1);
    EXPECT_EQ(limits[1].enabled, 0);
    EXPECT_EQ(limits[2].enabled, 1);
    EXPECT_EQ(limits[0].count, 1u);
    // The then-part takes the number of its signal name. The else-part of the same if carries 6
    // although its source has no signal attribute.
    EXPECT_EQ(limits[0].evaluators[0].getThenEvaluators()[0].getSignal(), 4);
    EXPECT_EQ(limits[0].evaluators[0].getElseEvaluators()[0].getSignal(), 6);
    EXPECT_EQ(limits[2].evaluators[0].getSignal(), 3);

    // Only the first group that signals runs to its end: the third one is not reached.
    r.value("x") = TypeParam(2);
    r.value("y") = TypeParam(2);
    const typename sl::SolutionLimits<TypeParam>::Group* signalled = nullptr;
    // A return of 0 goes with a signalled group. A return of -1 later goes with none.
    EXPECT_EQ(r.solver.evalLimits(&signalled), 0);
    EXPECT_EQ(signalled, &limits[0]);
    EXPECT_EQ(r.solver.getSignalCount(sc::ISignal::Type(4)), 1u);
    EXPECT_DOUBLE_EQ(r.real("x"), 1.0);
    EXPECT_DOUBLE_EQ(r.real("y"), 2.0);

    // The counters are cleared so each round counts only its own signals.
    r.solver.clearSignalCounters();
    // x = 0.5 takes the first group's else with no signal. The disabled second group is skipped,
    // and the third signals with y = 2 > 1.
    r.value("x") = TypeParam(0.5);
    EXPECT_EQ(r.solver.evalLimits(&signalled), 0);
    EXPECT_EQ(signalled, &limits[2]);
    EXPECT_EQ(r.solver.getSignalCount(sc::ISignal::Type(3)), 1u);
    EXPECT_DOUBLE_EQ(r.real("y"), 1.0);

    r.solver.clearSignalCounters();
    // Now y is 1, so only the switch default runs. Nothing signals and signalled is reset to null.
    EXPECT_EQ(r.solver.evalLimits(&signalled), -1);
    EXPECT_EQ(signalled, nullptr);
}

// Each case lists the group lines and the alwaysOn flags expected for IterPostP and BasePostP. A
// flag on one group never carries over to the other, and a plain PostProc sets neither.
TYPED_TEST(Statements, AlwaysOnOnlyFromItsOwnGroupLine)
{
    const struct
    {
        const char* groups;
        std::uint8_t iter, base;
    } cases[] = {
        {"IterPostP [alwaysOn=true]:\nx = 1\nBasePostP:\nx = 2\n", 1, 0},
        {"IterPostP [alwaysOn=0]:\nx = 1\nBasePostP [alwaysOn=1]:\nx = 2\n", 0, 1},
        {"PostProc:\nx = 1\n", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.groups);
        StatementRig<TypeParam> r;
        ASSERT_TRUE(r.load(std::string("Model:\nVars:\nx\n") + c.groups + "end\n"));
        ASSERT_TRUE(r.compile());
        EXPECT_EQ(r.data.iterPostProcAlwaysOn, c.iter);
        EXPECT_EQ(r.data.basePostProcAlwaysOn, c.base);
    }
}
}  // namespace
