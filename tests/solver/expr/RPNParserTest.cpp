#include "solver/expr/RPNParser.h"

#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/StatementTokens.h"
#include "solver/expr/TokenListPrint.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using testsupport::RecordingLog;

using exprtest::print;

// The tokenizer's symbol table, which decides how a name in a statement is classed. Statistic "st"
// has index 1 and prints as stat#1. The mainVars and mainParams indices are positions in the main
// model, resolved through the @main. prefix.
exprtest::Symbols modelSymbols()
{
    exprtest::Symbols s;
    s.vars = {{"x", 0}, {"y", 1}, {"z", 2}};
    s.params = {{"a", 0}, {"b", 1}, {"k", 2}};
    s.distribs = {{"gen", 0}};
    s.stats = {{"st0", 0}, {"st", 1}};
    s.mainVars = {{"u", 4}};
    s.mainParams = {{"a", 2}};
    return s;
}

template <typename T>
class RPNParserTest : public ::testing::Test
{
protected:
    using Tok = sl::Token<T>;

    // Solver data is attached before the declarations, so any message from declaring or converting
    // reaches log.
    RPNParserTest()
    {
        data.pSolver = &solver;
        parser.setSolverData(&data);
        exprtest::declareSymbols(parser, {"x", "y", "z"}, {"a", "b", "k"});
    }

    struct Result
    {
        bool ok;
        std::string tokens;
        sc::ExpressionType type;
    };

    Result convert(const std::string& text, unsigned first = 0, unsigned last = 1000)
    {
        const auto line = stmts.add(text, 7);
        parser.clearTokenList();
        sc::ExpressionType type = sc::ExpressionType::Group;
        const bool ok = parser.createTokenList(stmts.tokens(), stmts.at(line), first, type, last);
        return {ok, print(parser), type};
    }

    // Member order matters: stmts is built from symbols, and the parser from pool and values, so
    // each must be declared before its user.
    exprtest::Symbols symbols = modelSymbols();
    exprtest::Statements stmts{symbols, sl::isComplex<T>};
    sc::StringPool pool;
    std::vector<T> values;
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
    sl::RPNParser<T> parser{&pool, &values};
};

using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(RPNParserTest, Builds);

TYPED_TEST(RPNParserTest, SymbolIndexSpace)
{
    // The index space is variables 0 to 2, parameters 3 to 5, then the embedded parameters from 6.
    // repeat# is 6 and endT# is 15, so the declarations fill 16 entries.
    auto& p = this->parser;
    EXPECT_EQ(p.getNumberOfVariables(), 3);
    EXPECT_EQ(p.findSymbol("y"), 1);
    EXPECT_EQ(p.findSymbol("a"), 3);
    EXPECT_EQ(p.findSymbol("endT#"), 15);
    EXPECT_EQ(p.findSymbol("nope"), -1);
    // With 0 as the second argument an unknown name is only looked up, not added, and gives -1.
    EXPECT_EQ(p.findOrAddSymbol("nope", 0), -1);
    EXPECT_EQ(p.findOrAddSymbol(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(p.findOrAddSymbol(static_cast<const td::PooledString*>(nullptr)), -1);
    EXPECT_STREQ(p.getVariableName(2).c_str(), "z");
    EXPECT_STREQ(p.getParamName(1).c_str(), "b");
    EXPECT_STREQ(p.getSymbolName(6).c_str(), "repeat#");

    // After the declarations a new name is appended at the end of the pool.
    EXPECT_EQ(p.findOrAddSymbol(td::String("x@_")), 16);
    EXPECT_EQ(p.findOrAddSymbol("x@_"), 16);
    EXPECT_EQ(p.getNumberOfVariables(), 3);
    const td::PooledString& name = this->pool.getString(16);
    EXPECT_TRUE(p.variableAlreadyExists(&name));
    EXPECT_FALSE(p.variableAlreadyExists(nullptr));
}

TYPED_TEST(RPNParserTest, PublishesItsPoolsAndValues)
{
    auto& p = this->parser;
    sl::SolverData<TypeParam> d;
    // The node stack pool is published twice, as both pMemMgrNodeStack and pMemMgrStackETN, so
    // those two fields share one allocator.
    p.initSolverData(&d);
    EXPECT_EQ(d.pMemMgrETN, &p.getTreeNodePool());
    EXPECT_EQ(d.pMemMgrTree, &p.getTreePool());
    EXPECT_EQ(d.pMemMgrFnStack, &p.getFnStackEntryPool());
    EXPECT_EQ(d.pMemMgrTokenList, &p.getTokenListNodePool());
    EXPECT_EQ(d.pMemMgrNodeStack, &p.getNodeStackEntryPool());
    EXPECT_EQ(d.pMemMgrStackETN, &p.getNodeStackEntryPool());
    EXPECT_EQ(d.pMemMgrToken, &p.getTokenPool());
    EXPECT_EQ(d.pStringPool, &this->pool);
    EXPECT_EQ(d.pInitialValues, &this->values);

    // A fresh pooled token is "none".
    EXPECT_EQ(p.getTokenPool().allocate()->type, sl::Token<TypeParam>::None);

    // With 3 variables the parameter values start at element 3, so getParamValues()[0] reads
    // values[3], which is 2.5.
    this->values.assign(8, TypeParam(0));
    this->values[3] = TypeParam(2.5);
    EXPECT_EQ(p.getVariableValues(), this->values.data());
    EXPECT_EQ(p.getParamValues()[0], TypeParam(2.5));
}

TYPED_TEST(RPNParserTest, NewVariablesLandInTheirOwnSlot)
{
    sc::StringPool pool;
    std::vector<TypeParam> values;
    // Without declarations, each new name becomes the next variable: v0 is 0, v1 is 1, and the
    // count is 2.
    sl::RPNParser<TypeParam> p(&pool, &values);
    EXPECT_EQ(p.findOrAddSymbol("v0"), 0);
    EXPECT_EQ(p.findOrAddSymbol("v1"), 1);
    EXPECT_EQ(p.getNumberOfVariables(), 2);
    // The owner sized the slot array first: the next variable names its slot in place.
    pool.resize(5);
    EXPECT_EQ(p.findOrAddSymbol("v2"), 2);
    EXPECT_EQ(pool.size(), 5u);
    EXPECT_EQ(p.findSymbol("v2"), 2);
    // addSymbol writes the name at the given index, where findSymbol then finds it.
    p.addSymbol(td::String("p0"), 3);
    EXPECT_EQ(p.findSymbol("p0"), 3);
    // Appending to a pool whose slots run short of the variable count fills the gap.
    sc::StringPool small;
    sl::RPNParser<TypeParam> q(&small, &values);
    // q claims 3 variables over an empty pool, so w is appended at index 3. Entries 0 to 2 are
    // filled to reach size 4.
    q.setNumberOfVariables(3);
    EXPECT_EQ(q.findOrAddSymbol("w"), 3);
    EXPECT_EQ(q.findSymbol("w"), 3);
    EXPECT_EQ(small.size(), 4u);
}

TYPED_TEST(RPNParserTest, ConvertsStatements)
{
    struct Case
    {
        const char* text;
        const char* tokens;
        sc::ExpressionType type;
    };
    using ET = sc::ExpressionType;
    // Several rules are visible here. A zero right side drops out, leaving only the left side. A
    // one-token right side is subtracted without parentheses, and a longer one is wrapped in "- (
    // ... )". A negative literal keeps its sign, while a unary minus before anything else becomes
    // "0 -". Aliases print in their canonical form: atg2 as atan2, "\\" as "/", "&&" as "and". The
    // "<<" and "->" forms become "=". A ";" ends the conversion.
    const Case cases[] = {
        {"y = 0", "y", ET::Ordinary},
        {"y = 0.0", "y", ET::Ordinary},
        {"y = false", "y", ET::Ordinary},
        {"y = 5", "y - 5", ET::Ordinary},
        {"y = x", "y - x", ET::Ordinary},
        {"y = -5", "y - -5", ET::Ordinary},
        {"y = a + b", "y - ( a + b )", ET::Ordinary},
        {"x^2 + y = a*b", "x ^ 2 + y - ( a * b )", ET::Ordinary},
        {"-x + 1", "0 - x + 1", ET::Ordinary},
        {"y = -x", "y - ( 0 - x )", ET::Ordinary},
        {"y = (-x) * max(a, -z)", "y - ( ( 0 - x ) * max ( a , 0 - z ) )", ET::Ordinary},
        {"- -x", "0 - - x", ET::Ordinary},
        {"-(-x)", "0 - ( 0 - x )", ET::Ordinary},
        {"y = -2^2 * x", "y - ( -2 ^ 2 * x )", ET::Ordinary},
        {"if a > b:", "a > b", ET::If},
        {"if -x <= 0:", "0 - x <= 0", ET::If},
        {"else:", "", ET::Else},
        {"switch k:", "k", ET::Switch},
        {"end", "", ET::End},
        {"y = sin(x) * pi + e", "y - ( sin ( x ) * 3.14159 + 2.71828 )", ET::Ordinary},
        {"y = atg2(x, z) + round(a, 2) + int(x)", "y - ( atan2 ( x , z ) + round ( a , 2 ) + int ( x ) )",
         ET::Ordinary},
        {"y = true", "y - 1", ET::Ordinary},
        {"y = a and not b or x xor z", "y - ( a and not b or x xor z )", ET::Ordinary},
        {"y = a && !b || x ## z", "y - ( a and not b or x xor z )", ET::Ordinary},
        {"y = a < b == (x >= z) != (a <= b) > 1", "y - ( a < b == ( x >= z ) != ( a <= b ) > 1 )", ET::Ordinary},
        {"y = a \\ b", "y - ( a / b )", ET::Ordinary},
        {"y = avg(st) + smax(st0) * rnd(gen)", "y - ( avg ( stat#1 ) + smax ( stat#0 ) * rnd ( gen#0 ) )",
         ET::Ordinary},
        {"y = repeat# + solState# + endT#", "y - ( repeat# + solState# + endT# )", ET::Ordinary},
        {"y = b*s^2", "y - ( b * s ^ 2 )", ET::Ordinary},
        {"y << x + 1", "y = x + 1", ET::Ordinary},
        {"y -> x", "y = x", ET::Ordinary},
        {"y += x", "y += x", ET::Ordinary},
        {"y ^= 2", "y ^= 2", ET::Ordinary},
        {"y = x + 1 ; z", "y - ( x + 1", ET::Ordinary},
    };
    for (const Case& c : cases)
    {
        const auto r = this->convert(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.tokens, c.tokens) << c.text;
        EXPECT_EQ(r.type, c.type) << c.text;
    }
    // On failure, the first log entry is shown for diagnosis.
    EXPECT_TRUE(this->log.entries.empty()) << this->log.entries.front();
}

TYPED_TEST(RPNParserTest, TokenDetails)
{
    using Tok = sl::Token<TypeParam>;
    // "y = 5": the "-" of a one-token right side has every index bit set; "y = a + b": plain.
    ASSERT_TRUE(this->convert("y = 5").ok);
    // Token 0 is y and token 1 is the "-" that replaces "=". An index of all set bits marks a
    // one-token right side.
    auto it = this->parser.getTokenList().begin();
    ++it;
    EXPECT_EQ(it->type, Tok::Sub);
    EXPECT_EQ(it->index, 0xFFFFFFFFu);
    ++it;
    EXPECT_EQ(it->type, Tok::IntConst);
    ASSERT_TRUE(this->convert("y = a + b").ok);
    it = this->parser.getTokenList().begin();
    // y is variable 1 of this model, so its origin is 0. The "-" in front of a parenthesised right
    // side has index 0.
    EXPECT_EQ(it->type, Tok::Symbol);
    EXPECT_EQ(it->index, 1u);
    EXPECT_EQ(it->symbolOrigin, 0u);
    ++it;
    EXPECT_EQ(it->index, 0u);

    // Literal types and values; a function token holds its ID; a statistic its index.
    ASSERT_TRUE(this->convert("y = 2.5 * 7 + true + sqr(st)").ok);
    // Tokens of y - ( 2.5 * 7 + 1 + sqr ( stat#1 ) ): 2.5 is at 3, 7 at 5, true at 7, sqr at 9 and
    // st at 11, 14 in all.
    std::vector<Tok> toks(this->parser.getTokenList().begin(), this->parser.getTokenList().end());
    ASSERT_EQ(toks.size(), 14u);
    EXPECT_EQ(toks[3].type, Tok::RealConst);
    EXPECT_EQ(toks[3].value, TypeParam(2.5));
    EXPECT_EQ(toks[5].type, Tok::IntConst);
    EXPECT_EQ(toks[5].value, TypeParam(7));
    EXPECT_EQ(toks[7].type, Tok::True);
    EXPECT_EQ(toks[7].value, TypeParam(1));
    EXPECT_EQ(toks[9].type, Tok::Function);
    EXPECT_EQ(toks[9].index, unsigned(Tok::FnSqr));
    EXPECT_EQ(toks[11].type, Tok::Stat);
    EXPECT_EQ(toks[11].index, 1u);
    // The list ends with the closing parenthesis that wraps the right side.
    EXPECT_EQ(this->parser.getLastTokenType(), Tok::CLOSE_PARENTHESIS);

    // Every conversion appends to the current list until the caller empties it.
    sc::ExpressionType type;
    const auto line = this->stmts.add("z", 3);
    ASSERT_TRUE(this->parser.createTokenList(this->stmts.tokens(), this->stmts.at(line), 0, type, 100));
    EXPECT_EQ(print(this->parser), "y - ( 2.5 * 7 + 1 + sqr ( stat#1 ) ) z");
}

TYPED_TEST(RPNParserTest, ComplexFunctionsAndImaginaryLiterals)
{
    using Tok = sl::Token<TypeParam>;
    // In the complex build the tokens are y(0) -(1) ((2) conj(3) ((4) x(5) )(6) *(7) 2.5i(8) +(9)
    // imag(10).
    const auto r = this->convert("y = conj(x) * 2.5i + imag(z)");
    if constexpr (Tok::Cmplx)
    {
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.tokens, "y - ( conj ( x ) * 2.5i + imag ( z ) )");
        std::vector<Tok> toks(this->parser.getTokenList().begin(), this->parser.getTokenList().end());
        EXPECT_EQ(toks[3].index, unsigned(Tok::FnConj));
        EXPECT_EQ(toks[8].type, Tok::ImagConst);
        EXPECT_EQ(toks[8].value, TypeParam(0, 2.5));
        // imag has function ID 96, the same value the name table gives it in NameTables.
        EXPECT_EQ(toks[10].index, 96u);
    }
    else
    {
        // The real vocabulary has no complex functions: "conj" is an unknown name.
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(this->log.entries.size(), 1u);
        // Column 5 is where "conj" starts in "y = conj(...)".
        EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@SC.UnkownSymbol", 7, 5, sc::ILog::Error}));
    }
}

TYPED_TEST(RPNParserTest, ConvertsARangeOfAStatement)
{
    // From token 2 up to token 5 (exclusive), and a last beyond the statement.
    auto r = this->convert("y = a + b * k", 2, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "a + b");
    EXPECT_EQ(r.type, sc::ExpressionType::Ordinary);
    r = this->convert("y = a + b * k", 4, 0xFFFFFFFFu);
    EXPECT_EQ(r.tokens, "b * k");
    // A colon that ends the range ends the conversion; one inside it is an error.
    r = this->convert("if x > 0 :", 0, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "x > 0");
    EXPECT_TRUE(this->log.entries.empty());
}

TYPED_TEST(RPNParserTest, ParentModelSymbols)
{
    // A sub-model reaches the main model's variable u (index 4) and parameter a (index 2); the
    // parent solver has 6 variables.
    this->parser.setParentNumberOfVariables(6);
    // The parent variable u keeps its index 4. The parent parameter a (index 2) is offset by the
    // parent's 6 variables, giving 8.
    const auto r = this->convert("y = @main.u * @main.a + a");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "y - ( main:4 * main:8 + a )");
}

TYPED_TEST(RPNParserTest, ReportsEveryProblemOnce)
{
    struct Case
    {
        const char* text;
        const char* key;
        unsigned column;
    };
    // Columns are the 1-based character position of the offending token. The "=" is blamed both
    // for an operator before it and for a missing right side. "%" is refused because Mod is absent
    // from the supported-operator set, and a function name without "(" is blamed at the token
    // after it.
    const Case cases[] = {
        {"case 1", "@SC.WrongExprType", 1},
        {"y = a : b", "@SC.MissingColor", 7},
        {"y = \"txt\"", "@SC.UnexpectedToken", 6},
        {"y = a { b", "@SC.UnexpectedToken", 7},
        {"y = if", "@SC.UnexpectedToken", 5},
        {"y = Vars", "@SC.UnexpectedToken", 5},
        {"sin x", "@SC.Missing(AfterFnName", 5},
        {"y = cos", "@SC.Missing(AfterFnName", 5},
        {"y = exp pi", "@SC.Missing(AfterFnName", 9},
        {"y = a % b", "@SC.UnsupportedToken", 7},
        {"y = q + 1", "@SC.UnkownSymbol", 5},
        {"y + = 1", "@SC.OperatorAfter=", 5},
        {"x' = a", "@SC.OperatorAfter=", 4},
        {"y = a = b", "@SC.Double=", 7},
        {"y =", "@SC.EqEndsWith=", 3},
    };
    for (const Case& c : cases)
    {
        this->log.clean();
        const auto r = this->convert(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        ASSERT_EQ(this->log.entries.size(), 1u) << c.text;
        EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{c.key, 7, c.column, sc::ILog::Error})) << c.text;
    }

    // An empty range: "@SC.BadExpression" at column 1.
    this->log.clean();
    // The range [3, 3) holds no tokens. That fails at column 1 and leaves the type NA.
    auto r = this->convert("y = a", 3, 3);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(this->log.entries.size(), 1u);
    EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@SC.BadExpression", 7, 1, sc::ILog::Error}));
    EXPECT_EQ(r.type, sc::ExpressionType::NA);

    // Without a logger the same conditions fail silently.
    this->solver.setLogger(nullptr);
    this->log.clean();
    EXPECT_FALSE(this->convert("y = a % b").ok);
    EXPECT_FALSE(this->convert("case 1").ok);
    EXPECT_TRUE(this->log.entries.empty());
}

TYPED_TEST(RPNParserTest, RecordsTheTextCannotProduce)
{
    // Records that no model text of this build yields are refused rather than misread: an
    // imaginary literal in the real build, a joined complex constant, a function number
    // beyond the build's functions.
    auto rec = [](sc::Token kind, std::uint32_t id, std::uint16_t column) {
        // Builds raw tokenizer records directly, to feed kinds that no statement text produces.
        // ~0u is the id of records that name no symbol.
        sc::_TokV t;
        t.kind = kind;
        t.id = id;
        t.column = column;
        return t;
    };
    sc::_TokV imag = rec(sc::Token::Imaginary, ~0u, 5);
    imag.setDouble(2.0);
    const sc::_TokV y = rec(sc::Token::Var, 1, 1);
    const sc::_TokV minus = rec(sc::Token::Minus, ~0u, 3);
    struct Case
    {
        std::vector<sc::_TokV> records;
        bool ok;
    };
    const Case cases[] = {
        {{y, minus, imag}, sl::isComplex<TypeParam>},
        {{y, minus, rec(sc::Token(15), ~0u, 5)}, false},
        {{y, minus, rec(sc::Token::Function, sl::Token<TypeParam>::NumberOfFunctions, 5)}, false},
        {{y, minus, rec(sc::Token::Error, ~0u, 5)}, false},
    };
    for (const Case& c : cases)
    {
        this->log.clean();
        const auto line = this->stmts.addRecords(c.records, 9);
        this->parser.clearTokenList();
        sc::ExpressionType type;
        EXPECT_EQ(this->parser.createTokenList(this->stmts.tokens(), this->stmts.at(line), 0, type, 100), c.ok);
        if (!c.ok)
        {
            ASSERT_EQ(this->log.entries.size(), 1u);
            EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@SC.UnexpectedToken", 9, 5, sc::ILog::Error}));
        }
    }
}

TYPED_TEST(RPNParserTest, MessagesPassThroughTheRecordLogger)
{
    // The key passes through untranslated, with its line, column and level. Once the solver data
    // is detached, the message is dropped.
    this->parser.translateAndAddLog("@SC.Other", 12, 3, sc::ILog::Warning);
    ASSERT_EQ(this->log.entries.size(), 1u);
    EXPECT_EQ(this->log.entries[0], (RecordingLog::Entry{"@SC.Other", 12, 3, sc::ILog::Warning}));
    this->parser.setSolverData(nullptr);
    this->parser.translateAndAddLog("@SC.Other", 12, 3, sc::ILog::Warning);
    EXPECT_EQ(this->log.entries.size(), 1u);
}

TYPED_TEST(RPNParserTest, NameTables)
{
    using Tok = sl::Token<TypeParam>;
    using Tables = sl::ParserTables<TypeParam>;
    constexpr bool cmplx = sl::isComplex<TypeParam>;
    typename Tok::Type type{};
    const auto& fn = Tables::s_mapFunctionToIndex;
    // The complex build's table has 6 more function names than the real one, including imag.
    EXPECT_EQ(fn.size(), cmplx ? 41u : 35u);
    // This multi-byte name and "int" both map to FnInt.
    ASSERT_TRUE(fn.find(td::StrKey("\xE2\x88\xAB"), type));
    EXPECT_EQ(type, Tok::FnInt);
    ASSERT_TRUE(fn.find(td::StrKey("int"), type));
    EXPECT_EQ(type, Tok::FnInt);
    ASSERT_TRUE(fn.find(td::StrKey("round"), type));
    EXPECT_EQ(unsigned(type), 90u);
    ASSERT_TRUE(fn.find(td::StrKey("lim"), type));
    EXPECT_EQ(type, Tok::LIMIT);
    EXPECT_EQ(fn.find(td::StrKey("imag"), type), cmplx);
    if (cmplx)
    {
        EXPECT_EQ(unsigned(type), 96u);
    }

    // getFunctionNames lists every key of the function table exactly once, in strictly ascending
    // StrKey order.
    const auto names = sl::RPNParser<TypeParam>::getFunctionNames();
    ASSERT_EQ(names.size(), fn.size());
    bool hasIntegral = false;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        ASSERT_TRUE(fn.find(td::StrKey(names[i].c_str()), type)) << names[i];
        if (i)
        {
            EXPECT_LT(td::StrKey(names[i - 1].c_str()), td::StrKey(names[i].c_str()));
        }
        hasIntegral |= names[i] == "\xE2\x88\xAB";
    }
    EXPECT_TRUE(hasIntegral);

    const auto logic = sl::RPNParser<TypeParam>::getLogicOperators();
    ASSERT_EQ(logic.size(), 4u);
    EXPECT_EQ(logic[0], "or");
    EXPECT_EQ(logic[1], "and");
    EXPECT_EQ(logic[2], "xor");
    EXPECT_EQ(logic[3], "not");

    const auto& ops = Tables::s_setSupportedOperatorTokens;
    // There are 18 supported operator tokens. Mod is not among them, and Not is.
    EXPECT_EQ(ops.size(), 18u);
    EXPECT_FALSE(ops.findKey(Tok::Mod));
    EXPECT_TRUE(ops.findKey(Tok::Not));

    // The special-name table holds at most one name.
    auto& p = this->parser;
    // Setting a second special name replaces the first, so "s" is no longer found after "t" is
    // set.
    EXPECT_FALSE(p.findSpecialName("s", type));
    p.setSpecialName("s", Tok::Laplace);
    ASSERT_TRUE(p.findSpecialName("s", type));
    EXPECT_EQ(type, Tok::Laplace);
    EXPECT_FALSE(p.findSpecialName("t", type));
    p.setSpecialName("t", Tok::Laplace);
    EXPECT_FALSE(p.findSpecialName("s", type));
    EXPECT_EQ(p.getSpecialNames().size(), 1u);
}
} // namespace
