#include "solver/frontend/TokenizerBase.h"

#include "DefaultVocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using sc::Token;
using Lexer = sc::TokenizerBase<true>;
using Strings = std::vector<std::string>;

int kindOf(Token kind)
{
    return static_cast<int>(kind);
}

// One token as "<kind> <text>", with " #<id>" when the token has an id. The text read in the
// line (before any copy) must be the copied text.
std::string describe(const Lexer& lx, Token kind)
{
    const std::string inLine(lx.getTokenView());
    std::string out = std::to_string(kindOf(kind));
    EXPECT_EQ(inLine, std::string(lx.getTokenChars(), lx.getTokenTextLength()));
    if (lx.getTokenTextLength())
    {
        out += ' ';
        out.append(lx.getTokenChars(), lx.getTokenTextLength());
    }
    if (lx.getSignedID() != -1)
        out += " #" + std::to_string(lx.getSignedID());
    return out;
}

// Lexes a line the way the loader does: up to and including end of line or the first error.
Strings lexLine(Lexer& lx, const char* line)
{
    lx.setLine(line);
    Strings tokens;
    for (int guard = 0; guard < 200; ++guard)
    {
        const Token kind = lx.getNextToken();
        tokens.push_back(describe(lx, kind));
        if (kind == Token::EndOfLine || kind == Token::Error)
            return tokens;
    }
    ADD_FAILURE() << "no end of line in \"" << line << "\"";
    return tokens;
}

// Every token of a line as "<kind>@<token column>+<token length>".
Strings columnsOf(Lexer& lx, const char* line)
{
    lx.setLine(line);
    Strings out;
    for (int guard = 0; guard < 200; ++guard)
    {
        const Token kind = lx.getNextToken();
        out.push_back(std::to_string(kindOf(kind)) + "@" + std::to_string(lx.getTokenColumn()) +
                      "+" + std::to_string(lx.getTokenLength()));
        if (kind == Token::EndOfLine || kind == Token::Error)
            break;
    }
    return out;
}

struct Case
{
    const char* line;
    Strings tokens;
};

class LexerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sc::test::prepareDefaultVocabulary();
        ASSERT_TRUE(lx.setVocabulary(0));
    }

    void expectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
            EXPECT_EQ(lexLine(lx, c.line), c.tokens) << "line: " << c.line;
    }

    Lexer lx;
};

TEST_F(LexerTest, WordsOfTheVocabularyGetTheirKindsAndIds)
{
    expectCases({
        {"x = sin(pi) + lim(y)", {"0 x", "45 =", "4 sin #9", "23 (", "12 pi #0", "24 )", "29 +",
                                  "4 lim #29", "23 (", "0 y", "24 )", "71"}},
        {"\xCF\x80 e @solOk#", {"12 \xCF\x80 #0", "12 e #1", "12 @solOk# #2", "71"}},
        {"Model Vars NLEs Repeats", {"5 Model #0", "5 Vars #2", "5 NLEs #8", "5 Repeats #18",
                                     "71"}},
        {"@main if case end", {"9 @main #0", "9 if #4", "9 case #7", "9 end #9", "71"}},
        {"a and b or not c xor d", {"0 a", "54 and", "0 b", "53 or", "52 not", "0 c", "55 xor",
                                    "0 d", "71"}},
        {"repeat# baseIter# endT#", {"3 repeat# #0", "3 baseIter# #3", "3 endT# #9", "71"}},
        {"true false True", {"20 true", "21 false", "0 True", "71"}},
        // Plot words are no words of the default vocabulary.
        {"linePlot Plots minX @cond", {"0 linePlot", "0 Plots", "0 minX", "0 @cond", "71"}},
        // Only nine bytes are looked up: a longer word is a label even when it begins with one.
        {"sinhcoshx sinhcoshxy", {"0 sinhcoshx", "0 sinhcoshxy", "71"}},
        {"solState# solState#x", {"3 solState# #5", "0 solState#x", "71"}},
        {"_a a_1#b@ _", {"0 _a", "0 a_1#b@", "72 _"}},
        // Attribute names are words only inside brackets; "real" is a function only in the
        // complex domain.
        {"out min dev real imag", {"0 out", "4 min #13", "4 dev #19", "0 real", "0 imag", "71"}},
    });

    lx.setComplex(true);
    expectCases({{"real imag conj sin", {"4 real #38", "4 imag #39", "4 conj #34", "4 sin #9",
                                         "71"}}});
}

TEST_F(LexerTest, OperatorsTakeTheLongestMatch)
{
    lx.setAttribBrackets(false);
    expectCases({
        {"+ - * / % \\ ^", {"29 +", "30 -", "31 *", "32 /", "33 %", "34 \\", "35 ^", "71"}},
        {"*= /= += -= ^=", {"36 *=", "37 /=", "38 +=", "39 -=", "40 ^=", "71"}},
        {"<< >> <- -> = '' '", {"41 <<", "42 >>", "43 <-", "44 ->", "45 =", "47 ''", "46 '",
                                "71"}},
        {"| & # ! || && ##", {"49 |", "50 &", "51 #", "52 !", "53 ||", "54 &&", "55 ##", "71"}},
        {"< <= > >= == !=", {"56 <", "57 <=", "58 >", "59 >=", "60 ==", "61 !=", "71"}},
        {", . : ; ( ) [ ] { }", {"62 ,", "63 .", "64 :", "65 ;", "23 (", "24 )", "25 [", "26 ]",
                                 "27 {", "28 }", "71"}},
        {"a===b", {"0 a", "60 ==", "45 =", "0 b", "71"}},
        {"x''=y'", {"0 x", "47 ''", "45 =", "0 y", "46 '", "71"}},
    });
}

TEST_F(LexerTest, ColumnsCountCharactersNotBytes)
{
    // "π" and "é" are two bytes each but one column.
    EXPECT_EQ(columnsOf(lx, "\xCF\x80 + \xC3\xA9t\xC3\xA9 = 2"),
              (Strings{"12@0+1", "29@2+1", "0@4+3", "45@8+1", "11@10+1", "71@11+0"}));
    EXPECT_EQ(lx.getColumn(), 11u);
    EXPECT_EQ(lx.getBytePosition(), 14u);

    // A tab is one column; end of line starts just after the last character, blanks included.
    EXPECT_EQ(columnsOf(lx, "\tx\t= 1  "), (Strings{"0@1+1", "45@3+1", "11@5+1", "71@8+0"}));
    // Four-byte sequences too.
    EXPECT_EQ(columnsOf(lx, "\xF0\x9F\x98\x80x y"), (Strings{"0@0+2", "0@3+1", "71@4+0"}));
    // A string starts after its quote; the closing quote belongs to no token.
    EXPECT_EQ(columnsOf(lx, "v = \"h\xC3\xA9!\" ; t"),
              (Strings{"0@0+1", "45@2+1", "10@5+3", "65@10+1", "0@12+1", "71@13+0"}));
}

TEST_F(LexerTest, MinusIsAnOperatorAfterAnOperandAndASignElsewhere)
{
    expectCases({
        {"a-1", {"0 a", "30 -", "11 1", "71"}},
        {"x*-1", {"0 x", "31 *", "11 -1", "71"}},
        {"-1", {"11 -1", "71"}},
        {"(-1", {"23 (", "11 -1", "71"}},
        {"{-1", {"27 {", "11 -1", "71"}},
        {"y=-2.5", {"0 y", "45 =", "13 -2.5", "71"}},
        {")-1", {"24 )", "30 -", "11 1", "71"}},
        {"2 -1", {"11 2", "30 -", "11 1", "71"}},
        {"pi-1", {"12 pi #0", "30 -", "11 1", "71"}},
        {"repeat#-1", {"3 repeat# #0", "30 -", "11 1", "71"}},
        {"\"s\"-1", {"10 s", "30 -", "11 1", "71"}},
        {"- 1", {"30 -", "11 1", "71"}},
        {"--1", {"30 -", "11 -1", "71"}},
        {"-x", {"30 -", "0 x", "71"}},
        {"-=1 a-=1 a->b", {"39 -=", "11 1", "0 a", "39 -=", "11 1", "0 a", "44 ->", "0 b", "71"}},
        {"a<-1", {"0 a", "43 <-", "11 1", "71"}},
    });
    // After "]" the sign rule sees an operand, after "[" an opening bracket.
    lx.setAttribBrackets(false);
    expectCases({{"]-1 [-1", {"26 ]", "30 -", "11 1", "25 [", "11 -1", "71"}}});
}

TEST_F(LexerTest, NumbersIntegersRealsAndExponents)
{
    expectCases({
        {"0 007 1. 1.5 1.e3 2E-3 4e+2", {"11 0", "11 007", "13 1.", "13 1.5", "13 1.e3",
                                         "13 2E-3", "13 4e+2", "71"}},
        {".5", {"63 .", "11 5", "71"}},
        {"1.2.3", {"13 1.2", "63 .", "11 3", "71"}},
        {"2x", {"11 2", "0 x", "71"}},
        // An exponent mark without digits ends a negative number as a real; a plain number with
        // it is an error.
        {"-2e", {"13 -2e", "71"}},
        {"-2e+;", {"13 -2e+", "65 ;", "71"}},
        {"2e", {"72 2e"}},
        {"2E-x", {"72 2E-"}},
        // Integers that do not fit in 32 signed bits become reals.
        {"2147483647 2147483648", {"11 2147483647", "13 2147483648", "71"}},
        {"-2147483648", {"11 -2147483648", "71"}},
        {"-2147483649", {"13 -2147483649", "71"}},
        {"99999999999999999999999", {"13 99999999999999999999999", "71"}},
        {"00000000000000000000001", {"11 00000000000000000000001", "71"}},
        {"a-2147483648", {"0 a", "30 -", "13 2147483648", "71"}},
    });
}

TEST_F(LexerTest, ImaginaryLiteralsOnlyInTheComplexDomain)
{
    expectCases({{"2i", {"11 2", "0 i", "71"}}});

    lx.setComplex(true);
    expectCases({
        {"2i", {"14 2", "71"}},
        {"-2.5e1i 3.i", {"14 -2.5e1", "14 3.", "71"}},
        {"x = 1 - 99999999999i", {"0 x", "45 =", "11 1", "30 -", "14 99999999999", "71"}},
        {"a-i", {"0 a", "30 -", "0 i", "71"}},
        {"2 i", {"11 2", "0 i", "71"}},
        {"-2ei", {"13 -2e", "0 i", "71"}},
    });
    // The suffix is a character of the token but not of its text.
    EXPECT_EQ(columnsOf(lx, "x=2.5i+1"),
              (Strings{"0@0+1", "45@1+1", "14@2+4", "29@6+1", "11@7+1", "71@8+0"}));
}

TEST_F(LexerTest, AttributeBracketsDriveTheAttributeState)
{
    expectCases({
        {"[out=true]", {"25 [", "6 out #5", "45 =", "20 true", "26 ]", "71"}},
        {"[out]", {"25 [", "6 out #5", "72 ]"}},
        {"Model [type=NL, domain=cmplx]:", {"5 Model #0", "25 [", "6 type #1", "45 =", "7 NL",
                                            "62 ,", "6 domain #0", "45 =", "7 cmplx", "26 ]",
                                            "64 :", "71"}},
        {"x = 1 [w=0.5, min=-1, dev=2, name=\"a\"]",
         {"0 x", "45 =", "11 1", "25 [", "6 w #6", "45 =", "13 0.5", "62 ,", "6 min #11", "45 =",
          "11 -1", "62 ,", "6 dev #14", "45 =", "11 2", "62 ,", "6 name #29", "45 =", "10 a",
          "26 ]", "71"}},
        // A value word is a label value whatever it would be elsewhere.
        {"[method=sin, signal=Default]", {"25 [", "6 method #2", "45 =", "7 sin", "62 ,",
                                          "6 signal #9", "45 =", "7 Default", "26 ]", "71"}},
        // "==" moves no state; "=" only after a name.
        {"[w==1]", {"25 [", "6 w #6", "60 ==", "11 1", "72 ]"}},
        {"[=out]", {"25 [", "45 =", "6 out #5", "72 ]"}},
        {"[x]", {"25 [", "0 x", "26 ]", "71"}},
        {"[[", {"25 [", "72 ["}},
        {"]", {"72 ]"}},
        {"[out=1] [out=0]", {"25 [", "6 out #5", "45 =", "11 1", "26 ]", "25 [", "6 out #5",
                             "45 =", "11 0", "26 ]", "71"}},
    });
    EXPECT_EQ(lx.getAttribState(), Lexer::AttribOutside);

    lx.setAttribBrackets(false);
    expectCases({{"[out]", {"25 [", "0 out", "26 ]", "71"}}});
}

TEST_F(LexerTest, WordsAreFoundWhateverTheirLengthAndWhenAddedLater)
{
    // Words of one character, of the long key form (nine characters) and beginning with a byte
    // above 127, next to labels that share a first character with them.
    sc::FunctionDict functions;
    functions.reserve(8);
    functions.insert(td::StrKey("q"), 7);
    functions.insert(td::StrKey("zzzlongfn"), 8);
    functions.insert(td::StrKey("\xC3\xA9t"), 9);
    lx.setDictionaries(&functions, &functions, lx.getReservedWords(), lx.getGroups(), lx.getAttributes(),
                       lx.getSpecialConstants());
    const std::string f = std::to_string(kindOf(Token::Function));
    const std::string label = std::to_string(kindOf(Token::Label));
    expectCases({
        {"q qq zzzlongfn zzzlongfx \xC3\xA9t \xC3\xA9x",
         {f + " q #7", label + " qq", f + " zzzlongfn #8", label + " zzzlongfx", f + " \xC3\xA9t #9",
          label + " \xC3\xA9x", "71"}},
    });

    // A word added after the dictionaries were given is found too.
    functions.insert(td::StrKey("yy"), 10);
    expectCases({{"yy yz", {f + " yy #10", label + " yz", "71"}}});

    // Held fixed, the dictionaries are taken in when the caller says so.
    functions.insert(td::StrKey("ww"), 11);
    lx.setFixedDictionaries(true);
    EXPECT_TRUE(lx.hasFixedDictionaries());
    expectCases({{"ww wy", {f + " ww #11", label + " wy", "71"}}});
    lx.setFixedDictionaries(false);
}

TEST_F(LexerTest, ColourAndPatternAttributesGiveTheirValues)
{
    // The plot attributes are in no dictionary of the default vocabulary: a dictionary of
    // attributes with every value kind that the lexer turns into a value.
    sc::AttribDict plot;
    plot.reserve(4);
    plot.startBulkUpdate();
    plot.insert(td::StrKey("colorL"), {sc::AttribID::ColorL, Token::Color});
    plot.insert(td::StrKey("pattern"), {sc::AttribID::Pattern, Token::LinePattern});
    plot.insert(td::StrKey("dots"), {sc::AttribID::Step, Token::DotPattern});
    plot.insert(td::StrKey("legend"), {sc::AttribID::Legend, Token::Boolean});
    plot.endBulkUpdate();
    lx.setDictionaries(lx.getRealFunctions(), lx.getComplexFunctions(), lx.getReservedWords(),
                       lx.getGroups(), &plot, lx.getSpecialConstants());

    expectCases({
        {"[colorL=red, colorL=RED, colorL=noSuchColour]",
         {"25 [", "6 colorL #34", "45 =", "16 red #7", "62 ,", "6 colorL #34", "45 =",
          "16 RED #7", "62 ,", "6 colorL #34", "45 =", "16 noSuchColour #167", "26 ]", "71"}},
        {"[pattern=dash, pattern=dashDot, pattern=zigzag]",
         {"25 [", "6 pattern #39", "45 =", "17 dash #1", "62 ,", "6 pattern #39", "45 =",
          "17 dashDot #3", "62 ,", "6 pattern #39", "45 =", "17 zigzag #0", "26 ]", "71"}},
        // An unknown dot pattern reads as "plus".
        {"[dots=circle, dots=nothing]", {"25 [", "6 dots #38", "45 =", "18 circle #3", "62 ,",
                                         "6 dots #38", "45 =", "18 nothing #1", "26 ]", "71"}},
        // A boolean attribute given a word: a label value.
        {"[legend=yes]", {"25 [", "6 legend #37", "45 =", "7 yes", "26 ]", "71"}},
    });
    EXPECT_EQ(lx.getAttribValueKind(), Token::Error);
}

TEST_F(LexerTest, LineCommentsTakeTheRestOfTheLine)
{
    expectCases({
        {"x // note: a-1 \"", {"0 x", "68 // note: a-1 \"", "71"}},
        {"//", {"68 //", "71"}},
        {"a/b/=2", {"0 a", "32 /", "0 b", "37 /=", "11 2", "71"}},
        // Block comments are two single-character tokens unless they are switched on.
        {"/*x*/", {"32 /", "31 *", "0 x", "31 *", "32 /", "71"}},
    });
    // Column of the comment: its first slash; end of line: just after the last character.
    EXPECT_EQ(columnsOf(lx, "x = 1 // \xC3\xA9t\xC3\xA9"),
              (Strings{"0@0+1", "45@2+1", "11@4+1", "68@6+6", "71@12+0"}));
    // After the comment every call answers end of line.
    EXPECT_EQ(lx.getLastKind(), Token::EndOfLine);
    EXPECT_EQ(lx.getNextToken(), Token::EndOfLine);
    EXPECT_EQ(lx.getTokenColumn(), 12u);

    lx.setBlockComments(true);
    expectCases({{"/*x*/ a*/b", {"69 /*", "0 x", "70 */", "0 a", "70 */", "0 b", "71"}},
                 {"/*=*=", {"69 /*", "45 =", "36 *=", "71"}}});
}

TEST_F(LexerTest, StringsHoldTheirTextWithoutQuotes)
{
    expectCases({
        {"\"abc\" + 1", {"10 abc", "29 +", "11 1", "71"}},
        {"\"\"", {"10", "71"}},
        {"\"a b // c; \\\"", {"10 a b // c; \\", "71"}},
        {"\"h\xC3\xA9\xF0\x9F\x98\x80\"x", {"10 h\xC3\xA9\xF0\x9F\x98\x80", "0 x", "71"}},
        {"\"a\"\"b\"", {"10 a", "10 b", "71"}},
        {"\"abc", {"72 abc"}},
        {"\"a\x80z\"", {"72 a"}},
        {"\"a\xC3z\"", {"72 a"}},
        {"\"a\xC3\"", {"72 a"}},
    });
}

TEST_F(LexerTest, EveryErrorKind)
{
    struct ErrorCase
    {
        const char* line;
        Strings tokens;        // up to the error, which carries its text
        unsigned bytePosition; // where the lexer stands after the error
    };
    const ErrorCase cases[] = {
        // Bytes that can start no token are not consumed.
        {"a \x7F", {"0 a", "72"}, 2},
        {"a \x80", {"0 a", "72"}, 2},
        {"a \xBF", {"0 a", "72"}, 2},
        {"a \xF8", {"0 a", "72"}, 2},
        {"a \xFF", {"0 a", "72"}, 2},
        // Characters from "!" to "}" that start no operator are consumed.
        {"a $", {"0 a", "72 $"}, 3},
        {"a ?", {"0 a", "72 ?"}, 3},
        {"a `", {"0 a", "72 `"}, 3},
        // Other bytes too.
        {"a ~", {"0 a", "72 ~"}, 3},
        {"a \x01", {"0 a", "72 \x01"}, 3},
        {"a \x1B", {"0 a", "72 \x1B"}, 3},
        // Numbers with an exponent mark but no exponent.
        {"a 3e", {"0 a", "72 3e"}, 4},
        {"a 3.5e-", {"0 a", "72 3.5e-"}, 7},
        // Names made of underscores only.
        {"a __", {"0 a", "72 __"}, 4},
        // Malformed UTF-8 in a name: the name so far is the text, the bad bytes stay.
        {"a b\x80", {"0 a", "72 b"}, 3},
        {"a b\xF8", {"0 a", "72 b"}, 3},
        {"a b\xC3z", {"0 a", "72 b"}, 3},
        {"a \xE2\x82z", {"0 a", "72"}, 2},
        // Strings without their closing quote, or with malformed UTF-8.
        {"a \"bc", {"0 a", "72 bc"}, 5},
        {"a \"b\xBF\"", {"0 a", "72 b"}, 4},
        // Brackets out of place.
        {"a ]", {"0 a", "72 ]"}, 3},
        {"[a [", {"25 [", "0 a", "72 ["}, 4},
        {"[out ]", {"25 [", "6 out #5", "72 ]"}, 6},
    };
    for (const ErrorCase& c : cases)
    {
        EXPECT_EQ(lexLine(lx, c.line), c.tokens) << c.line;
        EXPECT_EQ(lx.getBytePosition(), c.bytePosition) << c.line;
        // A bracket out of place still counts as that bracket for the next "-".
        const std::string& error = c.tokens.back();
        const Token last = error == "72 [" ? Token::LBracket
                           : error == "72 ]" ? Token::RBracket
                                             : Token::Error;
        EXPECT_EQ(lx.getLastKind(), last) << c.line;
    }
}

TEST_F(LexerTest, MalformedUtf8AtTheEndOfTheLineIsNeverReadPast)
{
    // Each line in a heap block of its exact size, so that reading past its NUL is caught.
    const char* lines[] = {"x\xC3", "x\xE2\x82", "\xF0\x9F\x98", "\"\xE2\x82", "\"a\xF0",
                           "// \xE2\x82", "\xC3"};
    for (const char* text : lines)
    {
        const std::size_t size = std::strlen(text) + 1;
        std::unique_ptr<char[]> line(new char[size]);
        std::memcpy(line.get(), text, size);
        lx.setLine(line.get());
        Token kind = lx.getNextToken();
        for (int guard = 0; guard < 10 && kind != Token::Error && kind != Token::EndOfLine; ++guard)
            kind = lx.getNextToken();
        EXPECT_LE(lx.getBytePosition(), size - 1) << text;
        if (text[0] == '/')
        {
            // Comments are measured, not checked: each bad byte is one column.
            EXPECT_EQ(kind, Token::EndOfLine);
            EXPECT_EQ(lx.getColumn(), 5u);
        }
        else
            EXPECT_EQ(kind, Token::Error) << text;
    }
}

TEST_F(LexerTest, StartingALineResetsThePerLineStateOnly)
{
    lx.setComplex(true);
    lx.setBlockComments(true);
    EXPECT_EQ(lexLine(lx, "[out = 1 x"), (Strings{"25 [", "6 out #5", "45 =", "11 1", "0 x", "71"}));
    EXPECT_EQ(lx.getAttribState(), Lexer::AttribExpectName);
    // A new line: no attribute list is open, and a leading "-" is a sign again.
    EXPECT_EQ(lexLine(lx, "]"), (Strings{"72 ]"}));
    EXPECT_EQ(lexLine(lx, "x"), (Strings{"0 x", "71"}));
    EXPECT_EQ(lexLine(lx, "-1i /**/"), (Strings{"14 -1", "69 /*", "70 */", "71"}));
    EXPECT_EQ(lx.getLastKind(), Token::BlockCommentEnd); // end of line leaves it
    EXPECT_TRUE(lx.isComplex());

    // reset() drops the line; the flags and dictionaries stay.
    lx.setLine("pi x");
    lx.getNextToken();
    lx.reset();
    EXPECT_EQ(lx.getLine(), nullptr);
    EXPECT_EQ(lx.getColumn(), 0u);
    EXPECT_EQ(lx.getTokenText().length(), 0u);
    EXPECT_EQ(lx.getLastKind(), Token::Error);
    EXPECT_EQ(lx.getID(), Lexer::NoID);
    EXPECT_EQ(lx.getNextToken(), Token::EndOfLine);
    EXPECT_TRUE(lx.isComplex());
    EXPECT_TRUE(lx.hasBlockComments());
    EXPECT_NE(lx.getAttributes(), nullptr);

    lx.resetComplex();
    EXPECT_FALSE(lx.isComplex());
    EXPECT_EQ(lexLine(lx, "2i real"), (Strings{"11 2", "0 i", "0 real", "71"}));

    // A null line is an empty one.
    lx.setLine(static_cast<const char*>(nullptr));
    EXPECT_EQ(lx.getNextToken(), Token::EndOfLine);
    // End of line keeps answering at the end of the line.
    lx.setLine("a");
    lx.getNextToken();
    EXPECT_EQ(lx.getNextToken(), Token::EndOfLine);
    EXPECT_EQ(lx.getNextToken(), Token::EndOfLine);
    EXPECT_EQ(lx.getBytePosition(), 1u);
}

TEST_F(LexerTest, LexerWithoutDictionariesKnowsOnlyTheLanguageWideWords)
{
    Lexer header(1024);
    EXPECT_GE(header.getTokenText().capacity(), 1024u);
    EXPECT_EQ(lexLine(header, "Header: maxIter = 150.7 sin pi Vars end [out] and repeat# \"f\""),
              (Strings{"0 Header", "64 :", "0 maxIter", "45 =", "13 150.7", "0 sin", "0 pi",
                       "0 Vars", "0 end", "25 [", "0 out", "26 ]", "54 and", "3 repeat# #0",
                       "10 f", "71"}));
}

TEST_F(LexerTest, InitialStateIsConstantAndSharedByTheProcessWideLexer)
{
    // The process-wide lexer is built the same way, before any dynamic initialiser runs.
    static constinit Lexer fresh;
    EXPECT_EQ(fresh.getID(), Lexer::NoID);
    EXPECT_TRUE(fresh.hasAttribBrackets());
    EXPECT_FALSE(fresh.hasBlockComments());
    EXPECT_FALSE(fresh.isComplex());
    EXPECT_EQ(fresh.getLastKind(), Token::Error);
    EXPECT_EQ(fresh.getAttribValueKind(), Token::Error);
    EXPECT_EQ(fresh.getAttribState(), Lexer::AttribOutside);
    EXPECT_EQ(fresh.getRealFunctions(), nullptr);
    EXPECT_EQ(fresh.getLine(), nullptr);
    EXPECT_EQ(fresh.getNextToken(), Token::EndOfLine);
    EXPECT_EQ(fresh.getTokenText().capacity(), 0u);

    // Loads change the shared lexer's line, dictionaries and domain, never these flags.
    EXPECT_TRUE(sc::s_tokenizer.hasAttribBrackets());
    EXPECT_FALSE(sc::s_tokenizer.hasBlockComments());

    // An unreserved vocabulary is refused without touching the dictionaries.
    EXPECT_FALSE(fresh.setVocabulary(1));
    EXPECT_EQ(fresh.getRealFunctions(), nullptr);
}

TEST_F(LexerTest, TokenTextBufferIsReusedAcrossTokensAndLines)
{
    // One long line of short tokens: once the buffer holds the longest token, no token or line
    // replaces it.
    std::string line;
    for (int i = 0; i < 2000; ++i)
        line += "alpha+12.5*beta;";
    lx.setLine(line.c_str());
    lx.getNextToken();
    const char* block = lx.getTokenChars();
    unsigned tokens = 1;
    while (lx.getNextToken() != Token::EndOfLine)
    {
        ++tokens;
        ASSERT_EQ(lx.getTokenChars(), block);
    }
    EXPECT_EQ(tokens, 2000u * 6);
    lx.setLine("gamma - delta");
    EXPECT_EQ(lx.getNextToken(), Token::Label);
    EXPECT_EQ(lx.getTokenChars(), block);
}
} // namespace
