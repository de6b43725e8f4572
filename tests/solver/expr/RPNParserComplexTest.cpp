#include "solver/expr/RPNParser.h"

#include "solver/expr/StatementTokens.h"
#include "solver/expr/TokenListPrint.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using testsupport::RecordingLog;
using C = std::complex<double>;

using exprtest::print;

// A parser that records the variables reported as used, like the model compiler.
template <typename T>
class RecordingParser : public sl::RPNParser<T>
{
public:
    using sl::RPNParser<T>::RPNParser;
    bool isClearLastUsed() override { return true; }
    bool addLastUsedVar(int index) override
    {
        used.push_back(index);
        return true;
    }
    std::vector<int> used;
};

template <typename T>
class RPNParserComplexTest : public ::testing::Test
{
protected:
    RPNParserComplexTest()
    {
        symbols.vars = {{"x", 0}, {"y", 1}, {"z", 2}};
        symbols.params = {{"a", 0}, {"b", 1}};
        symbols.mainVars = {{"u", 4}};
        symbols.mainParams = {{"c", 2}};
        data.pSolver = &solver;
        parser.setSolverData(&data);
    }

    // The declarations: variables (in conjugate mode each followed by its conjugate), then the
    // parameters and the embedded result parameters appended.
    void declare(bool conjugateMode)
    {
        parser.setConjugateMode(conjugateMode);
        for (const char* v : {"x", "y", "z"})
        {
            parser.findOrAddSymbol(v);
            if constexpr (sl::isComplex<T>)
            {
                if (conjugateMode)
                    parser.getConjVariableIndex(&pool.getString(parser.getNumberOfVariables() - 1), 1);
            }
        }
        parser.setAppendSymbols(true);
        for (const char* p : {"a", "b"})
            parser.findOrAddSymbol(p);
        parser.setNumberOfParameters(2);
        for (const char* e : sc::EmbeddedParamNames)
            parser.findOrAddSymbol(e);
    }

    struct Result
    {
        bool ok;
        std::string tokens;
    };

    Result convert(const std::string& text, unsigned first = 0, unsigned last = 1000)
    {
        const auto line = stmts.add(text, 5);
        parser.clearTokenList();
        sc::ExpressionType type = sc::ExpressionType::Group;
        const bool ok = parser.createTokenList(stmts.tokens(), stmts.at(line), first, type, last);
        return {ok, print(parser)};
    }

    // getComplexValue on the first token of a statement.
    bool value(const std::string& text, C& out)
    {
        const auto line = stmts.add(text, 5);
        return parser.getComplexValue(stmts.tokens(), out, stmts.at(line).getLine().firstToken);
    }

    exprtest::Symbols symbols;
    exprtest::Statements stmts{symbols, sl::isComplex<T>};
    sc::StringPool pool;
    std::vector<T> values;
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
    RecordingParser<T> parser{&pool, &values};
};

using Complex = RPNParserComplexTest<C>;
using Builds = ::testing::Types<double, C>;
template <typename T>
using RPNParserConjugateMode = RPNParserComplexTest<T>;
TYPED_TEST_SUITE(RPNParserConjugateMode, Builds);

TEST_F(Complex, LiteralsJoinIntoOneConstant)
{
    declare(false);
    const struct
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"2 + 3i", "(2,3)"},
        {"3i + 2", "(2,3)"},
        {"2 - 3i", "(2,-3)"},
        {"3i - 2", "(-2,3)"},
        {"-1.5i", "-1.5i"},
        {"-2 + 3i", "(-2,3)"},
        // A "-" operator before the pair stays and applies to the whole constant.
        {"x - 2 + 3i", "x - (2,-3)"},
        {"x - 2 - 3i", "x - (2,3)"},
        {"x - -2 + 3i", "x - (-2,-3)"},
        {"y + 1 + 2i", "y + (1,2)"},
        {"- 2 + 3i", "0 - (2,-3)"},
        {"(2 + 3i) * x", "( (2,3) ) * x"},
        {"sin(2 - 1i) / x", "sin ( (2,-1) ) / x"},
        {"2 + 3i + 4", "(2,3) + 4"},
        {"1 + 2 + 3i", "1 + (2,3)"},
        {"2 - 3 - 4i", "2 - (3,4)"},
        {"1i + 2i + 3", "1i + (3,2)"},
        // No joining where an operator binds tighter than the "+" between the two.
        {"2 + 3i * x", "2 + 3i * x"},
        {"x * 2 + 3i", "x * 2 + 3i"},
        {"x ^ 2 - 1i", "x ^ 2 - 1i"},
        {"2 ^ 2 + 3i", "2 ^ 2 + 3i"},
        {"max(x, 2 + 1i)", "max ( x , 2 + 1i )"},
        // Two real or two imaginary literals stay what they are.
        {"2 + 3.5", "2 + 3.5"},
        {"2i + 3i", "2i + 3i"},
        // pi and e of a model text are not offered for joining.
        {"pi + 1i", "3.14159 + 1i"},
        {"true + 1i", "(1,1)"},
        // Two literals in a row reach the tree builder, which reports them.
        {"2 3i", "2 3i"},
        // Ends of the expression join.
        {"2 + 3i ; x", "(2,3)"},
        {"y = x + 2 + 3i", "y - ( x + (2,3) )"},
        {"y = 2 + 3i + x", "y - ( (2,3) + x )"},
        {"2 + 3i = x", "(2,3) - x"},
        {"y << 2 - 3i", "y = (2,-3)"},
    };
    for (const auto& c : cases)
    {
        const auto r = convert(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.tokens, c.tokens) << c.text;
    }
    EXPECT_TRUE(log.entries.empty());

    // A range that ends in a colon: the pair before it joins.
    auto r = convert("if 2 + 3i :");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "(2,3)");

    // The joined constant is type 15 with index 0.
    ASSERT_TRUE(convert("x + 2 + 3i").ok);
    auto it = parser.getTokenList().begin();
    ++it, ++it;
    EXPECT_EQ(it->type, sl::Token<C>::CmplxConst);
    EXPECT_EQ(it->index, 0u);
    EXPECT_EQ(it->value, C(2, 3));
}

TEST_F(Complex, AnEquationWithALiteralRightSideIsOneConstant)
{
    declare(false);
    using Tok = sl::Token<C>;
    const struct
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"x = 1 + 2i", "x - (1,2)"},
        {"x = 2i * 2i", "x - (-4,0)"},
        {"x = 1 - 2", "x - (-1,0)"},
        {"x = -2^2", "x - (4,0)"},
        {"x = 3 / 4i", "x - (0,-0.75)"},
        // Not three tokens, or not literal, operator, literal, or not computable: the rules of
        // every equation.
        {"x = 2 / 0", "x - ( 2 / 0 )"},
        {"x = 1 + 2i + y", "x - ( (1,2) + y )"},
        {"x = 1 + y", "x - ( 1 + y )"},
        {"x = 1 < 2", "x - ( 1 < 2 )"},
        {"x = 0", "x"},
        {"x = 2i", "x - 2i"},
    };
    for (const auto& c : cases)
    {
        const auto r = convert(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.tokens, c.tokens) << c.text;
    }
    ASSERT_TRUE(convert("x = 1 + 2i").ok);
    auto it = parser.getTokenList().begin();
    ++it;
    EXPECT_EQ(it->type, Tok::Sub);
    EXPECT_EQ(it->index, 0xFFFFFFFFu);
    ++it;
    EXPECT_EQ(it->type, Tok::CmplxConst);
    EXPECT_EQ(parser.getLastTokenType(), Tok::CmplxConst);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(Complex, ComplexValueOfLiteralOperatorLiteral)
{
    declare(false);
    C v;
    ASSERT_TRUE(value("1 + 2i", v));
    EXPECT_EQ(v, C(1, 2));
    ASSERT_TRUE(value("2i * 2i", v));
    EXPECT_EQ(v, C(-4, 0));
    ASSERT_TRUE(value("2i - 5", v));
    EXPECT_EQ(v, C(-5, 2));
    ASSERT_TRUE(value("1i / 2", v));
    EXPECT_EQ(v, C(0, 0.5));
    ASSERT_TRUE(value("true + false", v));
    EXPECT_EQ(v, C(1, 0));
    ASSERT_TRUE(value("pi * 2", v));
    EXPECT_DOUBLE_EQ(v.real(), 2 * M_PI);
    // "^" is the principal value exp(w log z); integral exponents are exact.
    ASSERT_TRUE(value("2i ^ 2", v));
    EXPECT_EQ(v, C(-4, 0));
    ASSERT_TRUE(value("-1 ^ 0.5", v));
    EXPECT_NEAR(v.real(), 0, 1e-15);
    EXPECT_NEAR(v.imag(), 1, 1e-15);
    ASSERT_TRUE(value("1i ^ 1i", v));
    EXPECT_NEAR(v.real(), std::exp(-M_PI / 2), 1e-15);
    EXPECT_NEAR(v.imag(), 0, 1e-15);
    ASSERT_TRUE(value("2 ^ -1", v));
    EXPECT_EQ(v, C(0.5, 0));
    ASSERT_TRUE(value("0 ^ 2", v));
    EXPECT_EQ(v, C(0, 0));
    ASSERT_TRUE(value("0 ^ 0", v));
    EXPECT_EQ(v, C(1, 0));

    // Not a value: the result is left alone.
    v = C(7, 7);
    for (const char* text : {"2 / 0", "2i / 0.0", "0 ^ -1", "0 ^ 1i", "2", "2 x", "x + 2", "2 + x", "2 < 3",
                             "2 , 3", "2 + ( 3 )"})
    {
        EXPECT_FALSE(value(text, v)) << text;
        EXPECT_EQ(v, C(7, 7)) << text;
    }
    // Positions beyond the token store are never read.
    EXPECT_FALSE(parser.getComplexValue(stmts.tokens(), v, stmts.tokens().size() - 1));
    EXPECT_FALSE(parser.getComplexValue(stmts.tokens(), v, 0xFFFFFFFFu));
}

TEST_F(Complex, FailuresAreReportedWithTheirColumn)
{
    declare(false);
    const struct
    {
        const char* text;
        const char* key;
        unsigned column;
    } cases[] = {
        {"2 + - 3i", "@SC.TwoConsOperands", 5},
        {"y = x - 2i - + 1", "@SC.TwoConsOperands", 14},
        {"y = conj(x + conj(z))", "@SC.NestedConjNotAllowed", 14},
        {"conj(conj(x))", "@SC.NestedConjNotAllowed", 6},
        {"conj((x + (y)) * conj(z))", "@SC.NestedConjNotAllowed", 18},
    };
    for (const auto& c : cases)
    {
        log.clean();
        EXPECT_FALSE(convert(c.text).ok) << c.text;
        ASSERT_EQ(log.entries.size(), 1u) << c.text;
        EXPECT_EQ(log.entries[0], (RecordingLog::Entry{c.key, 5, c.column, sc::ILog::Error})) << c.text;
    }

    // conj after a closed conj is fine, also after a failed statement.
    log.clean();
    for (const char* text : {"conj(x) + conj(y)", "conj((x + 1) * (y)) * conj(z)", "y = conj(x) - conj(2 + 1i)",
                             "x + - y"})
        EXPECT_TRUE(convert(text).ok) << text;
    EXPECT_EQ(convert("y = conj(x) - conj(2 + 1i)").tokens, "y - ( conj ( x ) - conj ( (2,1) ) )");
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(Complex, ConjugateVariablesAlternateWithTheirVariables)
{
    declare(true);
    // x, #x, y, #y, z, #z, then the parameters and the embedded parameters.
    EXPECT_EQ(parser.getNumberOfVariables(), 6);
    const char* names[] = {"x", "#x", "y", "#y", "z", "#z", "a", "b"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ(pool.getString(i).c_str(), names[i]);
        EXPECT_EQ(parser.findSymbol(names[i]), i);
    }

    // Variable k of the declarations is read from 2k and reported used as 2k; parameters follow
    // all the slots.
    auto r = convert("y = x + a * z");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "y - ( x + a * z )");
    std::vector<std::uint32_t> indices;
    for (const auto& t : parser.getTokenList())
        if (t.type == sl::Token<C>::Symbol)
            indices.push_back(t.index);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 0, 6, 4}));
    EXPECT_EQ(parser.used, (std::vector<int>{2, 0, 4}));

    // After the declarations a conjugate is appended at the end of the pool.
    const auto* extra = &pool.getString(parser.findOrAddSymbol("w"));
    const int n = int(pool.size());
    EXPECT_EQ(parser.getConjVariableIndex(extra, 1), n);
    EXPECT_EQ(parser.findSymbol("#w"), n);
    EXPECT_EQ(parser.getConjVariableIndex(nullptr, 1), -1);

    // A sub-model of a parent in conjugate mode reads parent variable k from 2k; a parent
    // parameter keeps its index plus the parent's number of variables (both slots counted).
    parser.setParentNumberOfVariables(10);
    r = convert("y = @main.u + @main.c");
    EXPECT_EQ(r.tokens, "y - ( main:4 + main:12 )");
    parser.setParentConjugateMode(true);
    r = convert("y = @main.u + @main.c");
    EXPECT_EQ(r.tokens, "y - ( main:8 + main:12 )");
}

TEST_F(Complex, BrokenConjugateInvariantsStop)
{
    // Conjugate mode with a variable count that holds no conjugate slots: a compiler fault.
    declare(false);
    parser.setConjugateMode(true);
    EXPECT_DEATH(convert("y = z"), "tokenEntry.index < _nVars");
    EXPECT_DEATH(parser.getConjVariableIndex(&pool.getString(0), 2), "addVariable == 1");
}

TYPED_TEST(RPNParserConjugateMode, OnlyTheComplexBuildDoublesVariableIndices)
{
    // A new parser starts in conjugate mode; the real build has no conjugates and ignores it.
    this->declare(true);
    EXPECT_TRUE(this->parser.isConjugateMode());
    const auto r = this->convert("y = z");
    ASSERT_TRUE(r.ok);
    const auto& y = *this->parser.getTokenList().begin();
    EXPECT_EQ(y.index, sl::isComplex<TypeParam> ? 2u : 1u);
    EXPECT_EQ(r.tokens, "y - z");
}
} // namespace
