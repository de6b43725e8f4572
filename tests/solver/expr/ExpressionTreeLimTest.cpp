/*
 * Checks, for real and complex scalars, how a lim(expression, min, max) call is built and
 * compiled. The builder compiles the inner expression into a program of its own and registers it
 * in env.limits under the next id. In the tree it leaves a single Function token whose value packs
 * that id and a derivative number, which splitReference unpacks. createPostFix then pushes that
 * reference as a constant before the lim instruction. Bounds are numbers or parameter indices,
 * nested limits are registered inner first, and a failed build registers nothing.
 */
#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
template <typename T>
class ExpressionTreeLim : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;

    // Reads back the program compiled for the limit with the given id; ids start at 1 and keep
    // counting across every build within one test.
    std::string limitProgram(unsigned id) { return env.program(env.limits.getFnLimit(id).getFnEvaluator()); }

    Env env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeLim, Scalars);

TYPED_TEST(ExpressionTreeLim, RegistersTheLimitAndLeavesAReference)
{
    using Tok = typename TestFixture::Tok;
    auto& env = this->env;
    auto* tree = env.build("lim(x, 0, 1)");
    ASSERT_TRUE(tree);
    ASSERT_EQ(env.limits.size(), 1u);

    const auto* root = tree->getRoot();
    EXPECT_EQ(root->pToken->type, Tok::Function);
    EXPECT_EQ(root->pToken->functionID(), Tok::LIMIT);
    EXPECT_EQ(root->pLeftNode, nullptr);
    EXPECT_EQ(root->pRightNode, nullptr);
    EXPECT_EQ(root->leftMark, 0u);
    EXPECT_EQ(root->rightMark, 0u);
    // deriv starts at 7, so the later check for 0 proves that splitReference wrote it.
    std::uint32_t id = 0, deriv = 7;
    sl::FnLimits<TypeParam>::splitReference(root->pToken->value, id, deriv);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(deriv, 0u);
    // The reference is pushed as a constant before the Limit instruction.
    EXPECT_EQ(tree->getNoOfTokens(), 2u);
    // The only constant is the reference; x is counted in the limit's own program, not in this
    // tree.
    EXPECT_EQ(tree->getNoOfConsts(), 1u);
    EXPECT_EQ(tree->getNoOfVarRefs(), 0u);
    EXPECT_EQ(tree->getNoOfParamRefs(), 0u);

    const auto& limit = env.limits.getFnLimit(1);
    EXPECT_EQ(limit.getMin(), 0.0);
    EXPECT_EQ(limit.getMax(), 1.0);
    // -1 means the bound is the number returned by getMin or getMax rather than a parameter.
    EXPECT_EQ(limit.getMinParam(), -1);
    EXPECT_EQ(limit.getMaxParam(), -1);
    EXPECT_EQ(this->limitProgram(1), "var x");
    // The derivative lists come with symbolic differentiation.
    EXPECT_EQ(limit.getDerivatives().size(), 0u);

    auto* e = env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(e));
    EXPECT_EQ(env.program(e), "#ref1.0 lim");
    EXPECT_TRUE(env.log.entries.empty());
}

TYPED_TEST(ExpressionTreeLim, BoundsExpressionsAndNesting)
{
    auto& env = this->env;
    // Four tokens and two constants: the reference, lim, the constant 3 and the product. The lower
    // bound q is parameter 1 of p, q, r, and the upper bound 2 stays a number.
    auto* tree = env.build("lim(x + y * p, q, 2) * 3");
    ASSERT_TRUE(tree);
    ASSERT_EQ(env.limits.size(), 1u);
    EXPECT_EQ(TestFixture::Env::shape(tree->getRoot()), "(lim#1.0 * 3)");
    EXPECT_EQ(tree->getNoOfTokens(), 4u);
    EXPECT_EQ(tree->getNoOfConsts(), 2u);
    EXPECT_EQ(tree->getNoOfVarRefs(), 0u);
    EXPECT_EQ(tree->getNoOfParamRefs(), 0u);
    const auto& first = env.limits.getFnLimit(1);
    EXPECT_EQ(first.getMinParam(), 1); // q among the parameters
    EXPECT_EQ(first.getMaxParam(), -1);
    EXPECT_EQ(first.getMax(), 2.0);
    EXPECT_EQ(this->limitProgram(1), "y p * x +");
    auto* e = env.newEvaluator();
    ASSERT_TRUE(tree->createPostFix(e));
    EXPECT_EQ(env.program(e), "#ref1.0 lim #3 *");

    // A limit inside a limit is registered first.
    tree = env.build("lim(x, 0, 1) + lim(lim(y, 0, 2) * 2, p, r)");
    ASSERT_TRUE(tree);
    ASSERT_EQ(env.limits.size(), 4u);
    // Ids continue from the previous build. lim(x, 0, 1) takes 2, the inner lim(y, 0, 2) takes 3
    // before its enclosing limit takes 4, and limit 4's program refers to limit 3. Its bounds are
    // parameters p (0) and r (2).
    EXPECT_EQ(TestFixture::Env::shape(tree->getRoot()), "(lim#2.0 + lim#4.0)");
    EXPECT_EQ(this->limitProgram(3), "var y");
    EXPECT_EQ(this->limitProgram(4), "#ref3.0 lim #2 *");
    EXPECT_EQ(env.limits.getFnLimit(4).getMinParam(), 0);
    EXPECT_EQ(env.limits.getFnLimit(4).getMaxParam(), 2);
    // Two references, two lim instructions and the sum; recounting with calcNoOfTokensAndData
    // gives the same totals.
    EXPECT_EQ(tree->getNoOfTokens(), 5u);
    tree->calcNoOfTokensAndData();
    EXPECT_EQ(tree->getNoOfTokens(), 5u);
    EXPECT_EQ(tree->getNoOfConsts(), 2u);

    // In every position of an operand.
    const struct
    {
        const char* text;
        const char* shape;
    } cases[] = {
        {"not lim(x, 0, 1)", "(not lim#5.0)"},
        {"max(x, lim(y, 0, 1))", "max(x, lim#6.0)"},
        {"(lim((x), 0, 1))", "lim#7.0"},
        {"sin(lim(x * (y + 1), -1, 1)) ^ 2", "(sin(lim#8.0) ^ 2)"},
    };
    // Each build registers one limit, so these cases take ids 5 to 8 in order.
    for (const auto& c : cases)
    {
        tree = env.build(c.text);
        ASSERT_TRUE(tree) << c.text;
        EXPECT_EQ(TestFixture::Env::shape(tree->getRoot()), c.shape) << c.text;
    }
    EXPECT_EQ(this->limitProgram(8), "y #1 + x *");
    EXPECT_TRUE(env.log.entries.empty());
}

TYPED_TEST(ExpressionTreeLim, TheRegisteredExpressionEvaluates)
{
    auto& env = this->env;
    // The limit computes x * 2, clamped between parameter p and the number 1. With p = -1, x =
    // 0.25 gives 0.5 inside the range, x = 3 gives 6 clamped to 1, and x = -3 gives -6 clamped to
    // -1.
    ASSERT_TRUE(env.build("lim(x * 2, p, 1)"));
    TypeParam* values = env.solver.getVariablesPtr();
    values[0] = TypeParam(0.25);
    env.solver.getParamsPtr()[0] = TypeParam(-1.0);
    sl::CU<TypeParam> cu(&env.solver);
    auto& limit = env.limits.getFnLimit(1);
    limit.evaluate(cu);
    EXPECT_EQ(limit.getValue(), 0.5);
    values[0] = TypeParam(3.0);
    limit.evaluate(cu);
    EXPECT_EQ(limit.getValue(), 1.0);
    values[0] = TypeParam(-3.0);
    limit.evaluate(cu);
    EXPECT_EQ(limit.getValue(), -1.0); // the parameter bound
}

TYPED_TEST(ExpressionTreeLim, FailuresRegisterNothing)
{
    auto& env = this->env;
    // The expression must compile: "int" has no evaluation.
    EXPECT_FALSE(env.build("lim(int(x), 0, 1)"));
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.FnNotEvaluable");
    EXPECT_EQ(env.messages()[0].arg1, "int");

    // Without the solver's limit functions a lim call cannot be kept.
    env.log.entries.clear();
    // Unlike env.build, this tree is made with a null second argument, so makeExpressionTree
    // rejects the lim call with one message at the environment's line.
    auto* list = env.lex("x + lim(y, 0, 1)");
    auto* tree = &env.trees.emplace_back(&env.data, nullptr, int(TestFixture::Env::nVars), false);
    EXPECT_FALSE(tree->makeExpressionTree(list, sc::ExpressionType::Ordinary));
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.LimitFnNoLimits");
    EXPECT_EQ(env.messages()[0].line, TestFixture::Env::line);

    // Neither failure left a limit registered.
    EXPECT_EQ(env.limits.size(), 0u);
}
} // namespace
