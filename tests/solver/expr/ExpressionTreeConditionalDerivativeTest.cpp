// The Jacobian structures of if/else and switch equations: per branch the list of derivatives by
// the used variables it depends on, the statement's own conditions, nested "else if" levels,
// and the failures.

#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Typed fixture for the derivative structures of conditional trees. A tree is built from text with
// simplification on, compiled, and then derived into a fresh evaluator. Only variables in the used
// set get derivative entries.
template <typename T>
class ConditionalDerivative : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tree = typename Env::Tree;
    using Eval = typename Env::Eval;
    using EType = typename Eval::Type;

    void SetUp() override
    {
        // The used set is registered as the data's last-used variables. The derivative lists are
        // built for the indices it holds, and a derivative that is zero by a variable is left out
        // of them.
        used.reserve(int(Env::nVars));
        env.data.pLastUsedVars = &used;
    }

    void use(std::initializer_list<int> vars)
    {
        // Replaces the set, so entries from an earlier call do not carry over.
        used.clear();
        for (int v : vars)
            used.insert(v);
    }

    Tree* tree(const char* text)
    {
        Tree* t = env.build(text);
        EXPECT_TRUE(t) << text;
        // Simplification makes constant derivatives print as "const n", as the expected lists
        // show.
        if (t)
            t->setSimplify(true);
        return t;
    }

    Tree* ifElse(const char* cond, Tree* thenTree, Tree* elseTree)
    {
        // The condition is built from text while the branches are given as trees, so a branch can
        // itself be an if/else, which gives an "else if" chain.
        Tree* t = env.newTree();
        t->setSimplify(true);
        t->setIfThenElse(tree(cond), thenTree, elseTree);
        return t;
    }

    // The statement compiled, then its derivative structure as the model compiler asks for it:
    // a fresh if/else evaluator with the statement's condition.
    Eval* deriveIf(Tree* statement, Eval*& compiled, bool& ok)
    {
        // The statement is compiled first because the destination needs that compiled condition.
        // The branch lists start empty (null, 0), and createIfThenDerivative2 fills them. dst is
        // returned even when the call fails.
        compiled = env.newEvaluator();
        EXPECT_TRUE(statement->createPostFix(compiled));
        Eval* dst = env.newEvaluator();
        dst->setType(EType::IfThenElse);
        dst->setIfThenElseEvaluators(compiled->getCondition(), nullptr, 0, nullptr, 0);
        ok = statement->createIfThenDerivative2(dst);
        return dst;
    }

    // "program @column" of each evaluator of a list.
    std::string list(const Eval* first, std::uint32_t n)
    {
        std::string s;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            if (k)
                s += "; ";
            // Each entry prints as its program and target column. Every entry must be a parameter
            // assignment with '='.
            s += env.program(&first[k]) + " @" + std::to_string(first[k].getVarIndex());
            EXPECT_EQ(first[k].getAssignmentType(), Eval::AssignmentType::Parameter);
            EXPECT_EQ(first[k].getOpChar(), '=');
        }
        return s;
    }

    std::vector<std::string> keys()
    {
        std::vector<std::string> out;
        // Message keys in log order, so the nesting of failures can be compared as a sequence.
        for (const auto& m : env.messages())
            out.push_back(m.key);
        return out;
    }

    void setX(double x)
    {
        // Variables 0, 1 and 2 are x, y and z. Only x changes; y = 1.3 and z = −0.4 stay fixed.
        T* vars = env.solver.getVariablesPtr();
        vars[0] = T(x);
        vars[1] = T(1.3);
        vars[2] = T(-0.4);
    }

    Env env;
    cnt::FixNumSet<int> used;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ConditionalDerivative, Scalars);

// Real part of either scalar type, so the checks and the branch test use one double.
double re(double v) { return v; }
double re(const std::complex<double>& v) { return v.real(); }

TYPED_TEST(ConditionalDerivative, IfElseBranchLists)
{
    using EType = typename TestFixture::EType;
    // With x and y used, "x * y" gives "var y @0; var x @1": y by x, then x by y. "2 * x" gives
    // only "const 2 @0", because its derivative by y is zero.
    this->use({0, 1});
    auto* stmt = this->ifElse("x > 0", this->tree("x * y"), this->tree("2 * x"));
    typename TestFixture::Eval* compiled = nullptr;
    bool ok = false;
    auto* dst = this->deriveIf(stmt, compiled, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dst->getType(), EType::IfThenElse);
    EXPECT_EQ(dst->getCondition(), compiled->getCondition()) << "the statement's own condition";
    ASSERT_EQ(dst->getThenCount(), 2u);
    EXPECT_EQ(this->list(dst->getThenEvaluators(), 2), "var y @0; var x @1");
    ASSERT_EQ(dst->getElseCount(), 1u);
    EXPECT_EQ(this->list(dst->getElseEvaluators(), 1), "const 2 @0");
    EXPECT_EQ(stmt->getNoOfThenDerivatives(), 2u);
    EXPECT_EQ(stmt->getNoOfElseDerivatives(), 1u);
    EXPECT_TRUE(this->env.log.entries.empty());
}

// The active branch's derivatives against finite differences on both sides of the switching
// point (never on it).
TYPED_TEST(ConditionalDerivative, ActiveBranchMatchesFiniteDifferences)
{
    auto& env = this->env;
    this->use({0});
    auto* thenTree = this->tree("sin(x) * x + 1");
    auto* elseTree = this->tree("exp(x / 2) - x ^ 3");
    auto* stmt = this->ifElse("x > 0.5", thenTree, elseTree);
    typename TestFixture::Eval* compiled = nullptr;
    bool ok = false;
    auto* dst = this->deriveIf(stmt, compiled, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(dst->getThenCount(), 1u);
    ASSERT_EQ(dst->getElseCount(), 1u);
    auto* thenValue = env.newEvaluator();
    auto* elseValue = env.newEvaluator();
    ASSERT_TRUE(thenTree->createPostFix(thenValue));
    ASSERT_TRUE(elseTree->createPostFix(elseValue));
    // 0.49 and 0.51 lie on either side of the switch at 0.5. With h = 1e-6 each central difference
    // (f(x+h) − f(x−h)) / 2h stays on one side, so it is compared with the branch active at x.
    for (double x : {-0.8, 0.2, 0.49, 0.51, 0.9, 1.7})
    {
        const double h = 1e-6;
        this->setX(x);
        const bool thenTaken = re(env.evaluate(dst->getCondition())) != 0;
        EXPECT_EQ(thenTaken, x > 0.5);
        auto* value = thenTaken ? thenValue : elseValue;
        auto* derivative = thenTaken ? dst->getThenEvaluators() : dst->getElseEvaluators();
        this->setX(x + h);
        const double up = re(env.evaluate(value));
        this->setX(x - h);
        const double down = re(env.evaluate(value));
        // x is set back before the derivative is evaluated, so the derivative is taken at the
        // point itself.
        this->setX(x);
        EXPECT_NEAR(re(env.evaluate(derivative)), (up - down) / (2 * h), 1e-6) << "x = " << x;
    }
}

TYPED_TEST(ConditionalDerivative, ElseIfChains)
{
    using EType = typename TestFixture::EType;
    this->use({0, 1});
    auto* inner = this->ifElse("x + 1 < 0", this->tree("x * x"), this->tree("y"));
    auto* stmt = this->ifElse("x > 0", this->tree("x * y"), inner);
    typename TestFixture::Eval* compiled = nullptr;
    bool ok = false;
    auto* dst = this->deriveIf(stmt, compiled, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dst->getCondition(), compiled->getCondition());
    // The outer then branch is "x * y" again, so its list is the same as in IfElseBranchLists.
    EXPECT_EQ(this->list(dst->getThenEvaluators(), dst->getThenCount()), "var y @0; var x @1");
    ASSERT_EQ(dst->getElseCount(), 1u);
    // The else branch is a single nested IfThenElse evaluator, not a list of derivatives. Its
    // condition is the evaluator compiled for the inner statement, not a new copy.
    const auto* nested = dst->getElseEvaluators();
    EXPECT_EQ(nested->getType(), EType::IfThenElse);
    // The inner if's condition, as the statement compiled it.
    EXPECT_EQ(nested->getCondition(), compiled->getElseEvaluators()->getCondition());
    EXPECT_EQ(this->env.program(nested->getCondition()), "x #1 + #0 <");
    // d(x·x)/dx prints as a product with x; "y" by y gives const 1 in column 1.
    EXPECT_EQ(this->list(nested->getThenEvaluators(), nested->getThenCount()), "#2 x * @0");
    EXPECT_EQ(this->list(nested->getElseEvaluators(), nested->getElseCount()), "const 1 @1");

    // A nested if in the then branch, and a chain three levels deep.
    auto* thenIf = this->ifElse("y > 1", this->tree("x + y"), this->tree("x - y"));
    auto* deepest = this->ifElse("x + 2 < 0", this->tree("y * 3"), this->tree("x"));
    auto* middle = this->ifElse("x + 1 < 0", this->tree("x ^ 2"), deepest);
    stmt = this->ifElse("x > 0", thenIf, middle);
    dst = this->deriveIf(stmt, compiled, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(dst->getThenCount(), 1u);
    const auto* thenNested = dst->getThenEvaluators();
    // "x + y" gives 1 and 1; "x - y" gives 1 and −1.
    EXPECT_EQ(this->list(thenNested->getThenEvaluators(), thenNested->getThenCount()), "const 1 @0; const 1 @1");
    EXPECT_EQ(this->list(thenNested->getElseEvaluators(), thenNested->getElseCount()), "const 1 @0; const -1 @1");
    ASSERT_EQ(dst->getElseCount(), 1u);
    const auto* second = dst->getElseEvaluators();
    EXPECT_EQ(this->list(second->getThenEvaluators(), second->getThenCount()), "#2 x * @0");
    ASSERT_EQ(second->getElseCount(), 1u);
    const auto* third = second->getElseEvaluators();
    EXPECT_EQ(this->env.program(third->getCondition()), "x #2 + #0 <");
    // "y * 3" has a derivative only by y, namely 3. The default branch "x" has one only by x,
    // namely 1.
    EXPECT_EQ(this->list(third->getThenEvaluators(), third->getThenCount()), "const 3 @1");
    EXPECT_EQ(this->list(third->getElseEvaluators(), third->getElseCount()), "const 1 @0");
    EXPECT_TRUE(this->env.log.entries.empty());
}

TYPED_TEST(ConditionalDerivative, IfFailures)
{
    this->use({0, 1});
    typename TestFixture::Eval* compiled = nullptr;
    // ok starts true, so a false result shows that the call set it.
    bool ok = true;
    const struct
    {
        const char* thenText;
        const char* elseText;
        std::vector<std::string> keys;
    } cases[] = {
        {"5", "x", {"@ET.ZeroThenExps"}},
        {"x", "p * 2", {"@ET.ZeroElseExps"}},
        {"min(x, 1)", "x", {"@ET.CantDiff", "@ET.ThenCantDiff"}},
        {"x", "y * round(x, 1)", {"@ET.CantDiff", "@ET.ElseCantDiff"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thenText);
        this->env.log.entries.clear();
        auto* stmt = this->ifElse("x > 0", this->tree(c.thenText), this->tree(c.elseText));
        this->deriveIf(stmt, compiled, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(this->keys(), c.keys);
    }

    // Deep in an else-if chain: the inner failure, then every enclosing level gives up.
    this->env.log.entries.clear();
    auto* deepest = this->ifElse("x + 2 < 0", this->tree("3"), this->tree("x"));
    auto* middle = this->ifElse("x + 1 < 0", this->tree("x ^ 2"), deepest);
    auto* stmt = this->ifElse("x > 0", this->tree("x"), middle);
    this->deriveIf(stmt, compiled, ok);
    EXPECT_FALSE(ok);
    // The deepest then branch "3" has no entries. Both enclosing levels then fail through their
    // else branch, which gives two ElseCantDiff keys after the first key.
    EXPECT_EQ(this->keys(), (std::vector<std::string> {"@ET.ZeroThenExps", "@ET.ElseCantDiff", "@ET.ElseCantDiff"}));

    // In a nested then branch.
    this->env.log.entries.clear();
    auto* thenIf = this->ifElse("y > 1", this->tree("x"), this->tree("2"));
    stmt = this->ifElse("x > 0", thenIf, this->tree("x"));
    this->deriveIf(stmt, compiled, ok);
    EXPECT_FALSE(ok);
    // The nested else "2" fails first; the outer level then fails through its then branch.
    EXPECT_EQ(this->keys(), (std::vector<std::string> {"@ET.ZeroElseExps", "@ET.ThenCantDiff"}));
}

TYPED_TEST(ConditionalDerivative, SwitchCases)
{
    using EType = typename TestFixture::EType;
    auto& env = this->env;
    this->use({0, 1, 2});
    auto* third = env.newTree();
    // A case with a null condition is the default and ends the chain; each case tree links to the
    // next one.
    third->setSwitchCase(nullptr, this->tree("y + z"), nullptr);
    auto* second = env.newTree();
    second->setSwitchCase(this->tree("x > 2"), this->tree("x * y * z"), third);
    auto* first = env.newTree();
    first->setSwitchCase(this->tree("x < 0"), this->tree("x"), second);
    auto* compiled = env.newEvaluator();
    ASSERT_TRUE(first->createPostFix(compiled));
    auto* dst = env.newEvaluator();
    // The switch derivative takes the compiled statement, so that each case can reuse that case's
    // condition.
    ASSERT_TRUE(first->createSwitchDerivative2(dst, compiled));

    EXPECT_EQ(dst->getType(), EType::Switch);
    // Case lists hold 1, 3 and 2 entries; the expected maximum of 3 is the longest list.
    EXPECT_EQ(dst->getSwitchMaxNZEntries(), 3u);
    const auto* c1 = dst;
    const auto* c2 = c1->getNextCase();
    ASSERT_TRUE(c2);
    const auto* c3 = c2->getNextCase();
    ASSERT_TRUE(c3);
    EXPECT_EQ(c3->getNextCase(), nullptr);
    EXPECT_EQ(c1->getCondition(), compiled->getCondition());
    EXPECT_EQ(c2->getCondition(), compiled->getNextCase()->getCondition());
    EXPECT_EQ(c3->getCondition(), nullptr) << "the default case";
    EXPECT_EQ(c2->getType(), EType::Switch);
    EXPECT_EQ(c3->getType(), EType::Switch);
    EXPECT_EQ(this->list(c1->getCaseEvaluators(), c1->getCaseCount()), "const 1 @0");
    EXPECT_EQ(c2->getCaseCount(), 3u);
    EXPECT_EQ(this->list(c3->getCaseEvaluators(), c3->getCaseCount()), "const 1 @1; const 1 @2");
    EXPECT_TRUE(env.log.entries.empty());

    // x·y·z by each variable, against its value.
    this->setX(0.7);
    const auto* c2list = c2->getCaseEvaluators();
    EXPECT_NEAR(re(env.evaluate(&c2list[0])), 1.3 * -0.4, 1e-12);
    EXPECT_NEAR(re(env.evaluate(&c2list[1])), 0.7 * -0.4, 1e-12);
    EXPECT_NEAR(re(env.evaluate(&c2list[2])), 0.7 * 1.3, 1e-12);

    // A constant case body, and one that cannot be differentiated.
    const struct
    {
        const char* body;
        std::vector<std::string> keys;
    } failures[] = {{"4", {"@ET.CaseNoDiffVars"}}, {"max(x, y)", {"@ET.CantDiff", "@ET.CaseDiffError"}}};
    for (const auto& f : failures)
    {
        env.log.entries.clear();
        auto* last = env.newTree();
        last->setSwitchCase(nullptr, this->tree(f.body), nullptr);
        auto* head = env.newTree();
        head->setSwitchCase(this->tree("x < 0"), this->tree("x"), last);
        auto* statement = env.newEvaluator();
        ASSERT_TRUE(head->createPostFix(statement));
        EXPECT_FALSE(head->createSwitchDerivative2(env.newEvaluator(), statement));
        EXPECT_EQ(this->keys(), f.keys) << f.body;
    }
}
} // namespace
