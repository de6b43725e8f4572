// The text routines of the compiler (equations and initial values given as text) and the
// compile of a sub-model level under its parent solver.
#include "CompileRig.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/program/Evaluator.h"

#include <cmath>
#include <deque>

namespace
{
using compilertest::CompileRig;
using RecordingLog = testsupport::RecordingLog;

// Typed fixture for the compiler's text routines. Each test works on one compiled model, so names
// in the texts resolve to its symbols, and the texts are evaluated against the solver's current
// values.
template <typename T>
class TextRoutinesTest : public ::testing::Test
{
protected:
    // x = 5, y = 3, a = 1, b = 2 compiled; the compiler stays attached to the record.
    TextRoutinesTest()
    {
        // Every expected number in the tests below comes from these values: x = 5, y = 3, a = 1, b
        // = 2. The NLEs must compile for the compiler to hold the symbols the texts refer to.
        EXPECT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\nx = 5; y = 3\nParams:\na = 1; b = 2\n"
                                       "NLEs:\nx = a\ny = b\nend\n"));
        // Error texts carry this location as their prefix, as the "(0,NLEqs):" check in
        // EquationTextErrors shows.
        rig.data.location = sl::SolutionLocation::NLEqs;
    }

    // Trees live in a deque, so a returned pointer stays valid when later trees are added; a
    // vector could move them on growth.
    sl::ExpressionTree<T>* newTree()
    {
        return &trees.emplace_back(&rig.data, rig.data.pFnLimits, rig.compiler.getNumberOfVariables(), true);
    }

    // Takes one evaluator from the data's evaluator pool, compiles the tree into it as postfix,
    // and evaluates it with a CU bound to the rig's solver. The result therefore reads the
    // solver's current variables and parameters.
    T value(sl::ExpressionTree<T>& tree)
    {
        sl::Evaluator<T>* e = rig.data.pMemMgrEvaluators->getEntries(1);
        EXPECT_TRUE(tree.createPostFix(e));
        sl::CU<T> cu(&rig.solver);
        return e->evaluate(cu);
    }

    // Copies the solver's last error into a std::string so tests can search it for substrings;
    // after successful calls it is expected to be empty.
    std::string errorText() const { return rig.solver.getLastErrorStr().c_str(); }

    CompileRig<T> rig;
    std::deque<sl::ExpressionTree<T>> trees;
};
// Each test runs once for every scalar type in compilertest::Builds, so expected values are
// converted with TypeParam.
TYPED_TEST_SUITE(TextRoutinesTest, compilertest::Builds);

// An equation is rewritten as left side minus right side, e.g. "b*x = a" gives 2·5 − 1 = 9 and "x
// = -3" gives 5 + 3 = 8. Comparisons give 1 or 0, e.g. "x >= 2" is 1 and "x != 5" is 0.
// Whitespace, leading zeros, exponents and a trailing dot are all accepted.
TYPED_TEST(TextRoutinesTest, EquationsAsText)
{
    // x = 5, a = 1, b = 2: the residual each rewrite gives.
    const std::pair<const char*, double> cases[] = {
        {"x = 0", 5},        {"x = 2.5", 2.5},   {"x = -3", 8},      {"x = a+b", 2},   {"  x \t= \t a + b", 2},
        {"x >= 2", 1},       {"x <= 2", 0},      {"x != 5", 0},      {"x", 5},         {"x = 1e3", -995},
        {"x = 007", -2},     {"x = -0.5", 5.5},  {"x = 4.", 1},      {"b*x = a", 9},
    };
    for (const auto& [text, expected] : cases)
    {
        const td::String equation(text);
        auto* tree = this->newTree();
        // With false as the last argument the text goes through the rewrite; on failure the
        // message shows the case and the solver's error.
        ASSERT_TRUE(this->rig.compiler.parseEquation(&equation, *tree, false)) << text << this->errorText();
        EXPECT_EQ(this->value(*tree), TypeParam(expected)) << text;
    }
    // Given as it is, and an equation part: the text is parsed unchanged.
    const td::String asIs("x - y");
    auto* tree = this->newTree();
    // With true the text is taken as it stands, so "x - y" gives 5 − 3 = 2 with no rewrite.
    ASSERT_TRUE(this->rig.compiler.parseEquation(&asIs, *tree, true));
    EXPECT_EQ(this->value(*tree), TypeParam(2.0));
    auto* part = this->newTree();
    // The const char* overload parses an equation part: a plain expression, here 1·3 = 3.
    ASSERT_TRUE(this->rig.compiler.parseEquation("a * y", *part));
    EXPECT_EQ(this->value(*part), TypeParam(3.0));
    // None of the successful parses above left an error behind.
    EXPECT_EQ(this->errorText(), "");
}

// Two failure kinds get different messages. An unbalanced parenthesis is a syntax error. A
// trailing operator parses, but no expression tree can be made from it. Equation parts report both
// kinds with their own wording.
TYPED_TEST(TextRoutinesTest, EquationTextErrors)
{
    const td::String broken("x = (a");
    EXPECT_FALSE(this->rig.compiler.parseEquation(&broken, *this->newTree(), false));
    EXPECT_NE(this->errorText().find("(0,NLEqs):Syntax error in equation: x = (a"), std::string::npos)
        << this->errorText();
    const td::String badTree("x = a +");
    EXPECT_FALSE(this->rig.compiler.parseEquation(&badTree, *this->newTree(), false));
    EXPECT_NE(this->errorText().find("Cannot make expression for: x = a +"), std::string::npos) << this->errorText();
    EXPECT_FALSE(this->rig.compiler.parseEquation("(a", *this->newTree()));
    EXPECT_NE(this->errorText().find("Syntax error in equation part: (a"), std::string::npos);
    EXPECT_FALSE(this->rig.compiler.parseEquation("a *", *this->newTree()));
    EXPECT_NE(this->errorText().find("Cannot make expression for equation part: a *"), std::string::npos);
    // A null text is rejected with false.
    EXPECT_FALSE(this->rig.compiler.parseEquation(nullptr, *this->newTree()));
}

// createEvaluator compiles text into an evaluator it supplies: x·b + y = 5·2 + 3 = 13.
// initEvaluator fills an evaluator the caller already holds: a − x = 1 − 5 = −4.
TYPED_TEST(TextRoutinesTest, Evaluators)
{
    sl::Equation eq{td::String("x * b + y")};
    sl::Evaluator<TypeParam>* e = this->rig.compiler.createEvaluator(eq);
    ASSERT_NE(e, nullptr);
    sl::CU<TypeParam> cu(&this->rig.solver);
    EXPECT_EQ(e->evaluate(cu), TypeParam(13.0));

    sl::Evaluator<TypeParam>* given = this->rig.data.pMemMgrEvaluators->getEntries(1);
    sl::Equation other{td::String("a - x")};
    ASSERT_TRUE(this->rig.compiler.initEvaluator(given, other));
    EXPECT_EQ(given->evaluate(cu), TypeParam(-4.0));

    sl::Equation bad{td::String("x * (")};
    // On failure createEvaluator returns null and leaves the reason as the last error.
    EXPECT_EQ(this->rig.compiler.createEvaluator(bad), nullptr);
    EXPECT_NE(this->errorText().find("Error in expression: x * ("), std::string::npos) << this->errorText();
    sl::Equation noTree{td::String("x *")};
    EXPECT_EQ(this->rig.compiler.createEvaluator(noTree), nullptr);
    EXPECT_NE(this->errorText().find("Cannot make expression for eq: x *"), std::string::npos);
}

// A text made only of constants is evaluated at once into v, e.g. 2·3 + sqrt(4) = 8. "true" gives
// 1 and also sets the numeric type of the target symbol to 0.
TYPED_TEST(TextRoutinesTest, InitialValueTexts)
{
    auto& c = this->rig.compiler;
    cnt::PushBackVector<sl::VarAndExpression> dependent;
    TypeParam v(-1.0);
    ASSERT_TRUE(c.parseInitialValueExpression(1, td::String("2.5"), dependent, v));
    EXPECT_EQ(v, TypeParam(2.5));
    ASSERT_TRUE(c.parseInitialValueExpression(3, td::String("true"), dependent, v));
    EXPECT_EQ(v, TypeParam(1.0));
    EXPECT_EQ(this->rig.solver.getSymbolInfo()[3].numericType, 0);
    ASSERT_TRUE(c.parseInitialValueExpression(0, td::String("2 * 3 + sqrt(4)"), dependent, v));
    EXPECT_EQ(v, TypeParam(8.0));
    // Constant texts add nothing to the dependent list.
    EXPECT_TRUE(dependent.isEmpty());

    v = TypeParam(-1.0);
    // A text that reads symbols is not evaluated here. v keeps its −1 marker, and the text is
    // queued in dependent together with the index of the symbol it initialises.
    ASSERT_TRUE(c.parseInitialValueExpression(1, td::String("x + b"), dependent, v));
    EXPECT_EQ(v, TypeParam(-1.0));
    ASSERT_EQ(dependent.size(), 1u);
    EXPECT_STREQ(dependent[0].text.c_str(), "x + b");
    EXPECT_EQ(dependent[0].symbolIndex, 1);

    EXPECT_FALSE(c.parseInitialValueExpression(0, td::String("2 * (3"), dependent, v));
    EXPECT_NE(this->errorText().find("Error in initial value expression: 2 * (3"), std::string::npos);
    EXPECT_FALSE(c.parseInitialValueExpression(0, td::String("2 *"), dependent, v));
    EXPECT_NE(this->errorText().find("Cannot make expression for initial value: 2 *"), std::string::npos);
}

// ---- sub-model level --------------------------------------------------------------------------

template <typename T>
class SubModelCompileTest : public ::testing::Test
{
};
// Typed fixture with no state; each test builds its own rig.
TYPED_TEST_SUITE(SubModelCompileTest, compilertest::Builds);

TYPED_TEST(SubModelCompileTest, SharedParametersStartWithTheParentsValues)
{
    CompileRig<TypeParam> rig;
    // copyPars=2 shares the parent's first two parameters, a and b, with the sub-model; c is not
    // shared.
    ASSERT_TRUE(rig.load("Model [type=NL]:\n"
                         "Vars [conj=false]:\n"
                         "x = 4\n"
                         "Params:\n"
                         "a = 5; b = 7; c = 9\n"
                         "SubModel [type=NL, copyPars=2]:\n"
                         "Vars [conj=false]:\n"
                         "u = k + 1\n"
                         "Params:\n"
                         "k = 10\n"
                         "NLEs:\n"
                         "u = k * a + @main.x\n"
                         "end\n"
                         "NLEs:\n"
                         "x = a\n"
                         "end\n"));
    // The main level compiles its sub-model into a child solver; below, the sub-model level is
    // compiled again by hand into a solver of its own, with the same shared values.
    ASSERT_TRUE(rig.compile());
    ASSERT_EQ(rig.solver.getNumberParameters(), 3u);
    ASSERT_EQ(rig.solver.getNumberOfChildren(), 1u);
    {
        const auto& cv = rig.solver.getChild(0)->getInitialValues();
        ASSERT_GE(cv.size(), 4u);
        // The child's values hold its variable u first, then its own parameter k, then the shared
        // copies. u = k + 1 = 11, and the copies take the parent's values, a = 5 and b = 7.
        EXPECT_EQ(cv[0], TypeParam(11.0));
        EXPECT_EQ(cv[2], TypeParam(5.0));
        EXPECT_EQ(cv[3], TypeParam(7.0));
    }

    testsupport::RecordingLog log;
    // A second child, compiled by hand. The parent link is set before compiling, since the
    // sub-model equation reads @main.x; the compiler then reports the parent's one variable.
    sl::Solver<TypeParam> child(&log);
    child.setParentSolver(&rig.solver);
    sl::RPNDerivParser<TypeParam> compiler(&child.getStringPool(), &child.getInitialValues());
    sl::SolverData<TypeParam> data{};
    sl::EvaluatorSparseMatrix<TypeParam> jacobian;
    // initSolverData ties data and compiler to the child for the sub-model level. The Jacobian is
    // attached afterwards, before getFxAndJacEvaluators fills it.
    child.initSolverData(data, compiler, &rig.model, sc::ModelLevel::SubModel);
    data.pJacobian = &jacobian;
    ASSERT_TRUE(compiler.getFxAndJacEvaluators(&rig.naming, &rig.model, &data, sc::ModelLevel::SubModel))
        << ::testing::PrintToString(log.entries);
    EXPECT_EQ(compiler.getParentNumberOfVariables(), 1);
    // Three parameters: k plus the two shared copies.
    ASSERT_EQ(child.getNumberParameters(), 3u);
    const auto& v = child.getInitialValues();
    EXPECT_EQ(v[0], TypeParam(11.0));
    EXPECT_EQ(v[1], TypeParam(10.0));
    EXPECT_EQ(v[2], TypeParam(5.0));
    EXPECT_EQ(v[3], TypeParam(7.0));
    EXPECT_STREQ(child.getSymbolName(2), "a");
    EXPECT_STREQ(child.getStringPool().getString(4).c_str(), "repeat#");
    sl::CU<TypeParam> cu(&child);
    ASSERT_EQ(child.getFx().size(), 1u);
    // Residual u − (k·a + @main.x) = 11 − 10·5 − 4 = −43.
    EXPECT_EQ(child.getFx()[0]->evaluate(cu), TypeParam(11.0 - 50.0 - 4.0));
    ASSERT_EQ(jacobian.size(), 1u);
    // Only u is a variable of the child, so the Jacobian has one entry, in column 0.
    EXPECT_EQ(jacobian[0].col, 0);
}
} // namespace

namespace
{
// Same model with copyPars=1, so only a is shared.
TYPED_TEST(SubModelCompileTest, LoadSubModelCompilesIntoAnExistingChild)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.load("Model [type=NL]:\nVars [conj=false]:\nx = 4\nParams:\na = 5\n"
                         "SubModel [type=NL, copyPars=1]:\nVars [conj=false]:\nu = 1\nParams:\nk = 10\n"
                         "NLEs:\nu = k * a + @main.x\nend\nNLEs:\nx = a\nend\n"));
    ASSERT_TRUE(rig.compile());
    // A second child of the same kind, loaded by hand; the compiler keeps its own record.
    const td::String nl("NL");
    sl::Solver<TypeParam>* child = rig.solver.createSolver(&rig.log, &nl, nullptr, 100, 1e-9, 1);
    ASSERT_NE(child, nullptr);
    rig.solver.addChild(child);
    // The copy count is set before loadSubModel, which compiles into this existing child.
    child->setCopyPars(1, 1);
    ASSERT_TRUE(rig.compiler.loadSubModel(&rig.naming, &rig.model, child)) << ::testing::PrintToString(rig.keys());
    EXPECT_EQ(child->getNumberVariables(), 1u);
    ASSERT_EQ(child->solve(), sc::Solution::OK);
    // The solution is u = k·a + x = 10·5 + 4 = 54. std::abs of the difference serves both the real
    // and the complex builds.
    EXPECT_NEAR(std::abs(child->getVariablesPtr()[0] - TypeParam(54.0)), 0.0, 1e-9);
    // A solver of the base kind has nothing to compile.
    sl::Solver<TypeParam> base(&rig.log);
    base.setParentSolver(&rig.solver);
    // A base-kind solver is accepted with true and gets no variables.
    EXPECT_TRUE(rig.compiler.loadSubModel(&rig.naming, &rig.model, &base));
    EXPECT_EQ(base.getNumberVariables(), 0u);

    // The group-line attribute readers set the flags of the compiler's record from a true
    // alwaysOn and never clear them.
    CompileRig<TypeParam> groups;
    ASSERT_TRUE(groups.load("Model [type=NL]:\nVars [conj=false]:\nx = 1\nNLEs:\nx = 2\n"
                            "IterPostP [alwaysOn=true]:\nx = 1\nBasePostP [alwaysOn=0]:\nx = 2\nend\n"));
    // attachSolverData points the compiler at groups.data, so the attribute readers below write
    // into that record.
    groups.solver.initSolverData(groups.data, groups.compiler, &groups.model, sc::ModelLevel::MainModel);
    groups.compiler.attachSolverData(&groups.data, &groups.model, sc::ModelLevel::MainModel);
    const auto iter = groups.model.getGroupLineIterator(sc::Group::IterPostP, sc::ModelLevel::MainModel);
    const auto base2 = groups.model.getGroupLineIterator(sc::Group::BasePostP, sc::ModelLevel::MainModel);
    // The BasePostP line with alwaysOn=0 is read first and the true IterPostP line second. Base
    // reads 1 afterwards, and the iteration flag stays 0: each reader writes only its own flag.
    groups.compiler.extractBasePostProcAttribs(base2);
    groups.compiler.extractBasePostProcAttribs(iter);
    EXPECT_EQ(groups.data.basePostProcAlwaysOn, 1u);
    EXPECT_EQ(groups.data.iterPostProcAlwaysOn, 0u);
    // Reading true and then 0 leaves the iteration flag at 1.
    groups.compiler.extractIterPostProcAttribs(iter);
    groups.compiler.extractIterPostProcAttribs(base2);
    EXPECT_EQ(groups.data.iterPostProcAlwaysOn, 1u);
}

// parseStructNames cuts the text between the open and close positions into member names. Text
// after "=" is dropped, and a space after a comma is trimmed; a space before the next comma is
// kept, as "y " shows. A close of 0 means the end of the text.
TEST(StructNames, MembersOfAStructuredParameterName)
{
    using Names = std::vector<std::string>;
    const struct
    {
        const char* name;
        int open;
        int close;
        Names members;
    } cases[] = {
        {"pt{x=1, y = 2 ,z}", 2, 16, {"x", "y ", "z"}},
        {"pt{x=1,y=2}", 2, 0, {"x", "y"}},          // to the end: the "}" stays in the last piece
        {"pt{x=1}", 2, 6, {"x"}},
        {"pt{ x }", 2, 6, {" x "}},                  // without a comma nothing is trimmed
        {"pt{=5,b}", 2, 7, {"=5", "b"}},             // a piece that starts with "=" is kept whole
        {"pt{,a=1}", 2, 7, {",a"}},                  // a comma at the start does not split
        {"pt{", 2, 3, {""}},
        {"pt{a=1,b}", 2, 99, {"a", "b}"}},           // the end never passes the last character
    };
    for (const auto& c : cases)
    {
        // The output starts with a stale entry, so each case also checks that the routine replaces
        // the vector's contents rather than appending to them.
        std::vector<td::String> out {td::String("stale")};
        sl::RPNDerivParser<double>::parseStructNames(td::String(c.name), c.open, c.close, out);
        Names got;
        for (const auto& s : out)
            got.emplace_back(s.c_str());
        EXPECT_EQ(got, c.members) << c.name;
    }
}
} // namespace
