// The text differentiator: each derivative text is compared with the expected text and, read
// back as an expression, evaluated at two points against a central difference of the source.

#include "solver/expr/ExpressionTree.h"
#include "solver/expr/StringPool.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace
{
template <typename T>
class ExpressionTreeTextDerivative : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tree = typename Env::Tree;
    using Eval = typename Env::Eval;

    // Symbol values of the two points (x, y, z, w, p, q, r).
    void setPoint(int k)
    {
        static const double points[2][7] = {{2, 3, 5, 7, 0.5, 4, -1}, {0.7, 1.9, 2.5, 1.1, 1.5, 0.3, 2}};
        for (unsigned i = 0; i < 7; ++i)
            env.solver.getSymbolValuesPtr()[i] = T(points[k][i]);
    }

    double value(const Eval* e) { return treetest::re(env.evaluate(e)); }

    // The derivative text evaluated against a central difference of the source, at both points.
    void checkValue(const std::string& source, const std::string& derivative, unsigned var)
    {
        Eval* f = env.compile(source);
        Eval* d = env.compile(derivative);
        for (int k = 0; k < 2; ++k)
        {
            setPoint(k);
            T* v = env.solver.getSymbolValuesPtr();
            const T x0 = v[var];
            const double h = 1e-6;
            v[var] = x0 + T(h);
            const double up = value(f);
            v[var] = x0 - T(h);
            const double down = value(f);
            v[var] = x0;
            const double expected = (up - down) / (2 * h);
            EXPECT_NEAR(value(d), expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                << source << " d/d" << var << " = " << derivative << " at point " << k;
        }
    }

    std::string differentiate(const std::string& text, int var)
    {
        Tree* tree = env.build(text);
        if (!tree)
        {
            ADD_FAILURE() << "does not build: " << text;
            return "FAILED";
        }
        return tree->getDifferentiate(var, nullptr);
    }

    Env env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeTextDerivative, Scalars);

TYPED_TEST(ExpressionTreeTextDerivative, RulesAndValues)
{
    const struct
    {
        const char* expr;
        int var;
        const char* derivative;
    } cases[] = {
        {"x*y + 3", 0, "y"},
        {"x*x", 0, "(x+x)"},
        {"x/y", 0, "(1/y)"},
        {"y/x", 0, "((0-y)/(x^2))"},
        {"sin(x)/x", 0, "(((cos(x)*x)-sin(x))/(x^2))"},
        {"x^3", 0, "(3*(x^(3-1)))"},
        {"(x+1)^2", 0, "(2*((x+1)^(2-1)))"},
        {"p^x", 0, "((p^x)*ln(p))"},
        {"x^x", 0, "((x^x)*(ln(x)+(x/x)))"},
        {"y^(2*x)", 0, "(((y^(2*x))*ln(y))*2)"},
        {"sin(2*x)", 0, "(cos(2*x)*2)"},
        {"cos(x)", 0, "(0-sin(x))"},
        {"exp(x*y)", 0, "(exp(x*y)*y)"},
        {"sqrt(x)", 0, "(1/(2*sqrt(x)))"},
        {"ln(x+y)", 0, "(1/(x+y))"},
        {"tg(x)", 0, "(1/(cos(x)^2))"},
        {"sqr(x)", 0, "(2*x)"},
        {"sqr(sin(x))", 0, "((2*sin(x))*cos(x))"},
        {"y - x", 0, "(0-1)"},
        {"x - 2*y", 1, "(0-2)"},
        {"x*(-2) + x*y", 0, "((-2)+y)"},
        {"x*0.5", 0, "0.5"},
        {"min(y, 1)*x", 0, "min(y,1)"},
        {"3*y", 0, "0"},
        {"x*y", 3, "0"},
        {"x*y", -1, "0"},
    };
    for (const auto& c : cases)
    {
        const std::string d = this->differentiate(c.expr, c.var);
        EXPECT_EQ(d, c.derivative) << c.expr << " d/d" << c.var;
        if (c.var >= 0 && d == c.derivative)
            this->checkValue(c.expr, d, unsigned(c.var));
    }
    // A symbol of the parent model never depends on a variable of this model.
    EXPECT_EQ(this->differentiate("base.a * x", 0), "main_s[0]");
    EXPECT_EQ(this->differentiate("base.a + y", 0), "0");
}

TYPED_TEST(ExpressionTreeTextDerivative, MissingRules)
{
    const struct
    {
        const char* expr;
        const char* output; // what is written to standard output
    } cases[] = {
        {"min(x, 1)", "Nedefinisani izvod za funkciju: min\n"},
        {"atg(x) + 1", "Nedefinisani izvod za funkciju: atg\n"},
        {"x > 1", ""},
        {"not x", ""},
        {"sin(x) * (x and y)", ""},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStdout();
        const std::string d = this->differentiate(c.expr, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.expr;
        EXPECT_EQ(d, "") << c.expr;
    }
    if constexpr (sl::isComplex<TypeParam>)
    {
        // conj(x) depends on the conjugate partner of x (variable 1 in conjugate mode).
        EXPECT_EQ(this->differentiate("conj(x) * 2", 0), "0");
        testing::internal::CaptureStdout();
        EXPECT_EQ(this->differentiate("conj(x) * 2", 1), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nedefinisani izvod za funkciju: conj\n");
    }

    // A limit whose derivative list holds the variable (the lists are made for equations of a
    // group with a Jacobian) has no text rule either.
    auto& env = this->env;
    cnt::FixNumSet<int> used;
    cnt::FixNumSet<int> usedForLimits;
    used.reserve(int(TestFixture::Env::nVars));
    usedForLimits.reserve(int(TestFixture::Env::nVars));
    used.insert(0);
    env.data.pLastUsedVars = &used;
    env.data.pLastUsedVarsForLimits = &usedForLimits;
    env.data.pFnLimits = &env.solver.getFnLimits();
    env.data.location = sl::SolutionLocation::NLEqs;
    const bool built = env.trees.emplace_back(&env.data, &env.solver.getFnLimits(), int(TestFixture::Env::nVars), false)
                    .makeExpressionTree(env.lex("y * lim(x, 0, 1)"), sc::ExpressionType::Ordinary);
    ASSERT_TRUE(built);
    testing::internal::CaptureStdout();
    EXPECT_EQ(env.trees.back().getDifferentiate(0, nullptr), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nedefinisani izvod za funkciju: lim\n");
    // By a variable the limit does not hold the text needs no rule for it.
    EXPECT_EQ(env.trees.back().getDifferentiate(3, nullptr), "0");
    env.data.pLastUsedVars = nullptr;
    env.data.pLastUsedVarsForLimits = nullptr;
    // Without dependence no rule is needed.
    EXPECT_EQ(this->differentiate("min(y, 1) + x", 0), "1");
}

TYPED_TEST(ExpressionTreeTextDerivative, NamesMarksAndSize)
{
    using Tree = typename TestFixture::Tree;
    auto& env = this->env;

    // An empty tree does not depend on anything.
    EXPECT_EQ(env.newTree()->getDifferentiate(0, nullptr), "0");

    // A given name pool is taken and kept.
    sc::StringPool names;
    const char* letters[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int k = 0; k < 7; ++k)
        names.addString(letters[k], k);
    Tree* tree = env.build("x*y + sin(x)*p");
    ASSERT_NE(tree, nullptr);
    const auto left = tree->getRoot()->leftMark;
    const auto right = tree->getRoot()->rightMark;
    EXPECT_EQ(tree->getDifferentiate(0, &names), "(b+(cos(a)*e))");
    EXPECT_EQ(tree->getStringPool(), &names);
    EXPECT_EQ(tree->getDifferentiate(1, nullptr), "a");
    // Index form prints symbols by index.
    tree->setIndexForm(true);
    EXPECT_EQ(tree->getDifferentiate(0, nullptr), "(x[1]+(cos(x[0])*u[0]))");
    // The marks are the builder's again, and the tree still compiles.
    EXPECT_EQ(tree->getRoot()->leftMark, left);
    EXPECT_EQ(tree->getRoot()->rightMark, right);
    auto* e = env.fresh();
    EXPECT_TRUE(tree->createPostFix(e));

    // A long sum is walked without deep recursion.
    std::string sum = "x*y";
    for (int k = 1; k < 5000; ++k)
        sum += " + x*y";
    const std::string d = this->differentiate(sum, 0);
    EXPECT_EQ(d.size(), 4u * 5000 - 3);
    EXPECT_EQ(d.substr(0, 6), "((((((");
    EXPECT_EQ(d.substr(d.size() - 6), "+y)+y)");
}

TYPED_TEST(ExpressionTreeTextDerivative, SimplifyJoinsTexts)
{
    using Tree = typename TestFixture::Tree;
    const struct
    {
        const char* lhs;
        char op;
        const char* rhs;
        bool brackets;
        const char* text;
    } cases[] = {
        {"0", '+', "x", true, "x"},        {"x", '+', "0", true, "x"},        {"x", '-', "0", true, "x"},
        {"0", '-', "x", true, "(0-x)"},    {"0", '-', "x", false, "0-x"},     {"0", '*', "x", true, "0"},
        {"x", '*', "0", true, "0"},        {"1", '*', "x", true, "x"},        {"x", '*', "1", true, "x"},
        {"0", '/', "x", true, "0"},        {"x", '/', "1", true, "x"},        {"1", '/', "x", true, "(1/x)"},
        {"x", '^', "1", true, "x"},        {"x", '^', "0", true, "1"},        {"x", '*', "-2", true, "(x*(-2))"},
        {"-1", '+', "y", false, "(-1)+y"}, {"x", '+', "y", false, "x+y"},     {"(a+b)", '*', "c", true, "((a+b)*c)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tree::simplify(c.lhs, c.op, c.rhs, c.brackets), c.text) << c.lhs << c.op << c.rhs;
}
} // namespace
