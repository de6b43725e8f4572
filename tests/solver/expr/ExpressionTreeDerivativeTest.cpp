// Symbolic differentiation: every rule checked against a central finite difference of the
// compiled expression, the simple results by their printed text, the operators and functions
// without a rule by their error-text entry, and the derivative lists of lim() calls.

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
template <typename T>
class ExpressionTreeDerivative : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;
    using Eval = typename Env::Eval;

    void SetUp() override
    {
        used.reserve(int(Env::nVars));
        usedForLimits.reserve(int(Env::nVars));
        env.data.pLastUsedVars = &used;
        env.data.pLastUsedVarsForLimits = &usedForLimits;
        env.data.pFnLimits = &limits();
        setPoint(0.5);
    }

    // x at v, the other symbols at fixed values away from every special point.
    void setPoint(double v)
    {
        T* vars = env.solver.getVariablesPtr();
        vars[0] = T(v);
        vars[1] = T(1.7);
        vars[2] = T(0.6);
        vars[3] = T(-0.9);
        T* params = env.solver.getParamsPtr();
        params[0] = T(0.5);
        params[1] = T(-1.25);
        params[2] = T(2.0);
    }

    // The limits the evaluation machine reads: the solver's own.
    sl::FnLimits<T>& limits() { return env.solver.getFnLimits(); }

    Tree* newTree(bool simplify) { return &env.trees.emplace_back(&env.data, &limits(), int(Env::nVars), simplify); }

    Tree* build(const std::string& text, bool simplify = true)
    {
        auto* list = env.lex(text);
        Tree* tree = newTree(simplify);
        const bool ok = list && tree->makeExpressionTree(list, sc::ExpressionType::Ordinary);
        EXPECT_TRUE(ok) << text;
        return ok ? tree : nullptr;
    }

    // The derivative tree of text by var; null when createDerivative2 fails.
    Tree* derive(const std::string& text, int var = 0, bool simplify = true)
    {
        Tree* src = build(text, simplify);
        if (!src)
            return nullptr;
        return derive(src, var, simplify);
    }

    Tree* derive(Tree* src, int var, bool simplify = true)
    {
        Tree* dst = newTree(simplify);
        return src->createDerivative2(*dst, var) ? dst : nullptr;
    }

    std::string text(Tree* derivative) { return derivative->hasRoot() ? derivative->getInfix(false) : "<empty>"; }

    Eval* compile(Tree* tree)
    {
        Eval* e = env.newEvaluator();
        EXPECT_TRUE(tree->createPostFix(e));
        return e;
    }

    T valueAt(Eval* e, double x)
    {
        setPoint(x);
        return env.evaluate(e);
    }

    std::string lastError() const
    {
        const td::String all = env.solver.getErrorStr().toString();
        std::string s(all.c_str());
        const auto nl = s.rfind('\n');
        return nl == std::string::npos ? s : s.substr(nl + 1);
    }

    Env env;
    cnt::FixNumSet<int> used;
    cnt::FixNumSet<int> usedForLimits;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ExpressionTreeDerivative, Scalars);

double re(double v) { return v; }
double re(const std::complex<double>& v) { return v.real(); }
double im(double) { return 0; }
double im(const std::complex<double>& v) { return v.imag(); }

// Every operator and function with a rule: the compiled derivative by x against a central
// finite difference of the compiled expression, at points inside each function's domain and
// away from its non-smooth points.
TYPED_TEST(ExpressionTreeDerivative, DerivativesMatchFiniteDifferences)
{
    const std::vector<double> usual {0.35, 0.8, 1.45};
    const struct
    {
        const char* text;
        std::vector<double> points;
    } cases[] = {
        {"x + y * x", {}},
        {"x - 3", {}},
        {"y - x", {}},
        {"5 - 2 * x", {}},
        {"y - x * x", {}},
        {"(x + 1) - (x * x - y)", {}},
        {"x * x", {}},
        {"x * y * x * z", {}},
        {"(x + 1) * (x - y)", {}},
        {"x / y", {}},
        {"y / x", {}},
        {"x / x + x", {}},
        {"(y + x) / 3", {}},
        {"y / (x * x + 1)", {}},
        {"(x + 1) / (x * x + 2)", {}},
        {"x / (x + 1)", {}},
        {"x ^ 3", {}},
        {"x ^ 2 + x ^ 1 + x ^ 0", {}},
        {"x ^ 0.5", {}},
        {"x ^ y", {}},
        {"x ^ (y + 1)", {}},
        {"(x * 2 + 1) ^ 3", {}},
        {"(x + 1) ^ 2", {}},
        {"(x + 1) ^ 1", {}},
        {"(x + 1) ^ 0 + x", {}},
        {"(x * x + 1) ^ p", {}},
        {"y ^ x", {}},
        {"2 ^ (3 * x)", {}},
        {"2 ^ x", {}},
        {"1 ^ x + 0 ^ y + x", {}},
        {"y ^ (3 * x)", {}},
        {"x ^ x", {}},
        {"(x + 1) ^ (x * 0.5)", {}},
        {"exp(x) ^ x", {}},
        {"abs(x * 2 - 1)", {-1.2, -0.3, 0.9, 1.6}},
        {"abs(x)", {-0.7, 0.45}},
        {"acos(x * 0.5)", {}},
        {"asin(x * 0.5)", {}},
        {"atg(x * x)", {}},
        {"cos(x * y)", {}},
        {"exp(2 * x)", {}},
        {"exp(x)", {}},
        {"sqrt(x + 2)", {}},
        {"sqrt(x)", {}},
        {"ln(x + 3)", {}},
        {"ln(x)", {}},
        {"log(x * x + 1)", {}},
        {"log(x)", {}},
        {"sin(x) ^ 2", {}},
        {"sin(x)", {}},
        {"tg(x)", {}},
        {"sqr(x + y)", {}},
        {"sqr(x)", {}},
        {"sinh(x)", {}},
        {"cosh(x * 2)", {}},
        {"tgh(x)", {}},
        {"asnh(x)", {}},
        {"acsh(x + 3)", {}},
        {"atgh(x * 0.3)", {}},
        {"sign(x - 1) * 3 + x", {0.2, 1.7}},
        {"atg2(x, 2)", {}},
        {"atg2(y, x)", {}},
        {"atg2(x * x + 1, x - 3)", {}},
        {"atg2(2, x)", {}},
        {"0 - x", {}},
        {"p * x ^ 2 + q * x + r", {}},
        {"x * p + q * x - r", {}},
        {"sin(cos(x) * exp(x / 2)) / (1 + sqr(x))", {}},
        {"sqrt(x * x + y * y) - atg(y / x) * ln(x + 1) ^ 2", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto* src = this->build(c.text);
        ASSERT_TRUE(src);
        auto* e = this->compile(src);
        auto* d = this->derive(src, 0);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->hasRoot()) << "an expression of x has a derivative by x";
        auto* de = this->compile(d);
        // The source compiles to the same program as before it was differentiated.
        auto* again = this->compile(src);
        EXPECT_EQ(this->env.program(e), this->env.program(again));
        for (double x : c.points.empty() ? usual : c.points)
        {
            const double h = 1e-6;
            const TypeParam fd = (this->valueAt(e, x + h) - this->valueAt(e, x - h)) / TypeParam(2 * h);
            const TypeParam got = this->valueAt(de, x);
            const double scale = std::max(1.0, std::abs(re(fd)));
            EXPECT_NEAR(re(got), re(fd), 1e-6 * scale) << "at x = " << x << ": " << d->getInfix(false);
            EXPECT_NEAR(im(got), im(fd), 1e-6 * scale) << "at x = " << x;
        }
    }
    EXPECT_TRUE(this->env.log.entries.empty());
}

// The shapes of the simple derivatives, with the model's simplification on.
TYPED_TEST(ExpressionTreeDerivative, SimpleDerivativesPrint)
{
    const struct
    {
        const char* text;
        int var;
        const char* infix;
    } cases[] = {
        {"x * x", 0, "(2*x)"},
        {"x / x", 0, "0"},
        {"x ^ 2", 0, "(2*x)"},
        {"x ^ 1", 0, "1"},
        {"x ^ 0", 0, "0"},
        {"x ^ 3", 0, "(3*(x^2))"},
        {"y - x", 0, "-1"},
        {"5 - 2 * x", 0, "-2"},
        {"3 * y", 0, "<empty>"},
        {"p * q + base.a", 0, "<empty>"},
        {"x", 0, "1"},
        {"x * y", 1, "x"},
        {"x + y + z", 2, "1"},
        {"sign(x)", 0, "0"},
        {"sin(x)", 0, "cos(x)"},
        {"2 ^ (3 * x)", 0, "(2.07944*(2^(3*x)))"},
        {"y ^ (3 * x)", 0, "((ln(y)*3)*(y^(3*x)))"},
        {"p ^ x", 0, "(ln(p)*(p^x))"},
        {"x / 2", 0, "0.5"},
        {"2 / x", 0, "(0-(2/(x^2)))"},
    };
    for (const auto& c : cases)
    {
        auto* d = this->derive(c.text, c.var);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(this->text(d), c.infix) << c.text;
    }
    EXPECT_TRUE(this->env.log.entries.empty());

    // With the switch off the factors stay as the rules build them.
    auto* d = this->derive("log(x)", 0, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(this->text(d), "(1*(0.434294/x))");
    ASSERT_TRUE(d->hasRoot());
    const auto* root = d->getRoot();
    ASSERT_TRUE(root->pRightNode && root->pRightNode->pLeftNode);
    EXPECT_EQ(root->pRightNode->pLeftNode->pToken->value, TypeParam(0.4342944819032518));

    // atg2(f, g) is differentiated as atg(f / g).
    auto* viaAtg2 = this->derive("atg2(x, 2)", 0);
    auto* viaAtg = this->derive("atg(x / 2)", 0);
    ASSERT_TRUE(viaAtg2 && viaAtg);
    EXPECT_EQ(this->text(viaAtg2), this->text(viaAtg));

    // A parent-model symbol never depends on a variable of this model, even with its index.
    d = this->derive("base.a * 2", 0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->hasRoot());
}

// d(e^x)/dx is a copy of e^x, for the constant e as its own token kind and as the real number
// the parser makes of the name.
TYPED_TEST(ExpressionTreeDerivative, BaseEGivesTheSamePower)
{
    using Tok = typename TestFixture::Tok;
    for (const bool ownKind : {true, false})
    {
        auto* src = this->build("2 ^ x");
        ASSERT_TRUE(src);
        auto* base = src->getRoot()->pLeftNode;
        base->pToken->type = ownKind ? Tok::E : Tok::RealConst;
        base->pToken->value = TypeParam(M_E);
        auto* d = this->derive(src, 0);
        ASSERT_TRUE(d && d->hasRoot());
        const auto* root = d->getRoot();
        EXPECT_NE(root, src->getRoot());
        EXPECT_EQ(root->pToken->type, Tok::Pow);
        EXPECT_EQ(root->pLeftNode->pToken->type, base->pToken->type);
        EXPECT_EQ(root->pRightNode->pToken->type, Tok::Symbol);
    }
}

// Operators and functions without a rule: one error-text entry, "@ET.CantDiff" at the
// statement's position, and false.
TYPED_TEST(ExpressionTreeDerivative, OperatorsAndFunctionsWithoutRule)
{
    using Tok = typename TestFixture::Tok;
    auto& env = this->env;
    std::vector<std::pair<std::string, std::string>> functions = {
        {"min(x, 1)", "min"},         {"max(y, x)", "max"},     {"round(x, 2)", "round"},
        {"diff(x, 1)", "diff"},       {"int(x)", "int"},        {"disn(x, 0, 1)", "disn"},
        {"disc(x, 0, 0.5)", "disc"},  {"3 + 2 * min(x, 1)", "min"}};
    if constexpr (sl::isComplex<TypeParam>)
        for (const char* name : {"cabs", "rtop", "ptor", "real", "imag"})
            functions.emplace_back(std::string(name) + "(x * 2)", name);
    for (const auto& [text, name] : functions)
    {
        SCOPED_TRACE(text);
        env.log.entries.clear();
        env.solver.getErrorStr().reset();
        EXPECT_FALSE(this->derive(text, 0));
        EXPECT_EQ(this->lastError(), "(0,Other):Function " + name +
                                         " cannot be differentiated and thus cannot be used as part of NLEqs!");
        ASSERT_EQ(env.messages().size(), 1u);
        EXPECT_EQ(env.messages()[0].key, "@ET.CantDiff");
        EXPECT_EQ(env.messages()[0].line, TestFixture::Env::line);
        EXPECT_EQ(env.messages()[0].column, TestFixture::Env::column);
    }

    // Every operator without a rule, as a node over x and 1 ("not" over x alone).
    const std::uint8_t operators[] = {Tok::Mod,       Tok::Backslash, Tok::Or,        Tok::And,       Tok::Xor,
                                      Tok::Greater,   Tok::GreaterEq, Tok::Less,      Tok::LessEq,    Tok::Equal,
                                      Tok::NotEqual,  Tok::Not,       Tok::Assign,    Tok::AddAssign, Tok::SubAssign,
                                      Tok::MultAssign, Tok::DivAssign, Tok::PowAssign};
    env.data.location = sl::SolutionLocation::NLEqs;
    for (const std::uint8_t type : operators)
    {
        const std::string name = sl::g_cOperNames[type - Tok::Add];
        SCOPED_TRACE(name);
        env.log.entries.clear();
        env.solver.getErrorStr().reset();
        auto* src = this->build("x + 1");
        ASSERT_TRUE(src);
        auto* root = src->getRoot();
        root->pToken->type = static_cast<typename Tok::Type>(type);
        if (type == Tok::Not)
            root->pRightNode = nullptr;
        EXPECT_FALSE(this->derive(src, 0));
        EXPECT_EQ(this->lastError(), "(0,NLEqs):Differentiation is not defined for operator '" + name + "'");
        ASSERT_EQ(env.messages().size(), 1u);
        EXPECT_EQ(env.messages()[0].key, "@ET.CantDiff");
    }
    // The same operators through the parser's spelling: every one builds, and none derives.
    for (const char* text : {"x > 1", "(x <= y) * 2", "x == 1", "x and y", "not x", "x % 2"})
    {
        SCOPED_TRACE(text);
        auto* list = env.lex(text);
        auto* src = this->newTree(true);
        ASSERT_TRUE(list);
        ASSERT_TRUE(src->makeExpressionTree(list, sc::ExpressionType::Ordinary));
        env.log.entries.clear();
        EXPECT_FALSE(this->derive(src, 0));
        ASSERT_EQ(env.messages().size(), 1u);
        EXPECT_EQ(env.messages()[0].key, "@ET.CantDiff");
    }

    // Without dependence on the variable nothing is differentiated, so nothing fails.
    env.log.entries.clear();
    env.solver.getErrorStr().reset();
    for (const char* text : {"min(y, 1) + x", "max(p, q) * x", "(y > 1) + x", "round(y, 2) * x"})
    {
        auto* d = this->derive(text, 0);
        ASSERT_TRUE(d) << text;
        EXPECT_TRUE(d->hasRoot()) << text;
    }
    EXPECT_TRUE(env.log.entries.empty());
    EXPECT_TRUE(env.solver.getErrorStr().isEmpty());
}

// Statistics and generator leaves do not depend on a variable.
TYPED_TEST(ExpressionTreeDerivative, StatisticsAndGeneratorsAreConstant)
{
    for (const char* text : {"smin(S1) * 2", "rnd(G1) + avg(S2)"})
    {
        auto* d = this->derive(text, 0);
        ASSERT_TRUE(d) << text;
        EXPECT_FALSE(d->hasRoot()) << text;
    }
    auto* d = this->derive("x * smax(S1)", 0);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(TestFixture::Env::shape(d->getRoot()), "smax[0]");
}

// A very long equation is a tree as deep as it has terms: both passes walk it without
// recursion.
TYPED_TEST(ExpressionTreeDerivative, LongEquations)
{
    std::string text = "x";
    for (int k = 0; k < 60000; ++k)
        text += k % 2 ? " + x * y" : " - x";
    auto* d = this->derive(text, 0, false);
    ASSERT_TRUE(d && d->hasRoot());
    auto* e = this->compile(d);
    EXPECT_NEAR(re(this->valueAt(e, 0.5)), 1 - 30000 + 30000 * 1.7, 1e-6);
}

// A run of derivatives by every variable with the colouring taken from one recorded walk gives
// the trees (tokens, shapes and marks) that colouring by a walk per variable gives, and leaves
// the source tree's marks the same after each of them. A variable the record does not hold, and
// a tree the record cannot cover (the complex build), fall back to the walk.
TYPED_TEST(ExpressionTreeDerivative, RecordedDependenciesGiveTheWalksDerivatives)
{
    using Node = typename TestFixture::Node;
    // Preorder: type, index, value, marks, and a marker for each missing operand.
    auto shape = [](const Node* root) {
        std::string out;
        std::vector<const Node*> pending {root};
        while (!pending.empty())
        {
            const Node* n = pending.back();
            pending.pop_back();
            if (!n)
            {
                out += "_ ";
                continue;
            }
            out += std::to_string(int(n->pToken->type)) + ":" + std::to_string(n->pToken->index) + ":" +
                   std::to_string(re(n->pToken->value)) + ":" + std::to_string(n->leftMark) + "/" +
                   std::to_string(n->rightMark) + " ";
            pending.push_back(n->pRightNode);
            pending.push_back(n->pLeftNode);
        }
        return out;
    };
    const char* cases[] = {
        "x^3 - 1 + (x - y) + (x - z) + (x - w)",
        "x * y * x * z - w / (y + 2)",
        "sin(x * y) + exp(z) * atg2(y, x) - log(w + x * z)",
        "sqrt(x * x + y * y) - abs(z - w) + p * x",
        "(x + 1) / (y - 2) ^ 2 + 3 * p",
        "2 * p + 1",
        "0 - x - (y * z) * 2",
    };
    for (const char* text : cases)
    {
        for (bool simplify : {true, false})
        {
            auto* walked = this->build(text, simplify);
            auto* recorded = this->build(text, simplify);
            ASSERT_TRUE(walked && recorded) << text;
            sl::VariableDependencies<TypeParam> dependencies;
            // Variable 3 left out: its derivative is coloured by the walk.
            for (int var : {0, 1, 2})
                dependencies.addVariable(var);
            dependencies.record(recorded->getRoot());
            EXPECT_EQ(dependencies.isUsable(), (std::is_same_v<TypeParam, double>)) << text;
            for (int var = 0; var < int(TestFixture::Env::nVars); ++var)
            {
                const bool last = var + 1 == int(TestFixture::Env::nVars);
                auto* a = this->newTree(simplify);
                auto* b = this->newTree(simplify);
                ASSERT_TRUE(walked->createDerivative2(*a, var, last)) << text;
                ASSERT_TRUE(recorded->createDerivative2(*b, var, last, &dependencies)) << text;
                ASSERT_EQ(a->hasRoot(), b->hasRoot()) << text << " by " << var;
                if (a->hasRoot())
                {
                    EXPECT_EQ(this->text(a), this->text(b)) << text << " by " << var;
                    EXPECT_EQ(shape(a->getRoot()), shape(b->getRoot())) << text << " by " << var;
                }
                EXPECT_EQ(shape(walked->getRoot()), shape(recorded->getRoot())) << text << " by " << var;
            }
        }
    }
}

// The derivative list of a lim() call: one compiled derivative per used variable, ascending, in
// the groups that have a Jacobian; the equation's derivative refers to the list by position.
TYPED_TEST(ExpressionTreeDerivative, LimitDerivativeLists)
{
    auto& env = this->env;
    env.data.location = sl::SolutionLocation::NLEqs;
    this->used.insert(0);

    auto* tree = this->build("2 * lim(x * y + z, 0, 1)");
    ASSERT_TRUE(tree);
    ASSERT_EQ(this->limits().size(), 1u);
    const auto& list = this->limits().getFnLimit(1).getDerivatives();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].varIndex, 0);
    EXPECT_EQ(env.program(list[0].pEvaluator), "var y");
    EXPECT_EQ(list[1].varIndex, 1);
    EXPECT_EQ(env.program(list[1].pEvaluator), "var x");
    EXPECT_EQ(list[2].varIndex, 2);
    EXPECT_EQ(env.program(list[2].pEvaluator), "const 1");

    // d/dy of the equation: 2 times the limit's derivative number 2.
    auto* d = this->derive(tree, 1);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(this->text(d), "(2*lim(1,2))");
    EXPECT_EQ(d->getNoOfConsts(), 2u);
    EXPECT_EQ(env.program(this->compile(d)), "#2 #ref1.2 lim *");
    // w is not used by the limit: no derivative.
    d = this->derive(tree, 3);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->hasRoot());

    // The derivative's value follows the limit: its derivative inside the bounds, 0 on them.
    auto* de = this->compile(this->derive(tree, 0));
    sl::CU<TypeParam> cu(&env.solver);
    this->setPoint(0.2);
    this->limits().getFnLimit(1).evaluate(cu);
    EXPECT_NEAR(re(env.evaluate(de)), 2 * 1.7, 1e-12);
    this->setPoint(0.9);
    this->limits().getFnLimit(1).evaluate(cu);
    EXPECT_EQ(re(env.evaluate(de)), 0.0);

    // A variable that cannot be differentiated gets no entry; the others do.
    env.log.entries.clear();
    tree = this->build("lim(x + min(y, 1), 0, 1)");
    ASSERT_TRUE(tree);
    const auto& partial = this->limits().getFnLimit(2).getDerivatives();
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].varIndex, 0);
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].key, "@ET.CantDiff");
    d = this->derive(tree, 1);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->hasRoot()) << "without an entry the limit counts as independent of y";

    // Outside the Jacobian groups, and for an expression of parameters, no list.
    env.data.location = sl::SolutionLocation::PreProc;
    ASSERT_TRUE(this->build("lim(x, 0, 1)"));
    EXPECT_EQ(this->limits().getFnLimit(3).getDerivatives().size(), 0u);
    env.data.location = sl::SolutionLocation::MeasEqs;
    ASSERT_TRUE(this->build("lim(p * 2, 0, 1)"));
    EXPECT_EQ(this->limits().getFnLimit(4).getDerivatives().size(), 0u);
    // Without used variables of the equation the step is skipped.
    this->used.clear();
    env.data.location = sl::SolutionLocation::ECs;
    ASSERT_TRUE(this->build("lim(x, 0, 1)"));
    EXPECT_EQ(this->limits().getFnLimit(5).getDerivatives().size(), 0u);
    this->used.insert(3);
    ASSERT_TRUE(this->build("lim(x, 0, 1)"));
    ASSERT_EQ(this->limits().getFnLimit(6).getDerivatives().size(), 1u);
    EXPECT_EQ(env.program(this->limits().getFnLimit(6).getDerivatives()[0].pEvaluator), "const 1");
}

// Complex build, conjugate pairs: variable 0 with its conjugate 1.
TEST(ExpressionTreeDerivativeComplex, ConjugatePairs)
{
    using Env = treetest::TreeEnv<std::complex<double>>;
    Env env;
    auto derive = [&](const char* text, int var) -> Env::Tree* {
        auto* src = env.build(text);
        EXPECT_TRUE(src) << text;
        src->setSimplify(true);
        auto* dst = env.newTree();
        return src->createDerivative2(*dst, var) ? dst : nullptr;
    };
    // conj(x·x) depends on the conjugate of x only.
    auto* d = derive("conj(x * x)", 0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->hasRoot());
    d = derive("conj(x * x)", 1);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(Env::shape(d->getRoot()), "conj((2 * x))");
    // conj(y) is the conjugate's conjugate: x.
    d = derive("conj(y) * 3", 0);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(Env::shape(d->getRoot()), "3");
    // A constant derivative is conjugated in place; a negation conjugates its operand.
    d = derive("conj(3i * x)", 1);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(d->getRoot()->pToken->value, std::complex<double>(0, -3));
    d = derive("conj(0 - x * x)", 1);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(Env::shape(d->getRoot()), "(0 - conj((2 * x)))");
    // Outside conj the pair is two variables.
    d = derive("x * conj(x)", 0);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(Env::shape(d->getRoot()), "conj(x)");
    d = derive("x * conj(x)", 1);
    ASSERT_TRUE(d && d->hasRoot());
    EXPECT_EQ(Env::shape(d->getRoot()), "x");
    // The variable of the pass stays what was asked for.
    EXPECT_EQ(env.trees.front().getCurrentDiffVariable(), 0u);
}
} // namespace
