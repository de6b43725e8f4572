/*
 * Tests the expression tree builder with both real and complex scalars, using a shared TreeEnv
 * that lexes text, builds trees and collects logged messages. Each built tree is checked by its
 * printed shape, the subtree heights stored in its nodes, its token and reference counters, and
 * the set of variables it uses. Rejected input is checked by the exact sequence of message keys,
 * arguments and positions it logs. Cases share one environment per test, so they clear its log
 * between inputs because several checks expect it to be empty or to hold exactly the listed
 * messages. Further tests cover sums and bracket nesting hundreds of thousands deep, the limit on
 * nested sub-expressions, constructors, and entry points called directly on a tree.
 */
#include "solver/expr/ExpressionTree.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

namespace
{
using treetest::Message;

// Fixture that owns one TreeEnv per test; Tok, Tree and Node are that environment's types for
// scalar T, so typed tests can name them through TestFixture.
template <typename T>
class ExpressionTreeBuild : public ::testing::Test
{
protected:
    using Env = treetest::TreeEnv<T>;
    using Tok = typename Env::Tok;
    using Tree = typename Env::Tree;
    using Node = typename Env::Node;

    // Builds text and returns its printed shape, or "FAILED:" followed by each logged key with a
    // leading space, so "x y" yields "FAILED: @ET.LabelAfterOperand".
    std::string shapeOf(const std::string& text)
    {
        Tree* tree = env.build(text);
        if (!tree)
        {
            std::string why;
            for (const Message& m : env.messages())
                why += " " + m.key;
            return "FAILED:" + why;
        }
        // A successful build must log nothing; callers clear the log first so earlier cases do not
        // trip this.
        EXPECT_TRUE(env.log.entries.empty()) << text;
        return Env::shape(tree->getRoot());
    }

    // Shared by every call in one test, so logged entries pile up until cleared.
    Env env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
// Every typed test below runs once with double and once with std::complex<double>.
TYPED_TEST_SUITE(ExpressionTreeBuild, Scalars);

TYPED_TEST(ExpressionTreeBuild, OperatorPrioritiesAndGrouping)
{
    // Each case pairs source text with the fully bracketed shape the builder must produce;
    // functions print under their canonical names, so atg2 prints as atan2, and statistics calls
    // print their zero-based group, so S2 prints as [1].
    const struct
    {
        const char* text;
        const char* shape;
    } cases[] = {
        // Equal priorities group from the left.
        {"x - y - z", "((x - y) - z)"},
        {"x - y * z", "(x - (y * z))"},
        {"x * y - z / w", "((x * y) - (z / w))"},
        {"2 ^ 3 ^ 2", "((2 ^ 3) ^ 2)"},
        {"x * y ^ 2", "(x * (y ^ 2))"},
        {"x and y or z", "((x and y) or z)"},
        {"x or y and z", "(x or (y and z))"},
        {"x xor y or z", "((x xor y) or z)"},
        {"x == y > z", "(x == (y > z))"},
        {"x + 1 > y and y <= 2", "(((x + 1) > y) and (y <= 2))"},
        {"x != y + z * w", "(x != (y + (z * w)))"},
        {"(x - y) * z", "((x - y) * z)"},
        {"((x))", "x"},
        {"x / (y / (z / w))", "(x / (y / (z / w)))"},
        // Unary plus is dropped where an operand starts; unary minus arrives as "0 -".
        {"+x", "x"},
        {"(+x)", "x"},
        {"-x", "(0 - x)"},
        {"-2 ^ 2", "(-2 ^ 2)"}, // a negative literal squared
        {"(-x) * y", "((0 - x) * y)"},
        {"-(-x)", "(0 - (0 - x))"},
        {"x * (-y + 1)", "(x * ((0 - y) + 1))"},
        {"max(x, -y)", "max(x, (0 - y))"},
        {"sin(+x)", "sin(x)"},
        // "not" takes the next operand only.
        {"not x > 1", "((not x) > 1)"},
        {"not (x > 1)", "(not (x > 1))"},
        {"not sin(x) + 1", "((not sin(x)) + 1)"},
        {"x and not y or z", "((x and (not y)) or z)"},
        {"not + x", "(not x)"},
        {"not smin(S1)", "(not smin[0])"},
        {"not max(x, y) * 2", "((not max(x, y)) * 2)"},
        {"x + s * y", "(x + (s * y))"},
        // Functions and their arguments.
        {"sin(x) * cos(y + 1)", "(sin(x) * cos((y + 1)))"},
        {"sqrt(sqr(x) + sqr(y))", "sqrt((sqr(x) + sqr(y)))"},
        {"sin((x))", "sin(x)"},
        {"max(x, min(y, z))", "max(x, min(y, z))"},
        {"atg2(y + 1, x * 2) - 1", "(atan2((y + 1), (x * 2)) - 1)"},
        {"min((x + y), z) ^ 2", "(min((x + y), z) ^ 2)"},
        {"round(x, 2)", "round(x, 2)"},
        {"round(x * y, p) + 1", "(round((x * y), p) + 1)"},
        {"diff(x, 1)", "diff(x, 1)"},
        {"disc(x, 0, 1)", "disc(x, 0, 1)"},
        {"disn(x + 1, p, q)", "disn((x + 1), p, q)"},
        {"int(x * y)", "int((x * y))"},
        {"round(x, base.k)", "round(x, base.k)"},
        {"smin(S2) + smax(S1) * avg(S2) - var(S1) / dev(S2)",
         "((smin[1] + (smax[0] * avg[1])) - (var[0] / dev[1]))"},
        {"rnd(G2)", "rnd[1]"},
        {"base.a * p", "(base.a * p)"},
    };
    for (const auto& c : cases)
    {
        // Cleared on every round, because shapeOf treats any leftover entry as a failure of the
        // current case.
        this->env.log.entries.clear();
        EXPECT_EQ(this->shapeOf(c.text), c.shape) << c.text;
    }
}

// leftMark and rightMark hold the heights of the left and right subtrees. In x - y * (z + w) a
// leaf has height 1, z + w has height 2 and y * (z + w) has height 3, while the leaf x has 0 on
// both marks.
TYPED_TEST(ExpressionTreeBuild, MarksAreSubtreeHeights)
{
    using Node = typename TestFixture::Node;
    auto* tree = this->env.build("x - y * (z + w)");
    ASSERT_TRUE(tree);
    const Node* root = tree->getRoot();
    EXPECT_EQ(root->leftMark, 1u);  // the leaf x
    EXPECT_EQ(root->rightMark, 3u); // y * (z + w)
    EXPECT_EQ(root->pRightNode->leftMark, 1u);
    EXPECT_EQ(root->pRightNode->rightMark, 2u);
    EXPECT_EQ(root->pLeftNode->leftMark, 0u);
    EXPECT_EQ(root->pLeftNode->rightMark, 0u);

    // Functions carry their argument's height on the left only, whatever their arguments.
    tree = this->env.build("atg2(y, x * (z + 1))");
    ASSERT_TRUE(tree);
    root = tree->getRoot();
    EXPECT_EQ(root->leftMark, 1u);
    EXPECT_EQ(root->rightMark, 0u);
    EXPECT_EQ(TestFixture::Env::shape(root->pRightNode), "(x * (z + 1))");

    tree = this->env.build("not sin(x + y)");
    ASSERT_TRUE(tree);
    root = tree->getRoot();
    // not is unary, so sin(x + y) hangs on the left with height 3: its argument x + y has height
    // 2, plus one for sin.
    EXPECT_EQ(root->leftMark, 3u);
    EXPECT_EQ(root->rightMark, 0u);
    EXPECT_EQ(root->pRightNode, nullptr);
    EXPECT_EQ(root->pLeftNode->leftMark, 2u);
    EXPECT_EQ(root->pLeftNode->pRightNode, nullptr);

    // disc: the second argument's leaf carries the third on its right, with rightMark 1.
    tree = this->env.build("disc(x, 0, 0.5)");
    ASSERT_TRUE(tree);
    root = tree->getRoot();
    // The third disc argument hangs off the second argument's leaf rather than off the function
    // node.
    ASSERT_TRUE(root->pRightNode && root->pRightNode->pRightNode);
    EXPECT_EQ(root->pRightNode->rightMark, 1u);
    EXPECT_EQ(root->pRightNode->leftMark, 0u);
    EXPECT_EQ(root->leftMark, 1u);
    EXPECT_EQ(root->rightMark, 0u);
    EXPECT_EQ(root->pRightNode->pRightNode->pRightNode, nullptr);
}

// Nodes do not copy tokens: each pToken is the address of the matching element in the lexed list,
// so the tree depends on that list staying alive. In x + 2 the list order maps to the left leaf,
// then the root, then the right leaf.
TYPED_TEST(ExpressionTreeBuild, NodesPointAtTheListTokens)
{
    auto* list = this->env.lex("x + 2");
    auto* tree = this->env.newTree();
    // Built straight from a lexed list instead of through env.build, so the list is at hand to
    // compare addresses against.
    ASSERT_TRUE(tree->makeExpressionTree(list, sc::ExpressionType::Ordinary));
    auto it = list->begin();
    EXPECT_EQ(tree->getRoot()->pLeftNode->pToken, &*it);
    ++it;
    EXPECT_EQ(tree->getRoot()->pToken, &*it);
    ++it;
    EXPECT_EQ(tree->getRoot()->pRightNode->pToken, &*it);
}

// tokens counts every node, consts the literals, vars the model variables (s included) and params
// the remaining symbols, with parent-model names such as base.a among them. A statistics or
// generator call counts its group index as a constant, so smin(S1) is 2 tokens and 1 constant.
TYPED_TEST(ExpressionTreeBuild, CountersSizeTheProgram)
{
    const struct
    {
        const char* text;
        unsigned tokens, consts, vars, params;
    } cases[] = {
        {"x", 1, 0, 1, 0},
        {"3", 1, 1, 0, 0},
        {"p", 1, 0, 0, 1},
        {"base.a", 1, 0, 0, 1},
        {"x - y * 2", 5, 1, 2, 0},
        {"(x + p) * (y - 1)", 7, 1, 2, 1},
        {"not x > 1", 4, 1, 1, 0},
        {"sin(x) + cos(p)", 5, 0, 1, 1},
        {"max(x, min(y, 2 * p))", 7, 1, 2, 1},
        {"round(x, 2)", 3, 1, 1, 0},
        {"round(x, q)", 3, 0, 1, 1},
        {"disc(x, 0, p)", 4, 1, 1, 1},
        {"smin(S1)", 2, 1, 0, 0},
        {"rnd(G1) * x", 4, 1, 1, 0},
        {"x + base.k - s", 5, 0, 2, 1},
    };
    for (const auto& c : cases)
    {
        auto* tree = this->env.build(c.text);
        ASSERT_TRUE(tree) << c.text;
        EXPECT_EQ(tree->getNoOfTokens(), c.tokens) << c.text;
        EXPECT_EQ(tree->getNoOfConsts(), c.consts) << c.text;
        EXPECT_EQ(tree->getNoOfVarRefs(), c.vars) << c.text;
        EXPECT_EQ(tree->getNoOfParamRefs(), c.params) << c.text;
        // Recounting from the root gives the builder's counts.
        tree->calcNoOfTokensAndData();
        EXPECT_EQ(tree->getNoOfTokens(), c.tokens) << c.text;
        EXPECT_EQ(tree->getNoOfConsts(), c.consts) << c.text;
        EXPECT_EQ(tree->getNoOfVarRefs(), c.vars) << c.text;
        EXPECT_EQ(tree->getNoOfParamRefs(), c.params) << c.text;
        // And so does a tree given the root.
        auto* other = this->env.newTree();
        // setTreeNode adopts an existing root and derives the counters from it, without reusing
        // the source tree's values.
        other->setTreeNode(tree->getRoot());
        EXPECT_EQ(other->getRoot(), tree->getRoot());
        EXPECT_EQ(other->getNoOfTokens(), c.tokens) << c.text;
        EXPECT_EQ(other->getNoOfParamRefs(), c.params) << c.text;
    }
}

// smin(S2) is a single function node with no children. Its group is stored as a zero-based value
// in the token (S2 gives 1.0) and is counted as one constant beside the function token.
TYPED_TEST(ExpressionTreeBuild, StatisticsAndGeneratorLeaves)
{
    using Tok = typename TestFixture::Tok;
    auto* tree = this->env.build("smin(S2)");
    ASSERT_TRUE(tree);
    const auto* root = tree->getRoot();
    EXPECT_EQ(root->pToken->type, Tok::Function);
    EXPECT_EQ(root->pToken->functionID(), Tok::FnSmin);
    EXPECT_EQ(root->pLeftNode, nullptr);
    EXPECT_EQ(root->pRightNode, nullptr);
    EXPECT_EQ(TestFixture::Env::realOf(root->pToken->value), 1.0);
    EXPECT_EQ(tree->getNoOfTokens(), 2u);
    EXPECT_EQ(tree->getNoOfConsts(), 1u);
}

// Only variable indices enter the set; references to p, q and base.a add nothing, so the whole
// expression leaves just 0 and 3.
TYPED_TEST(ExpressionTreeBuild, UsedVariables)
{
    auto* tree = this->env.build("x * p + max(w, base.a) - round(x, q) + s");
    ASSERT_TRUE(tree);
    cnt::FixNumSet<int> set;
    set.reserve(int(TestFixture::Env::nVars));
    tree->populateUsedVars(set);
    std::vector<int> members;
    // The iterator is compared with == only, so the loop condition is written as a negated
    // equality.
    for (auto it = set.begin(); !(it == set.end()); ++it)
        members.push_back(*it);
    EXPECT_EQ(members, (std::vector<int> {0, 3}));

    // An empty tree adds nothing.
    auto* empty = this->env.newTree();
    // The set is cleared first so that the empty tree's contribution can be checked on its own.
    set.clear();
    empty->populateUsedVars(set);
    EXPECT_TRUE(set.begin() == set.end());
}

// 200 001 operands and 200 000 plus signs give 400 001 tokens in a left-leaning chain 200 000
// levels deep. The build, the recount and the used-variable walk must all handle that depth.
TYPED_TEST(ExpressionTreeBuild, LongExpressionsBuildWithoutDeepRecursion)
{
    // A sum of 200 000 terms is a tree as deep as it has terms.
    std::string text = "x";
    for (int k = 0; k < 200000; ++k)
        text += " + y";
    auto* tree = this->env.build(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->getNoOfTokens(), 400001u);
    tree->calcNoOfTokensAndData();
    EXPECT_EQ(tree->getNoOfTokens(), 400001u);
    cnt::FixNumSet<int> set;
    // Reserving 4 slots covers indices 0 and 1, which x and y use here.
    set.reserve(4);
    tree->populateUsedVars(set);
    EXPECT_TRUE(set.contains(0) && set.contains(1));

    // Deep bracket nesting needs no recursion either.
    std::string nested(100000, '(');
    nested += "x";
    nested += std::string(100000, ')');
    tree = this->env.build(nested);
    ASSERT_TRUE(tree);
    EXPECT_EQ(TestFixture::Env::shape(tree->getRoot()), "x");
}

// Tree(true) starts with no root, target index -1, type Plain, simplify on and '=' as its assign
// operator. init then attaches solver data and a variable count, and the function limits become
// reachable through that data.
TYPED_TEST(ExpressionTreeBuild, ConstructorsAndInit)
{
    using Tree = typename TestFixture::Tree;
    Tree pooled(true);
    EXPECT_FALSE(pooled.hasRoot());
    EXPECT_EQ(pooled.getTargetIndex(), -1);
    EXPECT_EQ(pooled.getType(), Tree::Plain);
    EXPECT_TRUE(pooled.getSimplify());
    EXPECT_EQ(pooled.getAssignOp(), '=');
    EXPECT_FALSE(pooled.isTargetInParent());

    pooled.init(this->env.data, int(TestFixture::Env::nVars));
    EXPECT_EQ(pooled.getNoOfVars(), TestFixture::Env::nVars);
    EXPECT_EQ(pooled.getFnLimits(), &this->env.limits);
    ASSERT_TRUE(pooled.makeExpressionTree(this->env.lex("x * 2"), sc::ExpressionType::Ordinary));
    EXPECT_EQ(TestFixture::Env::shape(pooled.getRoot()), "(x * 2)");

    // A tree made from another takes over its solver data, variable count and simplify flag, but
    // not its root or its token count.
    Tree sub(&pooled);
    EXPECT_EQ(sub.getSolverData(), &this->env.data);
    EXPECT_EQ(sub.getNoOfVars(), TestFixture::Env::nVars);
    EXPECT_FALSE(sub.hasRoot());
    EXPECT_TRUE(sub.getSimplify());
    EXPECT_EQ(sub.getNoOfTokens(), 0u);
}

// Maps special token indices to names; indices without a name, such as 2 and 47, read as "NEDEF",
// the same name that unexpected-token messages carry.
TYPED_TEST(ExpressionTreeBuild, SpecialTokenNames)
{
    EXPECT_STREQ(sl::getSpecialTokenName(4), "s:LaplaceOperator");
    EXPECT_STREQ(sl::getSpecialTokenName(18), "\"");
    EXPECT_STREQ(sl::getSpecialTokenName(19), ";");
    EXPECT_STREQ(sl::getSpecialTokenName(22), ",");
    EXPECT_STREQ(sl::getSpecialTokenName(25), "EoLn");
    EXPECT_STREQ(sl::getSpecialTokenName(26), "EqStart");
    EXPECT_STREQ(sl::getSpecialTokenName(28), "EmptyLn");
    EXPECT_STREQ(sl::getSpecialTokenName(30), "]");
    EXPECT_STREQ(sl::getSpecialTokenName(2), "NEDEF");
    EXPECT_STREQ(sl::getSpecialTokenName(47), "NEDEF");
}

// ---- messages ----------------------------------------------------------------------------------

struct BadCase
{
    const char* text;
    // Every message logged, in order: key, arguments, whether it has a position.
    std::vector<Message> expected;
};

// Every positioned message is expected at the environment's fixed line and column, so the
// positions are not derived from the text.
constexpr unsigned L = treetest::TreeEnv<double>::line;
constexpr unsigned C = treetest::TreeEnv<double>::column;

// A message logged with a position; arguments that are not given default to empty.
Message at(const char* key, const char* a1 = "", const char* a2 = "")
{
    return Message {key, a1, a2, L, C};
}
// A message logged without a position, recorded as line and column 0.
Message noPos(const char* key)
{
    return Message {key, "", "", 0, 0};
}

// Static table built on the first call. An entry lists every message in order, so a second key
// such as @ET.FnParam2Err or @ET.LimitFnNeeds_) is the follow-up logged by the enclosing max, atg2
// or lim after the inner error. An empty list means the text must build.
const std::vector<BadCase>& badStatements()
{
    static const std::vector<BadCase> cases = {
        {"", {at("@ET.EmptyExpression")}},
        {"x y", {at("@ET.LabelAfterOperand", "y")}},
        {"(x + 1) q", {at("@ET.LabelAfterOperand", "q")}},
        {"x s", {at("@ET.sAfterOprnd")}},
        {"2 3", {at("@ET.ConstAfterOperand", "3")}},
        {"x 0.25", {at("@ET.ConstAfterOperand", "0.25")}},
        {"x sin(y)", {noPos("@ET.FnAfterOperand")}},
        {"x + sin", {at("@ET.FnNotPrpFormatted", "sin")}},
        {"sin x", {at("@ET.FnNeeds_(", "sin")}},
        {"x + smin", {at("@ET.FnNotPrpFormatted", "smin")}},
        {"smin(", {at("@ET.FnNotPrpFormatted", "smin")}},
        {"smin(S1", {at("@ET.FnNotPrpFormatted", "smin")}},
        {"avg x", {at("@ET.FnNeeds_(", "avg")}},
        {"smin(x)", {at("@ET.FnNotPrpFmt", "smin", "Stat")}},
        {"dev(G1)", {at("@ET.FnNotPrpFmt", "dev", "Stat")}},
        {"rnd(S1)", {at("@ET.FnNotPrpFmt", "rnd", "RndGen")}},
        {"smax(S1 + 1)", {at("@ET.FnNeeds_)", "smax")}},
        {"x)", {at("@ET.FnNeeds_)")}},
        {"x (y)", {at("@ET.(_AfterOperand")}},
        {"(x + )", {at("@ET.)_AfterOper")}},
        {"()", {at("@ET.)_AfterOper")}},
        {"sin()", {at("@ET.)_AfterOper")}},
        {"(not)", {at("@ET.)_AfterOper")}},
        {"(x", {at("@ET.FnParamOr()MM")}},
        {"sin(x", {at("@ET.FnParamOr()MM")}},
        {"round(x, 2", {at("@ET.FnParamOr()MM")}},
        {"max(x, y", {at("@ET.FnParamOr()MM")}},
        {"max(x, not, y)", {at("@ET.,NeedsOperator"), at("@ET.FnParam2Err")}},
        {"max(x +, y)", {at("@ET.,NeedsOperator")}},
        {"max(, y)", {at("@ET.,NeedsOperator")}},
        {"x, y", {at("@ET.,OutsideFn")}},
        {"(x, y)", {at("@ET.FnParamMising")}},
        {"sin((x, y))", {at("@ET.FnParamMising")}},
        {"max((x, y), z)", {at("@ET.FnParamMising")}},
        // Only a lim call's own bracket passes a comma on to the function under it.
        {"lim(max((x, y), z), 0, 1)", {at("@ET.FnParamMising"), noPos("@ET.LimitFnNeeds_)")}},
        {"max(x, min((y, z), w))", {at("@ET.FnParamMising"), at("@ET.FnParam2Err")}},
        {"lim(sin((x), y), 0, 1)", {at("@ET.FnParam#Commas"), noPos("@ET.LimitFnNeeds_)")}},
        {"sin(x, y)", {at("@ET.FnParam#Commas")}},
        {"max(x)", {at("@ET.FnParam#Commas")}},
        {"atg2(x)", {at("@ET.FnParam#Commas")}},
        {"round(x)", {at("@ET.FnParam#Commas")}},
        {"diff(x)", {at("@ET.FnParam#Commas")}},
        {"disc(x)", {at("@ET.FnParam#Commas")}},
        {"disn(x)", {at("@ET.FnParam#Commas")}},
        {"lim(x)", {at("@ET.FnParam#Commas"), noPos("@ET.LimitFnNeeds_)")}},
        {"max(x, )", {at("@ET.)_AfterOper"), at("@ET.FnParam2Err")}},
        {"atg2(y, x, z)", {at("@ET.,OutsideFn"), at("@ET.FnParam2Err")}},
        {"round(x,", {at("@ET.MFnPremEnd", "round")}},
        {"round(x, (2))", {at("@ET.MFnExpOprnd", "round")}},
        {"disc(x, 0, (1))", {at("@ET.MFnExpOprnd", "disc")}},
        {"round(x, S1)", {at("@ET.MFnExpOprnd", "round")}},
        {"round(x, y)", {at("@ET.MFnNoVar2", "round")}},
        {"diff(x, w)", {at("@ET.MFnNoVar2", "diff")}},
        {"disc(x, 0, y)", {at("@ET.MFnNoVar3", "disc")}},
        {"disn(x, z, 1)", {at("@ET.MFnNoVar2", "disn")}},
        {"disc(x, 0", {at("@ET.ExpPremEnd")}},
        {"disc(x, 0)", {at("@ET.Exp,InMFn", "disc")}},
        {"disc(x, 0 1)", {at("@ET.Exp,InMFn", "disc")}},
        {"disc(x, 0,", {at("@ET.ExpPremEndFn", "disc")}},
        {"round(x, 2, 3)", {noPos("@ET.Expected_)")}},
        {"disc(x, 0, 1 + 1)", {noPos("@ET.Expected_)")}},
        {"++x", {at("@ET.OperAfterOper", "+", "")}},
        {"* x", {at("@ET.OperAfterOper", "*", "")}},
        {"x * - y", {at("@ET.OperAfterOper", "-", "*")}},
        {"x + y * / z", {at("@ET.OperAfterOper", "/", "*")}},
        {"- - x", {at("@ET.OperAfterOper", "-", "-")}},
        {"x and (or y)", {at("@ET.OperAfterOper", "or", "and")}},
        {"not * x", {at("@ET.OperAfterUnOp", "*", "")}},
        {"x + not - y", {at("@ET.OperAfterUnOp", "-", "+")}},
        {"not not x", {at("@ET.OperAfterUnOp", "not", "")}},
        {"x not y", {at("@ET.UnexpUnaryOp")}},
        {"x > 1 not y", {at("@ET.UnexpUnaryOp")}},
        {"G1", {at("@ET.UnexpTokenID", "5", "NEDEF")}},
        {"x + S2", {at("@ET.UnexpTokenID", "6", "NEDEF")}},
        {"x [", {at("@ET.UnexpTokenID", "29", "[")}},
        {"x ;", {at("@ET.UnexpTokenID", "19", ";")}},
        {"x and not", {at("@ET.OperatorWoOprnd")}},
        {"not", {at("@ET.OperatorWoOprnd")}},
        {"x + 1 -", {at("@ET.OperatorWoOprnd")}},
        {"x = y", {at("@ET.AssignOperInExp", "=")}},
        {"x + (y += 1)", {at("@ET.AssignOperInExp", "+=")}},
        {"x ^= 2", {at("@ET.AssignOperInExp", "^=")}},
        {"x + lim", {noPos("@ET.LimitFnFormatNotOk")}},
        {"lim x", {noPos("@ET.LimiFnWo_(")}},
        {"lim(x, 0, 1", {noPos("@ET.LimitFnNeeds_)")}},
        {"lim(x +)", {at("@ET.)_AfterOper"), noPos("@ET.LimitFnNeeds_)")}},
        {"lim(x, 0)", {at("@ET.Exp,InMFn", "lim"), noPos("@ET.LimitFnNeeds_)")}},
        {"lim(x, y, 1)", {at("@ET.MFnNoVar2", "lim"), noPos("@ET.LimitFnNeeds_)")}},
        {"lim(x, 0, base.k)", {at("@ET.LimitFnParentBound", "lim"), noPos("@ET.LimitFnNeeds_)")}},
        {"lim(x, 0, 1, 2)", {noPos("@ET.Expected_)"), noPos("@ET.LimitFnNeeds_)")}},
        {"x % 2", {}}, // built; rejected when compiled (no instruction)
    };
    return cases;
}

TYPED_TEST(ExpressionTreeBuild, BadStatementsReportTheirKey)
{
    for (const BadCase& c : badStatements())
    {
        SCOPED_TRACE(c.text);
        this->env.log.entries.clear();
        auto* tree = this->env.build(c.text);
        if (c.expected.empty())
        {
            EXPECT_TRUE(tree);
            continue;
        }
        EXPECT_FALSE(tree);
        const std::vector<Message> got = this->env.messages();
        // ASSERT so the element loop never indexes past the shorter vector; it ends the whole test
        // at the first case whose count differs.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k)
        {
            EXPECT_EQ(got[k].key, c.expected[k].key);
            EXPECT_EQ(got[k].arg1, c.expected[k].arg1);
            EXPECT_EQ(got[k].arg2, c.expected[k].arg2);
            EXPECT_EQ(got[k].line, c.expected[k].line);
            EXPECT_EQ(got[k].column, c.expected[k].column);
        }
    }
}

// Complex only: 2i lexes to a constant that prints as (0,2), both in shapes and in message
// arguments.
TEST(ExpressionTreeBuildComplex, ImaginaryConstants)
{
    treetest::TreeEnv<std::complex<double>> env;
    auto* tree = env.build("x * 2i + 1");
    ASSERT_TRUE(tree);
    EXPECT_EQ(env.shape(tree->getRoot()), "((x * (0,2)) + 1)");
    // A constant straight after an operand is rejected even when it is imaginary.
    EXPECT_FALSE(env.build("x 2i"));
    const auto got = env.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key, "@ET.ConstAfterOperand");
    EXPECT_EQ(got[0].arg1, "(0,2)");
}

// 300 nested max calls go past the nesting bound and log @ET.ExpTooDeep first, while 40 stay
// within it, so the bound lies between those counts.
TYPED_TEST(ExpressionTreeBuild, NestingOfSubExpressionsIsBounded)
{
    // Each second argument of max is a sub-expression tree of its own.
    std::string text;
    for (int k = 0; k < 300; ++k)
        text += "max(x, ";
    text += "y";
    text += std::string(300, ')');
    EXPECT_FALSE(this->env.build(text));
    const auto got = this->env.messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().key, "@ET.ExpTooDeep");
    EXPECT_EQ(got.front().line, TestFixture::Env::line);

    // Well inside the bound the same shape builds.
    this->env.log.entries.clear();
    text.clear();
    for (int k = 0; k < 40; ++k)
        text += "max(x, ";
    text += "y";
    text += std::string(40, ')');
    EXPECT_TRUE(this->env.build(text));
    // The same shape at depth 40 must build without logging anything, which shows the 300-deep
    // failure comes from depth alone.
    EXPECT_TRUE(this->env.log.entries.empty());
}

// Two inputs are tried, one whose message carries a position and one whose message does not.
TYPED_TEST(ExpressionTreeBuild, MessagesWithoutLoggerOrSolverData)
{
    // No solver: the messages go nowhere and the build still fails.
    this->env.solver.setLogger(nullptr);
    EXPECT_FALSE(this->env.build("x y"));
    EXPECT_FALSE(this->env.build("x sin(y)"));
    EXPECT_TRUE(this->env.log.entries.empty());
}

// Exercises calls made straight on a tree. srediStack refuses a function node with @ET.UnexpRn.
TYPED_TEST(ExpressionTreeBuild, ReducerAndEntryPointsNotReachedByTheBuilder)
{
    using Tok = typename TestFixture::Tok;
    auto* tree = this->env.newTree();
    // The reducer refuses function nodes.
    Tok fnToken;
    fnToken.type = Tok::Function;
    fnToken.index = Tok::FnSin;
    typename TestFixture::Node fn;
    fn.pToken = &fnToken;
    EXPECT_FALSE(tree->srediStack(&fn));
    ASSERT_EQ(this->env.messages().size(), 1u);
    EXPECT_EQ(this->env.messages()[0].key, "@ET.UnexpRn");

    // The iterator entry only completes what is on the stacks; an open argument list fails.
    this->env.log.entries.clear();
    // A function left on the multi-parameter stack makes the iterator entry fail with
    // @ET.MultiParmFnNok, while on a fresh tree with empty stacks the same call succeeds.
    tree->addToMultiParamFnStack(&fn);
    sc::TokenizedModel::iterator it;
    EXPECT_FALSE(tree->makeExpressionTree(it, 0, sc::Token::Label, sc::Token::Label));
    ASSERT_EQ(this->env.messages().size(), 1u);
    EXPECT_EQ(this->env.messages()[0].key, "@ET.MultiParmFnNok");

    auto* fresh = this->env.newTree();
    EXPECT_TRUE(fresh->makeExpressionTree(it, 0, sc::Token::Label, sc::Token::Label));
}
} // namespace
