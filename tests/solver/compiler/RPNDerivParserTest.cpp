/*
 * Checks the derivative parser's set of used variables, its check of variable indices against the
 * variable count, and its mode switches, in both the real and the complex build. The fixture
 * declares three variables and one parameter to the compiler. The statement tokenizer's symbol
 * table also knows "w" at index 3, so a statement can name a variable that the compiler does not
 * count. Each test turns statement text into tokens through convert, then reads the collected set
 * through members.
 */
#include "solver/compiler/RPNDerivParser.h"

#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/StatementTokens.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{
using testsupport::RecordingLog;

// Copies the set into a vector in its own iteration order, so a test can compare it with a plain
// list such as {1, 5}.
template <typename T>
std::vector<int> members(sl::RPNDerivParser<T>& c)
{
    std::vector<int> out;
    for (int v : c.getLastUsedVars())
        out.push_back(v);
    return out;
}

template <typename T>
class RPNDerivParserTest : public ::testing::Test
{
protected:
    RPNDerivParserTest()
    {
        // Only x, y and z are declared to the compiler below, so "w" tokenizes but falls outside
        // the compiler's three variables.
        symbols.vars = {{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}};
        symbols.params = {{"a", 0}};
        data.pSolver = &solver;
        compiler.setSolverData(&data);
        exprtest::declareSymbols(compiler, {"x", "y", "z"}, {"a"}, false);
        // Sizes the used-variable set to the three declared variables. addLastUsedVar refuses any
        // index at or above this count.
        compiler.reserveLastUsedVars(compiler.getNumberOfVariables());
    }

    bool convert(const char* text)
    {
        const auto line = stmts.add(text, 4);
        compiler.clearTokenList();
        sc::ExpressionType type;
        // Clearing first means the new list holds only this statement's tokens. A false result
        // means token creation failed, for example on an out-of-range variable while collecting.
        return compiler.createTokenList(stmts.tokens(), stmts.at(line), 0, type, 1000);
    }

    exprtest::Symbols symbols;
    exprtest::Statements stmts{symbols, sl::isComplex<T>};
    sc::StringPool pool;
    std::vector<T> values;
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
    sl::RPNDerivParser<T> compiler{&pool, &values};
};

using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(RPNDerivParserTest, Builds);

TYPED_TEST(RPNDerivParserTest, CollectsTheVariablesOfAStatement)
{
    auto& c = this->compiler;
    EXPECT_TRUE(c.isClearLastUsed());
    // x and z each appear twice but are stored once. The parameter a is not a variable, so it is
    // never a member.
    ASSERT_TRUE(this->convert("z = x * a + z^2 + x"));
    EXPECT_EQ(members(c), (std::vector<int>{0, 2}));

    // Collection off: the set stays as it is.
    c.clearLastUsed(false);
    EXPECT_FALSE(c.isClearLastUsed());
    ASSERT_TRUE(this->convert("y = 1"));
    EXPECT_EQ(members(c), (std::vector<int>{0, 2}));

    // Collection on again: the set starts empty.
    c.clearLastUsed(true);
    EXPECT_TRUE(c.getLastUsedVars().isEmpty());
    ASSERT_TRUE(this->convert("y = a"));
    // The assigned y is collected although it appears only on the left, and the parameter a is
    // not.
    EXPECT_EQ(members(c), (std::vector<int>{1}));
    EXPECT_TRUE(this->log.entries.empty());
}

TYPED_TEST(RPNDerivParserTest, RejectsIndicesOutsideTheVariables)
{
    auto& c = this->compiler;
    EXPECT_FALSE(c.addLastUsedVar(-1));
    // With three variables the valid range is 0 to 2, so both -1 and 3 are refused.
    EXPECT_FALSE(c.addLastUsedVar(3));
    EXPECT_TRUE(c.addLastUsedVar(2));
    // A repeated index is accepted again but leaves a single member.
    EXPECT_TRUE(c.addLastUsedVar(2));
    EXPECT_EQ(members(c), (std::vector<int>{2}));

    // "w" carries variable index 3, but the model has three variables.
    EXPECT_FALSE(this->convert("y = x + w"));
    ASSERT_EQ(this->log.entries.size(), 1u);
    // Column 9 is the position of "w" in "y = x + w".
    EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@SC.VarOutOfIndex", 4, 9, sc::ILog::Error}));

    // Not collecting, the index is not checked here.
    c.clearLastUsed(false);
    EXPECT_TRUE(this->convert("y = x + w"));
}

TYPED_TEST(RPNDerivParserTest, UsedVariableSetFollowsTheVariableCount)
{
    // A variable declared after the set was sized still fits, and earlier members stay.
    auto& c = this->compiler;
    EXPECT_TRUE(c.addLastUsedVar(1));
    // Growing the count to six lets index 5 in and keeps the earlier member 1.
    c.setNumberOfVariables(6);
    EXPECT_TRUE(c.addLastUsedVar(5));
    EXPECT_EQ(members(c), (std::vector<int>{1, 5}));
}

TYPED_TEST(RPNDerivParserTest, LaplaceOperatorAndParserSwitches)
{
    using Tok = sl::Token<TypeParam>;
    auto& c = this->compiler;
    typename Tok::Type type{};
    EXPECT_FALSE(c.findSpecialName("s", type));
    c.registerLaplaceOperator();
    ASSERT_TRUE(c.findSpecialName("s", type));
    // The code 4 is checked as it stands.
    EXPECT_EQ(unsigned(type), 4u);

    EXPECT_FALSE(c.isAcceptingUnknown());
    c.setAcceptUnknown(true);
    EXPECT_TRUE(c.isAcceptingUnknown());
    // The fixture cleared conjugate mode; a new compiler starts in it.
    EXPECT_FALSE(c.isConjugateMode());
    c.setConjugateMode(true);
    EXPECT_TRUE(c.isConjugateMode());
    c.setConjugateMode(false);
    EXPECT_FALSE(c.isConjugateMode());
    EXPECT_TRUE((sl::RPNDerivParser<TypeParam>{&this->pool, &this->values}.isConjugateMode()));
    c.setParentNumberOfVariables(9);
    EXPECT_EQ(c.getParentNumberOfVariables(), 9);
    c.setNumberOfEquations(3);
    EXPECT_EQ(c.getNumberOfEquations(), 3u);

    // The base parser collects nothing and takes every index.
    sl::RPNParser<TypeParam>& base = c;
    sc::StringPool pool;
    std::vector<TypeParam> values;
    sl::RPNParser<TypeParam> plain(&pool, &values);
    // A plain RPNParser reports no collection and accepts even a negative index, so the range
    // check belongs to the derived parser only.
    EXPECT_FALSE(plain.isClearLastUsed());
    EXPECT_TRUE(plain.addLastUsedVar(-5));
    EXPECT_TRUE(base.isClearLastUsed());
}
} // namespace
