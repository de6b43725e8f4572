// Conditional equations of the "NLEs" group as trees for the Jacobian step, and the load errors
// of statements, groups, limit groups and sub-models, each from a small model text.

#include "StatementRig.h"

namespace
{
using compiletest::StatementRig;
using compiletest::Entry;
// Shorthand for the level that every expected log entry below carries.
constexpr auto E = sc::ILog::Error;

template <typename T>
class Groups : public ::testing::Test
{
protected:
    // Converts the NLEs line `index` lines after the group line's next (the caller's part of a
    // conditional equation) and
    // hands it to parseIfEquation or parseSwitch; the residual evaluator on success.
    sl::Evaluator<T>* conditional(StatementRig<T>& r, unsigned index, bool* ok)
    {
        // The iterator starts on the first NLEs line at the rig's level; index counts whole lines,
        // so in ConditionalEquations index 9 skips the nine lines of the nested if block (if, y,
        // else, if, y, else, y, end, end) and lands on the switch.
        auto it = r.model.getIterator(sc::Group::NLEs, r.level);
        for (unsigned i = 0; i < index; ++i)
            ++it;
        const auto& tokens = r.model.getExpressionTokens();
        // Cleared first so tokens left from an earlier call do not leak into this line's list.
        r.compiler.clearTokenList();
        sc::ExpressionType type = sc::ExpressionType::NA;
        // Reads tokens 0 up to the line's count and reports whether the line opens an if or a
        // switch, which picks the parser below.
        EXPECT_TRUE(r.compiler.createTokenList(tokens, it, 0, type, it.getLine().nTokens));
        auto* tree = r.compiler.getTreePool().allocate();
        // The tree is sized by the compiler's variable count so it can take derivatives for the
        // Jacobian step.
        tree->init(r.data, r.compiler.getNumberOfVariables());
        *ok = type == sc::ExpressionType::If ? r.compiler.parseIfEquation(it, tokens, *tree, sc::Group::NLEs)
                                             : r.compiler.parseSwitch(it, tokens, *tree, sc::Group::NLEs);
        // On failure no evaluator is made; callers read the result through ok and the log.
        if (!*ok)
            return nullptr;
        // The iterator stays on the block's last line.
        EXPECT_EQ(r.model.getExpressionType(it, 0), sc::ExpressionType::End);
        // One evaluator slot is taken from the shared manager and filled with the postfix form of
        // the tree.
        auto* e = r.data.pMemMgrEvaluators->getEntries(1);
        EXPECT_TRUE(tree->createPostFix(e));
        return e;
    }

    // Sets x and y, then evaluates with a fresh CU over the rig's solver, giving left side minus
    // right side of whichever branch the current x selects.
    T residual(StatementRig<T>& r, sl::Evaluator<T>* e, double x, double y)
    {
        r.value("x") = T(x);
        r.value("y") = T(y);
        sl::CU<T> cu(&r.solver);
        return e->evaluate(cu);
    }
};
// Every test below runs once per element type in compiletest::Builds.
TYPED_TEST_SUITE(Groups, compiletest::Builds);

TYPED_TEST(Groups, ConditionalEquations)
{
    StatementRig<TypeParam> r;
    ASSERT_TRUE(r.load("Model:\nVars:\nx\ny\nNLEs:\n"
                       "if x > 0\ny = 2*x\nelse\nif x < -5\ny = 7\nelse\ny = -x\nend\nend\n"
                       "switch\ncase x > 1\ny = 1\ncase x > 0\ny = x\ndefault\ny = 0\nend\nend\n"));
    bool ok = false;
    auto* ifEq = this->conditional(r, 0, &ok);
    ASSERT_TRUE(ok);
    // x = 3 takes the then branch y = 2x, so the residual is 1 - 6; x = -1 falls through both
    // conditions to y = -x, giving 1 - 1.
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, ifEq, 3, 1)), 1 - 6.0);
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, ifEq, -1, 1)), 1 + -1.0);
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, ifEq, -6, 1)), 1 - 7.0);
    auto* sw = this->conditional(r, 9, &ok);
    ASSERT_TRUE(ok);
    // Cases are tried in order: x = 3 meets both x > 1 and x > 0 but takes the first, so y = 1
    // gives 5 - 1; x = -1 meets neither and reaches the default y = 0.
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, sw, 3, 5)), 5 - 1.0);
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, sw, 0.5, 5)), 5 - 0.5);
    EXPECT_DOUBLE_EQ(std::real(this->residual(r, sw, -1, 5)), 5.0);
    // A successful parse must leave the log empty.
    EXPECT_TRUE(r.log.entries.empty());
}

TYPED_TEST(Groups, RefusedConditionalEquations)
{
    const struct
    {
        const char* equations;
        std::vector<Entry> log;
    } cases[] = {
        // Each branch holds exactly one equation.
        {"if x > 0\ny = 1\ny = 2\nelse\ny = 3\nend", {{"@SC.IfBranchOneEquation", 10, 1, E}}},
        {"if x > 0\ny = 1\nend", {{"@SC.IncompleteIfElse", 10, 1, E}}},
        {"if x > 0\ny = 1\nelse\nend", {{"@SC.IncompleteIfElse", 11, 1, E}}},
        {"switch\ncase x > 0\ny = 1\nend", {{"@SC.SwitchWoDef", 8, 1, E}}},
        {"switch\ncase x > 0\ny = 1\ny = 3\ndefault\ny = 2\nend", {{"@SC.CaseExprErr", 11, 1, E}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.equations);
        StatementRig<TypeParam> r;
        // The trailing x = 1 and end let the text load; the refusal must come from the parser, not
        // the loader.
        ASSERT_TRUE(r.load(std::string("Model:\nVars:\nx\ny\nNLEs:\n") + c.equations + "\nx = 1\nend\n"))
            << r.log.entries[0].text;
        // Starts true so the test proves that conditional turned it false.
        bool ok = true;
        this->conditional(r, 0, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.log.entries, c.log);
    }
}

TYPED_TEST(Groups, LoadErrors)
{
    // The statements start at line 10: 3 Model, 4 Vars, 5 x, 6 y, 7 Stats, 8 st, 9 the group.
    const std::string declarations = "Model:\nVars:\nx\ny\nStats:\nst\n";
    const struct
    {
        const char* group;
        const char* statements;
        std::vector<Entry> log;
    } cases[] = {
        {"PreProc", "x y", {{"@SC.WrongAssignmentEq", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PreProc", "x >> 2", {{"@SC.WrongAssignmentType", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PreProc", "x <- 2", {{"@SC.WrongAssignmentType", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PreProc", "x -> 2", {{"@SC.WrongAssignmentType", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PostProc", "2 = x", {{"@SC.UnknownSymbol", 10, 1, E}, {"@SC.ErrInPostProc", 0, 0, E}}},
        {"ReInit", "st = x", {{"@SC.UnknownSymbol", 10, 1, E}, {"@SC.ErrInReInit", 0, 0, E}}},
        {"ReInit", "x << 2", {{"@CS.StatsToNotStatVar", 10, 1, E}, {"@SC.ErrInReInit", 0, 0, E}}},
        {"IterPostP", "st << << x", {{"@CS.StatsStrWrongExpr", 10, 1, E}, {"@SC.ErrInIterPostProc", 0, 0, E}}},
        {"BasePostP", "st << x <<", {{"@CS.EmptyStatAsssignment", 10, 1, E}, {"@SC.ErrInBasePostProc", 0, 0, E}}},
        {"PreProc", "if x > 0\nend", {{"@SC.EmptyIf", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PreProc", "if x > 0\nx = 1\nelse\nend", {{"@SC.NoExprInElse", 12, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"PreProc", "switch\nend", {{"@SC.SwitchWoCases", 10, 1, E}, {"@SC.ErrInPreProc", 0, 0, E}}},
        {"Repeats", "x", {{"@SC.WrongAssignmentType", 10, 1, E}, {"@SC.ErrorInRepeat", 0, 0, E}}},
        {"Limits", "x = 1", {{"@SC.LinitsMustBeGrouped", 10, 1, E}, {"@SC.ErrInLimits", 0, 0, E}}},
        {"Limits",
         "group\nif x > 1 [signal=Foo]\nx = 1\nend\nend",
         {{"@SC.WrongSignalInIf", 11, 1, E}, {"@SC.ErrorInLimits1", 11, 1, E}, {"@SC.ErrInLimits", 0, 0, E}}},
        {"Limits",
         "group\nif x > 1\nx = 1\nelse [signal=Foo]\nx = 2\nend\nend",
         {{"@SC.WrongSignalInElse", 13, 1, E}, {"@SC.ErrorInLimits1", 13, 1, E}, {"@SC.ErrInLimits", 0, 0, E}}},
        {"Limits",
         "group\nswitch\ncase x > 1 [signal=Foo]\nx = 1\nend\nend",
         {{"@SC.WrongCaseSignal", 12, 1, E}, {"@SC.ErrorInLimits1", 12, 1, E}, {"@SC.ErrInLimits", 0, 0, E}}},
    };
    // Tokens between the target and the operator: the complex build reads "name . part" there.
    const std::vector<Entry> between =
        sl::isComplex<TypeParam>
            ? std::vector<Entry>{{"@SC.MissingDotInAssignment", 10, 1, E}, {"@SC.UnknownSymbol", 10, 1, E},
                                 {"@SC.ErrInPostProc", 0, 0, E}}
            : std::vector<Entry>{{"@SC.WrongAssignmentEq", 10, 1, E}, {"@SC.ErrInPostProc", 0, 0, E}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.group) + ": " + c.statements);
        StatementRig<TypeParam> r;
        ASSERT_TRUE(r.load(declarations + c.group + ":\n" + c.statements + "\nend\n")) << r.log.entries[0].text;
        EXPECT_FALSE(r.compile());
        EXPECT_EQ(r.log.entries, c.log);
    }
    StatementRig<TypeParam> r;
    // Compiled apart from the table because its expected chain depends on whether the build is
    // complex.
    ASSERT_TRUE(r.load(declarations + "PostProc:\nx + 1 = y\nend\n"));
    EXPECT_FALSE(r.compile());
    EXPECT_EQ(r.log.entries, between);
}

TYPED_TEST(Groups, SubModelErrors)
{
    // A time-domain sub-model is refused before any child exists.
    StatementRig<TypeParam> r;
    // The sub-model block has its own end, and the main model's PreProc follows it so the text
    // loads.
    ASSERT_TRUE(r.load("Model:\nVars:\nx\nSubModel [type=ODE]:\nVars:\nv\nend\nPreProc:\nx = 1\nend\n"))
        << r.log.entries[0].text;
    EXPECT_FALSE(r.compile());
    // The refusal carries no line or column, and the children count stays at zero.
    EXPECT_EQ(r.log.entries, (std::vector<Entry>{{"@SC.CannotCreateSolver", 0, 0, E}}));
    EXPECT_EQ(r.solver.getNumberOfChildren(), 0u);

    // A sub-model statement that writes into the main model needs a parent solver.
    StatementRig<TypeParam> sub;
    // Compiling at sub-model level with no parent solver attached.
    sub.level = sc::ModelLevel::SubModel;
    ASSERT_TRUE(sub.load("Model:\nVars:\nx\nSubModel [type=NL]:\nVars:\nv\nPostProc:\n@main.x = v\nend\n"))
        << sub.log.entries[0].text;
    EXPECT_FALSE(sub.compile());
    EXPECT_EQ(sub.log.entries, (std::vector<Entry>{{"@SC.NoParentSolver", 10, 7, E},
                                                   {"@SC.UnknownSymbol", 10, 1, E},
                                                   {"@SC.ErrInPostProc", 0, 0, E}}));
}
}  // namespace
