// The expansions of differential equations into step residuals, on the fixed test model:
// x is the state (with the history parameter p), y and z are its stage variables, w is an
// algebraic variable, q is the step size dT and r the time t.

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace
{
// A solver that lends a DAE variable map, as the DAE solver does.
template <typename T>
class MapSolver : public sl::Solver<T>
{
public:
    using sl::Solver<T>::Solver;
    cnt::SafeFullVector<sl::_DAEVM>* getDAEVarMap() override { return &map; }
    cnt::SafeFullVector<sl::_DAEVM> map;
};

template <typename T>
class ExpressionTreeDAE : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;
    using Tok = typename Env::Tok;

    static constexpr unsigned x = 0, y = 1, z = 2, p = 4, q = 5, r = 6;

    ExpressionTreeDAE()
    {
        mapSolver.map.reserve(Env::nVars);
        mapSolver.map[x].historyParam = int(p - Env::nVars);
        mapSolver.map[x].firstStageVar = int(y);
        info.reserve(Env::nVars + Env::nParams);
        for (unsigned k = 0; k < Env::nVars + Env::nParams; ++k)
            info[k].symbolType = k < Env::nVars ? sc::SymbolType::Variable : sc::SymbolType::Parameter;
        info[x].symbolType = sc::SymbolType::State;
        env.data.pSolver = &mapSolver;
        env.data.pSymbolInfo = &info;
    }

    typename Tree::_timeVars timeVars() const
    {
        typename Tree::_timeVars tv;
        tv.var = x;
        tv.dTSymbol = q;
        tv.tSymbol = r;
        return tv;
    }

    // The two-stage Gauss-Legendre tableau (the three-stage one is filled the same way).
    static matrix::Butcher<3> gauss2()
    {
        matrix::Butcher<3> b;
        b.A.rows = b.A.cols = 2;
        const double s3 = std::sqrt(3.0);
        b.A(0, 0) = 0.25;
        b.A(0, 1) = 0.25 - s3 / 6;
        b.A(1, 0) = 0.25 + s3 / 6;
        b.A(1, 1) = 0.25;
        b.b.rows = b.c.rows = 2;
        b.b.cols = b.c.cols = 1;
        b.b.values[0] = b.b.values[1] = 0.5;
        b.c.values[0] = 0.5 - s3 / 6;
        b.c.values[1] = 0.5 + s3 / 6;
        return b;
    }

    // The residual of the trapezoidal rule, or of Euler when euler is set.
    std::string zeroStage(const std::string& text, bool euler)
    {
        Tree* t = env.tree(text);
        if (!t)
            return "";
        if (euler)
            t->expandDAEForEuler(x, q);
        else
        {
            auto tv = timeVars();
            EXPECT_TRUE(t->expandDAEForTrapezoid(t->getIntNode(), tv));
        }
        return Env::shape(t->getRoot());
    }

    Env env;
    MapSolver<T> mapSolver {&env.log};
    cnt::SafeFullVector<sc::_SI> info;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeDAE, Scalars);

TYPED_TEST(ExpressionTreeDAE, EulerAndTrapezoidResiduals)
{
    const struct
    {
        const char* text;
        bool euler;
        const char* residual;
    } cases[] = {
        {"-w*x", true, "(p + ((q * (0 - (w * x))) - x))"},
        {"int(w)", true, "(p + ((q * w) - x))"},
        {"2*int(w)", true, "(p + ((q * (2 * w)) - x))"},
        // The start of the step reads the history parameter; w keeps its end value.
        {"-w*x", false, "(p + (((q / 2) * ((0 - (w * p)) + (0 - (w * x)))) - x))"},
        // The time is shifted to the start of the step.
        {"sin(r)", false, "(p + (((q / 2) * (sin((r - q)) + sin(r))) - x))"},
        // Neither state nor time: read at the end of the step only.
        {"w*q", false, "(p + ((q * (w * q)) - x))"},
        // The factor outside the integral stays.
        {"2*int(x + w)", false, "(p + ((2 * ((q / 2) * ((p + w) + (x + w)))) - x))"},
        {"int(x)/q", false, "(p + ((((q / 2) * (p + x)) / q) - x))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(this->zeroStage(c.text, c.euler), c.residual) << c.text << (c.euler ? " Euler" : " trapezoid");
}

TYPED_TEST(ExpressionTreeDAE, ExpandedTreeCompilesAndCountsItsNodes)
{
    using Tree = typename TestFixture::Tree;
    Tree* t = this->env.tree("2*int(x*w + sin(r))");
    ASSERT_NE(t, nullptr);
    auto tv = this->timeVars();
    t->expandDAEForTrapezoid(t->getIntNode(), tv);
    const std::uint32_t tokens = t->getNoOfTokens();
    const std::uint32_t vars = t->getNoOfVarRefs(), params = t->getNoOfParamRefs(), consts = t->getNoOfConsts();
    t->calcNoOfTokensAndData();
    EXPECT_EQ(t->getNoOfTokens(), tokens);
    EXPECT_EQ(t->getNoOfVarRefs(), vars);
    EXPECT_EQ(t->getNoOfParamRefs(), params);
    EXPECT_EQ(t->getNoOfConsts(), consts);
    // The record counts what the expansion added to the 9 tokens of the parsed equation.
    EXPECT_EQ(tv.nTokens + 9u, tokens);

    // x=2, w=7, p=0.5, q=4, r=-1: 0.5 + 2*(4/2*((0.5*7 + sin(-5)) + (2*7 + sin(-1)))) - 2.
    this->env.setSampleValues();
    auto* e = this->env.fresh();
    ASSERT_TRUE(t->createPostFix(e));
    const double expected = 0.5 + 2 * (2 * ((0.5 * 7 + std::sin(-5.0)) + (2 * 7 + std::sin(-1.0)))) - 2;
    EXPECT_NEAR(treetest::re(this->env.evaluate(e)), expected, 1e-12);
}

TYPED_TEST(ExpressionTreeDAE, GaussLegendreStageAndStepResiduals)
{
    using Node = typename TestFixture::Node;
    using Tree = typename TestFixture::Tree;
    this->env.data.daeMethod = 2;
    matrix::Butcher<3> b = TestFixture::gauss2();

    // x' = x + t: every stage reads its own stage variable and time.
    Tree* t = this->env.tree("x + r");
    ASSERT_NE(t, nullptr);
    Node* out[4] = {};
    auto tv = this->timeVars();
    ASSERT_TRUE(t->expandDAEForImplicitRK2(nullptr, tv, b, out));
    // Evaluated with x=2, y=3, z=5 (the stages), p=0.5, q=4, r=-1.
    this->env.setSampleValues();
    auto value = [&](Node* root) {
        Tree* holder = this->env.newTree();
        holder->setTreeNode(root);
        auto* e = this->env.fresh();
        EXPECT_TRUE(holder->createPostFix(e));
        return treetest::re(this->env.evaluate(e));
    };
    const double f0 = 3 + (-1 - (1 - b.c.values[0]) * 4), f1 = 5 + (-1 - (1 - b.c.values[1]) * 4);
    EXPECT_NEAR(value(out[0]), 0.5 + 4 * (0.5 * f0 + 0.5 * f1) - 2, 1e-12);
    EXPECT_NEAR(value(out[1]), 0.5 + 4 * (b.A(0, 0) * f0 + b.A(0, 1) * f1) - 3, 1e-12);
    EXPECT_NEAR(value(out[2]), 0.5 + 4 * (b.A(1, 0) * f0 + b.A(1, 1) * f1) - 5, 1e-12);

    // Only parameters (three stages): one end-of-step term, the stage variables go to 0.
    this->env.data.daeMethod = 3;
    Tree* u = this->env.tree("q*p");
    ASSERT_NE(u, nullptr);
    Node* out3[4] = {};
    ASSERT_TRUE(u->expandDAEForImplicitRK(nullptr, tv, b, out3));
    EXPECT_EQ(TestFixture::Env::shape(out3[0]), "((p + (q * (q * p))) - x)");
    EXPECT_EQ(TestFixture::Env::shape(out3[1]), "y");
    EXPECT_EQ(TestFixture::Env::shape(out3[2]), "z");
    EXPECT_EQ(TestFixture::Env::shape(out3[3]), "w");

    // The integral form keeps what lies outside the integral in every residual.
    this->env.data.daeMethod = 2;
    Tree* v = this->env.tree("2*int(x)");
    ASSERT_NE(v, nullptr);
    Node* outI[4] = {};
    ASSERT_TRUE(v->expandDAEForImplicitRK2(v->getIntNode(), tv, b, outI));
    EXPECT_NEAR(value(outI[0]), 0.5 + 2 * (4 * (0.5 * 3 + 0.5 * 5)) - 2, 1e-12);
    EXPECT_NEAR(value(outI[2]), 0.5 + 2 * (4 * (b.A(1, 0) * 3 + b.A(1, 1) * 5)) - 5, 1e-12);
}

TYPED_TEST(ExpressionTreeDAE, IntegralFormQueries)
{
    using Tree = typename TestFixture::Tree;
    using Tok = typename TestFixture::Tok;
    const struct
    {
        const char* text;
        bool found;
        bool independentOfT;
    } cases[] = {
        {"int(w)", true, true},
        {"q * int(w) / 2", true, true},
        {"int(w) / q", true, true},
        {"r * int(w)", true, false}, // the time outside the integral
        {"y * int(w)", true, false}, // a variable outside the integral
        {"int(w) + 1", false, true}, // a sum is not searched
        {"p + int(-q*x)", false, true},
        {"q / int(w)", false, true}, // nor a divisor
    };
    for (const auto& c : cases)
    {
        Tree* t = this->env.tree(c.text);
        ASSERT_NE(t, nullptr) << c.text;
        auto* node = t->getIntNode();
        EXPECT_EQ(node != nullptr, c.found) << c.text;
        if (node)
        {
            EXPECT_EQ(t->isVariableIndependent(node, int(TestFixture::r - TestFixture::Env::nVars)), c.independentOfT)
                << c.text;
        }
    }
    Tree* t = this->env.tree("3 * int(x + w)");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isTokenAvailable(t->getRoot(), Tok::Function));
    EXPECT_FALSE(t->isTokenAvailable(t->getRoot()->pLeftNode, Tok::Function));
    const std::uint32_t tokens = t->getNoOfTokens();
    t->removeIntegration(t->getIntNode());
    EXPECT_EQ(TestFixture::Env::shape(t->getRoot()), "(3 * (x + w))");
    EXPECT_EQ(t->getNoOfTokens(), tokens - 1);
}
} // namespace
