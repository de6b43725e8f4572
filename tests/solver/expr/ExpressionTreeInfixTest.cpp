#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <complex>
#include <string>

namespace
{
template <typename T>
class ExpressionTreeInfix : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;

    // The text of the built expression in index form and in name form.
    std::pair<std::string, std::string> print(const std::string& text)
    {
        Tree* tree = env.build(text);
        if (!tree)
        {
            ADD_FAILURE() << "does not build: " << text;
            return {"FAILED", "FAILED"};
        }
        std::string indexForm = tree->getInfix(true);
        std::string nameForm = tree->getInfix(false);
        return {indexForm, nameForm};
    }

    // A hand-made node over the given operands.
    Node* node(std::uint8_t type, Node* left = nullptr, Node* right = nullptr, std::uint32_t index = 0)
    {
        Node* n = maker()->createNode(static_cast<typename Tok::Type>(type), int(index));
        n->pLeftNode = left;
        n->pRightNode = right;
        return n;
    }
    Node* leaf(std::uint8_t type, T value)
    {
        Node* n = node(type);
        n->pToken->value = value;
        return n;
    }
    Node* var(unsigned index) { return node(Tok::Symbol, nullptr, nullptr, index); }

    Tree* maker()
    {
        if (!_maker)
            _maker = env.newTree();
        return _maker;
    }

    Env env;

private:
    Tree* _maker = nullptr;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeInfix, Scalars);

TYPED_TEST(ExpressionTreeInfix, OperatorsFunctionsAndBrackets)
{
    const struct
    {
        const char* text;
        const char* indexForm;
        const char* nameForm;
    } cases[] = {
        // Every binary operator prints bracketed and without spaces; the index form drops the
        // outer brackets of the whole expression.
        {"x + y * p", "x[0]+(x[1]*u[0])", "(x+(y*p))"},
        {"(x + 1) * (y + 1)", "(x[0]+1)*(x[1]+1)", "((x+1)*(y+1))"},
        {"x - y - z", "(x[0]-x[1])-x[2]", "((x-y)-z)"},
        {"x / r", "x[0]/u[2]", "(x/r)"},
        {"x ^ 2 ^ 3", "(x[0]^2)^3", "((x^2)^3)"},
        {"x and y or z", "(x[0]andx[1])orx[2]", "((xandy)orz)"},
        {"x xor y", "x[0]xorx[1]", "(xxory)"},
        {"x > y", "x[0]>x[1]", "(x>y)"},
        {"x >= y", "x[0]>=x[1]", "(x>=y)"},
        {"x < y", "x[0]<x[1]", "(x<y)"},
        {"x <= y", "x[0]<=x[1]", "(x<=y)"},
        {"x == y", "x[0]==x[1]", "(x==y)"},
        {"x != y", "x[0]!=x[1]", "(x!=y)"},
        // The parser's unary minus is a subtraction from 0; a negative literal is a constant.
        {"-x", "0-x[0]", "(0-x)"},
        {"-2 * x", "-2*x[0]", "(-2*x)"},
        // "not" prints as a call of its one operand.
        {"not x", "not(x[0])", "not(x)"},
        {"not (x > 1)", "not((x[0]>1))", "not((x>1))"},
        {"not x > 1", "not(x[0])>1", "(not(x)>1)"},
        // Functions: an already bracketed argument is not bracketed again.
        {"sin(x)", "sin(x[0])", "sin(x)"},
        {"sin(x + 1)", "sin(x[0]+1)", "sin(x+1)"},
        {"sin(cos(x))", "sin(cos(x[0]))", "sin(cos(x))"},
        {"atg2(x, y)", "atan2(x[0],x[1])", "atan2(x,y)"},
        {"min(x, y + 1)", "min(x[0],(x[1]+1))", "min(x,(y+1))"},
        {"max(x * 2, y)", "max((x[0]*2),x[1])", "max((x*2),y)"},
        {"round(x, 2)", "round(x[0],2)", "round(x,2)"},
        {"diff(x, p)", "diff(x[0],u[0])", "diff(x,p)"},
        {"disc(x, 0, 0.5)", "disc(x[0],0,0.5)", "disc(x,0,0.5)"},
        {"disn(x, p, q)", "disn(x[0],u[0],u[1])", "disn(x,p,q)"},
        // Statistics and generator leaves print their index.
        {"smin(S1) + smax(S2)", "smin(0)+smax(1)", "(smin(0)+smax(1))"},
        {"avg(S1) * var(S2) - dev(S1)", "(avg(0)*var(1))-dev(0)", "((avg(0)*var(1))-dev(0))"},
        {"rnd(G2)", "rnd(1)", "rnd(1)"},
        // Constants.
        {"0.1 + 3", "0.1+3", "(0.1+3)"},
        {"2.5e-7", "2.5e-07", "2.5e-07"},
        // Parent-model symbols print by their index in the parent's numbering in both forms.
        {"base.a + base.k", "main_s[0]+main_s[9]", "(main_s[0]+main_s[9])"},
    };
    for (const auto& c : cases)
    {
        const auto [indexForm, nameForm] = this->print(c.text);
        EXPECT_EQ(indexForm, c.indexForm) << c.text;
        if (c.nameForm)
        {
            EXPECT_EQ(nameForm, c.nameForm) << c.text;
        }
    }
}

TYPED_TEST(ExpressionTreeInfix, EveryOneArgumentFunction)
{
    using Tok = typename TestFixture::Tok;
    for (unsigned id = Tok::FirstFunction; id <= Tok::LastFunction; ++id)
    {
        const std::string name = sl::g_cFuncNames<TypeParam>[id - Tok::FirstFunction];
        if (sl::functionArgKind<TypeParam>(std::uint8_t(id)) != 0 || sl::isStatOrRndFunction<TypeParam>(std::uint8_t(id)))
            continue;
        const auto [indexForm, nameForm] = this->print(name + "(x * y)");
        EXPECT_EQ(indexForm, name + "(x[0]*x[1])");
        EXPECT_EQ(nameForm, name + "(x*y)");
    }
}

TYPED_TEST(ExpressionTreeInfix, HandMadeNodes)
{
    using Tok = typename TestFixture::Tok;
    using T = TypeParam;
    auto* tree = this->maker();
    tree->setIndexForm(true);
    const struct
    {
        typename TestFixture::Node* node;
        const char* text;
    } cases[] = {
        {nullptr, "NDEF"},
        // Operators the parser does not produce: "%", "\", "=" and "+=" print like the others,
        // the later assignment and reversed types have no text.
        {this->node(Tok::Mod, this->var(0), this->var(1)), "(x[0]%x[1])"},
        {this->node(Tok::Backslash, this->var(0), this->var(1)), "(x[0]\\x[1])"},
        {this->node(Tok::Assign, this->var(0), this->var(1)), "(x[0]=x[1])"},
        {this->node(Tok::AddAssign, this->var(0), this->var(1)), "(x[0]+=x[1])"},
        {this->node(Tok::SubAssign, this->var(0), this->var(1)), "NEDEF"},
        {this->node(Tok::RevPow, this->var(0), this->var(1)), "NEDEF"},
        // A missing operand prints as "NDEF".
        {this->node(Tok::Add, this->var(0), nullptr), "(x[0]+NDEF)"},
        {this->node(Tok::Not), "not(NDEF)"},
        {this->node(Tok::Function, nullptr, nullptr, Tok::FnSin), "sin(NDEF)"},
        {this->node(Tok::Function, nullptr, this->var(1), Tok::FnAtg2), "atan2(NDEF,x[1])"},
        {this->node(Tok::Function, this->var(0), this->leaf(Tok::IntConst, T(0.0)), Tok::FnDisc), "disc(x[0],0,NDEF)"},
        // Limit leaves: the limit ID, then the derivative index.
        {this->leaf(Tok::Function, sl::FnLimits<T>::makeReference(1, 0)), "NEDEF"},
        {this->leaf(Tok::IntConst, T(-7.9)), "-7"},
        {this->leaf(Tok::IntConst, T(1e12)), "2147483647"},
        {this->leaf(Tok::RealConst, T(0.1)), "0.1"},
        {this->leaf(Tok::Pi, T(3.14159)), "pi"},
        {this->leaf(Tok::E, T(2.71828)), "e"},
        {this->leaf(Tok::True, T(1.0)), "true"},
        {this->leaf(Tok::False, T(0.0)), "false"},
        {this->node(Tok::Laplace), "NEDEF"},
        {this->node(Tok::Function, nullptr, nullptr, 200), "NEDEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree->getInfix(c.node), c.text) << c.text;

    auto* lim = this->node(Tok::Function, nullptr, nullptr, Tok::LIMIT);
    lim->pToken->value = sl::FnLimits<T>::makeReference(1, 0);
    EXPECT_EQ(tree->getInfix(lim), "lim(1,0)");
    lim->pToken->value = sl::FnLimits<T>::makeReference(2, 3);
    EXPECT_EQ(tree->getInfix(this->node(Tok::Mult, lim, this->var(0))), "(lim(2,3)*x[0])");

    // An empty tree prints "NDEF".
    EXPECT_EQ(this->env.newTree()->getInfix(true), "NDEF");
    EXPECT_EQ(this->env.newTree()->getInfix(false), "NDEF");
}

TYPED_TEST(ExpressionTreeInfix, ConstantTexts)
{
    using Tok = typename TestFixture::Tok;
    using T = TypeParam;
    EXPECT_EQ(sl::convConstToString(T(3.0), Tok::IntConst), "3");
    EXPECT_EQ(sl::convConstToString(T(-3.7), Tok::IntConst), "-3");
    EXPECT_EQ(sl::convConstToString(T(0.25), Tok::RealConst), "0.25");
    EXPECT_EQ(sl::convConstToString(T(1e-20), Tok::RealConst), "1e-20");
    EXPECT_EQ(sl::convConstToString(T(0.0), Tok::Pi), "pi");
    EXPECT_EQ(sl::convConstToString(T(0.0), Tok::E), "e");
    EXPECT_EQ(sl::convConstToString(T(1.0), Tok::True), "true");
    EXPECT_EQ(sl::convConstToString(T(0.0), Tok::False), "false");
    EXPECT_EQ(sl::convConstToString(T(1.0), Tok::Symbol), "NEDEF");
    if constexpr (sl::isComplex<T>)
    {
        EXPECT_EQ(slCmplx::convConstToString(T(0.0, 2.5), Tok::ImagConst), "2.5i");
        EXPECT_EQ(slCmplx::convConstToString(T(2.0, -3.0), Tok::CmplxConst), "(2-3i)");
        EXPECT_EQ(slCmplx::convConstToString(T(2.0, 3.0), Tok::CmplxConst), "(2+3i)");
        EXPECT_EQ(slCmplx::convConstToString(T(2.0, 0.0), Tok::CmplxConst), "(2+0i)");
        // The real kinds print the real part.
        EXPECT_EQ(slCmplx::convConstToString(T(2.0, 5.0), Tok::IntConst), "2");
    }
    else
    {
        EXPECT_EQ(slDbl::convConstToString(2.0, Tok::ImagConst), "NEDEF");
        EXPECT_EQ(slDbl::convConstToString(2.0, Tok::CmplxConst), "NEDEF");
    }
}

TYPED_TEST(ExpressionTreeInfix, ComplexConstantsAsArguments)
{
    using Tok = typename TestFixture::Tok;
    if constexpr (sl::isComplex<TypeParam>)
    {
        auto* tree = this->maker();
        tree->setIndexForm(true);
        auto* c = this->leaf(Tok::CmplxConst, TypeParam(2.0, -3.0));
        // The complex constant brings its own brackets.
        EXPECT_EQ(tree->getInfix(this->node(Tok::Function, c, nullptr, Tok::FnSin)), "sin(2-3i)");
        EXPECT_EQ(tree->getInfix(this->node(Tok::Function, this->leaf(Tok::ImagConst, TypeParam(0.0, 1.0)), nullptr,
                                            Tok::FnConj)),
                  "conj(1i)");
        const auto [indexForm, nameForm] = this->print("x * 2i");
        EXPECT_EQ(indexForm, "x[0]*2i");
    }
    else
        GTEST_SKIP() << "complex constants exist in the complex build only";
}

TYPED_TEST(ExpressionTreeInfix, Statements)
{
    auto& env = this->env;
    auto* cond = env.build("x > 0");
    auto* thenTree = env.build("y + 1");
    auto* elseTree = env.build("y - 1");
    ASSERT_TRUE(cond && thenTree && elseTree);
    auto* stmt = env.newTree();
    stmt->setIfThenElse(cond, thenTree, elseTree);
    // The parts print in name form whatever the argument, keeping their brackets.
    EXPECT_EQ(stmt->getInfix(true), "if (x>0):\n\t(y+1)else\n\t(y-1)\nend");
    stmt->setIfThenElse(cond, thenTree, nullptr);
    EXPECT_EQ(stmt->getInfix(false), "if (x>0):\n\t(y+1)\nend");

    auto* c1 = env.build("x > 1");
    auto* e1 = env.build("y * 2");
    auto* c2 = env.build("x < 2");
    auto* e2 = env.build("sin(y)");
    auto* e3 = env.build("p");
    ASSERT_TRUE(c1 && e1 && c2 && e2 && e3);
    auto* case3 = env.newTree();
    case3->setSwitchCase(nullptr, e3, nullptr);
    auto* case2 = env.newTree();
    case2->setSwitchCase(c2, e2, case3);
    auto* case1 = env.newTree();
    case1->setSwitchCase(c1, e1, case2);
    EXPECT_EQ(case1->getInfix(true),
              "switch:\n\tcase (x>1) -> (y*2)\n\tcase (x<2) -> sin(y)\n\tdefault -> p\nend");
    // The printing mode is kept in the tree; the parts were printed in name form.
    EXPECT_TRUE(case1->getIndexForm());
    EXPECT_FALSE(e1->getIndexForm());
}

TYPED_TEST(ExpressionTreeInfix, ModeIsKeptForSubtrees)
{
    auto* tree = this->env.build("x * (y + p)");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getInfix(true), "x[0]*(x[1]+u[0])");
    EXPECT_EQ(tree->getInfix(tree->getRoot()->pRightNode), "(x[1]+u[0])");
    EXPECT_EQ(tree->getInfix(false), "(x*(y+p))");
    EXPECT_EQ(tree->getInfix(tree->getRoot()->pRightNode), "(y+p)");
    // Sub-expression trees copy the mode.
    tree->getInfix(true);
    typename TestFixture::Tree sub(tree);
    EXPECT_TRUE(sub.getIndexForm());
}

TYPED_TEST(ExpressionTreeInfix, NumbersUseADecimalPointInEveryLocale)
{
    // Built first: the test lexer reads numbers by the current locale.
    auto* tree = this->env.build("x * 0.5 + 2.25");
    ASSERT_TRUE(tree);
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not available";
    const std::string text = tree->getInfix(true);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "(x[0]*0.5)+2.25");
}

TYPED_TEST(ExpressionTreeInfix, LongSumPrintsWithoutDeepRecursion)
{
    using Tok = typename TestFixture::Tok;
    // A sum of 200000 terms is a tree as deep as it has terms.
    constexpr unsigned n = 200000;
    auto* root = this->var(0);
    for (unsigned k = 1; k < n; ++k)
        root = this->node(Tok::Add, root, this->var(k % 4));
    auto* tree = this->maker();
    tree->setIndexForm(true);
    const std::string text = tree->getInfix(root);
    ASSERT_EQ(text.size(), 2 * (n - 1) + n * 4 + (n - 1));
    EXPECT_EQ(text.substr(text.size() - 12), "+x[2])+x[3])");
}
} // namespace

namespace
{
// The older subtree printer: only a function's first argument, "s" by name, and no forms of
// its own for functions without argument; everything else as getInfix prints it.
TYPED_TEST(ExpressionTreeInfix, OlderSubtreePrinter)
{
    using Tok = typename TestFixture::Tok;
    using T = TypeParam;
    const struct
    {
        const char* text;
        const char* older;   // getInfixForNode
        const char* current; // getInfix of the same node
    } built[] = {
        {"x + y * p", "(x+(y*p))", "(x+(y*p))"},
        {"sin(x + 1)", "sin(x+1)", "sin(x+1)"},
        {"atg2(y, x)", "atan2(y)", "atan2(y,x)"},
        {"max(x, y) * 2", "(max(x)*2)", "(max(x,y)*2)"},
        {"disc(x, 0, 0.5)", "disc(x)", "disc(x,0,0.5)"},
        {"round(x + y, 2)", "round(x+y)", "round((x+y),2)"},
        {"2 * s ^ 2 + s", "((2*(s^2))+s)", "((2*(NEDEF^2))+NEDEF)"},
        {"smin(S2) + x", "(smin(NDEF)+x)", "(smin(1)+x)"},
        {"lim(x, 0, 1) * y", "(lim(NDEF)*y)", "(lim(1,0)*y)"},
    };
    for (const auto& c : built)
    {
        auto* tree = this->env.build(c.text);
        ASSERT_NE(tree, nullptr) << c.text;
        EXPECT_EQ(tree->getInfixForNode(tree->getRoot()), c.older) << c.text;
        EXPECT_EQ(tree->getInfix(tree->getRoot()), c.current) << c.text;
    }

    // The printing mode is the tree's and is left as it is.
    auto* tree = this->maker();
    tree->setIndexForm(true);
    EXPECT_EQ(tree->getInfixForNode(this->node(Tok::Mult, this->var(1), this->var(5))), "(x[1]*u[1])");
    EXPECT_TRUE(tree->getIndexForm());
    EXPECT_EQ(tree->getInfixForNode(nullptr), "NDEF");
    EXPECT_EQ(tree->getInfixForNode(this->node(Tok::Function, nullptr, this->var(1), Tok::FnAtg2)), "atan2(NDEF)");
    EXPECT_EQ(tree->getInfixForNode(this->node(Tok::Function, nullptr, nullptr, 200)), "NEDEF");
    EXPECT_EQ(tree->getInfixForNode(this->leaf(Tok::IntConst, T(-7.9))), "-7");

    // In name form a symbol that the name pool does not reach prints by index instead of
    // stopping the program: a tree without a pool, and an index beyond the pool.
    tree->setIndexForm(false);
    EXPECT_EQ(tree->getInfixForNode(this->var(500)), "u[496]");
    EXPECT_EQ(tree->getInfix(this->var(500)), "u[496]");
    typename TestFixture::Tree bare(false);
    EXPECT_EQ(bare.getInfixForNode(this->var(0)), "u[0]");
    EXPECT_EQ(bare.getInfix(this->var(1)), "u[1]");
}
} // namespace
