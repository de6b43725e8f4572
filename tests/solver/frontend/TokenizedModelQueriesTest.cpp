#include "solver/frontend/TokenizedModel.h"

#include "DefaultVocabulary.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The stores are filled by the load; these tests fill them by hand through this door. The
// definition is the same, token for token, as the one in TokenizedModelTest.cpp (one class in
// one program).
namespace sc::test
{
struct TokenizedModelAccess
{
    static TokenizedModel::ExpressionTokens& tokens(TokenizedModel& m) { return m._expressionTokens; }
    static TokenizedModel::AttribTokens& attribs(TokenizedModel& m) { return m._attribTokens; }
    static TokenizedModel::Lines& lines(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._lines : m._subModelLines;
    }
    static TokenizedModel::GroupCounters& counters(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._counters : m._subModelCounters;
    }
    static _MI& info(TokenizedModel& m, ModelLevel level)
    {
        return level == ModelLevel::MainModel ? m._mainModelInfo : m._subModelInfo;
    }
    static cnt::Array<int, 2>& timeIndex(TokenizedModel& m) { return m._indexOfTimeParam; }
    static cnt::Array<int, 2>& deltaTimeIndex(TokenizedModel& m) { return m._indexOfDeltaTimeParam; }
    static cnt::Array<unsigned, 2>& limCalls(TokenizedModel& m) { return m._nLimCalls; }
    static void setCopyPars(TokenizedModel& m, unsigned copied, unsigned own)
    {
        m._nCopiedParams = copied;
        m._nOwnSubModelParams = own;
    }
    static void setComplex(TokenizedModel& m, bool complex) { m._complex = complex ? 1 : 0; }
};
} // namespace sc::test

namespace
{
using sc::AttribID;
using sc::ExpressionType;
using sc::Group;
using sc::ModelLevel;
using sc::ReservedID;
using sc::Token;
using sc::TokenizedModel;
using sc::_TokV;
using sc::_tl;
using Access = sc::test::TokenizedModelAccess;
using Entry = testsupport::RecordingLog::Entry;
using testsupport::RecordingLog;

constexpr ModelLevel Main = ModelLevel::MainModel;

td::String translated(const char* key)
{
    return td::String((std::string("T:") + key).c_str());
}

_TokV tok(Token kind, std::uint32_t id = ~0u)
{
    _TokV t;
    t.kind = kind;
    t.id = id;
    return t;
}

_TokV word(ReservedID id) { return tok(Token::Reserved, static_cast<std::uint32_t>(id)); }
_TokV ordinary() { return tok(Token::Var, 0); }

_TokV attr(AttribID id, _TokV value)
{
    value.attrib = static_cast<std::uint8_t>(id);
    return value;
}

_TokV intVal(std::int32_t v)
{
    _TokV t = tok(Token::Integer);
    t.setInt(v);
    return t;
}

_TokV realVal(double v, Token kind = Token::Real)
{
    _TokV t = tok(kind);
    t.setDouble(v);
    return t;
}

class QueriesTest : public ::testing::Test
{
protected:
    QueriesTest()
        : header(sc::NumberOfHeaderParams)
        , model(&log, header, &translated, naming, 0)
    {
        sc::test::prepareDefaultVocabulary();
    }

    // Appends a record to the main level with its tokens and attribute tokens; its line number
    // is 10 + its index, so that messages show which record they name.
    std::uint32_t addLine(std::initializer_list<_TokV> tokens, std::initializer_list<_TokV> attribs = {})
    {
        auto& toks = Access::tokens(model);
        auto& atts = Access::attribs(model);
        auto& lines = Access::lines(model, Main);
        _tl rec;
        rec.line = 10 + lines.size();
        rec.firstToken = toks.size();
        rec.nTokens = static_cast<std::uint32_t>(tokens.size());
        rec.firstAttrib = atts.size();
        rec.nAttribs = static_cast<std::uint32_t>(attribs.size());
        for (const _TokV& t : tokens)
            toks.push_back(t);
        for (const _TokV& t : attribs)
            atts.push_back(t);
        lines.push_back(rec);
        return lines.size() - 1;
    }

    // One record per first token (the block's opening line first); the iterator stands on it.
    TokenizedModel::iterator block(std::initializer_list<_TokV> firstTokens)
    {
        const std::uint32_t start = Access::lines(model, Main).size();
        for (const _TokV& t : firstTokens)
            addLine({t, tok(Token::Semicolon)});
        return iteratorAt(start);
    }

    TokenizedModel::iterator iteratorAt(std::uint32_t current)
    {
        const auto& lines = Access::lines(model, Main);
        return TokenizedModel::iterator(&lines, &model.getExpressionTokens(), &model.getAttribTokens(), current,
                                        lines.size());
    }

    Entry error(const char* key, std::uint32_t line) { return Entry{std::string("T:") + key, line, 1, sc::ILog::Error}; }

    RecordingLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    TokenizedModel model;
};

// ---- statement kind ---------------------------------------------------------------------------

TEST_F(QueriesTest, ExpressionTypeFollowsTheFirstToken)
{
    struct Row
    {
        _TokV first;
        ExpressionType expected;
    };
    const std::vector<Row> rows = {
        {ordinary(), ExpressionType::Ordinary},
        {tok(Token::Group, 8), ExpressionType::Ordinary},
        {tok(Token::Minus), ExpressionType::Ordinary},
        {word(ReservedID::Main), ExpressionType::NA},
        {word(ReservedID::Repeat), ExpressionType::Repeat},
        {word(ReservedID::S), ExpressionType::NA},
        {word(ReservedID::Group), ExpressionType::Group},
        {word(ReservedID::If), ExpressionType::If},
        {word(ReservedID::Else), ExpressionType::Else},
        {word(ReservedID::Switch), ExpressionType::NA},
        {word(ReservedID::Case), ExpressionType::NA},
        {word(ReservedID::Default), ExpressionType::NA},
        {word(ReservedID::End), ExpressionType::End},
        {word(ReservedID::LinePlot), ExpressionType::NA},
        {word(ReservedID::Y), ExpressionType::NA},
    };
    for (const Row& row : rows)
    {
        const std::uint32_t index = addLine({row.first, tok(Token::Colon)});
        EXPECT_EQ(model.getExpressionType(iteratorAt(index), 0), row.expected)
            << "kind " << unsigned(row.first.kind) << " id " << row.first.id;
    }
    // A record without statement tokens, and a cursor past its end.
    const std::uint32_t empty = addLine({});
    EXPECT_EQ(model.getExpressionType(iteratorAt(empty), 0), ExpressionType::NA);
    TokenizedModel::iterator past = iteratorAt(0);
    past.current = past.end;
    EXPECT_EQ(model.getExpressionType(past, 0), ExpressionType::NA);
    EXPECT_TRUE(log.entries.empty());
}

// ---- attribute readers ------------------------------------------------------------------------

TEST_F(QueriesTest, AttributeReadersConvertTheFirstValueOfTheirAttribute)
{
    sc::Naming::StringMemory& memory = naming.getStringMemManager();
    _TokV label = tok(Token::LabelValue);
    label.setStr(memory.allocName("Gauss", 5));
    _TokV text = tok(Token::String);
    text.setStr(memory.allocName("a name", 6));

    const std::uint32_t line = addLine({tok(Token::Group, 2)},
                                       {attr(AttribID::Eps, intVal(7)), attr(AttribID::Out, tok(Token::True)),
                                        attr(AttribID::Enabled, tok(Token::False)), attr(AttribID::W, realVal(0.25)),
                                        attr(AttribID::Dev, realVal(-2.0, Token::Imaginary)),
                                        attr(AttribID::Method, label), attr(AttribID::Name, text),
                                        attr(AttribID::Min, tok(Token::SpecialConst, 0)),
                                        attr(AttribID::Max, intVal(0)), attr(AttribID::Max, realVal(3.0)),
                                        attr(AttribID::Mean, label), attr(AttribID::Mean, text),
                                        attr(AttribID::BackColor, label)});
    const TokenizedModel::iterator it = iteratorAt(line);

    double d = -1.0;
    EXPECT_TRUE(it.getAttribValue(AttribID::Eps, d));
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Out, d));
    EXPECT_EQ(d, 1.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Enabled, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(it.getAttribValue(AttribID::Dev, d));
    EXPECT_EQ(d, -2.0);
    d = -1.0;
    // A label, a string, a special constant and a missing attribute leave the output alone.
    EXPECT_FALSE(it.getAttribValue(AttribID::Method, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Name, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Min, d));
    EXPECT_FALSE(it.getAttribValue(AttribID::Alpha, d));
    EXPECT_EQ(d, -1.0);

    bool b = true;
    EXPECT_TRUE(it.getAttribValue(AttribID::Enabled, b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::Eps, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::Max, b)); // the first "max" is the integer 0
    EXPECT_FALSE(b);
    EXPECT_TRUE(it.getAttribValue(AttribID::W, b));
    EXPECT_TRUE(b);

    float f = 0.0f;
    EXPECT_TRUE(it.getAttribValue(AttribID::W, f));
    EXPECT_EQ(f, 0.25f);
    EXPECT_TRUE(it.getAttribValue(AttribID::Out, f));
    EXPECT_EQ(f, 1.0f);

    ASSERT_NE(it.getAttribValueStrPtr(AttribID::Method), nullptr);
    EXPECT_STREQ(it.getAttribValueStrPtr(AttribID::Method)->c_str(), "Gauss");
    ASSERT_NE(it.getAttribValueStrPtr(AttribID::Name), nullptr);
    EXPECT_STREQ(it.getAttribValueStrPtr(AttribID::Name)->c_str(), "a name");
    EXPECT_NE(it.getAttribValueStrPtr(AttribID::BackColor), nullptr);
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Mean), label.getStr()); // the first "mean" only
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Max), nullptr);        // its first value is a number
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Eps), nullptr);
    EXPECT_EQ(it.getAttribValueStrPtr(AttribID::Alpha), nullptr);

    // Only the current line counts; a cursor at its end reads nothing.
    const std::uint32_t other = addLine({ordinary()}, {attr(AttribID::Eps, realVal(9.0))});
    d = 0.0;
    EXPECT_TRUE(iteratorAt(other).getAttribValue(AttribID::Eps, d));
    EXPECT_EQ(d, 9.0);
    EXPECT_FALSE(iteratorAt(other).getAttribValue(AttribID::Out, d));
    TokenizedModel::iterator past = iteratorAt(line);
    past.end = line;
    EXPECT_FALSE(past.getAttribValue(AttribID::Eps, d));
    EXPECT_EQ(past.getAttribValueStrPtr(AttribID::Method), nullptr);
}

TEST_F(QueriesTest, ColourAttributesCannotBeReadAsNumbers)
{
    const TokenizedModel::iterator it = iteratorAt(addLine({ordinary()}, {attr(AttribID::BackColor, intVal(1))}));
    bool b = false;
    double d = 0.0;
    float f = 0.0f;
    EXPECT_DEATH(it.getAttribValue(AttribID::BackColor, b), "!sc::isColor\\(attID\\)");
    EXPECT_DEATH(it.getAttribValue(AttribID::ColorL, d), "!sc::isColor\\(attID\\)");
    EXPECT_DEATH(it.getAttribValue(AttribID::ColorD, f), "!sc::isColor\\(attID\\)");
}

// ---- block counters ---------------------------------------------------------------------------

TEST_F(QueriesTest, CountChildrenCountsTheDirectStatementsOfABlock)
{
    // if; x; group; x; end; else; x; end
    const TokenizedModel::iterator ifBlock =
        block({word(ReservedID::If), ordinary(), word(ReservedID::Group), ordinary(), word(ReservedID::End),
               word(ReservedID::Else), ordinary(), word(ReservedID::End)});
    EXPECT_EQ(model.countChildren(ifBlock, 0, Group::NLEs, ExpressionType::If), 2u);
    EXPECT_TRUE(log.entries.empty());

    // The else branch counts up to its end; else inside a nested block is skipped.
    TokenizedModel::iterator elseBranch = ifBlock;
    elseBranch.current += 5;
    EXPECT_EQ(model.countChildren(elseBranch, 0, Group::NLEs, ExpressionType::Else), 1u);

    // group; if; x; else; x; end; switch; case; x; end; case; end
    const TokenizedModel::iterator nested =
        block({word(ReservedID::Group), word(ReservedID::If), ordinary(), word(ReservedID::Else), ordinary(),
               word(ReservedID::End), word(ReservedID::Switch), word(ReservedID::Case), ordinary(),
               word(ReservedID::End), word(ReservedID::Case), word(ReservedID::End)});
    EXPECT_EQ(model.countChildren(nested, 0, Group::NLEs, ExpressionType::Group), 2u);

    // A case label ends the statements of the case before it.
    const TokenizedModel::iterator caseBody =
        block({word(ReservedID::Case), ordinary(), ordinary(), word(ReservedID::Default), ordinary()});
    EXPECT_EQ(model.countChildren(caseBody, 0, Group::NLEs, ExpressionType::NA), 2u);

    // Repeat lines count in the Repeats group.
    const TokenizedModel::iterator repeats = block({word(ReservedID::Group), word(ReservedID::Repeat), ordinary(),
                                                    word(ReservedID::End)});
    EXPECT_EQ(model.countChildren(repeats, 0, Group::Repeats, ExpressionType::Group), 2u);
    EXPECT_TRUE(log.entries.empty());

    // No end before the cursor's end, or nothing after the current line: 0 without a message.
    const TokenizedModel::iterator open = block({word(ReservedID::If), ordinary(), ordinary()});
    EXPECT_EQ(model.countChildren(open, 0, Group::NLEs, ExpressionType::If), 0u);
    TokenizedModel::iterator last = iteratorAt(Access::lines(model, Main).size() - 1);
    EXPECT_EQ(model.countChildren(last, 0, Group::NLEs, ExpressionType::If), 0u);
    bool hasDefault = true;
    EXPECT_EQ(model.countSwitchCases(last, 0, Group::NLEs, hasDefault), 0u);
    EXPECT_FALSE(hasDefault);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(QueriesTest, CountSwitchCasesCountsTheLabels)
{
    bool hasDefault = false;
    const TokenizedModel::iterator full = block({word(ReservedID::Switch), word(ReservedID::Case), ordinary(),
                                                 word(ReservedID::Case), ordinary(), ordinary(),
                                                 word(ReservedID::Default), ordinary(), word(ReservedID::End)});
    EXPECT_EQ(model.countSwitchCases(full, 0, Group::NLEs, hasDefault), 3u);
    EXPECT_TRUE(hasDefault);

    const TokenizedModel::iterator noDefault =
        block({word(ReservedID::Switch), word(ReservedID::Case), ordinary(), word(ReservedID::End)});
    EXPECT_EQ(model.countSwitchCases(noDefault, 0, Group::NLEs, hasDefault), 1u);
    EXPECT_FALSE(hasDefault);

    const TokenizedModel::iterator repeats = block({word(ReservedID::Switch), word(ReservedID::Case),
                                                    word(ReservedID::Repeat), word(ReservedID::End)});
    EXPECT_EQ(model.countSwitchCases(repeats, 0, Group::Repeats, hasDefault), 1u);
    EXPECT_TRUE(log.entries.empty());
}

// Every structure fault, with the line of the offending record and column 1.
TEST_F(QueriesTest, BlockFaultsAreReportedAtTheirRecord)
{
    struct Row
    {
        const char* name;
        std::vector<_TokV> firstTokens; // the opening line first; an Error kind stands for an empty record
        bool switchCases;
        Group group;
        ExpressionType blockType;
        const char* key;
        std::uint32_t offendingIndex; // index of the offending record in the block
    };
    const _TokV none = tok(Token::Error);
    const std::vector<Row> rows = {
        {"else in a group block", {word(ReservedID::Group), ordinary(), word(ReservedID::Else)}, false, Group::NLEs,
         ExpressionType::Group, "@CE.ElseWoEnd", 2},
        {"record without tokens", {word(ReservedID::If), ordinary(), none}, false, Group::NLEs, ExpressionType::If,
         "@CE.NoTokensInExpr", 2},
        {"repeat outside Repeats", {word(ReservedID::Group), word(ReservedID::Repeat)}, false, Group::PostProc,
         ExpressionType::Group, "@CE.RepeatWrongPos", 1},
        {"s starts a statement", {word(ReservedID::If), ordinary(), word(ReservedID::S)}, false, Group::NLEs,
         ExpressionType::If, "@CE.EqStartWReservedKW", 2},
        {"main reference starts a statement", {word(ReservedID::Group), word(ReservedID::Main)}, false, Group::NLEs,
         ExpressionType::Group, "@CE.EqStartWReservedKW", 1},
        {"case after default", {word(ReservedID::Switch), word(ReservedID::Case), word(ReservedID::Default),
                                word(ReservedID::Case)}, true, Group::NLEs, ExpressionType::Switch,
         "@CE.CaseAfterDefault", 3},
        {"default twice", {word(ReservedID::Switch), word(ReservedID::Default), ordinary(), word(ReservedID::Default)},
         true, Group::NLEs, ExpressionType::Switch, "@CE.DblDefaultInCase", 3},
        {"if inside a switch", {word(ReservedID::Switch), word(ReservedID::Case), word(ReservedID::If)}, true,
         Group::NLEs, ExpressionType::Switch, "@CE.EqStartWReservedKW", 2},
        {"repeat in a switch outside Repeats", {word(ReservedID::Switch), word(ReservedID::Case),
                                                word(ReservedID::Repeat)}, true, Group::NLEs,
         ExpressionType::Switch, "@CE.RepeatWrongPos", 2},
        {"switch record without tokens", {word(ReservedID::Switch), none}, true, Group::NLEs, ExpressionType::Switch,
         "@CE.NoTokensInExpr", 1},
    };
    for (const Row& row : rows)
    {
        log.entries.clear();
        const std::uint32_t start = Access::lines(model, Main).size();
        for (const _TokV& t : row.firstTokens)
        {
            if (t.kind == Token::Error)
                addLine({});
            else
                addLine({t});
        }
        addLine({word(ReservedID::End)});
        const TokenizedModel::iterator it = iteratorAt(start);
        bool hasDefault = false;
        const unsigned n = row.switchCases ? model.countSwitchCases(it, 0, row.group, hasDefault)
                                           : model.countChildren(it, 0, row.group, row.blockType);
        EXPECT_EQ(n, 0u) << row.name;
        EXPECT_EQ(log.entries, std::vector<Entry>{error(row.key, 10 + start + row.offendingIndex)}) << row.name;
    }
}

TEST(QueriesNoLogTest, FaultsWithoutALogAreSilent)
{
    sc::test::prepareDefaultVocabulary();
    cnt::SafeFullVector<td::Variant> header(sc::NumberOfHeaderParams);
    sc::Naming naming;
    TokenizedModel model(nullptr, header, nullptr, naming, 0);
    auto& lines = Access::lines(model, Main);
    auto& toks = Access::tokens(model);
    toks.push_back(word(ReservedID::Group));
    toks.push_back(word(ReservedID::Else));
    lines.push_back(_tl{1, 0, 0, 1, 0, 0});
    lines.push_back(_tl{2, 0, 1, 1, 0, 0});
    const TokenizedModel::iterator it(&lines, &toks, &model.getAttribTokens(), 0, 2);
    EXPECT_EQ(model.countChildren(it, 0, Group::NLEs, ExpressionType::Group), 0u);
}
} // namespace
