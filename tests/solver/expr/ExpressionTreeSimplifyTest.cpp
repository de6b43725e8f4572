/*
 * Checks the node-level simplification of ExpressionTree. The core is mergeUsingBasicOperation,
 * which joins two subtrees under +, -, * or /; with simplify on, it tries the numbered rules in
 * the cases before making a plain node. The tests also cover the kinds of folded constants, copy
 * flags, powers and minusOne, node making, cloning and comparing, parent search and removal, chain
 * search helpers, and token-list checks. The fixture's tree serves only as the node maker, while
 * parse builds through env without simplifying. Deep-tree cases and a seeded random test, which
 * rebuilds plain trees through the simplifying calls and compares their values, close the file.
 */
#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>

namespace
{
template <typename T>
class ExpressionTreeSimplify : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;
    using Eval = typename Env::Eval;
    using Op = typename Tree::BasicOperation;

    // The maker tree starts with simplify on; merge switches it off for one call only and then
    // back on.
    ExpressionTreeSimplify()
    {
        tree = env.newTree();
        tree->setSimplify(true);
    }

    // The root of the built expression (the builder does not simplify).
    Node* parse(const std::string& text)
    {
        Tree* t = env.build(text);
        if (!t)
        {
            ADD_FAILURE() << "does not build: " << text;
            // On a build failure, a fresh node made from the integer 0 keeps the test running. It
            // prints as 0, so the comparison that follows fails as well.
            return tree->createNode(0);
        }
        return t->getRoot();
    }

    // getInfix prints without spaces and wraps each binary node in parentheses, as in (x+(2*y)).
    std::string text(const Node* n) { return tree->getInfix(n); }

    std::string merge(const std::string& a, const std::string& b, Op op, bool simplify = true)
    {
        tree->setSimplify(simplify);
        // Copy flags of 0 let the merge reuse and change the freshly parsed operands.
        Node* r = tree->mergeUsingBasicOperation(parse(a), parse(b), 0, 0, op);
        tree->setSimplify(true);
        return text(r);
    }

    Node* node(std::uint8_t type, Node* left, Node* right)
    {
        // Makes a raw node of the given token type and children without applying any rule, for
        // shapes such as a power of two constants.
        Node* n = tree->createNode();
        n->pToken->type = static_cast<typename Tok::Type>(type);
        n->pLeftNode = left;
        n->pRightNode = right;
        return n;
    }

    T evaluate(Node* root)
    {
        Tree* t = env.newTree();
        // The root is compiled through a fresh tree. A compile failure counts as a test failure
        // and yields NaN.
        t->setTreeNode(root);
        Eval* e = env.newEvaluator();
        if (!t->createPostFix(e))
        {
            ADD_FAILURE() << "does not compile: " << text(root);
            return T(NAN);
        }
        return env.evaluate(e);
    }

    Env env;
    Tree* tree = nullptr;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeSimplify, Scalars);

TYPED_TEST(ExpressionTreeSimplify, Rules)
{
    using Tree = typename TestFixture::Tree;
    constexpr auto Plus = Tree::Plus;
    constexpr auto Minus = Tree::Minus;
    constexpr auto Mul = Tree::Multiply;
    constexpr auto Div = Tree::Divide;
    // Worked cases. 2 * (y / 4) becomes (2 * y) / 4 by rule 1, and the constants fold to 0.5 * y.
    // 3 + (x - 2) adds 3 to the chain's -2 across the subtraction, so the chain holds x - (-1),
    // printed x--1. In 3 + (y - (z - 1)) the 1 sits under two subtractions whose signs cancel, so
    // it becomes 4. x / 0 is left alone.
    const struct
    {
        const char* a;
        const char* b;
        typename Tree::BasicOperation op;
        const char* result;
    } cases[] = {
        // 1. Quotients move outwards.
        {"x / y", "z / w", Mul, "((x*z)/(y*w))"},
        {"x / 2", "y / 3", Mul, "((x*y)/6)"},
        {"x / y", "z", Mul, "((x*z)/y)"},
        {"x", "y / z", Mul, "((x*y)/z)"},
        {"2", "y / 4", Mul, "(0.5*y)"},
        {"x / y", "z / w", Div, "((x*w)/(y*z))"},
        {"x / y", "z", Div, "(x/(y*z))"},
        {"x", "y / z", Div, "((x*z)/y)"},
        // 2. Two constants fold.
        {"2", "3", Plus, "5"},
        {"2", "3", Minus, "-1"},
        {"2", "3", Mul, "6"},
        {"2", "4", Div, "0.5"},
        {"6", "3", Div, "2"},
        {"1.5", "2", Plus, "3.5"},
        // 3. Left constant.
        {"0", "x", Mul, "0"},
        {"0", "x", Div, "0"},
        {"0", "x", Plus, "x"},
        {"0", "x", Minus, "(0-x)"},
        {"1", "x", Mul, "x"},
        {"-1", "x", Mul, "(0-x)"},
        {"-1", "-x", Mul, "x"},
        {"1", "x", Div, "(1/x)"},
        {"3", "x + 2", Plus, "(x+5)"},
        {"3", "x - 2", Plus, "(x--1)"},
        {"3", "2 - x", Plus, "(5-x)"},
        {"3", "y - (z - 1)", Plus, "(y-(z-4))"},
        {"2", "x * 0.5", Mul, "x"},
        {"3", "x / 2", Mul, "(1.5*x)"},
        {"3", "x * y", Mul, "(3*(x*y))"},
        {"3", "sin(x)", Plus, "(3+sin(x))"},
        // q - e and q / e keep their constants apart.
        {"5", "x + 2", Minus, "(5-(x+2))"},
        {"6", "x * 2", Div, "(6/(x*2))"},
        // 4. Right constant.
        {"x", "0", Plus, "x"},
        {"x", "0", Mul, "0"},
        {"x", "1", Mul, "x"},
        {"x", "-1", Mul, "(0-x)"},
        {"x", "0", Minus, "x"},
        {"x", "1", Div, "x"},
        {"x", "-1", Div, "(0-x)"},
        {"x", "0", Div, "(x/0)"},
        {"x + 2", "3", Plus, "(x+5)"},
        {"x + 2", "3", Minus, "(x+-1)"},
        {"x - 2", "3", Minus, "(x-5)"},
        {"x + 2", "2", Minus, "x"},
        {"y + (x - 2)", "2", Plus, "(y+x)"},
        {"y + (x - 2)", "-2", Plus, "(y+(x-4))"},
        {"2 - x", "-2", Plus, "(0-x)"},
        {"x * 2", "3", Mul, "(x*6)"},
        {"x * 4", "2", Div, "(x*2)"},
        {"x / 4", "2", Div, "(x/8)"},
        {"4 / x", "2", Div, "(4/(2*x))"}, // rule 1 comes first
        {"x * 0", "3", Mul, "0"},
        {"x", "2", Minus, "(x-2)"},
        {"x", "2", Plus, "(2+x)"},
        // 5. Negations.
        {"-x", "-y", Plus, "(0-(x+y))"},
        {"-x", "-y", Minus, "(y-x)"},
        {"-x", "-y", Mul, "(x*y)"},
        {"-x", "-y", Div, "(x/y)"},
        {"-x", "y", Plus, "(y-x)"},
        {"-x", "y", Minus, "(0-(x+y))"},
        {"-x", "y", Mul, "(0-(x*y))"},
        {"-x", "y", Div, "(0-(x/y))"},
        {"x", "-y", Plus, "(x-y)"},
        {"x", "-y", Minus, "(x+y)"},
        {"x", "-y", Mul, "(0-(x*y))"},
        {"x", "-y", Div, "(0-(x/y))"},
        {"2", "-y", Minus, "(2+y)"},
        // 6. Identical operands.
        {"x", "x", Plus, "(2*x)"},
        {"sin(x) + 1", "sin(x) + 1", Plus, "(2*(sin(x)+1))"},
        {"3 * y", "3 * y", Plus, "(6*y)"},
        {"x", "x", Minus, "0"},
        {"x", "x", Mul, "(x^2)"},
        {"x ^ 3", "x ^ 3", Mul, "(x^6)"},
        {"x", "x", Div, "1"},
        {"x + y", "y + x", Minus, "((x+y)-(y+x))"},
        // 7. Otherwise the plain node.
        {"x", "y", Plus, "(x+y)"},
        {"x", "y", Div, "(x/y)"},
    };
    // Each case merges freshly parsed operands, so in-place changes never carry from one case to
    // the next. A lone right constant in a sum moves to the front, as in (2+x), while x - 2 stays
    // as it is. x + y against y + x is no rule 6 match, because the comparison is structural.
    for (const auto& c : cases)
        EXPECT_EQ(this->merge(c.a, c.b, c.op), c.result) << c.a << " , " << c.b << " op " << int(c.op);
}

TYPED_TEST(ExpressionTreeSimplify, SwitchOffStillFoldsConstants)
{
    using Tree = typename TestFixture::Tree;
    // With simplify off, only two constants fold; x * 1, x + x and 3 + (x + 2) keep their plain
    // form.
    EXPECT_EQ(this->merge("2", "3", Tree::Plus, false), "5");
    EXPECT_EQ(this->merge("x", "1", Tree::Multiply, false), "(x*1)");
    EXPECT_EQ(this->merge("x", "x", Tree::Plus, false), "(x+x)");
    EXPECT_EQ(this->merge("3", "x + 2", Tree::Plus, false), "(3+(x+2))");

    // The plain node records the larger mark of each operand.
    this->tree->setSimplify(false);
    auto* r = this->tree->mergeUsingBasicOperation(this->parse("x * (y + 1)"), this->parse("z"), 0, 0, Tree::Minus);
    EXPECT_EQ(r->leftMark, 2u);
    EXPECT_EQ(r->rightMark, 0u);
}

TYPED_TEST(ExpressionTreeSimplify, KindsOfFoldedConstants)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    // 6 / 3 and 2.5 + 0.5 stay real although their values are whole, and 2 * pi is real. 100000 *
    // 100000 = 1e10 does not fit in 32 bits, so it becomes real.
    const struct
    {
        const char* a;
        const char* b;
        typename Tree::BasicOperation op;
        std::uint8_t kind;
        const char* text;
    } cases[] = {
        {"2", "3", Tree::Plus, Tok::IntConst, "5"},
        {"2", "4", Tree::Divide, Tok::RealConst, "0.5"},
        {"6", "3", Tree::Divide, Tok::RealConst, "2"}, // a division is real
        {"2", "pi", Tree::Multiply, Tok::RealConst, "6.28319"},
        {"2.5", "0.5", Tree::Plus, Tok::RealConst, "3"},
        // An integer result outside 32 bits becomes real, so that it prints what it holds.
        {"100000", "100000", Tree::Multiply, Tok::RealConst, "1e+10"},
    };
    for (const auto& c : cases)
    {
        auto* r = this->tree->mergeUsingBasicOperation(this->parse(c.a), this->parse(c.b), 0, 0, c.op);
        EXPECT_EQ(r->pToken->type, c.kind) << c.a << " " << c.b;
        EXPECT_EQ(this->text(r), c.text);
    }
    // A merged constant is an integer when its value is one.
    auto* r = this->tree->mergeUsingBasicOperation(this->parse("x + 2.5"), this->parse("0.5"), 0, 0, Tree::Plus);
    EXPECT_EQ(r->pRightNode->pToken->type, Tok::IntConst);
    EXPECT_EQ(this->text(r), "(x+3)");

    // A power of two constants that a rule hands back is folded too; a power of two integers is
    // real when its value is not an integer (an integer kind would print it as "0").
    auto* pw = this->node(Tok::Pow, this->parse("2"), this->parse("-1"));
    // Adding the integer 0 hands the power back unchanged, and the rule result 2 ^ -1 is then
    // folded to 0.5. Likewise 1 * (2 ^ 3) hands back 2 ^ 3, which folds to the integer 8.
    auto* folded = this->tree->mergeUsingBasicOperation(pw, this->tree->createNode(0), 0, 0, Tree::Plus);
    EXPECT_EQ(folded->pToken->type, Tok::RealConst);
    EXPECT_EQ(this->text(folded), "0.5");
    auto* pw2 = this->node(Tok::Pow, this->parse("2"), this->parse("3"));
    folded = this->tree->mergeUsingBasicOperation(this->tree->createNode(1), pw2, 0, 0, Tree::Multiply);
    if constexpr (!sl::isComplex<TypeParam>) // the complex power leaves a rounding residue in the imaginary part
    {
        EXPECT_EQ(folded->pToken->type, Tok::IntConst);
        EXPECT_EQ(this->text(folded), "8");
    }

    if constexpr (sl::isComplex<TypeParam>)
    {
        // Complex only: 1 + 2i folds into one complex constant printed (1+2i), which joins a chain
        // as a whole, and 2i * 3 prints as (0+6i).
        auto* c = this->tree->mergeUsingBasicOperation(this->parse("1"), this->parse("2i"), 0, 0, Tree::Plus);
        EXPECT_EQ(c->pToken->type, Tok::CmplxConst);
        EXPECT_EQ(this->text(c), "(1+2i)");
        auto* m = this->tree->mergeUsingBasicOperation(this->parse("x + 1"), this->parse("2i"), 0, 0, Tree::Plus);
        EXPECT_EQ(this->text(m), "(x+(1+2i))");
        auto* i = this->tree->mergeUsingBasicOperation(this->parse("2i"), this->parse("3"), 0, 0, Tree::Multiply);
        EXPECT_EQ(this->text(i), "(0+6i)");
    }
}

TYPED_TEST(ExpressionTreeSimplify, CopyFlagsKeepOperandsUntouched)
{
    using Tree = typename TestFixture::Tree;
    auto* a = this->parse("3");
    auto* b = this->parse("x + 2");
    // Flags 1, 1 make the merge work on copies, so the result is new and both operands print as
    // before.
    auto* r = this->tree->mergeUsingBasicOperation(a, b, 1, 1, Tree::Plus);
    EXPECT_EQ(this->text(r), "(x+5)");
    EXPECT_EQ(this->text(a), "3");
    EXPECT_EQ(this->text(b), "(x+2)");
    // Without the flags the chain's own constant takes the new value.
    r = this->tree->mergeUsingBasicOperation(a, b, 0, 0, Tree::Plus);
    EXPECT_EQ(r, b);
    EXPECT_EQ(this->text(b), "(x+5)");
    // Two constants fold into the left one.
    auto* c = this->parse("4");
    auto* d = this->parse("5");
    EXPECT_EQ(this->tree->mergeUsingBasicOperation(c, d, 0, 0, Tree::Plus), c);
    EXPECT_EQ(this->text(c), "9");
}

TYPED_TEST(ExpressionTreeSimplify, PowersAndMinusOne)
{
    auto* t = this->tree;
    // createPower multiplies into an existing exponent (2 * 3 = 6 for x ^ 2) and builds 2 * y for
    // a symbolic one. With its last argument true, as for p, the operand is left as it was.
    EXPECT_EQ(this->text(t->createPower(this->parse("x"), 3, false)), "(x^3)");
    EXPECT_EQ(this->text(t->createPower(this->parse("x ^ 2"), 3, false)), "(x^6)");
    EXPECT_EQ(this->text(t->createPower(this->parse("x ^ y"), 2, false)), "(x^(2*y))");
    auto* p = this->parse("x ^ 2");
    EXPECT_EQ(this->text(t->createPower(p, -1, true)), "(x^-2)");
    EXPECT_EQ(this->text(p), "(x^2)");
    EXPECT_EQ(this->text(t->createPowerReal(this->parse("x + 1"), 0.5, false)), "((x+1)^0.5)");
    EXPECT_EQ(this->text(t->createFunctionTree(sl::Token<TypeParam>::FnSin, this->parse("x * 2"), false)), "sin(x*2)");

    const struct
    {
        const char* x;
        const char* simplified;
        const char* plain;
    } cases[] = {
        {"4", "3", "(4-1)"},
        {"2.5", "1.5", "(2.5-1)"},
        {"x + 1", "x", "((x+1)-1)"},
        {"x - 1", "(x-2)", "((x-1)-1)"},
        {"1 + x", "x", "((1+x)-1)"},
        {"1 - x", "(0-x)", "((1-x)-1)"},
        {"y - (3 - x)", "(y-(4-x))", "((y-(3-x))-1)"},
        {"x", "(x-1)", "(x-1)"},
        {"x * 2", "((x*2)-1)", "((x*2)-1)"},
    };
    // minusOne subtracts 1, merging into a chain constant when simplify is on. 1 + x - 1 gives x,
    // 1 - x - 1 gives 0 - x, and y - (3 - x) - 1 raises the 3 under the subtraction to 4. Without
    // a chain constant, as for x * 2, both modes give the plain difference.
    for (const auto& c : cases)
    {
        auto* x = this->parse(c.x);
        const std::string before = this->text(x);
        t->setSimplify(true);
        EXPECT_EQ(this->text(t->minusOne(x)), c.simplified) << c.x;
        t->setSimplify(false);
        EXPECT_EQ(this->text(t->minusOne(x)), c.plain) << c.x;
        // minusOne works on a copy.
        EXPECT_EQ(this->text(x), before);
    }
}

TYPED_TEST(ExpressionTreeSimplify, NodeMaking)
{
    using Tok = typename TestFixture::Tok;
    auto* t = this->tree;
    // createConstNode chooses the kind from the value: 2.0 and -3e15 become IntConst, while 2.5,
    // 1e300 and NaN stay RealConst.
    auto* n = t->createNode();
    EXPECT_EQ(n->pToken->type, 0);
    EXPECT_EQ(n->pLeftNode, nullptr);
    EXPECT_EQ(n->leftMark, 0u);
    EXPECT_EQ(t->createNode(7)->pToken->type, Tok::IntConst);
    EXPECT_EQ(t->createNode(7.5)->pToken->type, Tok::RealConst);
    EXPECT_EQ(t->createNode(Tok::Symbol, 5)->pToken->index, 5u);
    EXPECT_EQ(t->createConstNode(2.0)->pToken->type, Tok::IntConst);
    EXPECT_EQ(t->createConstNode(-3e15)->pToken->type, Tok::IntConst);
    EXPECT_EQ(t->createConstNode(2.5)->pToken->type, Tok::RealConst);
    EXPECT_EQ(t->createConstNode(1e300)->pToken->type, Tok::RealConst);
    EXPECT_EQ(t->createConstNode(NAN)->pToken->type, Tok::RealConst);

    auto* src = this->parse("max(x, sin(y) * 2) + disc(z, 0, 1)");
    src->leftMark = 7;
    // cloneTree copies every node and token, marks included, so the copy prints and compares as
    // equal without sharing a token. cloneNode copies one node without its children.
    auto* copy = t->cloneTree(src);
    EXPECT_NE(copy, src);
    EXPECT_NE(copy->pToken, src->pToken);
    EXPECT_EQ(copy->leftMark, 7u);
    EXPECT_EQ(this->text(copy), this->text(src));
    EXPECT_TRUE(t->areNodesIdentical(copy, src));
    EXPECT_EQ(t->cloneTree(nullptr), nullptr);
    auto* one = t->cloneNode(src);
    EXPECT_EQ(one->pLeftNode, nullptr);
    EXPECT_EQ(one->pToken->type, Tok::Add);
}

TYPED_TEST(ExpressionTreeSimplify, Comparing)
{
    using Tok = typename TestFixture::Tok;
    auto* t = this->tree;
    // The comparison is structural and strict about kinds: operand order, function, symbol,
    // constant kind (2 against 2.0) and extra arguments all count.
    EXPECT_TRUE(t->areNodesIdentical(this->parse("sin(x) + 1"), this->parse("sin(x) + 1")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("x + 1"), this->parse("1 + x")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("sin(x)"), this->parse("cos(x)")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("x"), this->parse("y")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("2"), this->parse("2.0")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("round(x, 2)"), this->parse("round(x, 3)")));
    EXPECT_FALSE(t->areNodesIdentical(this->parse("x + y"), this->parse("x + y * 1")));
    // The symbol origin is not compared.
    EXPECT_TRUE(t->areNodesIdentical(this->parse("x"), this->parse("base.a")));
    // A value that is not a number is never equal, not even to itself.
    auto* nan = t->createNode(double(NAN));
    EXPECT_FALSE(t->areNodesIdentical(nan, t->cloneNode(nan)));
    EXPECT_EQ(this->merge("x", "x", TestFixture::Tree::Minus), "0");
    // Since NaN never compares equal, identical subtrees holding NaN are not recognised, and rule
    // 6 does not reduce their difference to 0 as it does for x - x.
    auto* nanSum = this->node(Tok::Add, this->parse("x"), nan);
    EXPECT_EQ(this->text(t->mergeUsingBasicOperation(nanSum, nanSum, 1, 1, TestFixture::Tree::Minus)),
              "((x+nan)-(x+nan))");
}

TYPED_TEST(ExpressionTreeSimplify, ParentsAndRemoval)
{
    using Tok = typename TestFixture::Tok;
    auto* t = this->tree;
    auto* root = this->parse("(x + 1) * (y - 2)");
    auto* sum = root->pLeftNode;
    auto* two = root->pRightNode->pRightNode;
    // getParentNode searches down from the given root; the root itself and a node outside the tree
    // have no parent.
    EXPECT_EQ(t->getParentNode(sum, root), root);
    EXPECT_EQ(t->getParentNode(two, root), root->pRightNode);
    EXPECT_EQ(t->getParentNode(root, root), nullptr);
    EXPECT_EQ(t->getParentNode(this->parse("x"), root), nullptr);

    // Leaves of a sum chain.
    EXPECT_TRUE(t->removeNode(root, two));
    // The 2 of y - 2 is gone and y took its place; next, removing x leaves x + 1 as just 1.
    EXPECT_EQ(this->text(root), "((x+1)*y)");
    EXPECT_TRUE(t->removeNode(root, sum->pLeftNode));
    EXPECT_EQ(this->text(root), "(1*y)");
    EXPECT_FALSE(t->removeNode(root, this->parse("x")));
    auto* neg = this->parse("0 - x");
    // Removing the 0 of a negation reports success, yet the tree prints unchanged.
    EXPECT_TRUE(t->removeNode(neg, neg->pLeftNode));
    EXPECT_EQ(this->text(neg), "(0-x)");

    // Cutting a binary node out, keeping one operand.
    const struct
    {
        const char* text;
        bool keepRight;
        const char* result;
    } cases[] = {
        {"z * (x + y)", false, "(z*x)"},
        {"z * (x + y)", true, "(z*y)"},
        {"z * (x - y)", true, "(z*(0-y))"},
        {"z * (x / y)", true, "(z*y)"},         // both operands are leaves
        {"z * (x / (y + 1))", true, "(z*(1/(y+1)))"},
        {"z * (x * y)", true, "(z*y)"},
    };
    for (const auto& c : cases)
    {
        // With a third argument, removeNode cuts the binary node out and keeps that operand. A
        // kept right side of a subtraction becomes 0 - y, and of a quotient becomes 1 / (...),
        // except below the root when both operands of the quotient are leaves.
        auto* r = this->parse(c.text);
        auto* n = r->pRightNode;
        t->removeNode(r, n, c.keepRight ? n->pRightNode : n->pLeftNode);
        EXPECT_EQ(this->text(r), c.result) << c.text;
    }
    const struct
    {
        const char* text;
        bool keepRight;
        const char* result;
    } rootCases[] = {
        {"x - y", true, "(0-y)"},
        {"x - (0 - y)", true, "y"},
        {"x / y", true, "(1/y)"},
        {"x / y", false, "x"},
        {"x + y", true, "y"},
    };
    for (const auto& c : rootCases)
    {
        // At the root the kept operand replaces the root's content in place. Keeping 0 - y from x
        // - (0 - y) cancels the double negation to y.
        auto* r = this->parse(c.text);
        auto* n = r;
        t->removeNode(r, n, c.keepRight ? n->pRightNode : n->pLeftNode);
        EXPECT_EQ(this->text(r), c.result) << c.text;
    }
    (void)Tok::Add;
}

TYPED_TEST(ExpressionTreeSimplify, ChainSearchAndHelpers)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    auto* t = this->tree;
    unsigned char flag = 0;
    auto* e = this->parse("x - (y - (z + 3))");
    // findConstantForPlusMinus walks down the + and - chain to the node with a constant operand.
    // It toggles flag at each subtraction whose right side it enters: twice here, so flag returns
    // to 0, and once for x - (2 + y).
    auto* n = t->findConstantForPlusMinus(e, flag);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(this->text(n), "(z+3)");
    EXPECT_EQ(flag, 0); // toggled twice
    EXPECT_FALSE(t->isLeftNodeConstant(n));
    flag = 0;
    e = this->parse("x - (2 + y)");
    EXPECT_EQ(this->text(t->findConstantForPlusMinus(e, flag)), "(2+y)");
    EXPECT_EQ(flag, 1);
    flag = 0;
    // The walk does not enter products or function calls, so the 2 in x * 2 and in sin(2) is not
    // found and flag stays 0.
    EXPECT_EQ(t->findConstantForPlusMinus(this->parse("x * 2 + y"), flag), nullptr);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(t->findConstantForPlusMinus(this->parse("(x - y) + (z - sin(2))"), flag), nullptr);
    EXPECT_EQ(flag, 0);
    flag = 0;
    e = this->parse("x / (y / 4)");
    // The multiplicative search toggles flag when it passes into a divisor, once for x / (y / 4).
    EXPECT_EQ(this->text(t->findConstantForMultiplication(e, flag)), "(y/4)");
    EXPECT_EQ(flag, 1);

    auto* p = this->parse("x + y");
    // mergeBasicOperator changes the first node's operator in place and returns its token. Merging
    // + with a - gives -, and merging again gives + back. A / leaves + unchanged, and two
    // quotients flip / to * and back.
    EXPECT_EQ(t->mergeBasicOperator(p, this->parse("x - y"))->type, Tok::Sub);
    EXPECT_EQ(t->mergeBasicOperator(p, this->parse("x - y"))->type, Tok::Add);
    EXPECT_EQ(t->mergeBasicOperator(p, this->parse("x / y"))->type, Tok::Add);
    auto* q = this->parse("x / y");
    EXPECT_EQ(t->mergeBasicOperator(q, this->parse("x / y"))->type, Tok::Mult);
    EXPECT_EQ(t->mergeBasicOperator(q, this->parse("x / y"))->type, Tok::Div);

    TypeParam v(6.0);
    // doBasicOperation applies the operation to v, and flag 1 inverts it. 6 - 4 = 2, then a
    // multiply by 4 with flag 1 divides instead: 2 / 4 = 0.5.
    t->doBasicOperation(v, this->parse("4"), Tree::Minus, 0);
    EXPECT_EQ(v, TypeParam(2.0));
    t->doBasicOperation(v, this->parse("4"), Tree::Multiply, 1);
    EXPECT_EQ(v, TypeParam(0.5));
    auto* k = this->parse("6");
    // On a constant node the result is written in place along with its kind. 6 / 3 = 2 is real as
    // a division, 6 + 3 = 9 is an integer, and adding 0.5 makes it 9.5, a real.
    EXPECT_EQ(t->doBasicOperation(k, this->parse("3"), Tree::Multiply, 1)->type, Tok::RealConst);
    EXPECT_EQ(this->text(k), "2");
    auto* k2 = this->parse("6");
    EXPECT_EQ(t->doBasicOperation(k2, this->parse("3"), Tree::Plus, 0)->type, Tok::IntConst);
    EXPECT_EQ(t->doBasicOperation(k2, this->parse("0.5"), Tree::Plus, 0)->type, Tok::RealConst);
    EXPECT_EQ(this->text(k2), "9.5");
}

TYPED_TEST(ExpressionTreeSimplify, TokenLists)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    auto& env = this->env;
    // isConstant holds for the empty list and for lists without variables or parameters, functions
    // of constants and pi included. countFunctions also counts nested calls.
    EXPECT_TRUE(Tree::isConstant(*env.lex("2 + sin(3) * pi")));
    EXPECT_TRUE(Tree::isConstant(*env.lex("")));
    EXPECT_FALSE(Tree::isConstant(*env.lex("2 + x")));
    EXPECT_FALSE(Tree::isConstant(*env.lex("p")));
    EXPECT_EQ(Tree::countFunctions(*env.lex("sin(x) + sin(y) * cos(sin(z))"), Tok::FnSin), 3u);
    EXPECT_EQ(Tree::countFunctions(*env.lex("sin(x)"), Tok::FnInt), 0u);
    EXPECT_EQ(Tree::countFunctions(*env.lex("int(x) + int(y)"), Tok::FnInt), 2u);
}

TYPED_TEST(ExpressionTreeSimplify, DeepTreesDoNotExhaustTheStack)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    auto* t = this->tree;
    constexpr unsigned n = 100000;
    // A long sum with its constant at the far end of the chain.
    auto* sum = t->createNode(1);
    for (unsigned k = 0; k < n; ++k)
        sum = this->node(Tok::Add, sum, t->createNode(Tok::Symbol, int(k % 4)));
    // The sum is left-nested with the constant 1 at its deepest node, 100000 levels down. The
    // merge works on a copy of it, must reach that node and make it 3.
    auto* r = t->mergeUsingBasicOperation(sum, t->createNode(2), 1, 0, Tree::Plus);
    auto* bottom = r;
    while (bottom->pLeftNode)
        bottom = bottom->pLeftNode;
    EXPECT_EQ(this->text(bottom), "3");
    // Identical long sums.
    EXPECT_EQ(this->text(t->mergeUsingBasicOperation(sum, sum, 1, 1, Tree::Minus)), "0");
    // A long chain of quotients.
    auto* q = t->createNode(Tok::Symbol, 0);
    for (unsigned k = 0; k < 5000; ++k)
        q = this->node(Tok::Div, q, t->createNode(Tok::Symbol, 1));
    // A quotient chain 5000 deep, multiplied by z, keeps a division at the root because rule 1
    // moves quotients outwards.
    auto* m = t->mergeUsingBasicOperation(q, t->createNode(Tok::Symbol, 2), 0, 0, Tree::Multiply);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pToken->type, Tok::Div);
}

// ---- simplification keeps values ---------------------------------------------------------------

template <typename T>
class RandomExpressions
{
public:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;
    using Op = typename Tree::BasicOperation;

    // Both pointers are kept: the tree makes every node, and the generator is shared with the
    // test, so the random sequence depends on the order of calls.
    RandomExpressions(Tree* maker, std::mt19937& rng) : _t(maker), _rng(rng) {}

    // A random plain tree: no node is simplified.
    Node* make(unsigned depth)
    {
        // pick runs from 0 to 3 at depth 0, which allows only leaves, and from 0 to 16 above that.
        // Of those 17 values, 2 give a symbol, 2 a constant, 6 a binary operation, 2 a negation, 1
        // a power and 4 a function call.
        const unsigned pick = uniform(0, depth == 0 ? 3 : 16);
        if (pick <= 1)
            return _t->createNode(Tok::Symbol, int(uniform(0, 5))); // x, y, z, w, p, q
        if (pick <= 3)
            return constant();
        if (pick <= 9)
        {
            Node* l = make(depth - 1);
            // Identical operands now and then.
            Node* r = uniform(0, 4) == 0 ? _t->cloneTree(l) : make(depth - 1);
            // The cast from 0 to 3 relies on BasicOperation listing the four operations in the
            // same order as the token types Add to Div; binary and simplify rely on the same
            // order.
            return binary(static_cast<Op>(uniform(0, 3)), l, r);
        }
        if (pick <= 11)
            return binary(Tree::Minus, _t->createNode(0), make(depth - 1)); // a negation
        if (pick == 12)
        {
            static const int exps[] = {-2, -1, 2, 3};
            // The power is built as a binary node, then retyped to Pow, and its right side is
            // replaced by an integer exponent taken from exps.
            Node* p = binary(Tree::Plus, make(depth - 1), make(depth - 1));
            p->pToken->type = Tok::Pow;
            p->pRightNode = _t->createNode(exps[uniform(0, 3)]);
            return p;
        }
        static const std::uint8_t fns[] = {Tok::FnSin, Tok::FnCos, Tok::FnAtg, Tok::FnSqr, Tok::FnAbs};
        return _t->createFunctionTree(static_cast<typename Tok::Type>(fns[uniform(0, 4)]), make(depth - 1), false);
    }

    // The same expression rebuilt bottom-up through the simplifying operations, from fresh
    // nodes (the plain tree stays untouched).
    Node* simplify(const Node* n)
    {
        const Tok* t = n->pToken;
        // Leaves are cloned, so no node of the plain tree is reused and the random copy flags
        // below never reach it.
        if (!n->pLeftNode)
            return _t->cloneNode(n);
        if (t->type >= Tok::Add && t->type <= Tok::Div)
        {
            Node* l = simplify(n->pLeftNode);
            Node* r = simplify(n->pRightNode);
            // Random copy flags exercise both the copying path and the in-place path; the
            // operation follows from the token type's offset from Add.
            return _t->mergeUsingBasicOperation(l, r, uniform(0, 1), uniform(0, 1), static_cast<Op>(t->type - Tok::Add));
        }
        // The exponent is read back from the constant node and rounded to the int that createPower
        // takes.
        if (t->type == Tok::Pow)
            return _t->createPower(simplify(n->pLeftNode), int(std::lround(Env::realOf(n->pRightNode->pToken->value))),
                                   uniform(0, 1) != 0);
        return _t->createFunctionTree(t->functionID(), simplify(n->pLeftNode), uniform(0, 1) != 0);
    }

private:
    unsigned uniform(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(_rng); }

    Node* constant()
    {
        static const int ints[] = {0, 1, -1, 2, 3, -2};
        static const double reals[] = {0.5, 2.5, -1.5, 0.25};
        // Two in three constants are integers from ints, and the rest are reals from reals.
        if (uniform(0, 2) != 0)
            return _t->createNode(ints[uniform(0, 5)]);
        return _t->createNode(reals[uniform(0, 3)]);
    }

    Node* binary(Op op, Node* l, Node* r)
    {
        Node* n = _t->createNode();
        n->pToken->type = static_cast<typename Tok::Type>(unsigned(Tok::Add) + unsigned(op));
        n->pLeftNode = l;
        n->pRightNode = r;
        return n;
    }

    Tree* _t;
    std::mt19937& _rng;
};

template <typename T>
bool isFinite(const T& v)
{
    // A complex value counts as finite only when both of its parts are.
    if constexpr (sl::isComplex<T>)
        return std::isfinite(v.real()) && std::isfinite(v.imag());
    else
        return std::isfinite(v);
}

TYPED_TEST(ExpressionTreeSimplify, SimplificationKeepsValues)
{
    using T = TypeParam;
    using Node = typename TestFixture::Node;
    auto& env = this->env;
    // A fixed seed makes the trees and the points the same on every run.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    RandomExpressions<T> gen(this->tree, rng);
    T* vars = env.solver.getVariablesPtr();
    T* params = env.solver.getParamsPtr();

    // Draws x, y, z, w and p, q from [-2, 2], each part separately for complex; the generator
    // never uses r, so it is left alone.
    auto setPoint = [&](std::mt19937& r) {
        for (unsigned k = 0; k < 6; ++k)
        {
            T& input = k < 4 ? vars[k] : params[k - 4];
            if constexpr (sl::isComplex<T>)
                input = T(coordinate(r), coordinate(r));
            else
                input = T(coordinate(r));
        }
    };

    unsigned compared = 0;
    unsigned changed = 0;
    for (unsigned round = 0; round < 1500; ++round)
    {
        Node* plain = gen.make(4);
        const std::string before = this->text(plain);
        Node* simplified = gen.simplify(plain);
        // simplify must build from fresh nodes, so the text of the plain tree must not change.
        ASSERT_EQ(this->text(plain), before) << "the plain tree was changed";
        if (this->text(simplified) != before)
            ++changed;
        for (unsigned point = 0; point < 4; ++point)
        {
            setPoint(rng);
            const T a = this->evaluate(plain);
            if (!isFinite(a))
                continue;
            // Only where the expression is well conditioned: a relative change of 1e-9 in any
            // input moves it by less than 1e-6 relative. At badly conditioned points (near a
            // cancellation) the roundings of the two forms may differ by more than any tolerance.
            bool wellConditioned = true;
            // Each input in turn is scaled by 1 + 1e-9 and then restored. The point is dropped if
            // the value stops being finite or moves by more than 1e-6 relative plus 1e-12.
            for (unsigned k = 0; k < 6 && wellConditioned; ++k)
            {
                T& input = k < 4 ? vars[k] : params[k - 4];
                const T saved = input;
                input = saved * T(1.0 + 1e-9);
                const T moved = this->evaluate(plain);
                input = saved;
                if (!isFinite(moved) || std::abs(moved - a) > 1e-6 * std::abs(a) + 1e-12)
                    wellConditioned = false;
            }
            if (!wellConditioned)
                continue;
            const T b = this->evaluate(simplified);
            ++compared;
            // Relative to the value, or to 1 for values below 1 (an exact 0 of one form may be a
            // rounding residue of the other).
            EXPECT_LE(std::abs(a - b), 1e-12 * std::max(std::abs(a), 1.0))
                << before << "\n -> " << this->text(simplified) << "\n a = " << treetest::formatValue(a)
                << " b = " << treetest::formatValue(b);
        }
    }
    // The test must actually compare and simplify.
    EXPECT_GT(compared, 2000u);
    // These thresholds ensure that enough points pass the filters (at most 6000 are tried) and
    // that enough of the 1500 trees are really changed.
    EXPECT_GT(changed, 500u);
}
} // namespace
