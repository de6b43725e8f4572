// The expression parser on statements of model texts loaded by the front end.
#include "solver/expr/RPNParser.h"

#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/TokenListPrint.h"

#include "solver/frontend/LoadedText.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using sc::Group;
using sc::ModelLevel;
using testsupport::RecordingLog;

using exprtest::print;

// One load of a model text, and a parser for one of its levels whose name pool holds the
// level's variables, parameters and the embedded result parameters.
template <typename T>
struct LoadedModel : sc::test::LoadedText
{
    // Collects the parser's messages. The parser reaches it only through data.pSolver, so
    // declare() must run before any conversion that could log. Loader faults go to loadLog
    // instead.
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
    sc::StringPool pool;
    std::vector<T> values;
    // Declared names are written into pool. Parameter values are read from values, after the
    // variable slots.
    sl::RPNParser<T> parser{&pool, &values};

    // Declaration order fixes the indices: variables first, then parameters, then the embedded
    // result parameters.
    void declare(std::initializer_list<const char*> vars, std::initializer_list<const char*> params)
    {
        data.pSolver = &solver;
        parser.setSolverData(&data);
        exprtest::declareSymbols(parser, vars, params);
    }

    // The conversion result, its printed token list, and the statement type that createTokenList
    // set.
    struct Converted
    {
        bool ok;
        std::string tokens;
        sc::ExpressionType type;
    };

    // Every statement of a group, in order.
    std::vector<Converted> convertGroup(Group group, ModelLevel level)
    {
        std::vector<Converted> out;
        // Visits only the statements of the given group at the given model level.
        for (auto it = model.getIterator(group, level); it.isValid(); ++it)
        {
            // Each conversion appends to the current list, so it is emptied before every
            // statement.
            parser.clearTokenList();
            sc::ExpressionType type = sc::ExpressionType::NA;
            // A first of 0 and an all-bits last take the whole statement.
            const bool ok = parser.createTokenList(model.getExpressionTokens(), it, 0, type, 0xFFFFFFFFu);
            out.push_back({ok, print(parser), type});
        }
        return out;
    }
};

template <typename T>
class RPNParserModelTest : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(RPNParserModelTest, Builds);

TYPED_TEST(RPNParserModelTest, StatementsOfAModel)
{
    LoadedModel<TypeParam> m;
    // If loading fails, the first loader message explains why.
    ASSERT_TRUE(m.loadText("Header:\n"
                       "end\n"
                       "Model [type=NL]:\n"
                       "Vars:\n"
                       "x = 1; y = 2; z = 0\n"
                       "Params:\n"
                       "a = 1; b = 2\n"
                       "Distribs:\n"
                       "g1\n"
                       "Stats:\n"
                       "s0; s1\n"
                       "NLEs:\n"
                       "y = 0\n"
                       "y = a + b\n"
                       "x^2 = avg(s1) * rnd(g1)   // a comment\n"
                       "-x + sin(z) * pi = -b\n"
                       "if a > b:\n"
                       "  z = max(a, -x)\n"
                       "else:\n"
                       "  z = e\n"
                       "end\n"
                       "x = repeat# + 1.5\n"
                       "end\n"))
        << m.loadLog.entries.front();
    // Gives x, y, z the indices 0 to 2 and puts a and b after them.
    m.declare({"x", "y", "z"}, {"a", "b"});
    using ET = sc::ExpressionType;
    const auto got = m.convertGroup(Group::NLEs, ModelLevel::MainModel);
    // A zero right side leaves only y. Longer right sides are wrapped and subtracted. Unary minus
    // becomes "0 -", and pi and e become numbers. s1 is statistic 1 and g1 generator 0. An if line
    // yields its condition only, and else and end yield empty lists with their own types.
    const std::vector<std::pair<std::string, ET>> expected = {
        {"y", ET::Ordinary},
        {"y - ( a + b )", ET::Ordinary},
        {"x ^ 2 - ( avg ( stat#1 ) * rnd ( gen#0 ) )", ET::Ordinary},
        {"0 - x + sin ( z ) * 3.14159 - ( 0 - b )", ET::Ordinary},
        {"a > b", ET::If},
        {"z - ( max ( a , 0 - x ) )", ET::Ordinary},
        {"", ET::Else},
        {"z - 2.71828", ET::Ordinary},
        {"", ET::End},
        {"x - ( repeat# + 1.5 )", ET::Ordinary},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_TRUE(got[i].ok) << i;
        EXPECT_EQ(got[i].tokens, expected[i].first) << i;
        EXPECT_EQ(got[i].type, expected[i].second) << i;
    }
    EXPECT_TRUE(m.log.entries.empty());
}

TYPED_TEST(RPNParserModelTest, FaultsCarryTheStatementLineAndTheTokenColumn)
{
    LoadedModel<TypeParam> m;
    // The loaded line numbers are part of the expectation, because every log entry carries the
    // statement's line.
    ASSERT_TRUE(m.loadText("Header:\n"       // 1
                       "end\n"           // 2
                       "Model:\n"        // 3
                       "Vars:\n"         // 4
                       "x; y\n"          // 5
                       "Params:\n"       // 6
                       "a; b\n"          // 7
                       "NLEs:\n"         // 8
                       "y = a % b\n"     // 9
                       "y = sin x\n"     // 10
                       "x = y = a\n"     // 11
                       "y + = 1\n"       // 12
                       "y = a : b\n"     // 13
                       "x = \"t\"\n"     // 14: a string's column is its first character
                       "  y =\n"         // 15
                       "x = y; y = cos\n" // 16: two statements, the second faulty
                       "end\n"))
        << m.loadLog.entries.front();
    m.declare({"x", "y"}, {"a", "b"});
    const auto got = m.convertGroup(Group::NLEs, ModelLevel::MainModel);
    const std::vector<RecordingLog::Entry> expected = {
        {"@SC.UnsupportedToken", 9, 7, sc::ILog::Error},   {"@SC.Missing(AfterFnName", 10, 9, sc::ILog::Error},
        {"@SC.Double=", 11, 7, sc::ILog::Error},           {"@SC.OperatorAfter=", 12, 5, sc::ILog::Error},
        {"@SC.MissingColor", 13, 7, sc::ILog::Error},      {"@SC.UnexpectedToken", 14, 6, sc::ILog::Error},
        {"@SC.EqEndsWith=", 15, 5, sc::ILog::Error},       {"@SC.Missing(AfterFnName", 16, 12, sc::ILog::Error},
    };
    ASSERT_EQ(got.size(), 9u);
    EXPECT_TRUE(got[7].ok);
    EXPECT_EQ(got[7].tokens, "x - y");
    EXPECT_EQ(m.log.entries, expected);
}

TYPED_TEST(RPNParserModelTest, SubModelReachesTheMainModel)
{
    LoadedModel<TypeParam> m;
    ASSERT_TRUE(m.loadText("Header:\n"
                       "end\n"
                       "Model:\n"
                       "Vars:\n"
                       "x; y\n"
                       "Params:\n"
                       "a; b\n"
                       "SubModel:\n"
                       "Vars:\n"
                       "u\n"
                       "Params:\n"
                       "k\n"
                       "NLEs:\n"
                       "u = k * @main.b + @main.y\n"
                       "end\n"
                       "NLEs:\n"
                       "x = a\n"
                       "y = b\n"
                       "end\n"))
        << m.loadLog.entries.front();
    // Only the sub-model's own names are declared. The main model has x and y, so the parent
    // variable count is 2.
    m.declare({"u"}, {"k"});
    m.parser.setParentNumberOfVariables(2);
    // Only the sub-model's single NLE is visited; the main model's NLEs belong to another level.
    const auto got = m.convertGroup(Group::NLEs, ModelLevel::SubModel);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);
    // Main parameter b (index 1) is symbol 2 + 1 of the main model; main variable y keeps 1.
    EXPECT_EQ(got[0].tokens, "u - ( k * main:3 + main:1 )");
}

// The parser's pools, published through the record, carry the tree builder: a statement goes
// from text to tree. A second minus right after a unary minus stays an operator, so the builder
// rejects "- -x" like "++x", while "-(-x)" builds.
TYPED_TEST(RPNParserModelTest, TokenListsBuildTrees)
{
    LoadedModel<TypeParam> m;
    ASSERT_TRUE(m.loadText("Header:\nend\nModel:\nVars:\nx; y\nParams:\na; b\nNLEs:\n"
                       "y = a * (-(-x)) + max(a, b)\n"
                       "y = - -x\n"
                       "end\n"))
        << m.loadLog.entries.front();
    m.declare({"x", "y"}, {"a", "b"});
    // Publishes the parser's pools in data, from which the tree builder takes its allocators.
    m.parser.initSolverData(&m.data);
    auto it = m.model.getIterator(Group::NLEs, ModelLevel::MainModel);
    std::vector<bool> built;
    for (; it.isValid(); ++it)
    {
        m.parser.clearTokenList();
        // Left unset, because createTokenList writes it.
        sc::ExpressionType type;
        ASSERT_TRUE(m.parser.createTokenList(m.model.getExpressionTokens(), it, 0, type, 0xFFFFFFFFu));
        // The tree is sized by the parser's variable count, so it reads the same symbol indices
        // the list holds.
        sl::ExpressionTree<TypeParam> tree(&m.data, nullptr, m.parser.getNumberOfVariables(), false);
        built.push_back(tree.makeExpressionTree(&m.parser.getTokenList(), type));
        if (built.back())
        {
            ASSERT_NE(tree.getRoot(), nullptr);
            // Each statement is an equation, so the root is the "-" that replaced "=".
            EXPECT_EQ(tree.getRoot()->pToken->type, sl::Token<TypeParam>::Sub);
        }
    }
    // "y = - -x" keeps its second minus as an operator, so the builder fails on it.
    EXPECT_EQ(built, (std::vector<bool>{true, false}));
    // Only the builder's rejection is logged. The parser itself reported nothing.
    ASSERT_EQ(m.log.entries.size(), 1u);
    // The untranslated key stays whole, followed by both operators.
    EXPECT_EQ(m.log.entries[0].text, "@ET.OperAfterOper (-, -)");
}
} // namespace
