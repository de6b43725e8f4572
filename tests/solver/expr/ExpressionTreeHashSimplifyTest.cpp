// The hash-based simplifier: each merge is checked for its shape and, at two points, for the
// value of the plain expression it stands for.

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
// Typed fixture that runs each test once per scalar type. Operands are parsed into their own
// trees, while merging, passes, hashing and printing go through the one fixture tree.
template <typename T>
class ExpressionTreeHashSimplify : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;
    using Eval = typename Env::Eval;
    using Op = typename Tree::BasicOperation;

    // Simplification is switched on for every test. SwitchCopiesAndBadArguments turns it off and
    // then back on.
    ExpressionTreeHashSimplify()
    {
        tree = env.newTree();
        tree->setSimplify(true);
    }

    // A parse failure is recorded but still returns a node from createNode(0), so a table loop
    // carries on instead of dereferencing null.
    Node* parse(const std::string& text)
    {
        Tree* t = env.build(text);
        if (!t)
        {
            ADD_FAILURE() << "does not build: " << text;
            return tree->createNode(0);
        }
        return t->getRoot();
    }

    // The node is printed through the fixture tree, whichever tree built it.
    std::string text(const Node* n) { return tree->getInfix(n); }

    // Evaluation reads the symbol values currently in env.solver, so set them before calling. A
    // compile failure returns NaN, and EXPECT_NEAR then fails against it.
    T evaluate(Node* root)
    {
        Tree* t = env.newTree();
        t->setTreeNode(root);
        Eval* e = env.newEvaluator();
        if (!t->createPostFix(e))
        {
            ADD_FAILURE() << "does not compile: " << text(root);
            return T(NAN);
        }
        return env.evaluate(e);
    }

    // Symbol values of the second point.
    void setSecondPoint()
    {
        // These values overwrite the first seven symbol slots, so a merge must match the plain
        // expression at two separate points.
        const T values[] = {T(0.7), T(-1.9), T(2.5), T(1.1), T(1.5), T(0.3), T(2.0)};
        for (unsigned k = 0; k < 7; ++k)
            env.solver.getSymbolValuesPtr()[k] = values[k];
    }

    // The hashes of every node under n, operands first.
    void hashAll(Node* n)
    {
        if (!n)
            return;
        // Children are hashed before their parent, so by the time the parent is hashed its
        // operands already carry hashes.
        hashAll(n->pLeftNode);
        hashAll(n->pRightNode);
        tree->computeHash(n);
    }

    Env env;
    Tree* tree = nullptr;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
// Every typed test runs for both double and std::complex<double>.
TYPED_TEST_SUITE(ExpressionTreeHashSimplify, Scalars);

TYPED_TEST(ExpressionTreeHashSimplify, MergesKeepTheValue)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    constexpr auto Plus = Tree::Plus;
    constexpr auto Minus = Tree::Minus;
    constexpr auto Mul = Tree::Multiply;
    constexpr auto Div = Tree::Divide;
    // Each row holds two operand texts, the basic operation, and the expected infix of the merged
    // node.
    const struct
    {
        const char* a;
        const char* b;
        typename Tree::BasicOperation op;
        const char* result;
    } cases[] = {
        // Constants fold into a new real constant.
        {"2", "3", Plus, "5"},
        {"2", "3", Minus, "-1"},
        {"2", "4", Div, "0.5"},
        {"1.5", "2", Mul, "3"},
        // Neutral and absorbing operands.
        {"0", "x", Plus, "x"},
        {"x", "0", Plus, "x"},
        {"x", "0", Minus, "x"},
        {"0", "x", Minus, "(0-x)"},
        {"x", "0", Mul, "0"},
        {"0", "sin(x)", Mul, "0"},
        {"1", "x", Mul, "x"},
        {"x + y", "1", Mul, "(x+y)"},
        {"0", "x", Div, "0"},
        {"x", "1", Div, "x"},
        {"1", "x", Div, "(1/x)"},
        // Identical operands.
        {"x", "x", Plus, "(2*x)"},
        {"sin(x) + 1", "sin(x) + 1", Minus, "0"},
        {"x", "x", Mul, "(x^2)"},
        {"x ^ 3", "x ^ 3", Mul, "(x^6)"},
        {"y * z", "y * z", Div, "1"},
        {"x + y", "y + x", Minus, "((x+y)-(y+x))"},
        // A quotient inside a product moves outwards.
        {"x", "y / z", Mul, "((x*y)/z)"},
        {"x / y", "z", Mul, "((x*z)/y)"},
        {"x / y", "z / w", Mul, "(((x/y)*z)/w)"},
        {"x / y", "z", Div, "((x/y)/z)"},
        // Only the new node is looked at: no constant merging into chains, no negation rules.
        {"x + 2", "3", Plus, "((x+2)+3)"},
        {"-x", "-y", Mul, "((0-x)*(0-y))"},
        {"x", "y", Minus, "(x-y)"},
    };
    // For each row the test merges, checks the printed shape, checks that the stored hash is
    // current, and compares the value against the unsimplified expression at two points.
    for (const auto& c : cases)
    {
        const std::string label = std::string(c.a) + " op" + std::to_string(int(c.op)) + " " + c.b;
        // Both copy flags are 0, so the parsed operands may be reused inside the result.
        auto* r = this->tree->mergeUsingBasicOperationNew(this->parse(c.a), this->parse(c.b), 0, 0, c.op);
        ASSERT_NE(r, nullptr) << label;
        EXPECT_EQ(this->text(r), c.result) << label;
        // The result carries its hash.
        const std::uint64_t stored = r->hash;
        // Recomputing must give the stored hash back, so the merge must leave r->hash up to date.
        EXPECT_EQ(this->tree->computeHash(r), stored) << label;

        // opText is indexed by the operation value, so Plus, Minus, Multiply and Divide must be 0
        // to 3 in this order.
        static const char* opText[] = {"+", "-", "*", "/"};
        // Each operand is bracketed so it keeps its grouping. For example, "x + y" and "1" with
        // Mul become "(x + y)*(1)".
        auto* plain = this->parse(std::string("(") + c.a + ")" + opText[c.op] + "(" + c.b + ")");
        this->env.setSampleValues();
        // The two values are compared through treetest::re with a tolerance of 1e-12.
        EXPECT_NEAR(treetest::re(this->evaluate(r)), treetest::re(this->evaluate(plain)), 1e-12) << label;
        this->setSecondPoint();
        EXPECT_NEAR(treetest::re(this->evaluate(r)), treetest::re(this->evaluate(plain)), 1e-12) << label;
    }

    // A folded constant is a new real constant.
    auto* five = this->tree->mergeUsingBasicOperationNew(this->parse("2"), this->parse("3"), 0, 0, Plus);
    // Even the integer operands 2 and 3 fold into a RealConst.
    EXPECT_EQ(five->pToken->type, Tok::RealConst);
    if constexpr (sl::isComplex<TypeParam>)
    {
        // In the complex build a real plus an imaginary constant folds into one complex constant,
        // "(2+3i)".
        auto* c = this->tree->mergeUsingBasicOperationNew(this->parse("2"), this->parse("3i"), 0, 0, Plus);
        EXPECT_EQ(this->text(c), "(2+3i)");
        EXPECT_EQ(c->pToken->type, Tok::CmplxConst);
    }
}

TYPED_TEST(ExpressionTreeHashSimplify, SwitchCopiesAndBadArguments)
{
    using Tree = typename TestFixture::Tree;
    auto* tree = this->tree;

    // Switch off: the plain node, not even constants fold.
    tree->setSimplify(false);
    EXPECT_EQ(this->text(tree->mergeUsingBasicOperationNew(this->parse("2"), this->parse("3"), 0, 0, Tree::Plus)),
              "(2+3)");
    EXPECT_EQ(this->text(tree->mergeUsingBasicOperationNew(this->parse("x"), this->parse("1"), 0, 0, Tree::Multiply)),
              "(x*1)");
    tree->setSimplify(true);

    // A copy flag keeps its operand out of the result.
    auto* a = this->parse("x / y");
    auto* b = this->parse("z");
    // Copy flag 1 on a means the result is built without a's own nodes. So a still prints "(x/y)"
    // and its x is not found under r, while b, with flag 0, is.
    auto* r = tree->mergeUsingBasicOperationNew(a, b, 1, 0, Tree::Multiply);
    EXPECT_EQ(this->text(r), "((x*z)/y)");
    EXPECT_EQ(this->text(a), "(x/y)");
    typename TestFixture::Node* parent = nullptr;
    EXPECT_FALSE(tree->getParentNode(a->pLeftNode, r, parent));
    EXPECT_TRUE(tree->getParentNode(b, r, parent));

    // Null operands and an operation that is not basic give no node.
    EXPECT_EQ(tree->mergeUsingBasicOperationNew(nullptr, b, 0, 0, Tree::Plus), nullptr);
    EXPECT_EQ(tree->mergeUsingBasicOperationNew(a, nullptr, 1, 1, Tree::Plus), nullptr);
    // The value 7 lies outside the four basic operations, so no node is produced.
    EXPECT_EQ(tree->mergeUsingBasicOperationNew(a, b, 0, 0, static_cast<typename Tree::BasicOperation>(7)), nullptr);
}

TYPED_TEST(ExpressionTreeHashSimplify, SinglePasses)
{
    using Tok = typename TestFixture::Tok;
    auto* tree = this->tree;
    // Each pass gets a freshly parsed tree, so one pass's output never feeds the next. The columns
    // hold the results of simplifyNode, simplifyNeutral and simplifyConstants.
    const struct
    {
        const char* expr;
        const char* node;      // simplifyNode
        const char* neutral;   // simplifyNeutral
        const char* constants; // simplifyConstants
    } cases[] = {
        {"x ^ 1", "x", "x", "(x^1)"},
        {"x ^ 0", "1", "1", "(x^0)"},
        {"2 ^ 3", "8", "(2^3)", "8"},
        {"x * 1 + 0", "(x*1)", "(x*1)", "((x*1)+0)"},
        {"x % 1", "(x%1)", "(x%1)", "(x%1)"},
        {"x > 0", "(x>0)", "(x>0)", "(x>0)"},
        {"x and 0", "(xand0)", "(xand0)", "(xand0)"},
        {"sin(0)", "sin(0)", "sin(0)", "sin(0)"},
        {"x", "x", "x", "x"},
    };
    for (const auto& c : cases)
    {
        // The "x * 1 + 0" row shows that passes look only at the given node. The root's "+0" goes,
        // but the inner "x*1" stays.
        EXPECT_EQ(this->text(tree->simplifyNode(this->parse(c.expr))), c.node) << c.expr;
        EXPECT_EQ(this->text(tree->simplifyNeutral(this->parse(c.expr))), c.neutral) << c.expr;
        EXPECT_EQ(this->text(tree->simplifyConstants(this->parse(c.expr))), c.constants) << c.expr;
    }
    // simplifyIdentical merges p / p into 1 but leaves p ^ p, and leaves x * 2 because its
    // operands differ.
    EXPECT_EQ(this->text(tree->simplifyIdentical(this->parse("x * 2"))), "(x*2)");
    EXPECT_EQ(this->text(tree->simplifyIdentical(this->parse("p / p"))), "1");
    EXPECT_EQ(this->text(tree->simplifyIdentical(this->parse("p ^ p"))), "(p^p)");
    EXPECT_EQ(this->text(tree->simplifyDivision(this->parse("(x / y) + z"))), "((x/y)+z)");
    EXPECT_EQ(this->text(tree->simplifyDivision(this->parse("x * y"))), "(x*y)");

    // Nodes without both operands come back unchanged; null stays null.
    auto* half = tree->createNode(typename Tok::Type(Tok::Add), 0);
    half->pLeftNode = tree->createNode(0);
    // Pointers to member functions let one loop drive all five passes.
    for (auto pass : {&TestFixture::Tree::simplifyNode, &TestFixture::Tree::simplifyNeutral,
                      &TestFixture::Tree::simplifyIdentical, &TestFixture::Tree::simplifyDivision,
                      &TestFixture::Tree::simplifyConstants})
    {
        EXPECT_EQ((tree->*pass)(half), half);
        EXPECT_EQ((tree->*pass)(nullptr), nullptr);
    }
    // A null node hashes to 0.
    EXPECT_EQ(tree->computeHash(nullptr), 0u);
}

TYPED_TEST(ExpressionTreeHashSimplify, HashesFollowTheStructure)
{
    // The lambda hashes the whole parsed tree bottom-up and returns the root's hash.
    auto hashOf = [this](const char* text) {
        auto* n = this->parse(text);
        this->hashAll(n);
        return n->hash;
    };
    EXPECT_EQ(hashOf("sin(x) + 2 * y"), hashOf("sin(x) + 2 * y"));
    EXPECT_NE(hashOf("sin(x) + 2 * y"), hashOf("sin(x) + 3 * y"));
    // Operand order is part of the hash, so x + 1 and 1 + x differ.
    EXPECT_NE(hashOf("x + 1"), hashOf("1 + x"));
    EXPECT_NE(hashOf("x + 1"), hashOf("x - 1"));
    EXPECT_NE(hashOf("cos(x) + 1"), hashOf("x + 1"));
    if constexpr (sl::isComplex<TypeParam>)
    {
        EXPECT_NE(hashOf("2"), hashOf("2i"));
    }
    // A leaf is its token type, a constant 0 included; the symbol's index is not hashed.
    EXPECT_EQ(hashOf("x"), 2u);
    EXPECT_EQ(hashOf("y"), 2u);
    EXPECT_EQ(hashOf("0"), 8u);
}

TYPED_TEST(ExpressionTreeHashSimplify, SmallQueries)
{
    auto* tree = this->tree;
    // Each row gives an expression and the expected isNegation, isZero and isOne results for its
    // root. Only "0 - x" and "-x" count as negation; "0.0 - x" does not. A zero or one counts in
    // both its integer and real spelling.
    const struct
    {
        const char* expr;
        bool negation, zero, one;
    } cases[] = {
        {"-x", true, false, false},   {"0 - x", true, false, false},   {"0.0 - x", false, false, false},
        {"x - 0", false, false, false}, {"0", false, true, false},     {"0.0", false, true, false},
        {"1", false, false, true},    {"1.0", false, false, true},     {"x", false, false, false},
        {"1 + 0", false, false, false},
    };
    for (const auto& c : cases)
    {
        auto* n = this->parse(c.expr);
        EXPECT_EQ(tree->isNegation(n), c.negation) << c.expr;
        EXPECT_EQ(tree->isZero(n), c.zero) << c.expr;
        EXPECT_EQ(tree->isOne(n), c.one) << c.expr;
    }
    EXPECT_FALSE(tree->isNegation(nullptr));
    EXPECT_FALSE(tree->isZero(nullptr));
    EXPECT_FALSE(tree->isOne(nullptr));

    // Parents: the root has none, a node outside the tree is not found.
    auto* root = this->parse("(x + y) * z");
    auto* sum = root->pLeftNode;
    // parent starts as sum so the test can see the root lookup overwrite it with nullptr.
    typename TestFixture::Node* parent = sum;
    EXPECT_TRUE(tree->getParentNode(root, root, parent));
    EXPECT_EQ(parent, nullptr);
    EXPECT_TRUE(tree->getParentNode(sum->pRightNode, root, parent));
    EXPECT_EQ(parent, sum);
    auto* stranger = this->parse("y");
    // A node outside the tree returns false and also resets parent to nullptr.
    EXPECT_FALSE(tree->getParentNode(stranger, root, parent));
    EXPECT_EQ(parent, nullptr);
    EXPECT_FALSE(tree->getParentNode(sum, nullptr, parent));
    EXPECT_FALSE(tree->getParentNode(nullptr, root, parent));

    // Cutting links.
    auto* y = sum->pRightNode;
    // Cutting y leaves an empty slot that prints as NDEF. A second cut of the same link fails
    // because it is already gone.
    EXPECT_TRUE(tree->removeChildNode(sum, y));
    EXPECT_EQ(this->text(root), "((x+NDEF)*z)");
    EXPECT_FALSE(tree->removeChildNode(sum, y));
    EXPECT_FALSE(tree->removeChildNode(sum, stranger));
    EXPECT_FALSE(tree->removeChildNode(nullptr, y));
    EXPECT_FALSE(tree->removeChildNode(sum, nullptr));
    // A whole subtree can be cut from the root, leaving "(NDEF*z)".
    EXPECT_TRUE(tree->removeChildNode(root, sum));
    EXPECT_EQ(this->text(root), "(NDEF*z)");
}
} // namespace
