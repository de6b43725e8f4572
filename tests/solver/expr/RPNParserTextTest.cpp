/*
 * Checks how the RPN parser turns expression texts into token lists, for both the double and the
 * complex<double> build. The fixture links a solver to its data and sets model 2 at the NLEqs
 * location, so every error entry starts with "(2,NLEqs):". It then declares the variables,
 * parameters, two uniform generators and two statistics on the parser. parse() clears the solver's
 * error text, converts one text and returns the printed tokens with any new errors. tokenized()
 * sends the same text through a model statement built by exprtest::Statements, so the two entry
 * points can be compared token for token.
 */
#include "solver/expr/RPNParser.h"

#include "solver/expr/DeclareSymbols.h"
#include "solver/expr/StatementTokens.h"
#include "solver/expr/TokenListPrint.h"
#include "solver/program/RndGen.h"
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
using C = std::complex<double>;

using exprtest::print;

// A parser that records the variables reported as used, like the model compiler.
template <typename T>
class RecordingParser : public sl::RPNParser<T>
{
public:
    using sl::RPNParser<T>::RPNParser;
    bool isClearLastUsed() override { return true; }
    // Keeps every reported index in call order, duplicates included, and accepts only indices
    // below the variable count; TokenDetails shows parameters never reach this list.
    bool addLastUsedVar(int index) override
    {
        used.push_back(index);
        return index < this->getNumberOfVariables();
    }
    std::vector<int> used;
};

// A solver's model: variables x, y, z, parameters a, b, k, the embedded parameters, the
// generators G1 and G2 and the statistics S1 and S2; errors of model 2 in NLEqs.
template <typename T>
class RPNParserTextTest : public ::testing::Test
{
protected:
    using Tok = sl::Token<T>;

    // The solver is linked to its data before the parser gets that data, and symbols are declared
    // before anything is parsed.
    RPNParserTextTest()
    {
        solver.linkSolverData(data);
        // Model 2 and NLEqs become the "(2,NLEqs):" prefix that ProblemsGoToTheErrorText expects
        // on each message.
        data.modelNo = 2;
        data.location = sl::SolutionLocation::NLEqs;
        parser.setSolverData(&data);
        exprtest::declareSymbols(parser, {"x", "y", "z"}, {"a", "b", "k"});

        // G1 and G2 sit at pool slots 0 and 1, and the generator manager is given pointers to
        // those pooled strings; the order fixes the gen#0 and gen#1 indices seen in printed
        // tokens.
        genNames.addString("G1", 0);
        genNames.addString("G2", 1);
        solver.getRndGenManager().addGen(&genNames.getString(0), rnd::Uniform::create(0, 1).release());
        solver.getRndGenManager().addGen(&genNames.getString(1), rnd::Uniform::create(0, 1).release());
        // Names S1 and S2 at slots 0 and 1 print as stat#0 and stat#1.
        solver.getStatsManager().reserve(2);
        solver.getStatsManager().setName(0, "S1", 2);
        solver.getStatsManager().setName(1, "S2", 2);
    }

    // Copies exactly length() bytes, so control bytes such as the \x01 in an error message survive
    // into the comparison.
    std::string errors() const
    {
        const td::String s = solver.getErrorStr().toString();
        return std::string(s.c_str(), s.length());
    }

    // The outcome of one conversion: whether it succeeded, the printed token list and the error
    // text it produced.
    struct Result
    {
        bool ok;
        std::string tokens;
        std::string errors;
    };

    // The reset comes first so that errors holds only messages from this call, not from earlier
    // cases.
    Result parse(const char* text)
    {
        solver.getErrorStr().reset();
        const bool ok = parser.parse(text);
        return {ok, print(parser), errors()};
    }

    // The same expression as a statement of a model text, converted by the tokenized front door.
    std::string tokenized(const std::string& text)
    {
        const auto line = stmts.add(text, 3);
        // createTokenList appends to the current list, so the list is emptied first; otherwise
        // tokens from the last parse would lead the result.
        parser.clearTokenList();
        sc::ExpressionType type;
        EXPECT_TRUE(parser.createTokenList(stmts.tokens(), stmts.at(line), 0, type, 1000)) << text;
        return print(parser);
    }

    // These indices match the ones declared on the parser, so a model statement resolves x to
    // variable 0, G1 to generator 0, S2 to statistic 1 and so on, and both paths print the same.
    exprtest::Symbols symbols = [] {
        exprtest::Symbols s;
        s.vars = {{"x", 0}, {"y", 1}, {"z", 2}};
        s.params = {{"a", 0}, {"b", 1}, {"k", 2}};
        s.distribs = {{"G1", 0}, {"G2", 1}};
        s.stats = {{"S1", 0}, {"S2", 1}};
        return s;
    }();
    // Built after symbols because it keeps a reference to them; the complex flag lets its lexer
    // read imaginary literals only in the complex build.
    exprtest::Statements stmts{symbols, sl::isComplex<T>};
    RecordingLog log;
    sl::Solver<T> solver{&log};
    sl::SolverData<T> data;
    sc::StringPool genNames;
    // Declared last, so the solver whose string pool and initial values it receives is already
    // constructed.
    RecordingParser<T> parser{&solver.getStringPool(), &solver.getInitialValues()};
};

using Builds = ::testing::Types<double, C>;
// Each typed test below runs once with double and once with std::complex<double>.
TYPED_TEST_SUITE(RPNParserTextTest, Builds);

// Each text must convert with no error entry; the expected strings show that unary minus becomes
// "0 - operand", that only the first line is read and that "//" ends the text.
TYPED_TEST(RPNParserTextTest, TextsBecomeTokenLists)
{
    const struct
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"x + 2*a - b/k", "x + 2 * a - b / k"},
        {"x // note", "x"},
        {"x\ny", "x"},
        // Unary minus: at the start, after "(" and after ","; once.
        {"-x", "0 - x"},
        {"(-x)", "( 0 - x )"},
        {"max(a, -x)", "max ( a , 0 - x )"},
        {"- -x", "0 - - x"},
        {"-(-x)", "0 - ( 0 - x )"},
        // A "-" directly before a digit is a negative number after "(", ",", "*", "/", "^" and at
        // the start; elsewhere it is an operator.
        {"2*-3", "2 * -3"},
        {"a/-3 ^ -2", "a / -3 ^ -2"},
        {"(-3, -4)", "( -3 , -4 )"},
        {"-2^2", "-2 ^ 2"},
        {"a+-3", "a + - 3"},
        {"x -3", "x - 3"},
        {"- 3", "0 - 3"},
        // Numbers.
        {"2.5e3 + 1E-2 + 7. + 0.5e+1", "2500 + 0.01 + 7 + 5"},
        {"123456789012", "1.23457e+11"},
        // Functions, constants, logical words, comparisons.
        {"round(x, 2)", "round ( x , 2 )"},
        {"sqr(sin(x)) + atg2(y, z) + int(x)", "sqr ( sin ( x ) ) + atan2 ( y , z ) + int ( x )"},
        {"e * pi + true - false", "2.71828 * 3.14159 + 1 - 0"},
        {"a and not b xor x or y", "a and not b xor x or y"},
        {"x >= 1 == (y != 2) <= 3 < 4 > 5", "x >= 1 == ( y != 2 ) <= 3 < 4 > 5"},
        {"!x", "not x"},
        // No equation rewrite: "=" and the compound assignments stay operators.
        {"x = y + 1", "x = y + 1"},
        {"x += 1", "x += 1"},
        {"x -= 1", "x -= 1"},
        {"x *= 2", "x *= 2"},
        {"x /= 2", "x /= 2"},
        {"x ^= 2", "x ^= 2"},
        // Punctuation without a rule of its own reaches the tree builder.
        {"x . y : z", "x . y : z"},
        // Generators and statistics.
        {"rnd(G2) + avg(S2) * smin(S1) + G1", "rnd ( gen#1 ) + avg ( stat#1 ) * smin ( stat#0 ) + gen#0"},
    };
    for (const auto& c : cases)
    {
        const auto r = this->parse(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.tokens, c.tokens) << c.text;
        EXPECT_EQ(r.errors, "") << c.text;
    }
}

TYPED_TEST(RPNParserTextTest, TokenDetails)
{
    using Tok = sl::Token<TypeParam>;
    auto& p = this->parser;
    // Eight tokens: round, "(", k, ",", 2, ")", "+", e; so k is at position 2, the 2 at position 4
    // and e at position 7.
    ASSERT_TRUE(p.parse("round(k, 2) + e"));
    std::vector<Tok> toks(p.getTokenList().begin(), p.getTokenList().end());
    ASSERT_EQ(toks.size(), 8u);
    EXPECT_EQ(toks[0].type, Tok::Function);
    EXPECT_EQ(toks[0].index, 90u);
    EXPECT_EQ(toks[0].value, TypeParam(0));
    EXPECT_EQ(toks[2].type, Tok::Symbol);
    EXPECT_EQ(toks[2].index, 5u);
    EXPECT_EQ(toks[4].type, Tok::IntConst);
    EXPECT_EQ(toks[7].type, Tok::E);
    ASSERT_TRUE(p.parse("pi * 1.5 * true"));
    toks.assign(p.getTokenList().begin(), p.getTokenList().end());
    EXPECT_EQ(toks[0].type, Tok::Pi);
    EXPECT_EQ(toks[2].type, Tok::RealConst);
    EXPECT_EQ(toks[4].type, Tok::True);

    // parse empties the list; createTokenList appends and reports the last lexer type.
    ASSERT_TRUE(p.parse("x"));
    // After parse("x") the list holds x, and createTokenList appends "+ y" to get "x + y", reports
    // EndOfLine as the last lexer type and leaves the text position at 0.
    typename Tok::Type last = Tok::None;
    ASSERT_TRUE(p.createTokenList("+ y", last));
    EXPECT_EQ(last, Tok::EndOfLine);
    EXPECT_EQ(print(p), "x + y");
    EXPECT_EQ(p.getTextPosition(), 0);

    // Variables used by the expression are reported; parameters are not.
    this->parser.used.clear();
    // Only z and x are variables here, so used comes out as {2, 0} in text order and a is left
    // out.
    ASSERT_TRUE(p.parse("z * a + x"));
    EXPECT_EQ(this->parser.used, (std::vector<int>{2, 0}));
}

TYPED_TEST(RPNParserTextTest, SameTokensAsModelStatements)
{
    // Each text must give the same tokens from parse() as from the model statement path.
    for (const char* text : {"x + 2*a - b/k", "-x + max(a, -y) * 2.5", "sin(x)^2 - 3", "(a and not b) or x < 2",
                             "avg(S1) + rnd(G1) + atg2(y, -z)", "2*-3", "-(-x)", "x >= 1 == (y != 2)"})
    {
        const auto text1 = this->parse(text);
        ASSERT_TRUE(text1.ok) << text;
        EXPECT_EQ(text1.tokens, this->tokenized(text)) << text;
    }
    // Compile-time branch: imaginary literals are tried only in the complex build, because the
    // real build reads the "i" as an unknown name.
    if constexpr (sl::isComplex<TypeParam>)
    {
        for (const char* text : {"x - 2 + 3i", "2 + 3i", "3i - 2", "-1.5i * x", "- 2 + 3i", "(1 - 2i) * conj(y + 1i)",
                                 "2 + 3i * x", "x * 2 + 3i", "y + 1 + 2i + 3"})
        {
            const auto text1 = this->parse(text);
            ASSERT_TRUE(text1.ok) << text;
            EXPECT_EQ(text1.tokens, this->tokenized(text)) << text;
        }
    }
}

TYPED_TEST(RPNParserTextTest, ProblemsGoToTheErrorText)
{
    // A 300-character unknown word appears in its message cut to its first 255 characters.
    const std::string longName(300, 'q');
    const std::string truncated(255, 'q');
    const struct
    {
        std::string text;
        std::string message;
    } cases[] = {
        {"(a", "Brackets mismatch"},
        {"a)", "Brackets mismatch"},
        {")a(", "Brackets mismatch"},
        {"x // (", "Brackets mismatch"},
        {"a # b", "Unexpected token: #"},
        {"a % b", "Unexpected token: %"},
        {"a ; b", "Unexpected token: ;"},
        {"a @ b", "Unexpected token: @"},
        {"x + \xC3\xA9", "Unexpected token: \xC3\xA9"},
        {"x + \x01", "Unexpected token: \x01"},
        {"2e + 1", "Unexpected token: 2e"},
        {"x * 2E-", "Unexpected token: 2E-"},
        {"___ + 1", "Unexpected token: ___"},
        {"x + " + longName, "Unexpected token: " + truncated},
        {"sin x", "Missing open bracket after function name!"},
        {"x + cos", "Missing open bracket after function name!"},
        {"sin -x", "Missing open bracket after function name!"},
        {"q + 1", "Unknown variable or parameter: q"},
        {"x + roundabout", "Unknown variable or parameter: roundabout"},
        {"s * 2", "Unknown variable or parameter: s"},
    };
    // Every failing text returns false and leaves exactly one entry, the location prefix followed
    // by the message.
    for (const auto& c : cases)
    {
        const auto r = this->parse(c.text.c_str());
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.errors, "(2,NLEqs):" + c.message) << c.text;
    }

    // Entries follow each other, one per failed text.
    this->solver.getErrorStr().reset();
    EXPECT_FALSE(this->parser.parse("(a"));
    this->data.location = sl::SolutionLocation::Init;
    EXPECT_FALSE(this->parser.parse("a # b"));
    EXPECT_EQ(this->errors(), "(2,NLEqs):Brackets mismatch\n(2,Init):Unexpected token: #");

    // A null text fails without a message; a string must not be empty; a null string handle is
    // the empty text.
    this->solver.getErrorStr().reset();
    EXPECT_FALSE(this->parser.parse(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(this->parser.parse(td::String()));
    EXPECT_FALSE(this->parser.parse(td::String("")));
    EXPECT_TRUE(this->parser.parse(static_cast<const td::PooledString*>(nullptr)));
    EXPECT_TRUE(this->parser.parse(td::String("x - 1")));
    EXPECT_EQ(print(this->parser), "x - 1");
    // Pool slot 1 prints as "y", so a pooled string is parsed as its text.
    EXPECT_TRUE(this->parser.parse(&this->solver.getStringPool().getString(1)));
    EXPECT_EQ(print(this->parser), "y");
    typename sl::Token<TypeParam>::Type last;
    EXPECT_FALSE(this->parser.createTokenList(nullptr, last));
    EXPECT_EQ(this->errors(), "");

    // Without a solver record the same failures are silent.
    this->parser.setSolverData(nullptr);
    EXPECT_FALSE(this->parser.parse("(a"));
    EXPECT_FALSE(this->parser.parse("q"));
}

TYPED_TEST(RPNParserTextTest, ANewTextStartsAtItsFirstCharacter)
{
    auto& p = this->parser;
    // The failure leaves the text position inside the text; the next parse must still start
    // reading "z" from its first character.
    EXPECT_FALSE(p.parse("x + y # z"));
    EXPECT_NE(p.getTextPosition(), 0);
    ASSERT_TRUE(p.parse("z"));
    EXPECT_EQ(print(p), "z");
    typename sl::Token<TypeParam>::Type last;
    // A failed createTokenList reports NoToken as the last type, and the list is cleared before
    // the next append so that only "a" remains.
    EXPECT_FALSE(p.createTokenList("x + y # z", last));
    EXPECT_EQ(last, sl::Token<TypeParam>::NoToken);
    p.clearTokenList();
    ASSERT_TRUE(p.createTokenList("a", last));
    EXPECT_EQ(print(p), "a");
}

TYPED_TEST(RPNParserTextTest, UnknownNamesAndTheSpecialName)
{
    auto& p = this->parser;
    // Accepting unknown names turns q and qq into Symbol tokens that print as "?" instead of
    // failing.
    p.setAcceptUnknown(true);
    auto r = this->parse("q * x + qq");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "? * x + ?");
    EXPECT_EQ(p.getTokenList().begin()->type, sl::Token<TypeParam>::Symbol);
    p.setAcceptUnknown(false);

    // The special name (at most four characters) reads as a token of its type with index -1.
    p.setSpecialName("s", sl::Token<TypeParam>::Laplace);
    r = this->parse("b*s^2 + a");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, "b * s ^ 2 + a");
    auto it = p.getTokenList().begin();
    ++it, ++it;
    EXPECT_EQ(it->index, 0xFFFFFFFFu);
    // "lapls" has five characters, more than the four a special name can have, so the text fails.
    p.setSpecialName("lapls", sl::Token<TypeParam>::Laplace);
    EXPECT_FALSE(p.parse("lapls"));
}

TYPED_TEST(RPNParserTextTest, TheLexerNeverWritesPastItsBuffer)
{
    using Tok = sl::Token<TypeParam>;
    auto& p = this->parser;
    // Five '#' bytes with a limit of 4: a word is cut to 3 characters plus a terminator, and
    // buffer[4] stays '#' to show nothing was written past the limit.
    char buffer[5] = {'#', '#', '#', '#', '#'};
    typename Tok::Type type;
    const char* text = "abcd abc 12345 -1 >= //";
    // The same text pointer is reused on each call, so each call reads the word after the previous
    // one; the 4-character "abcd" does not fit and comes back as NoToken with "abc".
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::NoToken);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::Unresolved);
    EXPECT_STREQ(buffer, "abc");
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::NoToken);
    EXPECT_STREQ(buffer, "123");
    // At the start of the expression "-1" is a number.
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::IntConst);
    EXPECT_STREQ(buffer, "-1");
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::GreaterEq);
    EXPECT_STREQ(buffer, ">=");
    // The trailing "//" reads as end of line.
    p.getNextToken(text, buffer, &type, 4);
    EXPECT_EQ(type, Tok::EndOfLine);
}

// ---- the complex build ---------------------------------------------------------------------

using ComplexText = RPNParserTextTest<C>;

// A real constant next to an imaginary one folds into one complex constant printed as "(re,im)";
// for example "x - 2 + 3i" becomes "x - (2,-3)", since x - (2 - 3i) equals x - 2 + 3i.
TEST_F(ComplexText, ComplexLiteralsAndConj)
{
    const struct
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"2 + 3i", "(2,3)"},
        {"3i + 2", "(2,3)"},
        {"3i - 2", "(-2,3)"},
        {"-1.5i", "-1.5i"},
        {"2.5e1i * x", "25i * x"},
        {"x - 2 + 3i", "x - (2,-3)"},
        {"- 2 + 3i", "0 - (2,-3)"},
        {"(2 - 1i)", "( (2,-1) )"},
        {"2 + 3i * x", "2 + 3i * x"},
        {"e + 1i", "(2.71828,1)"},
        {"1i - pi", "(-3.14159,1)"},
        {"x = 1 + 2i", "x = (1,2)"},
        {"1 + 2i = x", "(1,2) = x"},
        {"x*-2i", "x * -2i"},
        {"conj(x) * conj(y + 2i)", "conj ( x ) * conj ( y + 2i )"},
        {"cabs(x) + rtop(y) + ptor(z) + real(x) + imag(y)",
         "cabs ( x ) + rtop ( y ) + ptor ( z ) + real ( x ) + imag ( y )"},
    };
    for (const auto& c : cases)
    {
        const auto r = parse(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.tokens, c.tokens) << c.text;
        EXPECT_EQ(r.errors, "") << c.text;
    }
    // The folded constant is one CmplxConst token holding 2 + 3i.
    ASSERT_TRUE(parser.parse("2 + 3i"));
    EXPECT_EQ(parser.getTokenList().begin()->type, sl::Token<C>::CmplxConst);
    EXPECT_EQ(parser.getTokenList().begin()->value, C(2, 3));

    const struct
    {
        const char* text;
        const char* message;
    } failures[] = {
        {"2 + -3i", "Error in expression (two consecutive numbers without operator)"},
        {"x + 2i - - y", "Error in expression (two consecutive numbers without operator)"},
        {"conj(x + conj(y))", "Nested complex conj functions are not allowed!"},
        {"conj((x) * conj(y))", "Nested complex conj functions are not allowed!"},
        {"2ei", "Unexpected token: 2e"},
    };
    for (const auto& c : failures)
    {
        const auto r = parse(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.errors, std::string("(2,NLEqs):") + c.message) << c.text;
    }
    // A failed conversion leaves no open conj behind.
    EXPECT_TRUE(parser.parse("conj(y)"));
}

// A new solver starts with an empty name pool, so u gets index 0 and v index 2, each with its
// conjugate one slot above.
TEST_F(ComplexText, ConjugateNamesComeFromTheNamePool)
{
    // The name pool holds the conjugates at 2k + 1; a text refers to the variables by name.
    sl::Solver<C> s2{&log};
    sl::SolverData<C> d2;
    s2.linkSolverData(d2);
    RecordingParser<C> p{&s2.getStringPool(), &s2.getInitialValues()};
    p.setSolverData(&d2);
    for (const char* v : {"u", "v"})
    {
        const int k = p.findOrAddSymbol(v);
        EXPECT_EQ(p.getConjVariableIndex(&s2.getStringPool().getString(k), 1), k + 1);
    }
    ASSERT_TRUE(p.parse("v * conj(u)"));
    std::vector<std::uint32_t> indices;
    for (const auto& t : p.getTokenList())
        if (t.type == sl::Token<C>::Symbol)
            indices.push_back(t.index);
    // The indices come out in text order, v first and then u inside conj.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 0}));
    EXPECT_EQ(p.used, (std::vector<int>{2, 0}));
    // "#" is not part of a name in a text.
    EXPECT_FALSE(p.parse("#u"));
}

// A real-build parser with default solver data: "2i" reads as 2 followed by an unknown name "i",
// the prefix shows model 0 at location Other, and conj is rejected.
TEST(RealText, ImaginaryLiteralsExistOnlyInTheComplexBuild)
{
    RecordingLog log;
    sl::Solver<double> solver{&log};
    sl::SolverData<double> data;
    solver.linkSolverData(data);
    sl::RPNParser<double> p{&solver.getStringPool(), &solver.getInitialValues()};
    p.setSolverData(&data);
    p.findOrAddSymbol("x");
    EXPECT_FALSE(p.parse("x + 2i"));
    const td::String text = solver.getErrorStr().toString();
    EXPECT_STREQ(text.c_str(), "(0,Other):Unknown variable or parameter: i");
    EXPECT_FALSE(p.parse("conj(x)"));
}
} // namespace
