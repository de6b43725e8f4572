// Transfer functions in the expression trees: the classification of G(s) with its messages,
// the coefficients (products multiplied out, the denominator made monic) and the state-space
// equations of each case, on the fixed test model: u is x, the output y is w, the states are
// the variables y and z (no stage variables), and p, q, r are parameters. The trees are built
// without simplification here (1 * y stays).

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace
{
using Env = treetest::TreeEnv<double>;
using Tree = Env::Tree;
using Node = Env::Node;

// The key of a recorded message (the test log appends its arguments after "|").
std::string keyOf(const std::string& text)
{
    return text.substr(0, text.find('|'));
}

std::string shapes(Node* const* coeffs, unsigned n)
{
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += (i ? " | " : "") + (coeffs[i] ? Env::shape(coeffs[i]) : std::string("-"));
    return out;
}

TEST(ExpressionTreeTF, ClassificationOfStatements)
{
    const struct
    {
        const char* g;
        bool ok;
        unsigned m, n;
        sl::TFType nomType, denomType;
        const char* key;
    } cases[] = {
        {"1/(s + 2)", true, 0, 1, sl::TFType::Mono, sl::TFType::Poly, ""},
        {"2*s^2 + 3*s + 1", true, 2, 0, sl::TFType::Poly, sl::TFType::Mono, ""},
        {"(s + 1)*(s + 2)/(s^2 + s + 1)", true, 2, 2, sl::TFType::Mult, sl::TFType::Poly, ""},
        {"p*s/q", true, 1, 0, sl::TFType::Mono, sl::TFType::Mono, ""},
        {"s*s", true, 2, 0, sl::TFType::Mult, sl::TFType::Mono, ""},
        {"sin(p)*s + 1", true, 1, 0, sl::TFType::Poly, sl::TFType::Mono, ""},
        {"s^2.5 + 1", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"(s + 1)^2", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"p^2*s", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"s*s + 1", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"1/(s/s + 1)", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFDenomBadFormat"},
        {"exp(s)", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"(s > p) + 1", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNomBadFormat"},
        {"p + q", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNoLaplace"},
        {"p/(q + 1)", false, 0, 0, sl::TFType::None, sl::TFType::None, "ET.TFNoLaplace"},
    };
    for (const auto& c : cases)
    {
        Env env;
        Tree* t = env.tree(c.g);
        ASSERT_NE(t, nullptr);
        sl::sTF tf;
        EXPECT_EQ(t->getTFNomAndDenomOrdersAndTypes(tf), c.ok) << c.g;
        if (c.ok)
        {
            EXPECT_EQ(tf.nomOrder, c.m) << c.g;
            EXPECT_EQ(tf.denomOrder, c.n) << c.g;
            EXPECT_EQ(tf.nomType, c.nomType) << c.g;
            EXPECT_EQ(tf.denomType, c.denomType) << c.g;
            EXPECT_TRUE(env.log.entries.empty()) << c.g;
        }
        else
        {
            ASSERT_EQ(env.log.entries.size(), 1u) << c.g;
            EXPECT_EQ(keyOf(env.log.entries[0].text), c.key) << c.g;
            // At the record's current line and column.
            EXPECT_EQ(env.log.entries[0].line, Env::line);
            EXPECT_EQ(env.log.entries[0].column, Env::column);
        }
    }
}

TEST(ExpressionTreeTF, CoefficientsAreNormalised)
{
    const struct
    {
        const char* g;
        const char* numerator;
        const char* denominator;
    } cases[] = {
        {"2/(2*s + 4)", "1", "1 | 2"},
        {"(s + 1)*(s + 2)/(s^2 + s + 1)", "1 | 3 | 2", "1 | 1 | 1"},
        {"s*(p*s + 1)", "(1 * (p * 1)) | 1 | -", "1"},
        // A denominator without s divides the numerator.
        {"(2*s + 1)/4", "0.5 | 0.25", "1"},
        {"p/(q*s + 1)", "(p / (q * 1))", "1 | (1 / (q * 1))"},
        {"(s^2 + 3*s + 5)/(s + 1)", "1 | 3 | 5", "1 | 1"},
    };
    for (const auto& c : cases)
    {
        Env env;
        Tree* t = env.tree(c.g);
        ASSERT_NE(t, nullptr);
        sl::sTF tf;
        ASSERT_TRUE(t->getTFNomAndDenomOrdersAndTypes(tf)) << c.g;
        std::vector<Node*> N(tf.nomOrder + 1u), D(tf.denomOrder + 1u);
        ASSERT_TRUE(t->getTFCoefficients(D.data(), N.data(), tf)) << c.g;
        EXPECT_EQ(shapes(N.data(), tf.nomOrder + 1u), c.numerator) << c.g;
        EXPECT_EQ(shapes(D.data(), tf.denomOrder + 1u), c.denominator) << c.g;
        EXPECT_EQ(t->findLapleOperatorInTFCoefficients(N.data(), tf.nomOrder), -1);
    }
    // A vanishing leading coefficient, and a quotient of a sum that is no proper polynomial.
    for (const char* g : {"0*s^2 + s", "1/(0*s + 1)", "(s + 1)/2 + s"})
    {
        Env env;
        Tree* t = env.tree(g);
        ASSERT_NE(t, nullptr);
        sl::sTF tf;
        ASSERT_TRUE(t->getTFNomAndDenomOrdersAndTypes(tf)) << g;
        std::vector<Node*> N(tf.nomOrder + 1u), D(tf.denomOrder + 1u);
        EXPECT_FALSE(t->getTFCoefficients(D.data(), N.data(), tf)) << g;
        ASSERT_EQ(env.log.entries.size(), 1u) << g;
        EXPECT_EQ(keyOf(env.log.entries[0].text), std::string(g)[0] == '(' ? "ET.TFNotPropPoly" : "ET.TFBadFormat") << g;
    }
}

TEST(ExpressionTreeTF, StateSpaceOfEveryCase)
{
    // u = x, y = w, states y and z.
    const struct
    {
        const char* g;
        std::vector<std::string> out;
    } cases[] = {
        {"1/(s + 2)", {"(x - (2 * y))", "((1 * y) - w)"}},
        {"(s + 3)/(s + 1)", {"(x - (1 * y))", "(((1 * x) + (2 * y)) - w)"}},
        {"(2*s^2 + 3*s + 1)", {"z", "((w - ((1 * y) + (3 * z))) / 2)", "(x - y)"}},
        {"1/(s^2 + p*s + q)", {"z", "(x - ((q * y) + ((p * 1) * z)))", "((1 * y) - w)"}},
    };
    for (const auto& c : cases)
    {
        Env env;
        Tree* t = env.tree(c.g);
        ASSERT_NE(t, nullptr);
        sl::sTF tf;
        ASSERT_TRUE(t->getTFNomAndDenomOrdersAndTypes(tf)) << c.g;
        std::vector<Node*> N(tf.nomOrder + 1u), D(tf.denomOrder + 1u);
        ASSERT_TRUE(t->getTFCoefficients(D.data(), N.data(), tf)) << c.g;
        tf.uIndex = 0;
        tf.yIndex = 3;
        tf.firstStateIndex = 1;
        std::vector<Node*> out(tf.numberOfStates() + 2u);
        ASSERT_TRUE(t->createStateSpace(out.data(), D.data(), N.data(), tf, 0)) << c.g;
        std::vector<std::string> got;
        for (std::size_t k = 0; k < c.out.size(); ++k)
            got.push_back(Env::shape(out[k]));
        EXPECT_EQ(got, c.out) << c.g;
    }

    // The improper case: quotient s, remainder 2s + 5 over s + 1; one state for the remainder
    // (y), one following u (z), and Ydiv (w), with u = y = x.
    Env env;
    Tree* t = env.tree("(s^2 + 3*s + 5)/(s + 1)");
    ASSERT_NE(t, nullptr);
    sl::sTF tf;
    ASSERT_TRUE(t->getTFNomAndDenomOrdersAndTypes(tf));
    std::vector<Node*> N(3), D(2);
    ASSERT_TRUE(t->getTFCoefficients(D.data(), N.data(), tf));
    tf.uIndex = 0;
    tf.yIndex = 0;
    tf.firstStateIndex = 1;
    std::vector<Node*> out(4);
    ASSERT_TRUE(t->createStateSpace(out.data(), D.data(), N.data(), tf, 0));
    std::vector<std::string> got;
    for (Node* n : out)
        got.push_back(Env::shape(n));
    EXPECT_EQ(got, (std::vector<std::string> {"(x - (1 * y))", "(w / 1)", "(x - z)", "((w + ((2 * x) + (3 * y))) - x)"}));
}

// The highest power of s in a subtree, in both builds; a power of s that is not an integer
// constant k >= 0, or any other power holding s, has no order.
template <typename T>
void checkOrders()
{
    treetest::TreeEnv<T> env;
    const struct
    {
        const char* g;
        bool ok;
        unsigned order;
    } cases[] = {
        {"s", true, 1},
        {"2*s^3 + s", true, 3},
        {"s*s", true, 1},
        {"(s^2 + 1)/(s + p)", true, 2},
        {"p^2 + s", true, 1},
        {"s^0", true, 0},
        {"x + 1", true, 0},
        {"sin(s^4)", true, 4},
        {"s^2.5", false, 0},
        {"s^2.0", false, 0},
        {"s^p", false, 0},
        {"s^(-1)", false, 0},
        {"s^70000", false, 0},
        {"s^2 + (s + 1)^2", false, 0},
        {"2^s", false, 0},
        {"s^s", false, 0},
    };
    for (const auto& c : cases)
    {
        auto* tree = env.build(c.g);
        ASSERT_NE(tree, nullptr) << c.g;
        std::uint16_t order = 99;
        EXPECT_EQ(tree->getTFOrder(tree->getRoot(), order), c.ok) << c.g;
        EXPECT_EQ(order, c.order) << c.g;
    }
    std::uint16_t order = 99;
    EXPECT_TRUE(env.newTree()->getTFOrder(nullptr, order));
    EXPECT_EQ(order, 0u);
}

TEST(ExpressionTreeTF, OrderOfASubtree)
{
    checkOrders<double>();
    checkOrders<std::complex<double>>();
}

// The numerator coefficient of the power that an entry of the denominator stands for, both
// arrays aligned at the constant term.
TEST(ExpressionTreeTF, NumeratorCoefficientBesideTheDenominator)
{
    Env env;
    Tree* tree = env.newTree();
    Node* N[4];
    for (int i = 0; i < 4; ++i)
        N[i] = tree->createNode(10 + i);
    const struct
    {
        unsigned m, n;
        std::vector<int> expected; // per position 0 .. n + 1: the index into N, -1 for none
    } cases[] = {
        {2, 2, {0, 1, 2, -1}},
        {1, 3, {-1, -1, 0, 1, -1}},
        {3, 1, {2, 3, -1}},
        {0, 2, {-1, -1, 0, -1}},
        {3, 0, {3, -1}},
    };
    for (const auto& c : cases)
    {
        sl::sTF tf;
        tf.nomOrder = std::uint16_t(c.m);
        tf.denomOrder = std::uint16_t(c.n);
        for (std::size_t pos = 0; pos < c.expected.size(); ++pos)
        {
            Node* want = c.expected[pos] < 0 ? nullptr : N[c.expected[pos]];
            EXPECT_EQ(tree->getTFNominatorCoeff(N, tf, std::uint16_t(pos)), want)
                << "m " << c.m << " n " << c.n << " pos " << pos;
        }
    }
    sl::sTF tf;
    tf.nomOrder = 1;
    tf.denomOrder = 1;
    EXPECT_EQ(tree->getTFNominatorCoeff(nullptr, tf, 0), nullptr);
    EXPECT_EQ(tree->getTFNominatorCoeff(N, tf, 65535), nullptr);

    // Beside the coefficients of a statement: (s + 3)/(s + 1) pairs 1 with 1 and 3 with 1.
    Tree* g = env.build("(s + 3)/(s + 1)");
    ASSERT_NE(g, nullptr);
    sl::sTF stmt;
    ASSERT_TRUE(g->getTFNomAndDenomOrdersAndTypes(stmt));
    Node* D[2] = {};
    Node* Ncoef[2] = {};
    ASSERT_TRUE(g->getTFCoefficients(D, Ncoef, stmt));
    EXPECT_EQ(Env::shape(g->getTFNominatorCoeff(Ncoef, stmt, 0)), Env::shape(Ncoef[0]));
    EXPECT_EQ(Env::shape(g->getTFNominatorCoeff(Ncoef, stmt, 1)), "3");
}
} // namespace
