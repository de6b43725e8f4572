// Trees from model statements: statement texts are lexed as the loader stores them, converted by
// the expression parser, built into trees, compiled and evaluated.

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"
#include "solver/expr/RPNParser.h"
#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/StatementTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <deque>
#include <string>

namespace
{
// Typed fixture that runs each statement test once for real and once for complex scalars; the
// constructor wires one solver, parser and tree pools together, and build and evaluate use that
// shared state for every statement.
template <typename T>
class ExpressionTreeStatements : public ::testing::Test
{
protected:
    using Tok = sl::Token<T>;
    using Tree = sl::ExpressionTree<T>;
    using Node = sl::ExpTreeNode<T>;

    // The order matters: the solver data is linked and handed to the parser before the node,
    // bracket and limit pools are attached and before symbols and initial values exist.
    ExpressionTreeStatements()
    {
        // Symbol names map to indices; these tables feed the statement lexer in stmts, and the
        // main-model entries are the ones written with the @main. prefix.
        symbols.vars = {{"x", 0}, {"y", 1}, {"z", 2}};
        symbols.params = {{"a", 0}, {"b", 1}, {"k", 2}};
        symbols.distribs = {{"gen", 0}};
        symbols.stats = {{"st0", 0}, {"st", 1}};
        symbols.mainVars = {{"u", 4}};
        symbols.mainParams = {{"c", 2}};

        solver.linkSolverData(data);
        parser.setSolverData(&data);
        parser.initSolverData(&data);
        data.pMemMgrETN = &nodes;
        data.pMemMgrFnStack = &bracketEntries;
        data.pFnLimits = &limits;
        data.lineNo = 12;
        data.colNo = 1;
        exprtest::declareSymbols(parser, {"x", "y", "z"}, {"a", "b", "k"}, false);
        solver.allocInitialValues(3, 3);
        // The order is x, y, z, then a, b, k, matching the constants in EquationsBuildAndEvaluate.
        solver.getInitialValues() = {T(0.5), T(-1.5), T(2.0), T(3.0), T(0.25), T(-4.0)};
        // The assignment leaves exactly six values; the resize adds the slots the solver reserves
        // for result parameters before they are bound.
        solver.getInitialValues().resize(6 + sl::Solver<T>::nResultParams);
        solver.bindInitialValues();
    }

    // The statement converted and built; null when either fails.
    Tree* build(const std::string& text, sc::ExpressionType* kind = nullptr)
    {
        const auto line = stmts.add(text, 12);
        // Without this, tokens of the previous statement would remain in the parser's list.
        parser.clearTokenList();
        sc::ExpressionType type = sc::ExpressionType::NA;
        if (!parser.createTokenList(stmts.tokens(), stmts.at(line), 0, type, 1000))
            return nullptr;
        // The kind is reported only when conversion succeeds.
        if (kind)
            *kind = type;
        // A deque keeps earlier trees at stable addresses as more are added, so returned pointers
        // stay valid; a tree whose build fails still stays in the deque.
        Tree& tree = trees.emplace_back(&data, &limits, parser.getNumberOfVariables(), false);
        return tree.makeExpressionTree(&parser.getTokenList(), type) ? &tree : nullptr;
    }

    // Renders a subtree as text: symbols by name, or main:index for main-model symbols; constants
    // formatted; functions by name, with name[] when the node has no argument; binary operators
    // fully parenthesised, e.g. y = 5 gives (y - 5).
    std::string shape(const Node* n) const
    {
        const Tok* t = n->pToken;
        if (t->type == Tok::Symbol)
            return t->symbolOrigin ? "main:" + std::to_string(t->index)
                                   : std::string(solver.getStringPool().getString(int(t->index)).c_str());
        if (t->isConstant())
            return treetest::formatValue(t->value);
        if (t->type == Tok::Not)
            return "(not " + shape(n->pLeftNode) + ")";
        if (t->type == Tok::Function)
        {
            // Function IDs are offset from FirstFunction to index the name table.
            const std::string name = sl::g_cFuncNames<T>[t->functionID() - Tok::FirstFunction];
            if (!n->pLeftNode)
                return name + "[]";
            return name + "(" + shape(n->pLeftNode) + (n->pRightNode ? ", " + shape(n->pRightNode) : "") + ")";
        }
        std::string text("(");
        text += shape(n->pLeftNode);
        text += ' ';
        // Operator token types are offset from Add to index the operator names.
        text += sl::g_cOperNames[t->type - Tok::Add];
        text += ' ';
        text += shape(n->pRightNode);
        text += ')';
        return text;
    }

    // Takes one evaluator from the data's pool, compiles the tree to postfix into it, and
    // evaluates it against the solver.
    T evaluate(Tree* tree)
    {
        sl::Evaluator<T>* e = data.pMemMgrEvaluators->getEntries(1);
        EXPECT_TRUE(tree->createPostFix(e));
        sl::CU<T> cu(&solver);
        return e->evaluate(cu);
    }

    exprtest::Symbols symbols;
    exprtest::Statements stmts {symbols, sl::isComplex<T>};
    testsupport::RecordingLog log {&treetest::translateKey};
    sl::Solver<T> solver {&log};
    sl::SolverData<T> data;
    sl::RPNParser<T> parser {&solver.getStringPool(), &solver.getInitialValues()};
    typename Tree::NodePool nodes;
    typename Tree::FnStackPool bracketEntries;
    sl::FnLimits<T> limits {&solver};
    std::deque<Tree> trees;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeStatements, Scalars);

TYPED_TEST(ExpressionTreeStatements, EquationsBuildAndEvaluate)
{
    const double x = 0.5, y = -1.5, z = 2.0, a = 3.0, b = 0.25, k = -4.0;
    const struct
    {
        const char* text;
        const char* shape;
        double value;
    } cases[] = {
        {"y = 0", "y", y},
        {"y = 5", "(y - 5)", y - 5},
        {"y = a + b", "(y - (a + b))", y - (a + b)},
        {"x - y - z = 0", "((x - y) - z)", x - y - z},
        {"z = x - y*a", "(z - (x - (y * a)))", z - (x - y * a)},
        {"x = 2^3^2", "(x - ((2 ^ 3) ^ 2))", x - 64},
        {"x = -2^2 * y", "(x - ((-2 ^ 2) * y))", x - 4 * y},
        {"y = -x*k", "(y - (0 - (x * k)))", y + x * k},
        {"x = -(-y)", "(x - (0 - (0 - y)))", x - y},
        {"z = sin(x) + max(a, min(b, -k))", "(z - (sin(x) + max(a, min(b, (0 - k)))))",
         z - (std::sin(x) + std::max(a, std::min(b, -k)))},
        {"y = atg2(x, z) * round(a/7, 2)", "(y - (atan2(x, z) * round((a / 7), 2)))",
         y - std::atan2(x, z) * 0.43},
        {"y = x > 0 and not z < 1 or false", "(y - (((x > 0) and ((not z) < 1)) or 0))", y - 1},
        {"x = smin(st) + @main.u", "(x - (smin[] + main:4))", 0}, // not evaluated: no statistics
    };
    // An equation lhs = rhs is built as lhs - rhs, so the value is a residual, e.g. y = 5 gives
    // -1.5 - 5 = -6.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto* tree = this->build(c.text);
        ASSERT_TRUE(tree);
        EXPECT_EQ(this->shape(tree->getRoot()), c.shape);
        // The smin case is only shape-checked, since no statistics exist to evaluate.
        if (std::string(c.text).find("smin") != std::string::npos)
            continue;
        const TypeParam v = this->evaluate(tree);
        // Only the real part is compared, so for complex scalars the imaginary part goes
        // unchecked.
        EXPECT_NEAR(std::real(v), c.value, 1e-12);
    }
    EXPECT_TRUE(this->log.entries.empty());
}

TYPED_TEST(ExpressionTreeStatements, ConditionsAndLimits)
{
    sc::ExpressionType kind = sc::ExpressionType::NA;
    // A condition statement is classified as If and its tree holds only the comparison.
    auto* tree = this->build("if x > a * 2 :", &kind);
    ASSERT_TRUE(tree);
    EXPECT_EQ(kind, sc::ExpressionType::If);
    EXPECT_EQ(this->shape(tree->getRoot()), "(x > (a * 2))");

    tree = this->build("y = lim(x * 4, b, k + 1)");
    EXPECT_FALSE(tree); // a bound is one constant or parameter
    // The failed build logged a message; clearing it keeps the final empty-log check about the
    // next build.
    this->log.entries.clear();
    tree = this->build("y = lim(x * 4, b, 1) + 1");
    ASSERT_TRUE(tree);
    // The lim call becomes an argument-less leaf, so its bounds live in the limits table instead
    // of in the tree.
    EXPECT_EQ(this->shape(tree->getRoot()), "(y - (lim[] + 1))");
    ASSERT_EQ(this->limits.size(), 1u);
    // The lower bound is parameter b (index 1) and the upper bound the constant 1.
    EXPECT_EQ(this->limits.getFnLimit(1).getMinParam(), 1);
    EXPECT_EQ(this->limits.getFnLimit(1).getMax(), 1.0);
    EXPECT_TRUE(this->log.entries.empty());
}

TYPED_TEST(ExpressionTreeStatements, FaultsOfStatements)
{
    const struct
    {
        const char* text;
        const char* key;
        const char* arg1;
        const char* arg2;
    } cases[] = {
        {"y = x*-z", "@ET.OperAfterOper", "-", "*"},
        {"y = - -x", "@ET.OperAfterOper", "-", "-"},
        {"y = x z", "@ET.LabelAfterOperand", "z", ""},
        {"y = x + (z", "@ET.FnParamOr()MM", "", ""},
        {"y = sin(x, z)", "@ET.FnParam#Commas", "", ""},
        {"y = round(x, z)", "@ET.MFnNoVar2", "round", ""},
        {"y = smin(x)", "@ET.FnNotPrpFmt", "smin", "Stat"},
        {"y = disc(x, 0)", "@ET.Exp,InMFn", "disc", ""},
        {"y = sin()", "@ET.)_AfterOper", "", ""},
        {"y = lim(x, 0, @main.c)", "@ET.LimitFnParentBound", "lim", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Cleared per case because only the first logged entry is inspected.
        this->log.entries.clear();
        EXPECT_FALSE(this->build(c.text));
        ASSERT_FALSE(this->log.entries.empty());
        const auto m = treetest::parseEntry(this->log.entries.front());
        EXPECT_EQ(m.key, c.key);
        EXPECT_EQ(m.arg1, c.arg1);
        EXPECT_EQ(m.arg2, c.arg2);
        EXPECT_EQ(m.line, 12u);
        EXPECT_EQ(m.column, 1u);
    }
}
} // namespace
