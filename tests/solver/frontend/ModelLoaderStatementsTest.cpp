/*
 * Exercises the statement pass, createTokenLists. It reads a model body line by line and splits it
 * into records, one per statement, group line, case label or end. Each record holds its line, byte
 * position, first token, token count, first attribute and attribute count. All records share one
 * expression-token store and one store for bracketed attributes. Records go to the main or
 * submodel list by level, and per-group counters note each group's line record and its statements.
 * Harness drives the pass alone over hand-declared names; Loaded runs whole loads, header
 * included, through TokenizedModel from strings and files.
 */
#include "solver/frontend/ModelLoader.h"

#include "DefaultVocabulary.h"
#include "LineEditor.h"
#include "support/RecordingLog.h"
#include "support/NumberedName.h"

#include "foundation/ILineLoader.h"
#include "foundation/LineLoader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{
using sc::AttribID;
using sc::Group;
using sc::ModelLevel;
using sc::ModelLoader;
using sc::Token;
using sc::TokenizedModel;
using sc::UserLabel;
using sc::_CP;
using sc::_TokV;
using sc::_tl;
using Entry = testsupport::RecordingLog::Entry;
using testsupport::RecordingLog;

constexpr ModelLevel Main = ModelLevel::MainModel;
constexpr ModelLevel Sub = ModelLevel::SubModel;

// A translation function that marks every key with "T:", so a check can see which part of a
// message is translated.
td::String prefixed(const char* key)
{
    return td::String((std::string("T:") + key).c_str());
}

// Joins lines with LF and gives the source position of each line.
struct Text
{
    std::string text;
    // Byte offset at which each line starts in text, which is what a record's position holds when
    // the body is read from position 0.
    std::vector<std::uint32_t> positions;

    // Every line gets a trailing LF, the last one included.
    Text(std::initializer_list<std::string> lines)
    {
        for (const std::string& l : lines)
        {
            positions.push_back(static_cast<std::uint32_t>(text.size()));
            text += l;
            text += '\n';
        }
    }
};

// The statement pass on its own: the Naming is filled by hand as the declaration pass and the
// driver leave it, and the pass reads a body from a string.
struct Harness
{
    Harness() { sc::test::prepareDefaultVocabulary(); }

    // Declares names in the order given (index = order), as the declaration pass does.
    void declare(ModelLevel level, UserLabel label, std::initializer_list<const char*> names)
    {
        sc::Naming::SymbolMap& map = level == Main ? naming.getUserSymbolMap(label)
                                                   : naming.getUserSymbolSubModelMap(label);
        for (const char* name : names)
        {
            const td::PooledString* pooled =
                naming.getStringMemManager().allocName(name, static_cast<std::uint32_t>(std::strlen(name)));
            // Each name's index is the map's size before it is added, so the first name gets 0 and
            // later ones count up.
            map.emplace(*pooled, static_cast<unsigned>(map.size()));
        }
    }

    // The main model: variables x, y; parameters p, k; distribution dd; statistic ss. The
    // submodel: variable z; parameter r and the first main parameter p copied after it.
    void declareStandardNames()
    {
        declare(Main, UserLabel::Var, {"x", "y"});
        declare(Main, UserLabel::Param, {"p", "k"});
        declare(Main, UserLabel::Distrib, {"dd"});
        declare(Main, UserLabel::Stat, {"ss"});
        declare(Sub, UserLabel::Var, {"z"});
        declare(Sub, UserLabel::Param, {"r", "p"});
    }

    // The body is kept in the member source, whose address the line loader gets, so it stays alive
    // while runOn reads it.
    bool run(const std::string& body, std::uint32_t lineOffset = 0, sc::Domain domain = sc::Domain::Real,
             bool withLog = true, ModelLoader::TranslationFn translate = nullptr)
    {
        source = td::String(body.c_str(), body.size());
        tq::LineLoader lineLoader(0, tq::LineLoader::Source::String);
        lineLoader.setSource(&source);
        return runOn(lineLoader, lineOffset, domain, withLog, translate);
    }

    bool runOn(tq::LineLoader& lineLoader, std::uint32_t lineOffset = 0, sc::Domain domain = sc::Domain::Real,
               bool withLog = true, ModelLoader::TranslationFn translate = nullptr)
    {
        // A fresh loader is built for each run over the harness's stores. limCalls belongs to the
        // harness and is read after the loader is gone; its index 0 counts lim calls at the main
        // level and 1 in the submodel.
        ModelLoader loader(naming, sc::s_tokenizer, modelAttribs, ranges[0], ranges[1], ranges[2], ranges[3],
                           ranges[4], deltaTime, time, limCalls, translate, sc::s_strComplexAttribValue, false);
        loader.setLog(withLog ? &log : nullptr);
        loader.setErrorLimit(ModelLoader::DefaultErrorLimit);
        loader.setDictionaries(&sc::s_commonFunctions[0][0], &sc::s_commonFunctions[0][1],
                               &sc::s_commonReservedMaps[0], &sc::s_commonGroupMaps[0], &sc::s_commonAttribMaps[0],
                               &sc::s_specialConstantMap);
        // Record and message lines are body lines plus this offset, so a body read after an n-line
        // header carries whole-text numbers.
        loader.setLineOffset(lineOffset);
        td::MutableString line;
        const bool ok = loader.createTokenLists(lineLoader, line, attribs, tokens, subLines, mainLines, subCounters,
                                                mainCounters, domain);
        // The count is taken before the loader goes out of scope at the end of the call.
        nErrors = loader.getNumberOfErrors();
        return ok;
    }

    const TokenizedModel::Lines& lines(ModelLevel level) const { return level == Main ? mainLines : subLines; }
    // Counters are indexed by the group's numeric value, with one array per level.
    const _CP& counter(Group g, ModelLevel level = Main) const
    {
        return (level == Main ? mainCounters : subCounters)[static_cast<int>(g)];
    }
    // A record's tokens are the nTokens entries from firstToken in the shared store; attribsOf
    // does the same for attributes.
    std::vector<_TokV> tokensOf(const _tl& rec)
    {
        std::vector<_TokV> out;
        for (std::uint32_t i = 0; i < rec.nTokens; ++i)
            out.push_back(tokens[rec.firstToken + i]);
        return out;
    }
    std::vector<_TokV> attribsOf(const _tl& rec)
    {
        std::vector<_TokV> out;
        for (std::uint32_t i = 0; i < rec.nAttribs; ++i)
            out.push_back(attribs[rec.firstAttrib + i]);
        return out;
    }
    // Kinds of a record's statement tokens.
    std::vector<Token> kindsOf(const _tl& rec)
    {
        std::vector<Token> out;
        for (const _TokV& t : tokensOf(rec))
            out.push_back(t.kind);
        return out;
    }
    // The counters of every group of a level that has a non-zero field, as {group, lines, first}.
    std::vector<std::vector<unsigned>> usedCounters(ModelLevel level) const
    {
        // statements is tested for non-zero but not returned, so each row has three numbers.
        std::vector<std::vector<unsigned>> out;
        for (unsigned g = 0; g < sc::NumberOfGroups; ++g)
        {
            const _CP& cp = counter(static_cast<Group>(g), level);
            if (cp.lines || cp.first || cp.statements)
                out.push_back({g, cp.lines, cp.first});
        }
        return out;
    }

    RecordingLog log;
    sc::Naming naming;
    TokenizedModel::ModelAttribs modelAttribs;
    TokenizedModel::LineRanges ranges[5];
    cnt::Array<int, 2> deltaTime;
    cnt::Array<int, 2> time;
    cnt::Array<unsigned, 2> limCalls;
    TokenizedModel::AttribTokens attribs;
    TokenizedModel::ExpressionTokens tokens;
    TokenizedModel::Lines mainLines;
    TokenizedModel::Lines subLines;
    TokenizedModel::GroupCounters mainCounters;
    TokenizedModel::GroupCounters subCounters;
    td::String source;
    std::uint32_t nErrors = 0;
};

class StatementPassTest : public ::testing::Test, protected Harness
{
};

// Compares all six record fields in the order the brace lists below give them: line, position,
// first token, token count, first attribute, attribute count.
bool sameRecord(const _tl& a, const _tl& b)
{
    return a.line == b.line && a.position == b.position && a.firstToken == b.firstToken && a.nTokens == b.nTokens &&
           a.firstAttrib == b.firstAttrib && a.nAttribs == b.nAttribs;
}

// Used only to name a record in failure messages.
std::string show(const _tl& r)
{
    return testsupport::numbered("{", r.line) + ", " + std::to_string(r.position) + ", " + std::to_string(r.firstToken) +
           ", " + std::to_string(r.nTokens) + ", " + std::to_string(r.firstAttrib) + ", " +
           std::to_string(r.nAttribs) + "}";
}

// ---- records, tokens and counters ---------------------------------------------------------------

// The eight-line body of the worked example, read as the body of a text whose header takes two
// lines: the records carry whole-text line numbers.
TEST_F(StatementPassTest, WorkedExampleRecordsTokensAndCounters)
{
    declare(Main, UserLabel::Var, {"x"});
    declare(Main, UserLabel::Param, {"p"});
    const Text body{"Model [type=NL, domain=real]:", "Vars:", "x = 1", "Params:", "p = 2", "NLEs:", "x - p = 0",
                    "end"};
    ASSERT_TRUE(run(body.text, 2));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(nErrors, 0u);

    // The Model line has two tokens (group and ':') and two attributes, and its brackets add no
    // tokens; the first-token fields are running sums of the counts, which total 20.
    const std::vector<_tl> expected = {
        {3, body.positions[0], 0, 2, 0, 2},  {4, body.positions[1], 2, 2, 0, 0},
        {5, body.positions[2], 4, 3, 0, 0},  {6, body.positions[3], 7, 2, 0, 0},
        {7, body.positions[4], 9, 3, 0, 0},  {8, body.positions[5], 12, 2, 0, 0},
        {9, body.positions[6], 14, 5, 0, 0}, {10, body.positions[7], 19, 1, 0, 0}};
    ASSERT_EQ(mainLines.size(), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameRecord(mainLines[i], expected[i])) << i << ": " << show(mainLines[i]);
    EXPECT_EQ(subLines.size(), 0u);
    EXPECT_EQ(tokens.size(), 20u);
    EXPECT_EQ(attribs.size(), 2u);

    using V = std::vector<Token>;
    EXPECT_EQ(kindsOf(mainLines[0]), (V{Token::Group, Token::Colon}));
    EXPECT_EQ(kindsOf(mainLines[2]), (V{Token::Var, Token::Assign, Token::Integer}));
    EXPECT_EQ(kindsOf(mainLines[4]), (V{Token::Param, Token::Assign, Token::Integer}));
    EXPECT_EQ(kindsOf(mainLines[6]), (V{Token::Var, Token::Minus, Token::Param, Token::Assign, Token::Integer}));
    EXPECT_EQ(kindsOf(mainLines[7]), (V{Token::Reserved}));

    // The Model line: the group token and ':' with their columns; the two attribute values.
    const _TokV& model = tokens[0];
    EXPECT_EQ(model.id, 0u);
    // Punctuation such as ':' gets id ~0u. Its column 29 is the Model line's last character;
    // attribute value columns count from the line start, so "NL" starts at 13 and "real" at 24.
    EXPECT_EQ(model.column, 1);
    EXPECT_EQ(model.value, 0u);
    EXPECT_EQ(tokens[1].id, ~0u);
    EXPECT_EQ(tokens[1].column, 29);
    ASSERT_NE(attribs[0].getStr(), nullptr);
    EXPECT_STREQ(attribs[0].getStr()->c_str(), "NL");
    EXPECT_EQ(attribs[0].kind, Token::LabelValue);
    EXPECT_EQ(attribs[0].attrib, static_cast<std::uint8_t>(AttribID::Type));
    EXPECT_EQ(attribs[0].column, 13);
    ASSERT_NE(attribs[1].getStr(), nullptr);
    EXPECT_STREQ(attribs[1].getStr()->c_str(), "real");
    EXPECT_EQ(attribs[1].attrib, static_cast<std::uint8_t>(AttribID::Domain));
    EXPECT_EQ(attribs[1].column, 24);

    // Resolved names point at the keys of the Naming's maps.
    const _TokV& x = tokens[14];
    // x in the NLEs line is its own level's variable: attrib 0, id its index, and a string pointer
    // to the map's key itself.
    EXPECT_EQ(x.id, 0u);
    EXPECT_EQ(x.attrib, 0);
    EXPECT_EQ(x.getStr(), &naming.getUserSymbolMap(UserLabel::Var).find(std::string_view("x"))->first);
    EXPECT_EQ(tokens[16].getStr(), &naming.getUserSymbolMap(UserLabel::Param).find(std::string_view("p"))->first);
    EXPECT_EQ(tokens[16].column, 5);
    EXPECT_EQ(tokens[6].getInt(), 1);
    EXPECT_EQ(tokens[19].id, static_cast<std::uint32_t>(sc::ReservedID::End));

    // Rows are {group, statement records, index of the group's line record}: group 0 at record 0,
    // group 2 at 1 with x = 1, group 3 at 3 and NLEs (8) at 5.
    EXPECT_EQ(usedCounters(Main), (std::vector<std::vector<unsigned>>{{0, 1, 0}, {2, 1, 1}, {3, 1, 3}, {8, 1, 5}}));
    EXPECT_TRUE(usedCounters(Sub).empty());
    EXPECT_EQ(limCalls[0], 0u);
    EXPECT_EQ(limCalls[1], 0u);
}

TEST_F(StatementPassTest, IntegersAtTheEndsOfTheirRangeKeepTheirValues)
{
    declareStandardNames();
    // Read where they stand in the line, followed by an operator, a bracket or the line's end.
    const Text body{"Model:", "NLEs:", "y = 2147483647+(-2147483648) - 0 + 00012 - 9"};
    ASSERT_TRUE(run(body.text));
    const std::vector<_TokV> t = tokensOf(mainLines[2]);
    // The tokens are y = 2147483647 + ( -2147483648 ) - 0 + 00012 - 9. A '-' after '(' is read
    // with its number as one negative integer, while one after ')' is an operator; leading zeros
    // drop, so index 5 holds the int32 minimum and index 10 holds 12.
    ASSERT_EQ(t.size(), 13u);
    const std::pair<std::size_t, std::int32_t> expected[] = {
        {2, 2147483647}, {5, -2147483647 - 1}, {8, 0}, {10, 12}, {12, 9}};
    for (const auto& [at, value] : expected)
    {
        EXPECT_EQ(t[at].kind, Token::Integer) << at;
        EXPECT_EQ(t[at].getInt(), value) << at;
    }
}

TEST_F(StatementPassTest, TokenValuesByKind)
{
    declareStandardNames();
    const Text body{"Model:", "NLEs:",
                    "y = 7 + pi + e + 2.5 + -3 + 3000000000 + @solOk# + dd + ss + repeat#",
                    "x = \"abc\" + \"\" [signal=TooLow, out=true, w=2, enabled=false]"};
    ASSERT_TRUE(run(body.text));
    ASSERT_EQ(mainLines.size(), 4u);

    const std::vector<_TokV> t = tokensOf(mainLines[2]);
    // 21 tokens: names and values sit at even indices with an operator between each pair; "-3"
    // after '+' is one integer token.
    ASSERT_EQ(t.size(), 21u);
    EXPECT_EQ(t[0].kind, Token::Var);
    // y has id 1, being the second declared variable.
    EXPECT_EQ(t[0].id, 1u);
    EXPECT_EQ(t[2].kind, Token::Integer);
    EXPECT_EQ(t[2].value, 7u); // low half only
    EXPECT_EQ(t[4].kind, Token::SpecialConst);
    EXPECT_EQ(t[4].id, 0u);
    // pi and e are special constants holding their double values; @solOk# is one too, with id 2
    // and value 0.
    EXPECT_EQ(t[4].getDouble(), 3.141592653589793);
    EXPECT_EQ(t[6].getDouble(), 2.718281828459045);
    EXPECT_EQ(t[8].kind, Token::Real);
    EXPECT_EQ(t[8].getDouble(), 2.5);
    EXPECT_EQ(t[10].kind, Token::Integer);
    EXPECT_EQ(t[10].getInt(), -3);
    EXPECT_EQ(t[10].value, 0xFFFFFFFDu); // the high half stays 0
    EXPECT_EQ(t[12].kind, Token::Real);  // beyond 32 bits
    EXPECT_EQ(t[12].getDouble(), 3e9);
    EXPECT_EQ(t[14].kind, Token::SpecialConst);
    EXPECT_EQ(t[14].id, 2u);
    EXPECT_EQ(t[14].getDouble(), 0.0);
    EXPECT_EQ(t[16].kind, Token::Distrib);
    EXPECT_EQ(t[16].id, 0u);
    EXPECT_EQ(t[18].kind, Token::Stat);
    EXPECT_EQ(t[18].id, 0u);
    EXPECT_EQ(t[20].kind, Token::EmbeddedParam);
    EXPECT_EQ(t[20].id, 0u);
    EXPECT_EQ(t[20].value, 0u);
    EXPECT_EQ(t[1].kind, Token::Assign);

    const std::vector<_TokV> s = tokensOf(mainLines[3]);
    // The empty "" is still a String token, but it has no pooled text.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[2].kind, Token::String);
    ASSERT_NE(s[2].getStr(), nullptr);
    EXPECT_STREQ(s[2].getStr()->c_str(), "abc");
    EXPECT_EQ(s[2].column, 6); // the first character after the quote
    EXPECT_EQ(s[4].kind, Token::String);
    EXPECT_EQ(s[4].getStr(), nullptr); // an empty text

    const std::vector<_TokV> a = attribsOf(mainLines[3]);
    // Attribute tokens keep their value kinds (a label, true, an integer, false), each tagged with
    // its AttribID.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].kind, Token::LabelValue);
    EXPECT_STREQ(a[0].getStr()->c_str(), "TooLow");
    EXPECT_EQ(a[0].attrib, static_cast<std::uint8_t>(AttribID::Signal));
    EXPECT_EQ(a[1].kind, Token::True);
    EXPECT_EQ(a[1].attrib, static_cast<std::uint8_t>(AttribID::Out));
    EXPECT_EQ(a[2].kind, Token::Integer);
    EXPECT_EQ(a[2].getInt(), 2);
    EXPECT_EQ(a[2].attrib, static_cast<std::uint8_t>(AttribID::W));
    EXPECT_EQ(a[3].kind, Token::False);
    EXPECT_EQ(a[3].attrib, static_cast<std::uint8_t>(AttribID::Enabled));
    // Both lines count as NLEs statements.
    EXPECT_EQ(counter(Group::NLEs).lines, 2u);
}

TEST_F(StatementPassTest, ImaginaryNumbersInAComplexModel)
{
    declareStandardNames();
    // In the complex domain a number followed directly by i is one Imaginary token holding the
    // number; 3 stays Integer.
    ASSERT_TRUE(run("Model:\nNLEs:\nx = 2i + 0.5i + 3\n", 0, sc::Domain::Complex));
    const std::vector<_TokV> t = tokensOf(mainLines[2]);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[2].kind, Token::Imaginary);
    EXPECT_EQ(t[2].getDouble(), 2.0);
    EXPECT_EQ(t[4].kind, Token::Imaginary);
    EXPECT_EQ(t[4].getDouble(), 0.5);
    EXPECT_EQ(t[6].kind, Token::Integer);
}

TEST_F(StatementPassTest, StatementsPerLineCaseLabelsCommentsAndLimCalls)
{
    declareStandardNames();
    const Text body{"Model:",                           // 1
                    "// a comment line",                // 2
                    "",                                 // 3
                    "NLEs:   // the equations",         // 4
                    "   ",                              // 5
                    "x = p; y = k;; ",                  // 6: two records
                    "x = lim(p, 0, 1) + lim(k, 0, 1)",  // 7: two lim calls
                    "switch p",                         // 8
                    "case 1, y = 2 // first",           // 9: label and statement
                    "default, y = lim(p, 1, 2)",        // 10
                    "end",                              // 11: closes the switch
                    "end"};                             // 12: closes the model
    ASSERT_TRUE(run(body.text));
    EXPECT_TRUE(log.entries.empty());

    std::vector<std::uint32_t> lineNumbers;
    for (std::uint32_t i = 0; i < mainLines.size(); ++i)
        lineNumbers.push_back(mainLines[i].line);
    EXPECT_EQ(lineNumbers, (std::vector<std::uint32_t>{1, 4, 6, 6, 7, 8, 9, 9, 10, 10, 11, 12}));
    EXPECT_EQ(mainLines[3].position, body.positions[5]);
    using V = std::vector<Token>;
    EXPECT_EQ(kindsOf(mainLines[1]), (V{Token::Group, Token::Colon}));
    EXPECT_EQ(kindsOf(mainLines[3]), (V{Token::Var, Token::Assign, Token::Param}));
    EXPECT_EQ(kindsOf(mainLines[6]), (V{Token::Reserved, Token::Integer}));
    EXPECT_EQ(kindsOf(mainLines[7]), (V{Token::Var, Token::Assign, Token::Integer}));
    EXPECT_EQ(kindsOf(mainLines[8]), (V{Token::Reserved}));
    // The group's statements: two on line 6, one on 7, the switch block of six records.
    EXPECT_EQ(usedCounters(Main), (std::vector<std::vector<unsigned>>{{0, 1, 0}, {8, 9, 1}}));
    EXPECT_EQ(limCalls[0], 3u);
    EXPECT_EQ(limCalls[1], 0u);
}

TEST_F(StatementPassTest, SubModelReferencesCopiedParametersAndLevels)
{
    declareStandardNames();
    const Text body{"Model [type=NL]:",                              // 1
                    "Vars:",                                         // 2
                    "x = 1",                                         // 3
                    "Params:",                                       // 4
                    "p = 2; k = 3",                                  // 5
                    "SubModel [copyPars=1]:",                        // 6
                    "Vars:",                                         // 7
                    "z = 1",                                         // 8
                    "Params:",                                       // 9
                    "r = 0",                                         // 10
                    "NLEs:",                                         // 11
                    "z = @main.x + @main . k + p + r + lim(r, 0, 1)", // 12
                    "case 1, z = 2",                                 // 13
                    "end",                                           // 14: ends the submodel
                    "NLEs:",                                         // 15
                    "x = p",                                         // 16
                    "end"};                                          // 17
    ASSERT_TRUE(run(body.text));
    EXPECT_TRUE(log.entries.empty());

    ASSERT_EQ(subLines.size(), 10u);
    EXPECT_EQ(subLines[0].line, 6u);
    EXPECT_EQ(subLines[9].line, 14u);
    ASSERT_EQ(mainLines.size(), 9u);
    EXPECT_EQ(mainLines[6].line, 15u);
    // In the submodel, group 1 is the SubModel line at record 0, and NLEs (8) holds three records:
    // the statement, the case label and its statement.
    EXPECT_EQ(usedCounters(Sub),
              (std::vector<std::vector<unsigned>>{{1, 1, 0}, {2, 1, 1}, {3, 1, 3}, {8, 3, 5}}));
    // The main Params group counts two records for "p = 2; k = 3".
    EXPECT_EQ(usedCounters(Main),
              (std::vector<std::vector<unsigned>>{{0, 1, 0}, {2, 1, 1}, {3, 2, 3}, {8, 1, 6}}));

    // The SubModel line's attribute.
    const std::vector<_TokV> subAttribs = attribsOf(subLines[0]);
    ASSERT_EQ(subAttribs.size(), 1u);
    EXPECT_EQ(subAttribs[0].attrib, static_cast<std::uint8_t>(AttribID::CopyPars));
    EXPECT_EQ(subAttribs[0].getInt(), 1);

    const std::vector<_TokV> t = tokensOf(subLines[6]);
    // 18 tokens: z = @main.x + @main . k + p + r + lim ( r , 0 , 1 ).
    ASSERT_EQ(t.size(), 18u);
    EXPECT_EQ(t[0].kind, Token::Var); // z, the submodel's own
    EXPECT_EQ(t[0].attrib, 0);
    // @main.x and @main . k: one token each, main index, origin 1, no name pointer.
    EXPECT_EQ(t[2].kind, Token::Var);
    EXPECT_EQ(t[2].id, 0u);
    EXPECT_EQ(t[2].attrib, 1);
    EXPECT_EQ(t[2].value, 0u);
    // The column is that of the name after the dot: x at 11, and k at 23 with blanks around the
    // dot.
    EXPECT_EQ(t[2].column, 11);
    EXPECT_EQ(t[4].kind, Token::Param);
    EXPECT_EQ(t[4].id, 1u);
    EXPECT_EQ(t[4].attrib, 1);
    EXPECT_EQ(t[4].column, 23);
    // p by its bare name: the copy in the submodel's parameter map; r its own.
    EXPECT_EQ(t[6].kind, Token::Param);
    EXPECT_EQ(t[6].id, 1u);
    EXPECT_EQ(t[6].attrib, 0);
    EXPECT_EQ(t[6].getStr(),
              &naming.getUserSymbolSubModelMap(UserLabel::Param).find(std::string_view("p"))->first);
    // r is submodel parameter 0.
    EXPECT_EQ(t[8].id, 0u);
    EXPECT_EQ(kindsOf(subLines[7]), (std::vector<Token>{Token::Reserved, Token::Integer}));
    EXPECT_EQ(limCalls[0], 0u);
    // The one lim call is counted under the submodel.
    EXPECT_EQ(limCalls[1], 1u);
}

TEST_F(StatementPassTest, ColumnsBeyondTheRecordRangeAreZero)
{
    declareStandardNames();
    const std::string pad(70000, ' ');
    // With 70000 blanks before it, x starts at column 70001, too large for a token's column field,
    // so the tokens store 0.
    ASSERT_TRUE(run("Model:\nNLEs:\n" + pad + "x = p\n"));
    const std::vector<_TokV> t = tokensOf(mainLines[2]);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].column, 0);
    EXPECT_EQ(t[2].column, 0);
    // Messages keep the full column.
    Harness other;
    other.declareStandardNames();
    EXPECT_FALSE(other.run("Model:\nNLEs:\n" + pad + "q = p\n"));
    EXPECT_EQ(other.log.entries, (std::vector<Entry>{{"@ML.UnknownLbl:q", 3, 70001, sc::ILog::Error}}));
}

TEST_F(StatementPassTest, AnEditorsLastLineIsRead)
{
    declareStandardNames();
    sc::test::LineEditor editor({"Model:", "NLEs:", "x = p", "end"});
    tq::LineLoader lineLoader(0, tq::LineLoader::Source::TextEdit);
    lineLoader.setSource(&editor);
    ASSERT_TRUE(runOn(lineLoader));
    ASSERT_EQ(mainLines.size(), 4u);
    // From an editor the last line is read though it has no line end; its record's position is 3,
    // the fourth line's index, not a byte offset.
    EXPECT_EQ(mainLines[3].line, 4u);
    EXPECT_EQ(mainLines[3].position, 3u);
    EXPECT_EQ(usedCounters(Main), (std::vector<std::vector<unsigned>>{{0, 1, 0}, {8, 1, 1}}));

    // No editor at all: an empty text.
    Harness none;
    tq::LineLoader noSource(0, tq::LineLoader::Source::TextEdit);
    // With no editor set, the pass reads an empty text and succeeds with no records.
    noSource.setSource(static_cast<tq::ILineLoader*>(nullptr));
    EXPECT_TRUE(none.runOn(noSource));
    EXPECT_EQ(none.mainLines.size(), 0u);
}

// ---- messages -------------------------------------------------------------------------------------

struct ErrorRow
{
    const char* name;
    std::vector<std::string> lines;
    Entry expected;
};

// The main model around a statement line (line 7).
std::vector<std::string> mainWith(const std::string& statement)
{
    return {"Model:", "Vars:", "x = 1", "Params:", "p = 2", "NLEs:", statement, "end"};
}

// A statement line (line 10) in the submodel.
std::vector<std::string> subWith(const std::string& statement)
{
    return {"Model:", "Vars:",  "x = 1", "Params:", "p = 2", "SubModel:", "Vars:",
            "z = 1",  "NLEs:", statement, "end",    "NLEs:", "x = p",     "end"};
}

// A line before the Model line.
std::vector<std::string> firstLine(const std::string& statement)
{
    return {statement, "Model:", "NLEs:", "x = p", "end"};
}

constexpr auto E = sc::ILog::Error;

TEST_F(StatementPassTest, EveryFaultIsReportedWithItsLineAndColumn)
{
    // Each row holds a single fault, so the pass fails with exactly one error. An unterminated
    // string is named by the text after its quote, at column 6. Brackets with no statement are
    // reported at the following ';', line end or comment start, and an open '[' at the ';' or line
    // end that closes the statement. @main is allowed only in the submodel and needs a '.' and a
    // main variable or parameter name. A main name used bare in the submodel is unknown unless it
    // was copied.
    const std::vector<ErrorRow> rows = {
        {"error token", mainWith("x - p = 0 $"), {"@ML.UnexpectedToken:$", 7, 11, E}},
        {"unterminated string", mainWith("x = \"ab"), {"@ML.UnexpectedToken:ab", 7, 6, E}},
        {"main reference in the main model", mainWith("@main.x = 0"), {"@ML.MainRefInMainModel", 7, 1, E}},
        {"unknown name", mainWith("q - p = 0"), {"@ML.UnknownLbl:q", 7, 1, E}},
        {"second case", mainWith("case case x"), {"@ML.ConsecCase", 7, 6, E}},
        {"default after case", mainWith("case 1 default"), {"@ML.ConsecCase", 7, 8, E}},
        {"semicolon in a case label", mainWith("case 1; x = 2"), {"@ML.;InCaseCond", 7, 7, E}},
        {"semicolon after brackets only", mainWith("[w=1]; x = p"), {"@ML.SemiColNoExpr", 7, 6, E}},
        {"second statement of brackets only", mainWith("x = p; [w=1]; x = p"), {"@ML.SemiColNoExpr", 7, 13, E}},
        {"brackets only", mainWith("[w=1]"), {"@ML.EmptyExpression", 7, 6, E}},
        {"brackets only before a comment", mainWith("[w=1]  // w"), {"@ML.EmptyExpression", 7, 8, E}},
        {"last statement of brackets only", mainWith("x = p; [w=1]"), {"@ML.EmptyExpression", 7, 13, E}},
        {"bracket open at the end of the line", mainWith("x = p [w=1"), {"@ML.AttribStartEndMismatch", 7, 11, E}},
        {"bracket open at ';'", mainWith("x = p [w=1; x = p"), {"@ML.AttribStartEndMismatch", 7, 11, E}},
        {"bracket before any group", firstLine("[w=1]"), {"@ML.AttribStartGr", 1, 1, E}},
        {"byte-order mark before the text", firstLine("\xEF\xBB\xBF [w=1]"), {"@ML.AttribStartGr", 1, 2, E}},
        {"second bracket", mainWith("x = p [w=1] [w=2]"), {"@ML.ConsAttribStartToken", 7, 13, E}},
        {"no attribute name", mainWith("x = p [x=1]"), {"@ML.ExpectedAttName", 7, 8, E}},
        {"no '=' after the name", mainWith("x = p [w 1]"), {"@ML.Expected=InAttDef", 7, 10, E}},
        {"token after end", mainWith("end x"), {"@ML.ExprAfterEnd", 7, 5, E}},
        {"end after a statement", mainWith("x = p end"), {"@ML.ExprAfterEnd", 7, 7, E}},
        {"end after ';'", mainWith("x = p; end"), {"@ML.ExprAfterEnd", 7, 8, E}},
        {"statement before any group", firstLine("x = 1"), {"@ML.WrongCurrentGroup", 1, 6, E}},
        {"statement before any group, at ';'", firstLine("x = 1;"), {"@ML.WrongCurrentGroup", 1, 6, E}},
        {"end before any group", firstLine("end"), {"@ML.WrongCurrentGroup", 1, 1, E}},
        {"statement after a group name", mainWith("NLEs: x = p"), {"@ML.UnexpectedToken:x", 7, 7, E}},
        {"statement after a group name and ';'", mainWith("NLEs:; x = p"), {"@ML.UnexpectedToken:x", 7, 8, E}},
        {"group name after a statement", mainWith("x = p NLEs:"), {"@ML.UnexpectedToken:NLEs", 7, 7, E}},
        {"no '.' after the main reference", subWith("@main x = 1"), {"@ML.NoDotAfterBase", 10, 7, E}},
        {"main reference at the end of the line", subWith("z = @main"), {"@ML.NoDotAfterBase", 10, 10, E}},
        {"no name after the main reference", subWith("z = @main.1"), {"@ML.NoDotAfterBase", 10, 11, E}},
        {"unknown main name", subWith("z = @main.q"), {"@ML.UnknownLblBase:q", 10, 11, E}},
        {"main distribution through the reference", subWith("z = @main.dd"), {"@ML.UnknownLblBase:dd", 10, 11, E}},
        {"main parameter not copied", subWith("z = k"), {"@ML.UnknownLblSM:k", 10, 5, E}},
        {"main variable by its bare name", subWith("z = x"), {"@ML.UnknownLblSM:x", 10, 5, E}},
        {"semicolon in a submodel case label", subWith("case 1; z = 2"), {"@ML.;InCaseCond", 10, 7, E}},
        {"second case in the submodel", subWith("default default"), {"@ML.ConsecCase", 10, 9, E}},
    };
    for (const ErrorRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row gets fresh stores and names.
        Harness fresh;
        fresh.declareStandardNames();
        std::string text;
        for (const std::string& l : row.lines)
            text += l + "\n";
        // Lines are joined with LF, so each row's line numbers are body lines.
        EXPECT_FALSE(fresh.run(text));
        EXPECT_EQ(fresh.log.entries, std::vector<Entry>{row.expected});
        EXPECT_EQ(fresh.nErrors, 1u);
    }
}

TEST_F(StatementPassTest, MessagesUseTheTranslationAndCountWithoutALog)
{
    declareStandardNames();
    EXPECT_FALSE(run("Model:\nNLEs:\nq = 1\n", 4, sc::Domain::Real, true, &prefixed));
    EXPECT_EQ(log.entries, (std::vector<Entry>{{"T:@ML.UnknownLbl:q", 7, 1, E}}));

    Harness silent;
    silent.declareStandardNames();
    // With no log the error is counted but nothing is written.
    EXPECT_FALSE(silent.run("Model:\nNLEs:\nx = p [w 1]\n", 0, sc::Domain::Real, false));
    EXPECT_EQ(silent.nErrors, 1u);
    EXPECT_TRUE(silent.log.entries.empty());
}

TEST_F(StatementPassTest, ErrorsBeyondTheLimitAreCountedButDropped)
{
    declareStandardNames();
    // The 32 errors already in the log reach the default limit, so the new error is dropped from
    // the log but still counted.
    for (int i = 0; i < 32; ++i)
        log.entries.push_back(Entry{"earlier", 1, 1, E});
    EXPECT_FALSE(run("Model:\nNLEs:\nq = 1\n"));
    EXPECT_EQ(log.entries.size(), 32u);
    EXPECT_EQ(nErrors, 1u);
}

// A long body: the pass must stay linear (a quadratic step would make this test crawl).
TEST_F(StatementPassTest, LongBodyKeepsEveryStatement)
{
    declareStandardNames();
    const unsigned n = 100000;
    std::string text = "Model:\nNLEs:\n";
    text.reserve(text.size() + std::size_t(n) * 24);
    // Each line gives two records: x = p + "s" with five tokens and one attribute, and y = k with
    // three. With two tokens each for the Model and NLEs lines and one for end, that makes 4 + 8n
    // + 1 tokens and 2n + 3 records.
    for (unsigned i = 0; i < n; ++i)
        text += "x = p + \"s\" [w=1]; y = k\n";
    text += "end\n";
    ASSERT_TRUE(run(text));
    EXPECT_EQ(mainLines.size(), 2 * n + 3);
    EXPECT_EQ(counter(Group::NLEs).lines, 2 * n);
    EXPECT_EQ(tokens.size(), 4 + n * 8 + 1);
    EXPECT_EQ(attribs.size(), n);
    // The closing end is body line n + 3.
    EXPECT_EQ(mainLines[2 * n + 2].line, n + 3);
}

// Names met again resolve as the first time: in a model with more names than the loader keeps at
// hand (so that they share and evict places), referenced in a scattered order, and when the same
// name is a different symbol in the submodel.
TEST_F(StatementPassTest, RepeatedNamesResolveAsTheMapsSay)
{
    // 3000 variables v0 to v2999, each with index i, go straight into the main map.
    const unsigned n = 3000;
    std::vector<std::string> names;
    for (unsigned i = 0; i < n; ++i)
        names.push_back(testsupport::numbered("v", i));
    {
        sc::Naming::SymbolMap& vars = naming.getUserSymbolMap(UserLabel::Var);
        for (const std::string& name : names)
        {
            const td::PooledString* pooled = naming.getStringMemManager().allocName(
                name.c_str(), static_cast<std::uint32_t>(name.size()));
            vars.emplace(*pooled, static_cast<unsigned>(vars.size()));
        }
    }
    declare(Main, UserLabel::Param, {"p"});
    // In the submodel p is a variable (index 0) with the same name as the main parameter.
    declare(Sub, UserLabel::Var, {"p", "z"});

    std::string text = "Model:\nNLEs:\n";
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < 2 * n; ++i)
    {
        // Multiplying i by a constant modulo n scatters the references so that names recur far
        // apart; expected keeps each line's pair of indices in order.
        const unsigned a = (i * 7919u) % n, b = (i * 104729u + 17u) % n;
        text += names[a] + " = " + names[b] + " + p\n";
        expected.insert(expected.end(), {a, b});
    }
    // After the 6000 lines, a submodel uses p twice, then the main model reads "v1 = p".
    text += "SubModel:\nNLEs:\nz = p + p\nend\nNLEs:\nv1 = p\nend\n";
    ASSERT_TRUE(run(text));
    EXPECT_TRUE(log.entries.empty());

    std::size_t k = 0;
    for (unsigned i = 0; i < 2 * n; ++i)
    {
        const std::vector<_TokV> t = tokensOf(mainLines[2 + i]);
        ASSERT_EQ(t.size(), 5u);
        EXPECT_EQ(t[0].kind, Token::Var);
        EXPECT_EQ(t[0].id, expected[k++]) << i;
        EXPECT_EQ(t[2].id, expected[k++]) << i;
        EXPECT_EQ(t[4].kind, Token::Param);
        EXPECT_EQ(t[4].id, 0u);
    }
    // In the submodel p is its first variable; back in the main model the parameter again.
    const std::vector<_TokV> sub = tokensOf(subLines[2]);
    ASSERT_EQ(sub.size(), 5u);
    EXPECT_EQ(sub[2].kind, Token::Var);
    EXPECT_EQ(sub[2].id, 0u);
    EXPECT_EQ(sub[4].kind, Token::Var);
    EXPECT_EQ(sub[4].getStr(), &naming.getUserSymbolSubModelMap(UserLabel::Var).find(std::string_view("p"))->first);
    const std::vector<_TokV> last = tokensOf(mainLines[mainLines.size() - 2]);
    ASSERT_EQ(last.size(), 3u);
    // v1 resolves to index 1 again and p back to the main parameter.
    EXPECT_EQ(last[0].id, 1u);
    EXPECT_EQ(last[2].kind, Token::Param);
    EXPECT_EQ(last[2].getStr(), &naming.getUserSymbolMap(UserLabel::Param).find(std::string_view("p"))->first);
}
} // namespace

// ---- whole loads ------------------------------------------------------------------------------------

namespace
{
// One load through the driver, over its own Naming, header vector and log.
struct Loaded
{
    RecordingLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model;

    // With withLog false the model is built with no log, so a load must fail without writing
    // messages.
    explicit Loaded(bool withLog = true) : model(withLog ? &log : nullptr, header, nullptr, naming, 0)
    {
        sc::test::prepareDefaultVocabulary();
    }

    bool fromString(const std::string& text) { return model.loadFromString(td::String(text.c_str(), text.size())); }

    // Copies the level's records into a vector for comparison.
    std::vector<_tl> records(ModelLevel level) const
    {
        std::vector<_tl> out;
        const TokenizedModel::Lines& lines = model.getLines(level);
        for (std::uint32_t i = 0; i < lines.size(); ++i)
            out.push_back(lines[i]);
        return out;
    }
    // {group, lines, first, statements} of every group of a level with a non-zero field.
    std::vector<std::vector<unsigned>> counters(ModelLevel level) const
    {
        // Unlike the harness's version, each row also carries the statement count.
        std::vector<std::vector<unsigned>> out;
        const TokenizedModel::GroupCounters& c = model.getGroupCounters(level);
        for (unsigned g = 0; g < sc::NumberOfGroups; ++g)
            if (c[g].lines || c[g].first || c[g].statements)
                out.push_back({g, c[g].lines, c[g].first, c[g].statements});
        return out;
    }
};

// A file in the temporary folder, removed with the object.
struct TempFile
{
    std::string path;

    explicit TempFile(const std::string& bytes)
    {
        // The process id and a per-process serial keep file names apart across parallel runs and
        // within one.
        static int serial = 0;
        path = (std::filesystem::temp_directory_path() /
                ("stmtpass_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".model"))
                   .string();
        // Written in binary so that line ends and the mark reach the file exactly as given.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
};

const std::vector<std::string> workedExample = {"Model [type=NL, domain=real]:", "Vars:", "x = 1", "Params:",
                                                "p = 2", "NLEs:", "x - p = 0", "end"};

// The worked example after a two-line header, with every line end the string and file readers
// know, with and without a byte-order mark and a final line end: whole-text line numbers, source
// positions in bytes, the same tokens and counters.
TEST(StatementPassLoad, WorkedExampleInEveryTextForm)
{
    struct Form
    {
        const char* name;
        const char* eol;
        bool bom;
        bool finalEol;
        bool file;
    };
    // The forms vary the line end, the mark, the final line end and the reader.
    const Form forms[] = {
        {"LF", "\n", false, true, false},          {"CR LF", "\r\n", false, true, false},
        {"lone CR", "\r", false, true, false},     {"no final line end", "\n", false, false, false},
        {"byte-order mark", "\n", true, true, false}, {"file, LF", "\n", false, true, true},
        {"file, CR LF", "\r\n", false, false, true},  {"file, byte-order mark", "\n", true, true, true},
    };
    for (const Form& form : forms)
    {
        SCOPED_TRACE(form.name);
        std::vector<std::string> all = {"Header:", "end"};
        all.insert(all.end(), workedExample.begin(), workedExample.end());
        std::string text = form.bom ? "\xEF\xBB\xBF" : "";
        std::vector<std::uint32_t> positions;
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            // Positions are byte offsets in the whole text, so they include the mark and the CR of
            // earlier lines.
            positions.push_back(static_cast<std::uint32_t>(text.size()));
            text += all[i];
            // Only the last line may lack its line end.
            if (form.finalEol || i + 1 < all.size())
                text += form.eol;
        }

        Loaded load;
        bool ok = false;
        if (form.file)
        {
            // The file lives only in this block, which holds the whole load.
            TempFile file(text);
            ok = load.model.loadFromFile(td::String(file.path.c_str()));
        }
        else
        {
            ok = load.fromString(text);
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(load.log.entries.empty());

        const std::vector<_tl> records = load.records(Main);
        const std::vector<std::uint32_t> nTokens = {2, 2, 3, 2, 3, 2, 5, 1};
        ASSERT_EQ(records.size(), 8u);
        std::uint32_t first = 0;
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            // Record i is body line i + 3, after the two header lines. Its first token is the sum
            // of the earlier counts, and only the Model line has attributes (2).
            const _tl expected{i + 3, positions[i + 2], first, nTokens[i], 0, i == 0 ? 2u : 0u};
            EXPECT_TRUE(sameRecord(records[i], expected)) << i << ": " << show(records[i]);
            first += nTokens[i];
        }
        EXPECT_EQ(load.model.getExpressionTokens().size(), 20u);
        EXPECT_EQ(load.model.getAttribTokens().size(), 2u);
        EXPECT_EQ(load.model.getExpressionTokens()[1].column, 29);
        // The fourth number, statements, is 1 for each group here.
        EXPECT_EQ(load.counters(Main), (std::vector<std::vector<unsigned>>{
                                           {0, 1, 0, 1}, {2, 1, 1, 1}, {3, 1, 3, 1}, {8, 1, 5, 1}}));
        EXPECT_TRUE(load.records(Sub).empty());
        EXPECT_EQ(load.model.getModelInfo(Main).modelType, sc::ModelTypeNL);
        EXPECT_EQ(load.model.getNumberOfExpressions(Group::NLEs, Main), 1u);
    }
}

// Messages of the statement pass name whole-text lines: blank and comment lines before the
// header count too. Every load with an error fails, with and without a log.
TEST(StatementPassLoad, FaultsFailTheLoadAtWholeTextLines)
{
    struct Row
    {
        const char* name;
        std::string text;
        Entry expected;
    };
    const std::string head = "// a model\n\nHeader:\n  maxIter = 10\nend\n"; // the body starts at line 6
    const std::string decl = "Model [type=NL]:\nVars:\nx = 1\nParams:\np = 2; k = 3\n";     // lines 6 to 10
    const std::vector<Row> rows = {
        {"unknown name", head + decl + "NLEs:\nx - q = 0\nend\n", {"@ML.UnknownLbl:q", 12, 5, E}},
        {"token after end", head + decl + "NLEs:\nx = p\nend // done\nend x\n", {"@ML.ExprAfterEnd", 14, 5, E}},
        {"submodel name not copied",
         head + decl + "SubModel:\nVars:\nz = 1\nNLEs:\nz = k\nend\nNLEs:\nx = p\nend\n",
         {"@ML.UnknownLblSM:k", 15, 5, E}},
        {"main reference in the main model", head + decl + "NLEs:\n@main.x = p\nend\n",
         {"@ML.MainRefInMainModel", 12, 1, E}},
        {"statement on a group line", head + decl + "NLEs: x = p\nend\n", {"@ML.UnexpectedToken:x", 11, 7, E}},
        // A mistyped group word is named at its place, not taken for a declaration that makes
        // the statements after it duplicates.
        {"mistyped group after the parameters", head + decl + "NLE:\nx = p\nend\n", {"@ML.UnknownLbl:NLE", 11, 1, E}},
        {"mistyped group after the variables", head + "Model [type=NL]:\nVars:\nx = 1\n  NLE :\nx = 2\nend\n",
         {"@ML.UnknownLbl:NLE", 9, 3, E}},
        {"mistyped declaration group", head + "Model [type=NL]:\nVars:\nx = 1\nParms:\np = 2\nNLEs:\nx = p\nend\n",
         {"@ML.UnknownLbl:Parms", 9, 1, E}},
        {"mistyped group in the submodel",
         head + decl + "SubModel:\nVars:\nz = 1\nNLE:\nz = 2\nend\nNLEs:\nx = p\nend\n",
         {"@ML.UnknownLblSM:NLE", 14, 1, E}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Loaded load;
        // The same text must fail the same way without a log and when read from a file.
        EXPECT_FALSE(load.fromString(row.text));
        EXPECT_EQ(load.log.entries, std::vector<Entry>{row.expected});
        Loaded silent(false);
        EXPECT_FALSE(silent.fromString(row.text));
        TempFile file(row.text);
        Loaded fromFile;
        EXPECT_FALSE(fromFile.model.loadFromFile(td::String(file.path.c_str())));
        EXPECT_EQ(fromFile.log.entries, std::vector<Entry>{row.expected});
    }
}

// Without a header the statement pass reads the text from its first line, where no name is
// declared.
TEST(StatementPassLoad, AfterAFailedHeaderTheStatementsStartAtTheFirstLine)
{
    Loaded load;
    EXPECT_FALSE(load.fromString("\xEF\xBB\xBFModel:\nVars:\nx = 1\nNLEs:\nx = 1\nend\n"));
    ASSERT_FALSE(load.log.entries.empty());
    // x is unknown because no name was declared; its message is the last one.
    EXPECT_EQ(load.log.entries.back(), (Entry{"@ML.UnknownLbl:x", 3, 1, E}));
    ASSERT_GE(load.records(Main).size(), 2u);
    EXPECT_EQ(load.records(Main)[0].line, 1u);
    // The first record's position is 0 even with the mark before "Model:".
    EXPECT_EQ(load.records(Main)[0].position, 0u);
}

// Main parameters shared with the submodel resolve by their bare names there.
TEST(StatementPassLoad, SharedParametersResolveInTheSubModel)
{
    // before ends on "SubModel", so after can follow it directly or after " [copyPars=1]".
    const std::string before = "Header:\nend\nModel:\nVars:\nx = 1\nParams:\np = 2; k = 3\nSubModel";
    const std::string after = ":\nVars:\nz = 1\nParams:\nr = 0\nNLEs:\nz = r + p + @main.k\nend\nNLEs:\nx = p\nend\n";

    Loaded shared;
    ASSERT_TRUE(shared.fromString(before + " [copyPars=1]" + after));
    const std::vector<_tl> sub = shared.records(Sub);
    ASSERT_EQ(sub.size(), 8u);
    const auto& tokens = shared.model.getExpressionTokens();
    // The submodel records are SubModel, Vars, z = 1, Params, r = 0, NLEs, the statement and end;
    // index 6 is "z = r + p + @main.k", with 7 tokens.
    const _tl& statement = sub[6];
    ASSERT_EQ(statement.nTokens, 7u);
    const _TokV& r = tokens[statement.firstToken + 2];
    const _TokV& p = tokens[statement.firstToken + 4];
    const _TokV& k = tokens[statement.firstToken + 6];
    EXPECT_EQ(r.kind, Token::Param);
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(p.kind, Token::Param);
    EXPECT_EQ(p.id, 1u); // after the submodel's own parameter
    EXPECT_EQ(p.attrib, 0);
    EXPECT_EQ(k.kind, Token::Param);
    EXPECT_EQ(k.id, 1u); // the main index
    EXPECT_EQ(k.attrib, 1);
    EXPECT_EQ(shared.counters(Sub), (std::vector<std::vector<unsigned>>{
                                        {1, 1, 0, 1}, {2, 1, 1, 1}, {3, 1, 3, 1}, {8, 1, 5, 1}}));
    // The main Params group has two records and two statements from "p = 2; k = 3".
    EXPECT_EQ(shared.counters(Main), (std::vector<std::vector<unsigned>>{
                                         {0, 1, 0, 1}, {2, 1, 1, 1}, {3, 2, 3, 2}, {8, 1, 6, 1}}));

    Loaded own;
    EXPECT_FALSE(own.fromString(before + after));
    EXPECT_EQ(own.log.entries, (std::vector<Entry>{{"@ML.UnknownLblSM:p", 14, 9, E}}));
}
} // namespace
