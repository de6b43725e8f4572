// Compiles the equations of nonlinear model texts: residuals, symbolic Jacobian entries, the
// equation count check, failure chains, and the steps that refuse what this build cannot
// compile yet.
#include "CompileRig.h"
#include "support/NumberedName.h"

#include <cmath>
#include <string>

namespace
{
using compilertest::CompileRig;
using RecordingLog = testsupport::RecordingLog;
using Pattern = std::vector<std::pair<int, int>>;

template <typename T>
class NLCompileTest : public ::testing::Test
{
};
TYPED_TEST_SUITE(NLCompileTest, compilertest::Builds);

TYPED_TEST(NLCompileTest, ResidualsAndJacobian)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\n"
                                   "Vars [conj=false]:\n"
                                   "x = 1; y = 2; z = 3\n"
                                   "Params:\n"
                                   "p = 3\n"
                                   "NLEs:\n"
                                   "z*y - 2 = x*0\n"       // rows list columns in ascending order
                                   "x - p = 0\n"           // a parameter is never a column
                                   "z - sign(x) = repeat#\n" // d/dx sign(x) is identically zero
                                   "end\n"))
        << ::testing::PrintToString(rig.keys());
    EXPECT_TRUE(rig.log.entries.empty());
    const auto r = rig.residuals();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], TypeParam(4.0));
    EXPECT_EQ(r[1], TypeParam(-2.0));
    EXPECT_EQ(r[2], TypeParam(2.0));
    EXPECT_EQ(rig.pattern(), (Pattern{{0, 1}, {0, 2}, {1, 0}, {2, 2}}));
    const auto e = rig.entries();
    EXPECT_EQ(e[0].value, TypeParam(3.0));
    EXPECT_EQ(e[1].value, TypeParam(2.0));
    EXPECT_EQ(e[2].value, TypeParam(1.0));
    EXPECT_EQ(e[3].value, TypeParam(1.0));
    EXPECT_EQ(rig.jacobian.getNNZ(), 4u);
    EXPECT_GE(rig.jacobian.capacity(), 15u);
}

// The entry counter of one equation counts exactly the entries it adds.
TYPED_TEST(NLCompileTest, EntryCounter)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\nx; y\n"
                                   "NLEs:\nx*y - 2 = 0\ny - sign(x) = 0\nend\n"));
    unsigned counter = 0;
    auto it = rig.model.getIterator(sc::Group::NLEs, sc::ModelLevel::MainModel);
    ASSERT_TRUE(rig.compiler.parseNLEquation(rig.model.getExpressionTokens(), it, 5, counter, 'F'));
    EXPECT_EQ(counter, 2u);
    ++it;
    ASSERT_TRUE(rig.compiler.parseNLEquation(rig.model.getExpressionTokens(), it, 6, counter, 'F'));
    EXPECT_EQ(counter, 3u);
    const Pattern pattern = rig.pattern();
    ASSERT_EQ(pattern.size(), 6u);
    EXPECT_EQ(Pattern(pattern.begin() + 3, pattern.end()), (Pattern{{5, 0}, {5, 1}, {6, 1}}));
    EXPECT_EQ(rig.solver.getFx().size(), 4u);
}

// A model compiled once gives back the tokens of the equations it has compiled: the residuals,
// the pattern and the entries are those of the compile that keeps every token.
TYPED_TEST(NLCompileTest, GivingBackTokensChangesNoResult)
{
    std::string body = "Model [type=NL]:\nVars [conj=false]:\n";
    const int n = 12000;
    for (int i = 0; i < n; ++i)
    {
        body += testsupport::numbered("x", i);
        body += " = 0.5\n";
    }
    body += "Params:\na = 2\nNLEs:\n";
    for (int i = 0; i < n; ++i)
    {
        body += testsupport::numbered("a*x", i);
        body += testsupport::numbered("^3 - (x", i);
        body += testsupport::numbered(" - x", (i + 7) % n);
        body += ") = 1\n";
    }
    body += "end\n";

    CompileRig<TypeParam> keeping;
    ASSERT_TRUE(keeping.loadAndCompile(body));
    CompileRig<TypeParam> giving;
    ASSERT_TRUE(giving.load(body));
    giving.model.allowTokenRelease();
    ASSERT_TRUE(giving.compile());
    EXPECT_GT(giving.model.getExpressionTokens().releasedBlocks(), 0u);
    EXPECT_EQ(keeping.model.getExpressionTokens().releasedBlocks(), 0u);
    EXPECT_TRUE(giving.log.entries.empty());
    EXPECT_EQ(giving.residuals(), keeping.residuals());
    EXPECT_EQ(giving.pattern(), keeping.pattern());
    const auto a = giving.entries();
    const auto b = keeping.entries();
    ASSERT_EQ(a.size(), b.size());
    bool same = true;
    for (std::size_t i = 0; i < a.size(); ++i)
        same = same && a[i].value == b[i].value;
    EXPECT_TRUE(same);
}

TYPED_TEST(NLCompileTest, EquationCountMustMatchVariables)
{
    const char* body = "Model [type=NL]:\nVars [conj=false]:\nx; y\nNLEs:\nx = 1\ny = 2\nx + y = 3\nend\n";
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.load(body));
    EXPECT_FALSE(rig.compile());
    EXPECT_EQ(rig.log.entries, (std::vector<RecordingLog::Entry>{{"@CS.#Vars!=#Eqs", 0, 0, sc::ILog::Error}}));
    EXPECT_EQ(rig.solver.getFx().size(), 0u);

    CompileRig<TypeParam> test;
    test.solver.setDerivTestMode();
    ASSERT_TRUE(test.load(body));
    EXPECT_TRUE(test.compile()) << ::testing::PrintToString(test.keys());
    EXPECT_EQ(test.solver.getFx().size(), 3u);
    EXPECT_EQ(test.compiler.getNumberOfEquations(), 3u);
    EXPECT_EQ(test.pattern(), (Pattern{{0, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

struct FailureCase
{
    const char* equations; // lines 7 and 8
    std::vector<std::string> keys;
    std::vector<unsigned> lines;
};

TYPED_TEST(NLCompileTest, FailuresStackUpAtTheStatementLine)
{
    const FailureCase cases[] = {
        // A derivative without a rule: the tree's message, then the chain of the compile.
        {"x = 1\ny = min(x, 2)\n",
         {"@ET.CantDiff", "@ET.ErrDifEqua", "@SC.SymbolicJacobian", "@CS.NLEsError"},
         {8, 8, 8, 8}},
        {"x = (1 +)\ny = 1\n", {"@ET.)_AfterOper", "@SC.CannotMakeExpressionTree", "@CS.NLEsError"}, {7, 7, 7}},
        // A function that cannot be evaluated gives no residual. (The recording log fills the
        // key's own "@" with the function name.)
        {"x = 1\ny = int(x)\n", {"@ET.FnNotEvaluable (int)", "@SC.SymbolicJacobian", "@CS.NLEsError"}, {8, 8, 8}},
        {"x = 1\ny = x % 2\n", {"@SC.UnsupportedToken", "@CS.NLEsError"}, {8, 8}},
    };
    for (const FailureCase& c : cases)
    {
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.load(std::string("Model [type=NL]:\nVars [conj=false]:\nx; y\nNLEs:\n") + c.equations +
                             "end\n"));
        EXPECT_FALSE(rig.compile()) << c.equations;
        EXPECT_EQ(rig.keys(), c.keys) << c.equations;
        std::vector<unsigned> lines;
        for (const auto& e : rig.log.entries)
            lines.push_back(e.line);
        EXPECT_EQ(lines, c.lines) << c.equations;
        EXPECT_EQ(rig.data.lineNo, 0u);
        EXPECT_EQ(rig.data.colNo, 0u);
    }
}

TYPED_TEST(NLCompileTest, ComplexEquation)
{
    if constexpr (sl::isComplex<TypeParam>)
    {
        using C = std::complex<double>;
        CompileRig<TypeParam> rig;
        ASSERT_TRUE(rig.loadAndCompile("Model [type=NL, domain=cmplx]:\n"
                                       "Vars [conj=false]:\n"
                                       "z = 1i; w = 2\n"
                                       "NLEs:\n"
                                       "z - (1 + 2i) = 0\n"
                                       "w^2 = z * w\n"
                                       "end\n"))
            << ::testing::PrintToString(rig.keys());
        const auto r = rig.residuals();
        EXPECT_EQ(r[0], C(-1, -1));
        EXPECT_EQ(r[1], C(4, -2));
        EXPECT_EQ(rig.pattern(), (Pattern{{0, 0}, {1, 0}, {1, 1}}));
        const auto e = rig.entries();
        EXPECT_EQ(e[0].value, C(1, 0));
        EXPECT_EQ(e[1].value, C(-2, 0));
        EXPECT_EQ(e[2].value, C(4, -1));
    }
}

// Every equation reuses the same pools: a model of many equations compiles in the memory of
// its largest one.
TYPED_TEST(NLCompileTest, ManyEquationsReuseThePools)
{
    std::string vars, eqs;
    const int n = 400;
    for (int i = 0; i < n; ++i)
    {
        vars += testsupport::numbered("x", i) + " = 1\n";
        const std::string next = testsupport::numbered("x", (i + 1) % n);
        eqs += testsupport::numbered("x", i) + "^2 - " + next + " = sin(" + next + ") * 2\n";
    }
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\n" + vars + "NLEs:\n" + eqs + "end\n"));
    EXPECT_EQ(rig.solver.getFx().size(), std::size_t(n));
    EXPECT_EQ(rig.jacobian.size(), std::size_t(2 * n));
    EXPECT_EQ(rig.compiler.getTreeNodePool().getNumberOfChunks(), 1u);
    EXPECT_EQ(rig.compiler.getTokenPool().getNumberOfChunks(), 1u);
    const auto e = rig.entries();
    // d/dx_i (x_i^2 - x_{i+1} - 2 sin(x_{i+1})) at 1: 2 and -1 - 2 cos(1).
    EXPECT_EQ(e[2].row, 1);
    EXPECT_EQ(e[2].col, 1);
    EXPECT_NEAR(std::abs(e[2].value - TypeParam(2.0)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(e[3].value - TypeParam(-1.0 - 2.0 * std::cos(1.0))), 0.0, 1e-14);
}
// The compiled programs are packed one by one as they are made, and the Jacobian's entries with
// the same constant share one evaluator; the values stay.
TYPED_TEST(NLCompileTest, ProgramsArePackedAndEqualConstantEntriesShared)
{
    using T = TypeParam;
    using Type = typename sl::Evaluator<T>::Type;
    CompileRig<T> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\nx = 1; y = 2; z = 3\n"
                                   "NLEs:\n"
                                   "x - y + 2*z = 0\n"     // 1, -1, 2
                                   "y*y - x = 1\n"         // -1, 2y
                                   "z - 2*x + 3*y = -0\n"  // -2, 3, 1
                                   "end\n"));
    for (const auto* f : rig.solver.getFx())
    {
        ASSERT_EQ(f->getType(), Type::Program);
        EXPECT_TRUE(f->isPacked());
    }
    const auto r = rig.residuals();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], T(5.0));
    EXPECT_EQ(r[1], T(2.0));
    EXPECT_EQ(r[2], T(7.0));

    const auto e = rig.entries();
    ASSERT_EQ(e.size(), 8u);
    const std::vector<T> want = {T(1.0), T(-1.0), T(2.0), T(-1.0), T(4.0), T(-2.0), T(3.0), T(1.0)};
    for (std::size_t i = 0; i < e.size(); ++i)
        EXPECT_EQ(e[i].value, want[i]) << i;
    auto evaluatorOf = [&](std::size_t i) { return rig.jacobian[i].pEvaluator; };
    EXPECT_EQ(evaluatorOf(0), evaluatorOf(7)); // 1
    EXPECT_EQ(evaluatorOf(1), evaluatorOf(3)); // -1
    EXPECT_NE(evaluatorOf(0), evaluatorOf(1));
    EXPECT_NE(evaluatorOf(2), evaluatorOf(5)); // 2 and -2
    EXPECT_EQ(evaluatorOf(4)->getType(), Type::Program);
    EXPECT_TRUE(evaluatorOf(4)->isPacked());
}

// Entries whose programs read parameters only share one evaluator per equal program: the
// same parameters in the same order. A program of other parameters, or one that reads a
// variable, keeps its own; the values stay.
TYPED_TEST(NLCompileTest, EqualFixedProgramEntriesShared)
{
    using T = TypeParam;
    using Type = typename sl::Evaluator<T>::Type;
    CompileRig<T> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\nx = 1; y = 2; z = 3\n"
                                   "Params:\na = 2; b = 5\n"
                                   "NLEs:\n"
                                   "a*b*x + y = 1\n"        // x: a*b, y: 1
                                   "a*b*z - y^2 = 0\n"      // y: -2y, z: a*b
                                   "b*a*x + a*b*z^2 = 7\n"  // x: b*a, z: 2ab z
                                   "end\n"));
    const auto e = rig.entries();
    ASSERT_EQ(e.size(), 6u);
    const std::vector<T> want = {T(10.0), T(1.0), T(-4.0), T(10.0), T(10.0), T(60.0)};
    for (std::size_t i = 0; i < e.size(); ++i)
        EXPECT_EQ(e[i].value, want[i]) << i;
    auto evaluatorOf = [&](std::size_t i) { return rig.jacobian[i].pEvaluator; };
    ASSERT_EQ(evaluatorOf(0)->getType(), Type::Program);
    EXPECT_EQ(evaluatorOf(0), evaluatorOf(3));  // a*b
    EXPECT_NE(evaluatorOf(0), evaluatorOf(4));  // b*a
    EXPECT_NE(evaluatorOf(2), evaluatorOf(5));  // each reads its variable
    EXPECT_EQ(evaluatorOf(4)->getNoOfVarIndices(), 0u);
    EXPECT_GT(evaluatorOf(5)->getNoOfVarIndices(), 0u);
}

// Equations of one shape read one copy of their instruction codes and constants; their values
// stay their own.
TYPED_TEST(NLCompileTest, EquationsOfOneShapeShareTheirRuns)
{
    using T = TypeParam;
    CompileRig<T> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\nVars [conj=false]:\nx = 1; y = 2; z = 3\n"
                                   "NLEs:\n"
                                   "x^3 - 2*y = 0.5\n"
                                   "y^3 - 2*z = 0.5\n"
                                   "z^3 - 2*x = 0.25\n" // another constant
                                   "end\n"));
    const auto& fx = rig.solver.getFx();
    ASSERT_EQ(fx.size(), 3u);
    EXPECT_EQ(fx[0]->getInstructionCodes(), fx[1]->getInstructionCodes());
    EXPECT_EQ(fx[0]->getInstructionCodes(), fx[2]->getInstructionCodes());
    EXPECT_EQ(fx[0]->getConstants(), fx[1]->getConstants());
    EXPECT_NE(fx[0]->getConstants(), fx[2]->getConstants());
    EXPECT_NE(fx[0]->getVarIndices(), fx[1]->getVarIndices());
    const auto r = rig.residuals();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], T(1.0 - 4.0 - 0.5));
    EXPECT_EQ(r[1], T(8.0 - 6.0 - 0.5));
    EXPECT_EQ(r[2], T(27.0 - 2.0 - 0.25));
    // d/dx of the first and d/dy of the second: one program, 3 x^2 and 3 y^2.
    const auto e = rig.entries();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(rig.jacobian[0].pEvaluator->getInstructionCodes(), rig.jacobian[2].pEvaluator->getInstructionCodes());
    EXPECT_EQ(e[0].value, T(3.0));
    EXPECT_EQ(e[2].value, T(12.0));
    EXPECT_EQ(e[4].value, T(-2.0));
    EXPECT_EQ(e[5].value, T(27.0));
}
} // namespace
