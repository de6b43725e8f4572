/*
 * Checks createPostFix, which turns a built expression tree into an evaluator. The result is a
 * postfix program printed by env.program, a direct Constant, Variable or Parameter evaluator for a
 * one-token expression, or linked IfThenElse and Switch evaluators for statement trees. Operands
 * run heaviest first, and a reversed instruction (printed with ') is used when the right side of a
 * non-commutative operator ran first; comparisons and function arguments keep their order. The
 * tests also cover assignment targets, rejected functions and tokens, the 64-value stack limit,
 * very long sums and numeric results.
 */
#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
template <typename T>
class ExpressionTreePostFix : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Eval = typename Env::Eval;
    using EType = typename Eval::Type;
    using AT = typename Eval::AssignmentType;

    // Builds and compiles the text; null when either fails.
    Eval* compile(const std::string& text)
    {
        // A build failure is reported at once. A compile failure only returns null, which
        // programOf turns into "FAILED" so that the mismatch shows in the expectation.
        Tree* tree = env.build(text);
        if (!tree)
        {
            ADD_FAILURE() << "does not build: " << text;
            return nullptr;
        }
        Eval* e = env.newEvaluator();
        return tree->createPostFix(e) ? e : nullptr;
    }

    std::string programOf(const std::string& text)
    {
        Eval* e = compile(text);
        return e ? env.program(e) : "FAILED";
    }

    // Writes the lists in order into the solver's variables x, y, z, w and its parameters p, q, r.
    // Entries past the end of a list keep their old values, and a list must not be longer than its
    // array.
    void setValues(std::initializer_list<double> vars, std::initializer_list<double> params)
    {
        T* x = env.solver.getVariablesPtr();
        for (double v : vars)
            *x++ = T(v);
        T* p = env.solver.getParamsPtr();
        for (double v : params)
            *p++ = T(v);
    }

    Env env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreePostFix, Scalars);

TYPED_TEST(ExpressionTreePostFix, HeavierOperandFirst)
{
    // Weights decide the order. In x - y * w the product is heavier, so y w * runs first, x is
    // pushed after it, and -' takes the top minus the value below, giving x - y * w with at most
    // two values on the stack. With equal weights, as in x - y, the left side runs first and the
    // plain instruction is used. == is reordered without reversal because it is symmetric, while >
    // keeps its order.
    const struct
    {
        const char* text;
        const char* program;
    } cases[] = {
        // The right side is heavier: it runs first and the reversed instruction keeps the value.
        {"x - y * w", "y w * x -'"},
        {"x * y - w", "x y * w -"},
        {"x - y", "x y -"}, // equal weights: left first
        {"2 ^ (x + 1)", "x #1 + #2 ^'"},
        {"p / (x + y)", "x y + p /'"},
        {"x + y * z", "y z * x +"},
        {"x and (y or z)", "y z or x and"},
        // Comparisons keep their order even with a heavier right side.
        {"x > y * 2", "x y #2 * >"},
        {"x <= (y - 1) * z", "x y #1 - z * <="},
        {"x == y * 2", "y #2 * x =="},
        // Function arguments run first to last.
        {"atg2(y, x)", "y x atan2"},
        {"max(x, y * (z + 1))", "x z #1 + y * max"},
        {"round(x, 2)", "x #2 round"},
        {"disc(x, 0, 0.5)", "x #0 #0.5 disc"},
        {"disc(x, 0, p)", "x #0 p disc"},
        {"round(x, base.k) + base.a", "x base#9 round base#0 +"},
        {"not (x > y) or w", "x y > not w or"},
        {"sqrt(sqr(x) + sqr(y))", "x sqr y sqr + sqrt"},
        {"smin(S1)", "#0 smin"},
        {"x * avg(S2)", "x #1 avg *"},
        {"rnd(G2) - 1", "#1 rnd #1 -"},
        {"x * p - q", "x p * q -"},
    };
    for (const auto& c : cases)
    {
        // The complex build has no discretisation (rejected below).
        if (sl::isComplex<TypeParam> && std::string(c.text).find("disc") != std::string::npos)
            continue;
        EXPECT_EQ(this->programOf(c.text), c.program) << c.text;
    }
    // No case may log a message.
    EXPECT_TRUE(this->env.log.entries.empty());
}

TYPED_TEST(ExpressionTreePostFix, ProgramsAreRepeatable)
{
    auto* tree = this->env.build("x - y * (w - sin(p)) / 3");
    ASSERT_TRUE(tree);
    auto* first = this->env.newEvaluator();
    auto* second = this->env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(first));
    ASSERT_TRUE(tree->createPostFix(second));
    EXPECT_EQ(this->env.program(first), this->env.program(second));
    // The program has one instruction per tree token, and the same counts of constants, variable
    // indices and parameter indices as the tree.
    EXPECT_EQ(first->getNoOfInstructions(), tree->getNoOfTokens());
    EXPECT_EQ(first->getNoOfConsts(), tree->getNoOfConsts());
    EXPECT_EQ(first->getNoOfVarIndices(), tree->getNoOfVarRefs());
    EXPECT_EQ(first->getNoOfParamIndices(), tree->getNoOfParamRefs());
}

TYPED_TEST(ExpressionTreePostFix, OneTokenExpressionsAreDirectEvaluators)
{
    using EType = typename TestFixture::EType;
    // A lone constant, variable or parameter compiles to a direct evaluator that holds the value
    // or the symbol's index instead of a program.
    auto* e = this->compile("3");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getType(), EType::Constant);
    EXPECT_EQ(e->getConstantValue(), TypeParam(3.0));

    e = this->compile("z");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getType(), EType::Variable);
    EXPECT_EQ(e->getSymbolIndex(), 2u);

    e = this->compile("q");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getType(), EType::Parameter);
    EXPECT_EQ(e->getSymbolIndex(), 1u); // its index among the parameters

    // A symbol of the parent model has no direct form.
    e = this->compile("base.k");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getType(), EType::Program);
    EXPECT_EQ(this->env.program(e), "base#9");

    // With x to w set to 1 to 4 and p, q, r set to 10, 20, 30, the direct evaluators read q as 20
    // and w as 4.
    this->setValues({1, 2, 3, 4}, {10, 20, 30});
    EXPECT_EQ(this->env.evaluate(this->compile("q")), TypeParam(20.0));
    EXPECT_EQ(this->env.evaluate(this->compile("w")), TypeParam(4.0));
}

TYPED_TEST(ExpressionTreePostFix, AssignmentTargets)
{
    using AT = typename TestFixture::AT;
    // Targets number the variables first: 0 to 3 are x to w, and 4 to 6 are parameters p to r with
    // index target - 4, so 6 becomes 2 and 4 becomes 0. The operator character is passed through
    // unchanged.
    const struct
    {
        int target;
        bool inParent;
        char op;
        int varIndex;
        AT type;
    } cases[] = {
        {2, false, '=', 2, AT::Variable},
        {6, false, '+', 2, AT::Parameter}, // parameter r: 6 - nVars
        {4, false, '*', 0, AT::Parameter},
        // A parent-model target keeps the parent's own index.
        {7, true, '-', 7, AT::ParentSymbol},
        {1, true, '^', 1, AT::ParentSymbol},
    };
    for (const auto& c : cases)
    {
        auto* tree = this->env.build("x + 1");
        ASSERT_TRUE(tree);
        tree->setTarget(c.target, c.inParent, c.op);
        auto* e = this->env.newEvaluator();
        ASSERT_TRUE(tree->createPostFix(e));
        EXPECT_EQ(e->getVarIndex(), c.varIndex) << c.target;
        EXPECT_EQ(e->getAssignmentType(), c.type) << c.target;
        EXPECT_EQ(e->getOpChar(), c.op) << c.target;
    }

    // A plain expression sets no target.
    auto* e = this->compile("x + 1");
    ASSERT_TRUE(e);
    // -1 and '=' are what an evaluator reports when it has no target.
    EXPECT_EQ(e->getVarIndex(), -1);
    EXPECT_EQ(e->getOpChar(), '=');
}

// Complex only: setTargetPart picks the real or imaginary variant of each assignment kind. Target
// 1 is variable y, target 5 is parameter q, and 3 with inParent is a parent symbol.
TEST(ExpressionTreePostFixComplex, TargetParts)
{
    using Env = treetest::TreeEnv<std::complex<double>>;
    using Tree = Env::Tree;
    using AT = Env::Eval::AssignmentType;
    Env env;
    const struct
    {
        int target;
        bool inParent;
        Tree::TargetPart part;
        AT type;
    } cases[] = {
        {1, false, Tree::Whole, AT::Variable},     {1, false, Tree::RealPart, AT::VariableReal},
        {1, false, Tree::ImagPart, AT::VariableImag}, {5, false, Tree::Whole, AT::Parameter},
        {5, false, Tree::RealPart, AT::ParameterReal}, {5, false, Tree::ImagPart, AT::ParameterImag},
        {3, true, Tree::Whole, AT::ParentSymbol},  {3, true, Tree::RealPart, AT::ParentReal},
        {3, true, Tree::ImagPart, AT::ParentImag},
    };
    for (const auto& c : cases)
    {
        auto* tree = env.build("x * 2i");
        ASSERT_TRUE(tree);
        tree->setTarget(c.target, c.inParent, '=');
        tree->setTargetPart(c.part);
        auto* e = env.newEvaluator();
        ASSERT_TRUE(tree->createPostFix(e));
        EXPECT_EQ(e->getAssignmentType(), c.type) << c.target << " " << int(c.part);
    }
}

// Each branch of a statement compiles into its own evaluator. An else-if is an IfThenElse
// evaluator placed as the else branch, and a switch is a chain of Switch evaluators, one per case,
// linked through getNextCase.
TYPED_TEST(ExpressionTreePostFix, IfThenElseAndSwitch)
{
    using Tree = typename TestFixture::Tree;
    using EType = typename TestFixture::EType;
    auto& env = this->env;

    // if without else.
    Tree* cond = env.build("x > 1");
    Tree* thenTree = env.build("y * 2");
    ASSERT_TRUE(cond && thenTree);
    Tree* statement = env.newTree();
    statement->setIfThenElse(cond, thenTree, nullptr);
    auto* e = env.newEvaluator();
    ASSERT_TRUE(statement->createPostFix(e));
    EXPECT_EQ(e->getType(), EType::IfThenElse);
    ASSERT_TRUE(e->getCondition() && e->getThenEvaluators());
    EXPECT_EQ(env.program(e->getCondition()), "x #1 >");
    EXPECT_EQ(env.program(e->getThenEvaluators()), "y #2 *");
    EXPECT_EQ(e->getThenCount(), 1u);
    EXPECT_EQ(e->getElseEvaluators(), nullptr);
    EXPECT_EQ(e->getElseCount(), 0u);

    // if / else if / else: the else branch is an if/else of its own.
    Tree* inner = env.newTree();
    inner->setIfThenElse(env.build("x < 0"), env.build("z"), env.build("w - 1"));
    Tree* outer = env.newTree();
    outer->setIfThenElse(env.build("x > 1"), env.build("3"), inner);
    e = env.newEvaluator();
    ASSERT_TRUE(outer->createPostFix(e));
    ASSERT_EQ(e->getType(), EType::IfThenElse);
    // A single-token branch prints as its direct evaluator, here const 3.
    EXPECT_EQ(env.program(e->getThenEvaluators()), "const 3");
    const auto* elseIf = e->getElseEvaluators();
    ASSERT_TRUE(elseIf);
    EXPECT_EQ(e->getElseCount(), 1u);
    ASSERT_EQ(elseIf->getType(), EType::IfThenElse);
    EXPECT_EQ(env.program(elseIf->getCondition()), "x #0 <");
    EXPECT_EQ(env.program(elseIf->getThenEvaluators()), "var z");
    ASSERT_TRUE(elseIf->getElseEvaluators());
    EXPECT_EQ(env.program(elseIf->getElseEvaluators()), "w #1 -");

    // switch with three cases, the last without condition.
    Tree* case3 = env.newTree();
    case3->setSwitchCase(nullptr, env.build("0"), nullptr);
    Tree* case2 = env.newTree();
    case2->setSwitchCase(env.build("x == 2"), env.build("y - z"), case3);
    Tree* case1 = env.newTree();
    case1->setSwitchCase(env.build("x == 1"), env.build("p"), case2);
    e = env.newEvaluator();
    ASSERT_TRUE(case1->createPostFix(e));
    const char* conditions[] = {"x #1 ==", "x #2 ==", nullptr};
    const char* expressions[] = {"param p", "y z -", "const 0"};
    const auto* c = e;
    // Walks the chain case by case; the last case has no condition, and its next pointer ends the
    // chain.
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(c);
        ASSERT_EQ(c->getType(), EType::Switch);
        EXPECT_EQ(c->getCaseCount(), 1u);
        if (conditions[k])
        {
            ASSERT_TRUE(c->getCondition());
            EXPECT_EQ(env.program(c->getCondition()), conditions[k]);
        }
        else
            EXPECT_EQ(c->getCondition(), nullptr);
        EXPECT_EQ(env.program(c->getCaseEvaluators()), expressions[k]);
        c = c->getNextCase();
    }
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(env.log.entries.empty());
}

TYPED_TEST(ExpressionTreePostFix, EmptyTreesAndRejectedPrograms)
{
    auto& env = this->env;
    // A plain tree without root writes nothing.
    auto* empty = env.newTree();
    auto* e = env.newEvaluator();
    EXPECT_FALSE(empty->createPostFix(e));
    // An empty tree writes no instructions and logs nothing.
    EXPECT_EQ(e->getNoOfInstructions(), 0u);
    EXPECT_TRUE(env.log.entries.empty());

    // Functions without evaluation are rejected when the program is made, with their name.
    std::vector<std::pair<std::string, std::string>> rejected = {
        {"int(x)", "int"}, {"x + int(x * y)", "int"}, {"diff(x, 2)", "diff"}, {"disn(x, 1, 2)", "disn"}};
    // disc is rejected only in the complex build; the real build evaluates it.
    if constexpr (sl::isComplex<TypeParam>)
        rejected.push_back({"disc(x, 0, 1)", "disc"});
    for (const auto& [text, name] : rejected)
    {
        env.log.entries.clear();
        auto* tree = env.build(text);
        ASSERT_TRUE(tree) << text; // the builder keeps them: differential equations hold int()
        e = env.newEvaluator();
        EXPECT_FALSE(tree->createPostFix(e)) << text;
        // A rejection leaves the evaluator empty and logs one message that names the function, at
        // the environment's line and column.
        EXPECT_EQ(e->getNoOfInstructions(), 0u);
        const auto got = env.messages();
        ASSERT_EQ(got.size(), 1u) << text;
        EXPECT_EQ(got[0].key, "@ET.FnNotEvaluable");
        EXPECT_EQ(got[0].arg1, name);
        EXPECT_EQ(got[0].line, treetest::TreeEnv<double>::line);
        EXPECT_EQ(got[0].column, treetest::TreeEnv<double>::column);
    }

    // Tokens without an instruction.
    const struct
    {
        const char* text;
        const char* type;
        const char* name;
    } noInstruction[] = {{"x % 2", "35", "NEDEF"}, {"x * s", "4", "s:LaplaceOperator"}};
    // Each message carries the token's type number and its name as text.
    for (const auto& c : noInstruction)
    {
        env.log.entries.clear();
        auto* tree = env.build(c.text);
        ASSERT_TRUE(tree);
        EXPECT_FALSE(tree->createPostFix(env.newEvaluator()));
        const auto got = env.messages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].key, "@ET.UnexpTokenID");
        EXPECT_EQ(got[0].arg1, c.type);
        EXPECT_EQ(got[0].arg2, c.name);
    }

    // A rejected branch fails the whole statement.
    env.log.entries.clear();
    // Only the else branch holds int(y), yet the whole compile fails with one message.
    auto* statement = env.newTree();
    statement->setIfThenElse(env.build("x > 0"), env.build("y"), env.build("int(y)"));
    EXPECT_FALSE(statement->createPostFix(env.newEvaluator()));
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.FnNotEvaluable");
}

TYPED_TEST(ExpressionTreePostFix, StackDepthIsBoundedByTheMachine)
{
    auto& env = this->env;
    // Each nested comparison keeps one more value on the stack: n comparisons need n + 1.
    auto nestedComparisons = [](int n) {
        std::string text;
        for (int k = 0; k < n; ++k)
            text += "x > (";
        text += "y";
        text += std::string(std::size_t(n), ')');
        return text;
    };
    // 63 comparisons need 64 values, the deepest program that compiles. With x = 1 and y = 2, the
    // innermost x > y is 0, the next x > 0 is 1, and the results alternate, so the odd count 63
    // ends at 0.
    auto* tree = env.build(nestedComparisons(63));
    ASSERT_TRUE(tree);
    auto* e = env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(e));
    this->setValues({1, 2, 3, 4}, {});
    EXPECT_EQ(env.evaluate(e), TypeParam(0.0)); // the machine runs 64 values deep

    // 64 comparisons need 65 values, so createPostFix fails with ExpTooDeep and leaves no
    // instructions.
    tree = env.build(nestedComparisons(64));
    ASSERT_TRUE(tree);
    e = env.newEvaluator();
    EXPECT_FALSE(tree->createPostFix(e));
    EXPECT_EQ(e->getNoOfInstructions(), 0u);
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.ExpTooDeep");

    // Nested second arguments of max count the same way.
    env.log.entries.clear();
    // Arguments run first to last, so each enclosing max keeps its x on the stack while the nested
    // call runs; 70 levels need more than 64 values.
    std::string text;
    for (int k = 0; k < 70; ++k)
        text += "max(x, ";
    text += "y" + std::string(70, ')');
    tree = env.build(text);
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->createPostFix(env.newEvaluator()));
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.ExpTooDeep");

    // A right-nested chain of subtractions stays shallow thanks to the reversed instructions.
    env.log.entries.clear();
    // At every level y - (...) the right side is heavier, so it runs first and -' finishes the
    // level with two values on the stack. All 500 levels therefore compile.
    text = "x";
    for (int k = 0; k < 500; ++k)
        text = "y - (" + text + ")";
    tree = env.build(text);
    ASSERT_TRUE(tree);
    e = env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(e));
    EXPECT_EQ(env.evaluate(e), TypeParam(1.0)); // y - x is 1, and so is every level above
}

TYPED_TEST(ExpressionTreePostFix, LongSumsCompileWithoutDeepRecursion)
{
    // The sum is a left-nested chain 100000 levels deep.
    std::string text = "x";
    for (int k = 0; k < 100000; ++k)
        text += " + y";
    auto* tree = this->env.build(text);
    ASSERT_TRUE(tree);
    auto* e = this->env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(e));
    // 100001 operands and 100000 additions make 200001 instructions. With x = 1 and y = 0.5, the
    // value is 1 + 100000 * 0.5 = 50001.
    EXPECT_EQ(e->getNoOfInstructions(), 200001u);
    this->setValues({1, 0.5, 0, 0}, {});
    EXPECT_EQ(this->env.evaluate(e), TypeParam(50001.0));
}

TYPED_TEST(ExpressionTreePostFix, CompiledExpressionsEvaluate)
{
    using T = TypeParam;
    // x to w and p to r take these values, and each expected value is computed with the standard
    // library.
    const double x = 0.3, y = 1.7, z = -2.5, w = 4.0, p = 2.0, q = 0.5, r = 3.0;
    this->setValues({x, y, z, w}, {p, q, r});
    // The cases fix the parser's precedence. -2 ^ 2 is 4, so the minus applies before the power,
    // and w ^ p ^ q groups from the left. For y = 1.7, round(y * 100, 1) gives 170 and disc(y, 0,
    // 0.5) gives 1.5. Logical results are 1 or 0.
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        {"x + y", x + y},
        {"x - y * w", x - y * w},
        {"(x - y) * w", (x - y) * w},
        {"y / (x + w)", y / (x + w)},
        {"w / y / x", w / y / x},
        {"2 ^ (x + 1)", std::pow(2.0, x + 1)},
        {"w ^ p ^ q", std::pow(std::pow(w, p), q)},
        {"-x + 1", -x + 1},
        {"-2 ^ 2", 4.0},
        {"-(y - w)", -(y - w)},
        {"sqrt(sqr(x) + sqr(y))", std::sqrt(x * x + y * y)},
        {"sin(x) * cos(y) - tg(q)", std::sin(x) * std::cos(y) - std::tan(q)},
        {"asin(q) + acos(q) + atg(y)", std::asin(q) + std::acos(q) + std::atan(y)},
        {"exp(x) + ln(w) + log(w)", std::exp(x) + std::log(w) + std::log10(w)},
        {"sinh(x) + cosh(x) + tgh(x)", std::sinh(x) + std::cosh(x) + std::tanh(x)},
        {"asnh(y) + acsh(w) + atgh(q)", std::asinh(y) + std::acosh(w) + std::atanh(q)},
        {"atg2(y, z)", std::atan2(y, z)},
        {"max(x, y * 2) - min(z, w)", std::max(x, y * 2) - std::min(z, w)},
        {"round(y * 100, 1)", 170.0},
        {"disc(y, 0, 0.5)", 1.5},
        {"disc(y, 0, q)", 1.5},
        {"x > y or w >= r", 1.0},
        {"x < y and not (w <= r)", 1.0},
        {"x == y xor y != z", 1.0},
        {"not x > 1", 0.0},
        {"p * r - q", p * r - q},
    };
    for (const auto& c : cases)
    {
        if constexpr (sl::isComplex<T>)
        {
            // The complex build has no discretisation.
            if (std::string(c.text).find("disc") != std::string::npos)
                continue;
        }
        auto* e = this->compile(c.text);
        ASSERT_TRUE(e) << c.text;
        const T value = this->env.evaluate(e);
        // The real part must match to 1e-12 relative to the expected value, or absolutely when the
        // value is below 1. The imaginary part must be 0 within 1e-12, which always holds for a
        // double.
        EXPECT_NEAR(std::real(value), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.text;
        EXPECT_NEAR(std::imag(value), 0.0, 1e-12) << c.text;
    }
}
} // namespace
